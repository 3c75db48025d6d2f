// The scene on the desktop as state.json keeps it across restarts, with its history id. A state
// file of any content reads as some state: what cannot be shown again reads as no scene.
#pragma once

#include "lumivane/base/json_text.h"

namespace lumivane {

// Whether a scene's `seed` is an integer that the renderer takes as it is (signed, 64 bits); any
// other would be recorded as one scene and drawn as another, or not at all.
bool renderable_seed(const Json& seed);

// Whether a scene can be shown: a known look, a renderable seed, a number `started` and, when it
// has one, a number `t`. Anything else, which only an edited file can hold, would fail every start
// or be due at once.
bool showable(const Json& scene);

// What state.json holds, from its value.
struct SavedState {
    Json scene;       // an object, or null when there is no scene that can be shown
    Json current_id;  // as stored; null when none
};
SavedState saved_state_from(const Json& file);

}  // namespace lumivane
