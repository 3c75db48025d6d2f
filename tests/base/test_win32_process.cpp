#include "lumivane/base/win32_process.h"

#include <windows.h>
// shellapi.h needs the types of windows.h
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

#include "lumivane/base/system_error.h"
#include "tests/desktop/import_patch.h"

namespace lumivane {
namespace {

// Stand-ins for the shell: one that opens, one that knows no program for the address.
std::wstring opened;
// Keeps the address in `opened` so the test can compare it once shell_open has returned.
HINSTANCE WINAPI open_it(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
    opened = file;
    return reinterpret_cast<HINSTANCE>(42);  // above 32: done
}
HINSTANCE WINAPI no_program(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
    // Sets the thread's last error as the shell would, because the raised SystemError is expected
    // to carry that code.
    SetLastError(ERROR_NO_ASSOCIATION);
    return reinterpret_cast<HINSTANCE>(SE_ERR_NOASSOC);
}

TEST(ShellOpen, OpensTheAddressOrRaisesWhatTheShellSaid) {
    {
        const testing::ImportPatch shell("shell32.dll", "ShellExecuteW",
                                         reinterpret_cast<void*>(open_it));
        shell_open(L"https://example.com/download");
        EXPECT_EQ(opened, L"https://example.com/download");
    }
    const testing::ImportPatch shell("shell32.dll", "ShellExecuteW",
                                     reinterpret_cast<void*>(no_program));
    try {
        shell_open(L"nothing:opens-this");
        ADD_FAILURE() << "no error raised";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.code().value(), ERROR_NO_ASSOCIATION);
        // 1155 is the number of ERROR_NO_ASSOCIATION, and it follows the address that was asked
        // for.
        EXPECT_TRUE(std::string(e.what()).starts_with("opening nothing:opens-this failed: 1155"))
            << e.what();
    }
}

}  // namespace
}  // namespace lumivane
