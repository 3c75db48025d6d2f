/*
 * Tests the parsers that turn values sent by a settings page into settings. interval_from reads
 * the hours, mode_from the mode and families_from the style list, and each gives an empty result
 * when it refuses the value.
 */
#include "lumivane/core/settings_command.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumivane {
namespace {

TEST(SettingsCommand, HoursBecomeAWholeNumberFromEveryFormThePageMaySend) {
    struct Case {
        Json value;
        std::optional<int> hours;
    };
    // whole_number takes numbers, bools and decimal text with surrounding whitespace and one sign,
    // truncating toward zero (8.7 gives 8, -3.9 gives -3). interval_from refuses 0, from false or
    // -0.5, and also 5, while 1, 8, 12 and 24 pass. Fractional text, inner spaces, two signs,
    // infinity, NaN and very large values are refused.
    const Case cases[] = {
        {12, 12},
        {"12", 12},
        {" +12\t", 12},
        {8.7, 8},
        {-0.5, std::nullopt},
        {true, 1},
        {false, std::nullopt},
        {"024", 24},
        {5, std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
        {Json::array({8}), std::nullopt},
        {Json::object(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {18446744073709551615u, std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(interval_from(c.value), c.hours) << c.value.dump();
    EXPECT_EQ(whole_number(false), 0);
    EXPECT_EQ(whole_number("-7"), -7);
    EXPECT_EQ(whole_number(-3.9), -3);
}

TEST(SettingsCommand, ModeIsOneOfTheThreeTextsExactly) {
    // Only the three exact texts pass; other cases, added spaces and other types are refused.
    EXPECT_EQ(mode_from("still"), "still");
    EXPECT_EQ(mode_from("moving"), "moving");
    EXPECT_EQ(mode_from("mix"), "mix");
    for (const Json& other : {Json("Still"), Json("mix "), Json(1), Json(), Json::array({"mix"})})
        EXPECT_FALSE(mode_from(other)) << other.dump();
}

TEST(SettingsCommand, StylesKeepTheKnownLooksInOrderWithRepeats) {
    // Known look names are kept in order with repeats, while unknown, wrongly cased and non-string
    // entries are dropped. An empty result or a value that is not an array gives nothing.
    EXPECT_EQ(families_from({"aura", "Aura", "aura", 3, "void", "nope"}),
              Json({"aura", "aura", "void"}));
    EXPECT_FALSE(families_from(Json::array()));
    EXPECT_FALSE(families_from({"Blocks", "x"}));
    EXPECT_FALSE(families_from("aura"));
    EXPECT_FALSE(families_from(nullptr));
}

}  // namespace
}  // namespace lumivane
