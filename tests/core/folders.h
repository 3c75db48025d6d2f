// Test support: the program's folders inside a fresh folder of the test's own, so that tests
// running side by side never share files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/base/os.h"
#include "lumivane/core/folders.h"
#include "tests/support/files.h"

namespace lumivane::testing {

// The running test's name, to name its folder.
inline std::string test_name() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The keys of a JSON object in their order.
template <class Json>
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

inline void set_env(const char* name, const std::filesystem::path& value) {
#ifdef _WIN32
    // The wide form: the narrow one would read the value in the ANSI code page.
    const std::string_view ascii = name;
    _wputenv_s(std::wstring(ascii.begin(), ascii.end()).c_str(), value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// LOCALAPPDATA and USERPROFILE inside LUMIVANE_TEST_OUT/core/<name> (UTF-8), emptied; returns
// that folder.
inline std::filesystem::path use_fresh_folders(const std::string& name) {
    const std::filesystem::path root = std::filesystem::absolute(
        std::filesystem::path(LUMIVANE_TEST_OUT) / "core" / path_from_utf8(name));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    set_env("LOCALAPPDATA", root / "local");
    set_env("USERPROFILE", root / "home");
    set_up_folders();
    return root;
}

}  // namespace lumivane::testing
