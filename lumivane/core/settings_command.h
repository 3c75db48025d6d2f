// What the body of a "settings" command asks for, key by key. Every value the page may send is
// read here; a value that asks for nothing usable is none and leaves its setting alone. Nothing
// here changes a setting or raises.
#pragma once

#include <optional>

#include "lumivane/base/json_text.h"

namespace lumivane {

// A whole number from a JSON value: an integer unchanged; true as 1 and false as 0; a finite
// number with a fraction cut toward zero; a text holding a decimal integer numeral, with an
// optional sign and blanks around it. None for anything else, and for numbers beyond 64 bits.
std::optional<long long> whole_number(const Json& value);

// The new `hours`: the whole number of `value` when it is one of INTERVALS.
std::optional<int> interval_from(const Json& value);

// The new `mode`: `value` when it is "mix", "still" or "moving".
std::optional<std::string> mode_from(const Json& value);

// The new `styles`: the elements of the list `value` that name a look, in their order, repeats
// kept; none when `value` is no list or names no look.
std::optional<Json> families_from(const Json& value);

}  // namespace lumivane
