/*
 * Tests pick_scene, which draws a new scene from the settings. It covers which look is chosen
 * given the enabled styles and the last scene, how often a repeated look wins, and whether the
 * scene moves by mode and moving_share. It also checks the ranges of seed, start offset and start
 * time. Results are random, so each test draws many times and checks the set of outcomes or a
 * share within wide bounds.
 */
#include "lumivane/core/scene_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "folders.h"
#include "lumivane/base/clock.h"
#include "lumivane/core/settings.h"

namespace lumivane {
namespace {

// Built on DEFAULTS, so only styles, mode and moving_share differ from a full settings object.
Json settings(Json styles, const char* mode = "mix", double share = 0.5) {
    Json cfg = DEFAULTS;
    cfg["styles"] = std::move(styles);
    cfg["mode"] = mode;
    cfg["moving_share"] = share;
    return cfg;
}

// With 600 draws, a look with a one-in-five chance is missed by every draw with a probability of
// about 10^-58.
std::map<std::string, int> looks_of(const Json& cfg, const Json& last, int draws = 600) {
    std::map<std::string, int> seen;
    for (int i = 0; i < draws; ++i)
        ++seen[pick_scene(cfg, last)["family"].get<std::string>()];
    return seen;
}

std::set<std::string> names(const std::map<std::string, int>& seen) {
    std::set<std::string> out;
    for (const auto& [name, count] : seen)
        out.insert(name);
    return out;
}

const std::set<std::string> ALL = {"blocks", "spectrum", "aura", "void", "chrome"};

// An empty list, or one of unknown names only ("Aura" is unknown, since names are case-sensitive),
// gives all five looks. The last family is avoided when another enabled look exists, but a lone
// enabled look repeats. A last scene without a family avoids nothing, and null styles act like all
// looks.
TEST(PickScene, ChoosesAmongTheEnabledLooksAvoidingTheLastOne) {
    const Json aura_scene = {{"family", "aura"}};
    const struct {
        Json styles;
        Json last;
        std::set<std::string> expected;
    } cases[] = {
        {Json::array(), nullptr, ALL},
        {{"nebula", "Aura"}, Json::object(), ALL},
        {{"aura"}, aura_scene, {"aura"}},
        {{"aura", "void"}, aura_scene, {"void"}},
        {{"blocks", "void"}, aura_scene, {"blocks", "void"}},
        {{"aura", "void"}, {{"seed", 3}}, {"aura", "void"}},
        {nullptr, aura_scene, {"blocks", "spectrum", "void", "chrome"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(looks_of(settings(c.styles), c.last)), c.expected) << c.styles.dump();
}

TEST(PickScene, ALookNamedTwiceIsTwiceAsLikely) {
    const auto seen = looks_of(settings({"aura", "aura", "void"}), {{"family", "blocks"}}, 6000);
    EXPECT_EQ(names(seen), (std::set<std::string>{"aura", "void"}));
    // Aura fills two of three entries, so its share should be about 0.667. Over 6000 draws the
    // standard deviation is about 0.006, leaving 0.62 and 0.71 several deviations away. The last
    // look, blocks, is not enabled, so nothing is avoided.
    const double share = seen.at("aura") / 6000.0;
    EXPECT_GT(share, 0.62);
    EXPECT_LT(share, 0.71);
}

// In mix mode moving_share is the chance of moving: 0 never moves and 1 always does. "moving" and
// "still" ignore the share, and a mode not matched exactly, such as "Mix", gives still scenes even
// at share 1.
TEST(PickScene, MovesByTheMode) {
    const struct {
        const char* mode;
        double share;
        std::set<bool> expected;
    } cases[] = {{"mix", 0, {false}},   {"mix", 1, {true}},    {"mix", 0.5, {false, true}},
                 {"moving", 0, {true}}, {"still", 1, {false}}, {"Mix", 1, {false}}};
    for (const auto& c : cases) {
        std::set<bool> seen;
        // At share 0.5, 200 draws miss one of the two outcomes with a chance of 2^-199.
        for (int i = 0; i < 200; ++i)
            seen.insert(pick_scene(settings(Json::array(), c.mode, c.share), nullptr)["moving"]
                            .get<bool>());
        EXPECT_EQ(seen, c.expected) << c.mode << " " << c.share;
    }
}

TEST(PickScene, DrawsSeedOffsetAndStartTimeInRange) {
    const double before = epoch_seconds();
    for (int i = 0; i < 2000; ++i) {
        const Json scene = pick_scene(DEFAULTS, nullptr);
        // Keys come in this exact order. seed is an integer up to 2147483647, the largest signed
        // 32-bit value, t is a float in [0, 900), and started lies between the test's start and
        // now in epoch seconds.
        EXPECT_EQ(testing::keys_of(scene),
                  (std::vector<std::string>{"family", "seed", "moving", "t", "started"}));
        EXPECT_TRUE(scene["seed"].is_number_integer());
        EXPECT_GE(scene["seed"], 1);
        EXPECT_LE(scene["seed"], 2147483647);
        EXPECT_TRUE(scene["t"].is_number_float());
        EXPECT_GE(scene["t"], 0.0);
        EXPECT_LT(scene["t"], 900.0);
        EXPECT_GE(scene["started"], before);
        EXPECT_LE(scene["started"], epoch_seconds());
    }
}

}  // namespace
}  // namespace lumivane
