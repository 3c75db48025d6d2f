// Starting other programs from the Windows build's units: a program by its command line, or the
// user's default program for an address. Raises SystemError when the system refuses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// A program that start_process started: its process handle, which the caller closes, and its id.
struct StartedProcess {
    void* handle;
    unsigned long id;
};

// Starts the program `args[0]` with the command line `args`, quoted by the C runtime's rules
// (command_line), and the creation flags `flags`. Raises "<what> failed: ..." when it cannot.
StartedProcess start_process(const std::vector<std::string>& args, unsigned long flags,
                             std::string_view what);

// Opens `address` (a web address, a file or a folder) in the program the user chose for it, as a
// double click in the shell would. Raises "opening <address> failed: ..." when the shell cannot.
void shell_open(const std::wstring& address);

}  // namespace lumivane
