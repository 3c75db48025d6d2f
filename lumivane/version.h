// The program's version and its one-line description.
#pragma once

namespace lumivane {

inline constexpr const char* VERSION = "1.0.0";
inline constexpr const char* DESCRIPTION = "Lumivane: wallpapers made from soft, glowing light.";

}  // namespace lumivane
