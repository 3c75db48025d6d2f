// The choice of each new wallpaper: look, seed, whether it moves, where its animation starts and
// when it was picked, drawn from one MT19937 generator for the whole process, seeded from the
// operating system's random source at its first use. Main thread only; it cannot fail on settings
// of the form that settings_from guarantees.
#pragma once

#include "lumivane/base/json_text.h"

namespace lumivane {

// A new scene {family, seed, moving, t, started} for the settings `cfg`. Its look is one of the
// enabled looks (`styles`, all looks when it names none) and differs from the look of `last` (the
// scene on the desktop; null or {} when none) whenever another look is enabled.
Json pick_scene(const Json& cfg, const Json& last);

}  // namespace lumivane
