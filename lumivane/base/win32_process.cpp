#include "lumivane/base/win32_process.h"

#include <windows.h>
// shellapi.h needs the types of windows.h
#include <shellapi.h>

#include "lumivane/base/os.h"
#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_text.h"

namespace lumivane {

StartedProcess start_process(const std::vector<std::string>& args, unsigned long flags,
                             std::string_view what) {
    std::wstring line = wide(command_line(args));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &startup, &process))
        raise_last_error(what);
    CloseHandle(process.hThread);
    return {process.hProcess, process.dwProcessId};
}

void shell_open(const std::wstring& address) {
    const auto done = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (done > 32)
        return;
    // The answer is the shell's own small code; the last error, when set, says more.
    const DWORD code = GetLastError();
    raise_system_error("opening " + narrow(address), code ? code : static_cast<DWORD>(done));
}

}  // namespace lumivane
