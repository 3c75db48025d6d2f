#include "lumivane/core/update_check.h"

namespace lumivane {

// No newer version until the check against the vendor's site is built.
Json update_on_offer() {
    return nullptr;
}

}  // namespace lumivane
