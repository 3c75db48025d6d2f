// The update check: which version the vendor's site offers.
#pragma once

#include "lumivane/base/json_text.h"

namespace lumivane {

// The version the vendor's site offers when it is newer than VERSION, as the site gave it; null
// when it is not newer or the site cannot be asked.
Json update_on_offer();

}  // namespace lumivane
