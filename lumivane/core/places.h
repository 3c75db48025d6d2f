// Where the program reaches beyond its own folders: the vendor's web site and the registry key
// that holds the start-at-sign-in value.
#pragma once

#include <string_view>

namespace lumivane {

// The vendor's web site: scheme and host, no trailing slash.
inline constexpr std::string_view SITE = "https://lumivane.example";

// Under HKEY_CURRENT_USER: the key holding the start-at-sign-in value.
inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace lumivane
