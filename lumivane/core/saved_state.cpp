/*
 * Decides which saved scenes can be shown again. It turns state.json's value into a SavedState,
 * dropping any scene that fails those checks and keeping current_id as stored.
 */
#include "lumivane/core/saved_state.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "lumivane/base/json_value.h"
#include "lumivane/scene/scene_params.h"

namespace lumivane {

// Example: 2^63 is refused, while 2^63 − 1 and −5 pass.
bool renderable_seed(const Json& seed) {
    // An unsigned seed beyond the signed range would wrap on its way to the renderer.
    return seed.is_number_integer() &&
           !(seed.is_number_unsigned() &&
             seed.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max());
}

bool showable(const Json& scene) {
    const Json& family = member(scene, "family");
    const Json& started = member(scene, "started");
    const bool known_family = family.is_string() && is_family(family.get_ref<const std::string&>());
    const bool number_started = started.is_number() && std::isfinite(started.get<double>());
    // A missing `t` reads as 0.0 and passes; a present one must be a number.
    return known_family && renderable_seed(member(scene, "seed")) && number_started &&
           member(scene, "t", 0.0).is_number();
}

SavedState saved_state_from(const Json& file) {
    SavedState state{nullptr, nullptr};
    if (!file.is_object())
        return state;
    if (const auto scene = file.find("scene");
        scene != file.end() && scene->is_object() && showable(*scene))
        state.scene = *scene;
    if (const auto id = file.find("current_id"); id != file.end())
        state.current_id = *id;
    return state;
}

}  // namespace lumivane
