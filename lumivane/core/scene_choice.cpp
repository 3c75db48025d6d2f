/*
 * Picks the next wallpaper scene at random from the enabled looks, avoiding the last look whenever
 * another is enabled. One generator, seeded once from the operating system's random source,
 * supplies every random choice in a fixed order: the moving draw (in mix mode only), then the
 * look, the seed and the start time t.
 */
#include "lumivane/core/scene_choice.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lumivane/base/clock.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/os.h"
#include "lumivane/core/settings.h"
#include "lumivane/scene/mt19937.h"
#include "lumivane/scene/scene_params.h"

namespace lumivane {
namespace {

// The process's one generator, seeded with a whole state's worth of key words from the operating
// system's random source at its first use.
Mt19937& generator() {
    // As a function-local static, it is seeded only once, on the first call, even when threads
    // reach it together.
    static Mt19937 rng = [] {
        std::array<std::uint32_t, 624> key;
        random_bytes(std::as_writable_bytes(std::span(key)));
        return Mt19937(key);
    }();
    return rng;
}

std::vector<std::string> enabled_families(const Json& cfg) {
    std::vector<std::string> families;
    if (const Json& styles = member(cfg, "styles"); styles.is_array())
        for (const Json& name : styles)
            if (name.is_string() && is_family(name.get_ref<const std::string&>()))
                families.push_back(name.get<std::string>());
    // An empty or wholly unknown styles list enables every look rather than none.
    if (families.empty())
        families.assign(FAMILIES.begin(), FAMILIES.end());
    return families;
}

}  // namespace

Json pick_scene(const Json& cfg, const Json& last) {
    const std::vector<std::string> enabled = enabled_families(cfg);
    std::vector<std::string> candidates = enabled;
    const Json& last_family = member(last, "family");
    // Example: with "aura" and "void" enabled and a last family of "aura", only "void" remains.
    // With "aura" alone enabled, nothing remains, so the step below restores it.
    std::erase_if(candidates, [&](const std::string& family) { return last_family == family; });
    if (candidates.empty())
        candidates = enabled;

    Mt19937& rng = generator();
    const Json& mode = member(cfg, "mode");
    // Any mode other than "moving" or "mix" gives a still scene.
    bool moving = mode == "moving";
    if (mode == "mix") {
        const Json share = member(cfg, "moving_share", DEFAULTS["moving_share"]);
        // With a share of 0.25, a draw of 0.1 gives moving and 0.3 gives still. A share that is
        // not a number counts as 0.5.
        moving = rng.random() < (share.is_number() ? share.get<double>() : 0.5);
    }
    const std::string family =
        candidates[static_cast<std::size_t>(rng.integers(static_cast<int>(candidates.size())))];
    // An int seed always passes renderable_seed once the scene is saved.
    const int seed = 1 + rng.integers(2147483647);
    const double t = rng.uniform(0, 900);
    // started records when the scene was picked, which the schedule later measures from.
    return {{"family", family},
            {"seed", seed},
            {"moving", moving},
            {"t", t},
            {"started", epoch_seconds()}};
}

}  // namespace lumivane
