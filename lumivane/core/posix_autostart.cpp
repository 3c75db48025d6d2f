#include <stdexcept>

#include "lumivane/core/autostart.h"

namespace lumivane {

bool autostart_on(std::string_view) {
    return false;
}

void set_autostart(bool, std::string_view) {
    throw std::runtime_error("start at sign-in exists only on Windows");
}

}  // namespace lumivane
