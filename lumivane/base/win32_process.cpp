#include "lumivane/base/win32_process.h"

#include <windows.h>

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

}  // namespace lumivane
