#include "lumivane/core/autostart.h"

namespace lumivane {

// Not registered until the registry side of start at sign-in is built.
bool autostart_on() {
    return false;
}

}  // namespace lumivane
