#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "lumivane/base/os.h"
#include "lumivane/base/sync.h"
#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_text.h"
#include "lumivane/core/autostart.h"
#include "lumivane/version.h"

namespace lumivane {
namespace {

// An open registry key, closed on every path.
class Key {
    HKEY key_ = nullptr;  // made before `status`, whose call fills it in

  public:
    // Opens `path` under HKEY_CURRENT_USER with `access`; a missing key is not created. The result
    // of RegOpenKeyExW is in `status`.
    Key(std::string_view path, REGSAM access)
        : status(RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, access, &key_)) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (status == ERROR_SUCCESS)
            RegCloseKey(key_);
    }
    HKEY get() const { return key_; }

    const LSTATUS status;
};

// Whether `a` and `b` are the same path, letter case ignored as the file system ignores it.
bool same_path(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether Windows, running `command` at sign-in, starts the executable `exe`. A quoted program
// ends at the closing quote; an unquoted one may hold blanks, as Windows reads it, and is `exe`
// when the command is `exe` alone or followed by a blank and arguments.
bool starts(std::wstring_view command, std::wstring_view exe) {
    const std::size_t first = command.find_first_not_of(L" \t");
    if (first == std::wstring_view::npos)
        return false;
    command.remove_prefix(first);
    if (command.front() == L'"') {
        command.remove_prefix(1);
        return same_path(command.substr(0, command.find(L'"')), exe);
    }
    return command.size() >= exe.size() && same_path(command.substr(0, exe.size()), exe) &&
           (command.size() == exe.size() || command[exe.size()] == L' ' ||
            command[exe.size()] == L'\t');
}

// Reads the Run value under the open `key` into `value`; gives the status of the read.
LSTATUS query_value(HKEY key, RunValue& value) {
    const std::wstring name = wide(APP);
    value.bytes.assign(256, '\0');
    for (;;) {
        DWORD type = REG_NONE;
        auto size = static_cast<DWORD>(value.bytes.size());
        const LSTATUS read = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                              reinterpret_cast<BYTE*>(value.bytes.data()), &size);
        if (read == ERROR_MORE_DATA) {
            value.bytes.resize(std::max<std::size_t>(size, value.bytes.size() * 2));
            continue;
        }
        value.type = type;
        value.bytes.resize(read == ERROR_SUCCESS ? size : 0);
        return read;
    }
}

// The command a Run value holds: its text up to the first NUL, environment variables expanded in
// a value to expand; empty for a value of any other type, which Windows does not run.
std::wstring command_of(const RunValue& value) {
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
        return {};
    std::wstring text(value.bytes.size() / sizeof(wchar_t), L'\0');
    std::copy_n(value.bytes.data(), text.size() * sizeof(wchar_t),
                reinterpret_cast<char*>(text.data()));
    text.resize(std::min(text.size(), text.find(L'\0')));
    if (value.type == REG_SZ || text.find(L'%') == std::wstring::npos)
        return text;
    std::wstring expanded(text.size() + 256, L'\0');
    for (;;) {
        const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), expanded.data(),
                                                       static_cast<DWORD>(expanded.size()));
        if (needed == 0)
            return text;
        if (needed <= expanded.size()) {
            expanded.resize(needed - 1);  // less its NUL
            return expanded;
        }
        expanded.resize(needed);
    }
}

// Whether the value starts this program, as last read, kept while the system says that the key
// has not changed since: the page asks on every poll, and under Wine a read of the registry takes
// three trips to the Wine server where a look at the change event takes one. The key's parent is
// watched too, since a key taken away tells nothing to those who watch it.
class WatchedValue {
  public:
    explicit WatchedValue(std::string_view path)
        : path_(path), changed_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
    WatchedValue(const WatchedValue&) = delete;
    WatchedValue& operator=(const WatchedValue&) = delete;

    bool on() {
        // The event before the value: `read` forgets the value before it resets the event, so a
        // thread that finds the event reset finds the value forgotten or read anew.
        if (changed_ && WaitForSingleObject(changed_, 0) == WAIT_TIMEOUT) {
            if (const int kept = kept_; kept != UNREAD)
                return kept != 0;
        }
        const std::lock_guard hold(lock_);
        return read();
    }

  private:
    static constexpr int UNREAD = -1;

    // Reads the value afresh, having asked to be told of the next change; a key that cannot be
    // watched (missing, refused, taken away meanwhile) is read afresh each time.
    bool read() {
        kept_ = UNREAD;
        close();
        const std::size_t last = path_.rfind('\\');
        bool watching = last != std::string::npos && changed_ && ResetEvent(changed_) &&
                        watch(parent_, path_.substr(0, last), REG_NOTIFY_CHANGE_NAME);
        if (!watch(key_, path_, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET))
            watching = false;
        static const std::wstring exe = own_exe().wstring();
        RunValue value{};
        const LSTATUS read = key_ ? query_value(key_, value) : ERROR_FILE_NOT_FOUND;
        const bool on = read == ERROR_SUCCESS && starts(command_of(value), exe);
        if (watching && (read == ERROR_SUCCESS || read == ERROR_FILE_NOT_FOUND))
            kept_ = on ? 1 : 0;
        return on;
    }

    // Opens `path` into `key` and asks for `changed_` to be set on the changes `filter` names.
    bool watch(HKEY& key, const std::string& path, DWORD filter) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_QUERY_VALUE | KEY_NOTIFY,
                          &key) != ERROR_SUCCESS) {
            key = nullptr;
            return false;
        }
        return RegNotifyChangeKeyValue(key, FALSE, filter, changed_, TRUE) == ERROR_SUCCESS;
    }

    // Closing a key ends the notification asked on it.
    void close() {
        for (HKEY* key : {&key_, &parent_}) {
            if (*key)
                RegCloseKey(*key);
            *key = nullptr;
        }
    }

    const std::string path_;
    const HANDLE changed_;  // set by the system when the key or its parent's subkeys change
    std::atomic<int> kept_ = UNREAD;  // the value while no change has set `changed_`, or UNREAD
    Mutex lock_;                      // one thread reads afresh at a time
    HKEY key_ = nullptr;
    HKEY parent_ = nullptr;
};

// Writes `value` as the Run value under `key`, or removes the Run value when `value` is none.
void write_value(const std::optional<RunValue>& value, std::string_view key) {
    const Key run(key, KEY_SET_VALUE);
    if (run.status != ERROR_SUCCESS)
        raise_system_error("opening the registry key " + std::string(key), run.status);
    if (!value) {
        const LSTATUS deleted = RegDeleteValueW(run.get(), wide(APP).c_str());
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)  // not there: no error
            raise_system_error("deleting the registry value " + std::string(APP), deleted);
        return;
    }
    const LSTATUS set = RegSetValueExW(run.get(), wide(APP).c_str(), 0, value->type,
                                       reinterpret_cast<const BYTE*>(value->bytes.data()),
                                       static_cast<DWORD>(value->bytes.size()));
    if (set != ERROR_SUCCESS)
        raise_system_error("setting the registry value " + std::string(APP), set);
}

}  // namespace

bool autostart_on(std::string_view key) {
    // One for each key asked about, for the life of the process: threads of any kind may ask
    // until it ends.
    static auto& lock = *new Mutex();
    static auto& watched = *new std::map<std::string, WatchedValue, std::less<>>();
    WatchedValue* value;
    {
        const std::lock_guard hold(lock);
        auto at = watched.find(key);
        if (at == watched.end())
            at = watched.try_emplace(std::string(key), key).first;
        value = &at->second;
    }
    return value->on();
}

void set_autostart(bool on, std::string_view key) {
    if (!on)
        return write_value(std::nullopt, key);
    const std::wstring command = wide(exe_command());
    write_value(RunValue{REG_SZ, std::string(reinterpret_cast<const char*>(command.c_str()),
                                             (command.size() + 1) * sizeof(wchar_t))},
                key);
}

std::optional<RunValue> run_value(std::string_view key) {
    const Key run(key, KEY_QUERY_VALUE);
    if (run.status == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (run.status != ERROR_SUCCESS)
        raise_system_error("opening the registry key " + std::string(key), run.status);
    RunValue value{};
    const LSTATUS read = query_value(run.get(), value);
    if (read == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (read != ERROR_SUCCESS)
        raise_system_error("reading the registry value " + std::string(APP), read);
    return value;
}

void restore_run_value(const std::optional<RunValue>& value, std::string_view key) {
    write_value(value, key);
}

}  // namespace lumivane
