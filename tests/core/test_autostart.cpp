/*
 * Checks the autostart functions against a Run key of each test's own under HKEY_CURRENT_USER. A
 * value of another program sits beside it, and TearDown checks that value is left untouched. The
 * helpers read, write, count and restrict registry values directly, so each assertion compares
 * what autostart_on, set_autostart, run_value and restore_run_value do with the types and bytes
 * the registry holds. Failures are brought about by patching an import or by changing the key's
 * access rules. The last test uses the user's real Run key and writes back any value it found
 * there.
 */
#include "lumivane/core/autostart.h"

#include <windows.h>
// sddl.h needs the types of windows.h
#include <sddl.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include "folders.h"
#include "lumivane/base/os.h"
#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_text.h"
#include "tests/desktop/import_patch.h"

namespace lumivane {
namespace {

// A registry value as the registry holds it.
struct Value {
    DWORD type;
    std::wstring data;  // the raw bytes, two to a character
    // The defaulted comparison compares type and bytes alike, so the same text under another type
    // does not match.
    bool operator==(const Value&) const = default;
};

// Returns nullopt when the key or the value is absent or cannot be read, and otherwise the type
// and the bytes packed two to a wchar_t.
std::optional<Value> read_value(const std::string& key, const wchar_t* name) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return std::nullopt;
    Value value{};
    DWORD size = 0;
    // This first query passes no buffer and only learns the type and the size in bytes.
    LSTATUS status = RegQueryValueExW(h, name, nullptr, &value.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        // Rounding up keeps an odd byte count from losing its last byte: 3 bytes need 2
        // characters.
        value.data.resize((size + 1) / 2);
        status = RegQueryValueExW(h, name, nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(value.data.data()), &size);
        value.data.resize((size + 1) / 2);  // the first answer may leave room to spare
    }
    RegCloseKey(h);
    return status == ERROR_SUCCESS ? std::optional(value) : std::nullopt;
}

void write_value(const std::string& key, const wchar_t* name, DWORD type, const void* data,
                 DWORD size) {
    // RegSetKeyValueW makes the subkey when it is missing, which the steps that bring a deleted
    // key back rely on.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, wide(key).c_str(), name, type, data, size),
              ERROR_SUCCESS);
}

// A key that cannot be opened counts as having 0 values.
DWORD value_count(const std::string& key) {
    HKEY h;
    DWORD count = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
        RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                         nullptr, nullptr, nullptr);
        RegCloseKey(h);
    }
    return count;
}

// Gives the key the access rules `sddl`, as a locked-down machine may.
void set_access(const std::string& key, const wchar_t* sddl) {
    HKEY h;
    // Only WRITE_DAC is asked for, because changing the access rules needs nothing more.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, WRITE_DAC, &h), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR rules = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &rules,
                                                                     nullptr));
    EXPECT_EQ(RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, rules), ERROR_SUCCESS);
    // The descriptor made by the conversion is freed with LocalFree once the key holds the rules.
    LocalFree(rules);
    RegCloseKey(h);
}

// Each test works on a Run key of its own, beside another program's value.
class Autostart : public ::testing::Test {
  protected:
    void SetUp() override {
        // Removes whatever an earlier run left under this test's root before making the Run key
        // anew.
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(root).c_str());
        HKEY h;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(h);
        // sizeof OTHER counts the terminating NUL, which is why TearDown expects std::size(OTHER)
        // characters with the NUL among them.
        write_value(key, L"Other", REG_SZ, OTHER, sizeof OTHER);
    }
    void TearDown() override {
        EXPECT_EQ(read_value(key, L"Other"), (Value{REG_SZ, std::wstring(OTHER, std::size(OTHER))}))
            << "another program's value";
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(root).c_str());
    }

    static constexpr wchar_t OTHER[] = L"\"C:\\Program Files\\Other\\other.exe\" --tray";
    // Naming the root after the test keeps tests from sharing a key.
    const std::string root = "Software\\Lumivane tests\\" + testing::test_name();
    const std::string key = root + "\\Run";
};

TEST_F(Autostart, RegistersTheQuotedExecutableAndRemovesIt) {
    EXPECT_FALSE(autostart_on(key));
    // exe_command is this executable's path in double quotes, with nothing after it.
    const std::wstring command = L'"' + own_exe().wstring() + L'"';
    EXPECT_EQ(wide(exe_command()), command);
    // Switching on twice must leave one value, not two: the count stays at 2 with Other.
    for (int i = 0; i < 2; ++i) {
        set_autostart(true, key);
        EXPECT_TRUE(autostart_on(key));
        // The text with its terminating NUL character, as a REG_SZ value.
        EXPECT_EQ(read_value(key, L"Lumivane"), (Value{REG_SZ, command + L'\0'}));
        EXPECT_EQ(value_count(key), 2u);
    }
    for (int i = 0; i < 2; ++i) {
        set_autostart(false, key);  // again, when the value is gone: no error
        EXPECT_FALSE(autostart_on(key));
        // Only Other is left after each removal.
        EXPECT_EQ(value_count(key), 1u);
    }
}

// Registered means: what Windows runs at sign-in is this very executable.
TEST_F(Autostart, IsOnOnlyWhileTheValueStartsThisExecutable) {
    const std::wstring exe = own_exe().wstring();
    std::wstring upper = exe;
    // Upper-cases the copy in place over its whole length.
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const std::wstring folder = own_exe().parent_path().wstring();
    // The variable lets a REG_EXPAND_SZ value name this executable's folder through expansion.
    SetEnvironmentVariableW(L"LUMIVANE_TEST_FOLDER", folder.c_str());
    const std::wstring name = own_exe().filename().wstring();
    // The path may be quoted or bare, led by spaces, followed by arguments or in another letter
    // case. A longer name, the folder alone, an empty text, and MULTI_SZ or BINARY values do not
    // count.
    const struct {
        DWORD type;
        std::wstring data;
        bool on;
    } cases[] = {
        {REG_SZ, L'"' + exe + L'"', true},
        {REG_SZ, L'"' + upper + L'"', true},  // letter case does not matter to Windows
        {REG_SZ, L"  \"" + exe + L"\" --tray", true},
        {REG_SZ, exe, true},
        {REG_SZ, exe + L" --tray", true},
        {REG_EXPAND_SZ, L"\"%LUMIVANE_TEST_FOLDER%\\" + name + L'"', true},
        {REG_SZ, L"\"C:\\Old place\\Lumivane\\Lumivane.exe\"", false},
        {REG_SZ, L"\"%LUMIVANE_TEST_FOLDER%\\" + name + L'"', false},  // not to be expanded
        {REG_SZ, L'"' + exe + L".old\"", false},
        {REG_SZ, exe + L".old", false},
        {REG_SZ, L"\"" + folder + L'"', false},
        {REG_SZ, L"", false},
        {REG_MULTI_SZ, L'"' + exe + L"\"\0", false},
        {REG_BINARY, L'"' + exe + L'"', false},
    };
    for (const auto& c : cases) {
        // The size counts the NUL that c_str puts after the text.
        write_value(key, L"Lumivane", c.type, c.data.c_str(),
                    static_cast<DWORD>((c.data.size() + 1) * sizeof(wchar_t)));
        EXPECT_EQ(autostart_on(key), c.on) << narrow(c.data);
    }
    const DWORD one = 1;
    // A DWORD value does not count either.
    write_value(key, L"Lumivane", REG_DWORD, &one, sizeof one);
    EXPECT_FALSE(autostart_on(key));
    // Switched on, the value names this executable, whatever it held.
    set_autostart(true, key);
    EXPECT_EQ(read_value(key, L"Lumivane"), (Value{REG_SZ, wide(exe_command()) + L'\0'}));
    EXPECT_TRUE(autostart_on(key));
}

// A change that fails puts the value back byte for byte, or takes it away when there was none.
TEST_F(Autostart, AValueReadBeforeAChangeIsPutBackAsItWas) {
    const wchar_t text[] = L"%SystemRoot%\\old.exe";
    const BYTE odd[] = {1, 2, 3};
    // run_value answers nullopt while no Lumivane value exists.
    EXPECT_EQ(run_value(key), std::nullopt);
    // An expandable string and an odd-length binary, so both the type and an odd byte count must
    // come back unchanged.
    for (const auto& [type, data, size] :
         {std::tuple{DWORD(REG_EXPAND_SZ), static_cast<const void*>(text), DWORD(sizeof text)},
          std::tuple{DWORD(REG_BINARY), static_cast<const void*>(odd), DWORD(sizeof odd)}}) {
        write_value(key, L"Lumivane", type, data, size);
        const std::optional<Value> written = read_value(key, L"Lumivane");
        // run_value captures the value before the change that removes it.
        const std::optional<RunValue> before = run_value(key);
        ASSERT_TRUE(before);
        set_autostart(false, key);
        // restore_run_value writes back the captured type and bytes after set_autostart(false)
        // took them away.
        restore_run_value(before, key);
        EXPECT_EQ(read_value(key, L"Lumivane"), written);
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(key).c_str(), L"Lumivane");
    const std::optional<RunValue> missing = run_value(key);
    EXPECT_EQ(missing, std::nullopt);
    set_autostart(true, key);
    // Restoring an absent capture removes the value set_autostart(true) made, leaving only Other.
    restore_run_value(missing, key);
    EXPECT_EQ(read_value(key, L"Lumivane"), std::nullopt);
    EXPECT_EQ(value_count(key), 1u);
    // A missing key reads as no value, not as an error.
    EXPECT_EQ(run_value(root + "\\Missing"), std::nullopt);

    // A value that cannot be read could not be put back: reading it raises.
    set_access(key, L"D:(D;;0x1;;;WD)(A;;KA;;;WD)");  // KEY_QUERY_VALUE denied
    try {
        run_value(key);
        ADD_FAILURE() << "no error raised";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.code().value(), ERROR_ACCESS_DENIED) << e.what();
    }
    // Giving full access back lets TearDown read Other and delete the tree.
    set_access(key, L"D:(A;;KA;;;WD)");
}

TEST_F(Autostart, AMissingKeyIsNotRegisteredAndIsNotMade) {
    const std::string missing = root + "\\Missing";
    EXPECT_FALSE(autostart_on(missing));
    for (const bool on : {true, false}) {
        try {
            // set_autostart opens the key without making it, whether switching on or off, and
            // raises a runtime_error naming the key.
            set_autostart(on, missing);
            ADD_FAILURE() << "set_autostart(" << on << ") on a missing key";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("opening the registry key ")) << e.what();
        }
    }
    HKEY h;
    // The failed calls must not have created the key.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, wide(missing).c_str(), 0, KEY_READ, &h),
              ERROR_SUCCESS);
}

// Stands in for RegDeleteValueW where the user may read the Run value but not remove it.
LSTATUS WINAPI refuse_delete(HKEY, LPCWSTR) {
    // Answers without touching the registry, so the value set by the test stays.
    return ERROR_ACCESS_DENIED;
}

TEST_F(Autostart, ARemovalTheRegistryRefusesRaisesAndTheValueStays) {
    set_autostart(true, key);
    {
        // The patch lasts only for this block, so the check below reads through the real registry.
        const testing::ImportPatch patch("advapi32.dll", "RegDeleteValueW",
                                         reinterpret_cast<void*>(refuse_delete));
        try {
            set_autostart(false, key);
            ADD_FAILURE() << "no error raised";
        } catch (const SystemError& e) {
            EXPECT_EQ(e.code().value(), ERROR_ACCESS_DENIED);
            EXPECT_TRUE(std::string(e.what()).starts_with(
                "deleting the registry value Lumivane failed: 5 "))
                << e.what();
        }
    }
    // The refused removal left the value in place, and it still reads as on.
    EXPECT_TRUE(autostart_on(key));
}

// The answer never lags what the registry holds, however the key changed since it was read: its
// values, or the key itself taken away and made anew.
TEST_F(Autostart, FollowsEveryChangeOfTheKey) {
    const std::wstring command = wide(exe_command());
    const auto size = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    const wchar_t elsewhere[] = L"\"C:\\Old place\\Lumivane\\Lumivane.exe\"";
    // Each step changes the key and is followed by two questions, so an answer kept from an
    // earlier read would show up as a mismatch.
    const struct {
        const char* change;
        std::function<void()> make;
        bool on;
    } steps[] = {
        {"another program registers it",
         [&] { write_value(key, L"Lumivane", REG_SZ, command.c_str(), size); }, true},
        {"another value changes", [&] { write_value(key, L"Other", REG_SZ, OTHER, sizeof OTHER); },
         true},
        {"another copy registers itself",
         [&] { write_value(key, L"Lumivane", REG_SZ, elsewhere, sizeof elsewhere); }, false},
        {"this program registers it", [&] { set_autostart(true, key); }, true},
        {"another program removes it",
         [&] { RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(key).c_str(), L"Lumivane"); }, false},
        {"this program registers it anew", [&] { set_autostart(true, key); }, true},
        {"the key goes", [&] { RegDeleteKeyW(HKEY_CURRENT_USER, wide(key).c_str()); }, false},
        {"the key comes back with it",
         [&] {
             // This write makes the deleted Run key again before putting the value in it.
             write_value(key, L"Lumivane", REG_SZ, command.c_str(), size);
             write_value(key, L"Other", REG_SZ, OTHER, sizeof OTHER);
         },
         true},
        {"the key goes again", [&] { RegDeleteTreeW(HKEY_CURRENT_USER, wide(root).c_str()); },
         false},
        {"the key comes back without it",
         [&] { write_value(key, L"Other", REG_SZ, OTHER, sizeof OTHER); }, false},
        {"this program registers it again", [&] { set_autostart(true, key); }, true},
        {"this program removes it", [&] { set_autostart(false, key); }, false},
    };
    EXPECT_FALSE(autostart_on(key));
    for (const auto& step : steps) {
        std::thread(step.make).join();  // not the thread that asked to be told
        EXPECT_EQ(autostart_on(key), step.on) << "once " << step.change;
        EXPECT_EQ(autostart_on(key), step.on) << "asked again once " << step.change;
    }
}

// Uses the user's real Run key and writes back at the end whatever Lumivane value it found there
// before.
TEST(AutostartRunKey, IsTheUsersRunKey) {
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::optional<Value> before = read_value(run, L"Lumivane");
    set_autostart(true);
    EXPECT_TRUE(autostart_on());
    EXPECT_EQ(read_value(run, L"Lumivane"), (Value{REG_SZ, wide(exe_command()) + L'\0'}));
    set_autostart(false);
    EXPECT_FALSE(autostart_on());
    // data.size() * 2 turns the characters read back into the byte count they came from.
    if (before)
        write_value(run, L"Lumivane", before->type, before->data.data(),
                    static_cast<DWORD>(before->data.size() * 2));
}

}  // namespace
}  // namespace lumivane
