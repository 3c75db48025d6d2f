// For the Windows build's own units: text between the program's UTF-8 and Windows' UTF-16, and
// the error raised for a failed Win32 call. Defined in win32_os.cpp.
#pragma once

#include <string>
#include <string_view>

namespace lumivane {

std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

// Raises std::runtime_error "<what> failed: <code> <the system's message for code>".
[[noreturn]] void raise_win32_error(std::string_view what, unsigned long code);

}  // namespace lumivane
