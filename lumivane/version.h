// The program's display name, its version and its one-line description.
#pragma once

namespace lumivane {

// The display name: tray name and tooltip, registry value name, logger name, folder names.
inline constexpr const char* APP = "Lumivane";
inline constexpr const char* VERSION = "1.0.0";
inline constexpr const char* DESCRIPTION = "Lumivane: wallpapers made from soft, glowing light.";

}  // namespace lumivane
