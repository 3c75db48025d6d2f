// Start at sign-in, through the string value APP under the per-user Run key of the registry, whose
// data is the command Windows runs at sign-in: the program's own executable in double quotes. The
// program counts as registered only when that command starts this very executable: a value left by
// a copy in another folder starts nothing of ours. Reading never fails (a failure means "not
// registered"); writing raises, and removing a value that is not there is no error. Other systems
// have no start at sign-in: there it is never on and cannot be switched on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/core/places.h"

namespace lumivane {

// Whether the program runs from its own executable: always.
bool installed();

// The command that the Run value holds: the full path of the running executable in double quotes.
std::string exe_command();

// Whether the program is registered to start at sign-in: the Run value is a string (one to expand
// included) whose command starts the running executable, its path compared without regard to
// letter case. `key`, here and below, is the key under HKEY_CURRENT_USER that holds the value;
// tests pass one of their own.
bool autostart_on(std::string_view key = RUN_KEY);

// Registers the program (replacing a value of that name, whatever its type and data) or removes
// it. A missing key is not created: it raises, as does a failure to write or to remove the value.
void set_autostart(bool on, std::string_view key = RUN_KEY);

// The Run value as the registry holds it, kept to be put back after a change that fails.
struct RunValue {
    std::uint32_t type;
    std::string bytes;
    bool operator==(const RunValue&) const = default;
};

// The Run value; none when it or its key is missing. Raises when the registry refuses the read,
// since a value that cannot be read cannot be put back.
std::optional<RunValue> run_value(std::string_view key = RUN_KEY);

// Writes `value` back as it was, or removes the Run value when it was missing; raises as
// set_autostart does.
void restore_run_value(const std::optional<RunValue>& value, std::string_view key = RUN_KEY);

}  // namespace lumivane
