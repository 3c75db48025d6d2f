/*
 * Builds the SystemError that raising a system failure throws: the text "<what> failed: <code>
 * <system's words>" with the code kept as an error_code of the system category.
 */
#include <windows.h>

#include <cstdio>

#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_text.h"

namespace lumivane {
namespace {

// The system's words for `code`, without the line end Windows puts after them; "" when it has
// none.
std::string system_message(DWORD code) {
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text, which LocalFree releases
    // below; when it has no text n is 0.
    wchar_t* message = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring_view text = n ? std::wstring_view(message, n) : std::wstring_view();
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    std::string out = narrow(text);
    LocalFree(message);
    return out;
}

}  // namespace

SystemError system_error(std::string_view what, long code) {
    char number[16];
    // Negative codes print as 8 hex digits, e.g. -2147024891 as 0x80070005; the 16 chars hold that
    // and any long in decimal.
    if (code < 0)  // an HRESULT
        std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(code));
    else
        std::snprintf(number, sizeof number, "%ld", code);
    const std::string message = system_message(static_cast<DWORD>(code));
    return SystemError(
        std::string(what) + " failed: " + number + (message.empty() ? "" : " " + message),
        std::error_code(static_cast<int>(code), std::system_category()));
}

// GetLastError is read here first, before building the message can change it.
SystemError last_error(std::string_view what) {
    return system_error(what, GetLastError());
}

}  // namespace lumivane
