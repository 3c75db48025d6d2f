// The animated layer's share of a main-loop turn, as times: whether the desktop counts as covered
// (tested at most twice a second), how fast frames follow each other and how long a turn rests
// after one. No windows here: the main loop draws and rests. Nothing here fails.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "lumivane/base/json_text.h"

namespace lumivane {

using Seconds = std::chrono::duration<double>;

// The covered-desktop test runs at most once in this span, and a turn that finds the desktop
// covered rests this long.
inline constexpr Seconds COVERED_PAUSE{0.5};

// The layer's frames per second: the `fps` setting when it is a number above 0, else the default
// (24); one below 1 counts as 1, so that a frame's rest never holds up the loop for longer than a
// second.
double frames_per_second(const Json& cfg);

// What a turn rests after a frame that took `drawing`: the rest of 1 / `fps`, at least nothing. A
// late frame is not made up for.
Seconds frame_rest(double fps, Seconds drawing);

// Whether the desktop counts as covered, kept from turn to turn.
class CoveredDesktop {
  public:
    using Clock = std::chrono::steady_clock;

    // At `now`: with `pause` off, false, and `test` is not asked; else `test`'s answer when more
    // than COVERED_PAUSE has passed since the last test (or there was none), or the last answer.
    bool at(Clock::time_point now, bool pause, const std::function<bool()>& test);

  private:
    bool covered_ = false;
    std::optional<Clock::time_point> checked_;
};

}  // namespace lumivane
