#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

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

// The value's presence as last read, kept while the system says that the key has not changed
// since: the page asks on every poll, and under Wine a read of the registry takes three trips to
// the Wine server where a look at the change event takes one. The key's parent is watched too,
// since a key taken away tells nothing to those who watch it.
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
        const LSTATUS read =
            key_ ? RegQueryValueExW(key_, wide(APP).c_str(), nullptr, nullptr, nullptr, nullptr)
                 : ERROR_FILE_NOT_FOUND;
        const bool on = read == ERROR_SUCCESS;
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
    const Key run(key, KEY_SET_VALUE);
    if (run.status != ERROR_SUCCESS)
        raise_system_error("opening the registry key " + std::string(key), run.status);
    if (!on) {
        const LSTATUS deleted = RegDeleteValueW(run.get(), wide(APP).c_str());
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)  // not there: no error
            raise_system_error("deleting the registry value " + std::string(APP), deleted);
        return;
    }
    const std::wstring command = wide(exe_command());
    const LSTATUS set = RegSetValueExW(run.get(), wide(APP).c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(command.c_str()),
                                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (set != ERROR_SUCCESS)
        raise_system_error("setting the registry value " + std::string(APP), set);
}

}  // namespace lumivane
