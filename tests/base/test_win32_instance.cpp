#include "lumivane/base/win32_instance.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "lumivane/base/system_error.h"
#include "tests/desktop/import_patch.h"

namespace lumivane {
namespace {

TEST(FirstInstance, TheFirstClaimHoldsTheNameForTheProcess) {
    const std::wstring name =
        L"Local\\LumivaneTestInstance" + std::to_wstring(GetCurrentProcessId());
    EXPECT_TRUE(first_instance(name.c_str()));
    EXPECT_FALSE(first_instance(name.c_str()));
}

// Stands in for CreateMutexW: no mutex, with the code that `refusal` holds.
DWORD refusal = 0;
HANDLE WINAPI no_mutex(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) {
    SetLastError(refusal);
    return nullptr;
}

TEST(FirstInstance, AMutexThatCannotBeOpenedIsAnotherProcesssAndOtherRefusalsRaise) {
    const testing::ImportPatch patch("kernel32.dll", "CreateMutexW",
                                     reinterpret_cast<void*>(no_mutex));
    // Made by a process running with other rights.
    refusal = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(first_instance(L"Local\\LumivaneTestRefused"));
    // The name belongs to an object of another kind.
    refusal = ERROR_INVALID_HANDLE;
    try {
        first_instance(L"Local\\LumivaneTestRefused");
        ADD_FAILURE() << "no error raised";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.code().value(), ERROR_INVALID_HANDLE);
        EXPECT_TRUE(
            std::string(e.what()).starts_with("claiming Local\\LumivaneTestRefused failed: 6 "))
            << e.what();
    }
}

}  // namespace
}  // namespace lumivane
