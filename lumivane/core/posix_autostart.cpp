/*
 * Start at sign-in without a registry: it always reads as off, there is never a Run value, and
 * switching it either way raises.
 */
#include <stdexcept>

#include "lumivane/core/autostart.h"

namespace lumivane {

bool autostart_on(std::string_view) {
    return false;
}

void set_autostart(bool, std::string_view) {
    throw std::runtime_error("start at sign-in exists only on Windows");
}

std::optional<RunValue> run_value(std::string_view) {
    return std::nullopt;
}

void restore_run_value(const std::optional<RunValue>& value, std::string_view key) {
    // Only a present value leads to a write, which raises here.
    if (value)
        set_autostart(true, key);
}

}  // namespace lumivane
