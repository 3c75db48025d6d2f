// Start at sign-in, through the per-user Run value of the registry.
#pragma once

namespace lumivane {

// Whether the program is registered to start at sign-in; every failure to read means no.
bool autostart_on();

}  // namespace lumivane
