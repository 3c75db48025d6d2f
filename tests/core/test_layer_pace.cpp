#include "lumivane/core/layer_pace.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

using namespace std::chrono_literals;

TEST(LayerPace, FramesPerSecondFromTheSettings) {
    const struct {
        Json fps;
        double used;
    } cases[] = {{24, 24},  {60, 60}, {2.5, 2.5}, {1, 1},     {0.5, 1},
                 {1e-6, 1}, {0, 24},  {-5, 24},   {"30", 24}, {nullptr, 24}};
    for (const auto& c : cases)
        EXPECT_EQ(frames_per_second({{"fps", c.fps}}), c.used) << c.fps;
    EXPECT_EQ(frames_per_second(Json::object()), 24);
}

TEST(LayerPace, AFrameRestsWhatRemainsOfItsPeriod) {
    EXPECT_DOUBLE_EQ(frame_rest(24, 10ms).count(), 1.0 / 24 - 0.010);
    EXPECT_DOUBLE_EQ(frame_rest(1, 0ms).count(), 1.0);
    EXPECT_EQ(frame_rest(24, 50ms), Seconds(0));  // late: no rest, and nothing made up for
}

TEST(LayerPace, TheCoveredTestRunsAtMostTwiceASecond) {
    CoveredDesktop covered;
    int tests = 0;
    bool answer = true;
    const auto test = [&] {
        ++tests;
        return answer;
    };
    const CoveredDesktop::Clock::time_point t0{};
    EXPECT_TRUE(covered.at(t0, true, test));  // the first turn tests
    answer = false;
    EXPECT_TRUE(covered.at(t0 + 100ms, true, test));  // the last answer stands
    EXPECT_TRUE(covered.at(t0 + 500ms, true, test));
    EXPECT_EQ(tests, 1);
    EXPECT_FALSE(covered.at(t0 + 501ms, true, test));
    EXPECT_EQ(tests, 2);

    // With the pause off the desktop counts as uncovered, untested; the span starts again.
    answer = true;
    EXPECT_FALSE(covered.at(t0 + 1100ms, false, test));
    EXPECT_FALSE(covered.at(t0 + 1200ms, true, test));
    EXPECT_EQ(tests, 2);
    EXPECT_TRUE(covered.at(t0 + 1700ms, true, test));
    EXPECT_EQ(tests, 3);
}

}  // namespace
}  // namespace lumivane
