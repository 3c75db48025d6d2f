/*
 * Builds SystemError from an errno value, whose system-category message supplies the system's own
 * words in the text.
 */
#include <cerrno>

#include "lumivane/base/system_error.h"

namespace lumivane {

SystemError system_error(std::string_view what, long code) {
    const std::error_code error(static_cast<int>(code), std::system_category());
    return SystemError(
        std::string(what) + " failed: " + std::to_string(code) + " " + error.message(), error);
}

SystemError last_error(std::string_view what) {
    return system_error(what, errno);
}

}  // namespace lumivane
