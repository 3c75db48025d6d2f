// The one exception type for a call to the operating system that failed, on every floor of the
// program, and the functions that make it: its text names what failed and gives the system's code
// and the system's own words for it, "<what> failed: <code> <message>". Each platform file defines
// the functions.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace lumivane {

class SystemError : public std::runtime_error {
  public:
    SystemError(const std::string& text, std::error_code code)
        : std::runtime_error(text), code_(code) {}

    // The system's code, in the system's category (errno, or on Windows a Win32 error code or an
    // HRESULT).
    std::error_code code() const noexcept { return code_; }

  private:
    std::error_code code_;
};

// The error for the system's code `code`: errno, or on Windows a Win32 error code or a failed
// HRESULT (negative), which the text gives in hexadecimal as Windows writes it.
SystemError system_error(std::string_view what, long code);

// The error for the calling thread's last error: errno, or GetLastError on Windows. Make it right
// after the call that failed, before another call can change the last error.
SystemError last_error(std::string_view what);

[[noreturn]] inline void raise_system_error(std::string_view what, long code) {
    throw system_error(what, code);
}

[[noreturn]] inline void raise_last_error(std::string_view what) {
    throw last_error(what);
}

}  // namespace lumivane
