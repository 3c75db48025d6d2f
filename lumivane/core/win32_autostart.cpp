#include <windows.h>

#include <string>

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

}  // namespace

bool autostart_on(std::string_view key) {
    const Key run(key, KEY_READ);
    return run.status == ERROR_SUCCESS &&
           RegQueryValueExW(run.get(), wide(APP).c_str(), nullptr, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS;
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
