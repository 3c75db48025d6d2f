// For the Windows build's own units: text between the program's UTF-8 and Windows' UTF-16, the
// error raised for a failed Win32 call, and starting a program. Defined in win32_os.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

// Raises std::runtime_error "<what> failed: <code> <the system's message for code>".
[[noreturn]] void raise_win32_error(std::string_view what, unsigned long code);

// A program that start_process started: its process handle, which the caller closes, and its id.
struct StartedProcess {
    void* handle;
    unsigned long id;
};

// Starts the program `args[0]` with the command line `args`, quoted by the C runtime's rules, and
// the creation flags `flags`. Raises "<what> failed: ..." when it cannot.
StartedProcess start_process(const std::vector<std::string>& args, unsigned long flags,
                             std::string_view what);

}  // namespace lumivane
