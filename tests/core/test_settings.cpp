/*
 * Tests settings_from, which lays a parsed settings file over DEFAULTS key by key, keeps only
 * values that pass each key's check and appends unknown keys after the defaults. It also tests
 * interval_hours, which reads the schedule interval with its own stricter rule.
 */
#include "lumivane/core/settings.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

TEST(Settings, OverlayTheFileOnTheDefaults) {
    const Json all_looks = {"blocks", "spectrum", "aura", "void", "chrome"};
    const Json defaults = {{"mode", "mix"}, {"hours", 8},          {"moving_share", 0.5},
                           {"fps", 24},     {"styles", all_looks}, {"pause_covered", true}};
    EXPECT_EQ(DEFAULTS, defaults);
    EXPECT_EQ(file_text(settings_from(Json::object())), file_text(defaults));
    // Anything but an object gives the defaults unchanged.
    for (const Json& not_an_object : {Json::array(), Json(3), Json(nullptr), Json("x")})
        EXPECT_EQ(settings_from(not_an_object), defaults);

    // fps must be positive, else 24. hours and moving_share must be numbers, so the text "8" or a
    // bool falls back, but a negative hours is kept. A null styles falls back while an empty or
    // unknown list stays. mode and pause_covered pass whatever their type.
    const struct {
        Json file;
        const char* key;
        Json expected;
    } cases[] = {
        {{{"fps", 0}}, "fps", 24},
        {{{"fps", -5}}, "fps", 24},
        {{{"fps", 30}}, "fps", 30},
        {{{"hours", "8"}}, "hours", 8},
        {{{"hours", 5}}, "hours", 5},
        {{{"hours", -1}}, "hours", -1},
        {{{"moving_share", true}}, "moving_share", 0.5},
        {{{"moving_share", 1}}, "moving_share", 1},
        {{{"styles", nullptr}}, "styles", all_looks},
        {{{"styles", Json::array()}}, "styles", Json::array()},
        {{{"styles", {"aura", "nebula"}}}, "styles", {"aura", "nebula"}},
        {{{"mode", 7}}, "mode", 7},
        {{{"pause_covered", nullptr}}, "pause_covered", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings_from(c.file)[c.key], c.expected) << c.file.dump();

    // Unknown keys follow the defaults in file order, unsorted, with nested objects intact.
    const Json merged = settings_from({{"zeta", 1}, {"hours", 3}, {"alpha", {{"b", 2}}}});
    EXPECT_EQ(line_text(merged),
              "{\"mode\": \"mix\", \"hours\": 3, \"moving_share\": 0.5, \"fps\": 24, \"styles\": "
              "[\"blocks\", \"spectrum\", \"aura\", \"void\", \"chrome\"], \"pause_covered\": "
              "true, \"zeta\": 1, \"alpha\": {\"b\": 2}}");
}

TEST(Settings, TheScheduleUsesAnHoursAboveZeroOrTheDefault) {
    const struct {
        Json hours;
        double expected;
    } cases[] = {{5, 5}, {0.5, 0.5}, {24, 24}, {0, 8}, {-3, 8}, {"2", 8}, {nullptr, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(interval_hours({{"hours", c.hours}}), c.expected) << c.hours;
    EXPECT_EQ(interval_hours(Json::object()), 8);
}

}  // namespace
}  // namespace lumivane
