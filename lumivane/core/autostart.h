// Start at sign-in, through the string value APP under the per-user Run key of the registry, whose
// data is the command Windows runs at sign-in: the program's own executable in double quotes. Only
// the value's presence counts, whatever its type and data. Reading never fails (a failure means
// "not registered"); writing raises, and removing a value that is not there is no error. Other
// systems have no start at sign-in: there it is never on and cannot be switched on.
#pragma once

#include <string>
#include <string_view>

#include "lumivane/core/places.h"

namespace lumivane {

// Whether the program runs from its own executable: always.
bool installed();

// The command that the Run value holds: the full path of the running executable in double quotes.
std::string exe_command();

// Whether the program is registered to start at sign-in. `key`, here and below, is the key under
// HKEY_CURRENT_USER that holds the value; tests pass one of their own.
bool autostart_on(std::string_view key = RUN_KEY);

// Registers the program (replacing a value of that name, whatever its type) or removes it. A
// missing key is not created: it raises, as does a failure to write or to remove the value.
void set_autostart(bool on, std::string_view key = RUN_KEY);

}  // namespace lumivane
