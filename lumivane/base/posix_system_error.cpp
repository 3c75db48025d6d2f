#include <cerrno>

#include "lumivane/base/system_error.h"

namespace lumivane {

void raise_system_error(std::string_view what, long code) {
    const std::error_code error(static_cast<int>(code), std::system_category());
    throw SystemError(
        std::string(what) + " failed: " + std::to_string(code) + " " + error.message(), error);
}

void raise_last_error(std::string_view what) {
    raise_system_error(what, errno);
}

}  // namespace lumivane
