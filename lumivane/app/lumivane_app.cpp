// The executable's entry: the process's identity for the shell, the program's folders, the command
// line as the C runtime splits it, then `main`. The process ends here without tearing anything
// down, since the app process's server and update threads may still run.
#include <windows.h>
// shellapi.h needs the types of windows.h
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lumivane/app/main.h"
#include "lumivane/base/win32_text.h"
#include "lumivane/core/folders.h"

namespace {

// Groups the program's windows and its tray icon under one identity; older systems lack it.
void set_app_user_model_id() {
    using SetId = HRESULT(WINAPI*)(PCWSTR);
    if (const HMODULE shell = LoadLibraryW(L"shell32.dll"))
        if (const auto set = reinterpret_cast<SetId>(reinterpret_cast<void*>(
                GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID"))))
            set(L"Lumivane.Lumivane");
}

std::vector<std::string> command_line() {
    int count = 0;
    wchar_t** items = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(lumivane::narrow(items[i]));
    LocalFree(items);
    return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        set_app_user_model_id();
        lumivane::set_up_folders();
        lumivane::main(command_line());
    } catch (...) {
        std::_Exit(1);
    }
    std::_Exit(0);
}
