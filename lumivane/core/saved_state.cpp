#include "lumivane/core/saved_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "lumivane/scene/scene_params.h"

namespace lumivane {

bool renderable_seed(const Json& seed) {
    // An unsigned seed beyond the signed range would wrap on its way to the renderer.
    return seed.is_number_integer() &&
           !(seed.is_number_unsigned() &&
             seed.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max());
}

bool showable(const Json& scene) {
    const Json family = scene.value("family", Json());
    const Json seed = scene.value("seed", Json());
    const Json started = scene.value("started", Json());
    const bool known_look =
        family.is_string() && std::find(FAMILIES.begin(), FAMILIES.end(),
                                        family.get_ref<const std::string&>()) != FAMILIES.end();
    const bool number_started = started.is_number() && std::isfinite(started.get<double>());
    return known_look && renderable_seed(seed) && number_started &&
           (!scene.contains("t") || scene["t"].is_number());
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
