#include "lumivane/base/win32_instance.h"

#include <windows.h>

#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_text.h"

namespace lumivane {

bool first_instance(const wchar_t* name) {
    // The handle is never closed: the mutex is held until the process ends.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    const DWORD code = GetLastError();
    if (mutex)
        return code != ERROR_ALREADY_EXISTS;
    if (code == ERROR_ACCESS_DENIED)
        return false;
    raise_system_error("claiming " + narrow(name), code);
}

}  // namespace lumivane
