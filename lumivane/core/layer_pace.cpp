/*
 * Turns the fps setting into frame timing and caches the covered-desktop test between calls.
 */
#include "lumivane/core/layer_pace.h"

#include <algorithm>

#include "lumivane/core/settings.h"

namespace lumivane {

double frames_per_second(const Json& cfg) {
    return std::max(positive_setting(cfg, "fps"), 1.0);
}

Seconds frame_rest(double fps, Seconds drawing) {
    // Example: at 24 fps, a frame drawn in 0.03 s rests about 0.0117 s; one drawn in 0.05 s rests
    // 0.
    return std::max(Seconds(1 / fps) - drawing, Seconds(0));
}

bool CoveredDesktop::at(Clock::time_point now, bool pause, const std::function<bool()>& test) {
    if (checked_ && now - *checked_ <= COVERED_PAUSE)
        return covered_;
    covered_ = pause && test();
    checked_ = now;
    return covered_;
}

}  // namespace lumivane
