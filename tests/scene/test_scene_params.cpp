/*
 * Tests the seeded generator and the draw of scene records built on it. The Rng tests replay a raw
 * Mt19937 seeded with the same key word, so each expected value and each consumed() count (32-bit
 * outputs read) can be traced output by output. The SceneParams tests pin records drawn at seed 1
 * or 2 against exact reference numbers. They then check that draws repeat, which slots depend on
 * the aspect, what each look leaves unused, and how looks are numbered and names refused. The
 * helpers compare with exact equality, so a reference holds only if every draw happens in the same
 * order.
 */
#include "lumivane/scene/scene_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace lumivane {
namespace {

using detail::Rng;

// The aspect of most draws here. The reference numbers depend on it, and so do the block widths
// derived from it further down (0.23 * A for a trio).
constexpr double A = 1.7777777777777777;  // 16/9
// The stop list a look other than blocks leaves in its second ramp, checked through expect_ramp.
constexpr ColorStop DEFAULT_RAMP[] = {{0, "black"}, {1, "white"}};

TEST(Rng, FirstDrawsMatchTheReferenceGenerator) {
    // (seed, first random()) as MT19937 with init_by_array gives them.
    const std::pair<std::int64_t, double> cases[] = {
        {1, 0.13436424411240122},
        {0, 0.8444218515250481},
        {5, 0.6229016948897019},
        {-5, 0.6229016948897019},
        {(std::int64_t{1} << 32) + 5, 0.15727238718789782},  // two key words: 5, then 1
    };
    for (const auto& [seed, first] : cases) {
        Rng rng(seed);
        EXPECT_EQ(rng.random(), first) << "seed " << seed;
        // One double draw reads two 32-bit outputs, so the count is 2 after a single random().
        EXPECT_EQ(rng.consumed(), 2u);
    }
}

TEST(Rng, NegativeSeedGivesTheSameSequence) {
    // The seed is keyed by its magnitude, so 5 and -5 give the same stream. The most negative
    // int64 has no positive counterpart in int64 and must still draw.
    Rng a(5), b(-5);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a.integers(1000), b.integers(1000));
    Rng most_negative(std::numeric_limits<std::int64_t>::min());
    EXPECT_NO_THROW(most_negative.random());
}

// integers(n) keeps as many top bits of one output as n has bits and draws again while the value
// is n or more. Seed 2, for example, rejects four outputs and reads 0 from the fifth, so 5 outputs
// are consumed.
TEST(Rng, IntegersTakesTheTopBitsAndRejects) {
    // integers(4) reads 3 bits and rejects 4..7: (seed, value, outputs consumed).
    const std::tuple<std::int64_t, int, unsigned> cases[] = {
        {1, 1, 1}, {2, 0, 5}, {3, 1, 1}, {5, 2, 2}};
    for (const auto& [seed, value, consumed] : cases) {
        Rng rng(seed);
        EXPECT_EQ(rng.integers(4), value) << "seed " << seed;
        EXPECT_EQ(rng.consumed(), consumed) << "seed " << seed;
    }
    // integers(1) is always 0 but reads outputs until one has its top bit clear.
    for (std::int64_t seed = 1; seed <= 20; ++seed) {
        Rng rng(seed);
        // Seeded with the same single key word as rng, so it yields the outputs rng reads.
        // Counting them up to the first one whose top bit is clear gives the expected consumed().
        Mt19937 raw(std::vector<std::uint32_t>{static_cast<std::uint32_t>(seed)});
        unsigned expected = 1;
        while (raw.next32() >> 31)
            ++expected;
        EXPECT_EQ(rng.integers(1), 0);
        EXPECT_EQ(rng.consumed(), expected);
    }
}

// The four weights have running sums 0.3, 0.6, 0.8 and 1.0. One double draw, two outputs, picks
// the slot it falls in, so each seed maps to one listed layout.
TEST(Rng, WeightedChoiceUsesRunningSumsAndTwoOutputs) {
    const std::array<std::string_view, 4> lays = {"single", "pair", "trio", "bar_block"};
    const std::array<double, 4> weights = {0.3, 0.3, 0.2, 0.2};
    // Seeds 1 to 16 as the reference generator's weighted choice picks them.
    const std::string_view expected[] = {
        "single", "bar_block", "single", "single", "trio",   "trio",   "pair",      "single",
        "pair",   "pair",      "pair",   "pair",   "single", "single", "bar_block", "pair"};
    for (std::int64_t seed = 1; seed <= 16; ++seed) {
        Rng rng(seed);
        EXPECT_EQ(rng.choice(std::span<const std::string_view>(lays), weights), expected[seed - 1])
            << "seed " << seed;
        EXPECT_EQ(rng.consumed(), 2u);
    }
}

TEST(Rng, UnweightedChoiceOfTwoRejectsTopBitsTwoAndThree) {
    const std::array<int, 2> signs = {-1, 1};
    for (std::int64_t seed = 1; seed <= 20; ++seed) {
        Rng rng(seed);
        Mt19937 raw(std::vector<std::uint32_t>{static_cast<std::uint32_t>(seed)});
        std::uint32_t bits;
        unsigned consumed = 0;
        do {
            // Two items need two top bits, so values 2 and 3 are rejected and drawn again, just as
            // rng does.
            bits = raw.next32() >> 30;
            ++consumed;
        } while (bits >= 2);
        EXPECT_EQ(rng.choice(std::span<const int>(signs)), signs[bits]);
        EXPECT_EQ(rng.consumed(), consumed);
    }
}

TEST(Rng, RefusesDrawsWithNothingToDrawFrom) {
    Rng rng(1);
    EXPECT_THROW(rng.integers(0), std::runtime_error);
    EXPECT_THROW(rng.integers(-3), std::runtime_error);
    const std::array<int, 2> two = {1, 2};
    EXPECT_THROW(rng.choice(std::span<const int>()), std::runtime_error);
    const double inf = std::numeric_limits<double>::infinity();
    // In order: too few weights, too many, a zero sum, a negative weight, an infinite weight and a
    // NaN. Each must be refused.
    const std::vector<std::vector<double>> bad_weights = {
        {1.0}, {1.0, 2.0, 3.0}, {0.0, 0.0}, {-1.0, 0.5}, {inf, 1.0}, {std::nan(""), 1.0}};
    for (const auto& w : bad_weights)
        EXPECT_THROW(rng.choice(std::span<const int>(two), w), std::runtime_error);
    // Every refusal above comes before any output is read, so the count stays at zero.
    EXPECT_EQ(rng.consumed(), 0u);  // refused before drawing
}

// Compares from offset from on, with bitwise double equality rather than a tolerance.
void expect_prefix(const std::array<double, 40>& p, std::size_t from,
                   const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(p[from + i], values[i]) << "p[" << from + i << "]";
}

// Builds the reference ramp from the stop list, then checks both the stop count and all 32 values.
void expect_ramp(const std::array<double, 32>& ramp, int count, StopList stops) {
    const detail::Ramp expected = detail::_stops(stops);
    EXPECT_EQ(count, expected.count);
    EXPECT_EQ(ramp, expected.values);
}

// Slots past a look's used prefix must be exactly zero.
void expect_zero_from(const std::array<double, 40>& p, std::size_t from) {
    for (std::size_t i = from; i < p.size(); ++i)
        EXPECT_EQ(p[i], 0.0) << "p[" << i << "]";
}

TEST(SceneParams, SpectrumReference) {
    Rng rng(1);
    const SceneParams s = detail::draw_scene_params(rng, "spectrum", A);
    EXPECT_EQ(rng.consumed(), 14u);
    EXPECT_EQ(s.fam, 1);
    expect_prefix(
        s.p, 0,
        {-0.2793770849502194, 1.0, 1.7431526306379115, 2.696946388732429, 0.46063718908910517});
    expect_zero_from(s.p, 5);
    EXPECT_EQ(s.na, 6);
    // A ramp holds four values per stop: rgb, then position. The sixth stop's position, at index
    // 23, is 1.0.
    EXPECT_EQ(s.ra[4 * 5 + 3], 1.0);
    EXPECT_EQ((Rgb{s.ra[20], s.ra[21], s.ra[22]}), C["cream"]);  // set 1 ends in cream
    EXPECT_EQ(s.nb, 2);
    EXPECT_EQ(s.grain, 0.04);
    EXPECT_EQ(s.vig, 0.1);
    EXPECT_EQ(s.blur, 3.0);
}

TEST(SceneParams, AuraReference) {
    Rng rng(1);
    const SceneParams s = detail::draw_scene_params(rng, "aura", A);
    EXPECT_EQ(rng.consumed(), 28u);
    expect_prefix(s.p, 0,
                  {0.37615207612040613, -0.08737863562245814, 0.8353756111013184,
                   3.5764134230726126, 0.21892511783863483, 0.785004143843701, 0.03518460893294911,
                   0.028398192254859084, 0.0395142662609659, 0, 5.35990225534581,
                   2.3388528421268044, 3.6446279777115618, 3.897002578050167});
    expect_zero_from(s.p, 14);
    EXPECT_EQ(s.na, 5);
    EXPECT_EQ((Rgb{s.ra[0], s.ra[1], s.ra[2]}), C["violet"]);  // set 1 starts with violet
    EXPECT_EQ(s.c[0], C["azure"]);
    for (std::size_t i = 1; i < 8; ++i)
        EXPECT_EQ(s.c[i], (Rgb{0, 0, 0}));
}

TEST(SceneParams, BlocksBarBlockReference) {
    Rng rng(2);
    const SceneParams s = detail::draw_scene_params(rng, "blocks", A);
    EXPECT_EQ(rng.consumed(), 25u);
    // p[0] is the block count. Each block takes a 9-slot record starting at 1, 10 and 19, and the
    // third record stays zero here.
    EXPECT_EQ(s.p[0], 2.0);
    expect_prefix(s.p, 1,
                  {-0.3911111111111111, 0, 0.7466666666666666, 0.72, 4.402643684959018,
                   0.09845418078302219, 0.14471696357114935, 1.0, 0.7342254734684632});
    expect_prefix(s.p, 10,
                  {1.1733333333333333, 0, 0.12444444444444445, 0.7, 3.0, 0.12029720828392312,
                   0.12854413869126702, 0.0, 0.6115418077004013});
    expect_zero_from(s.p, 19);
    EXPECT_EQ(s.c[0], C["red"]);
    EXPECT_EQ(s.c[1], C["ember"]);
    EXPECT_EQ(s.c[2], (Rgb{0, 0, 0}));
    // Ramp A of this record equals the list BANDS[1] builds.
    expect_ramp(s.ra, s.na, BANDS[1]);
    EXPECT_EQ(s.nb, 3);
    EXPECT_EQ((Rgb{s.rb[8], s.rb[9], s.rb[10]}), C["amber"]);  // the bar ramp ends in amber
}

TEST(SceneParams, SameInputsGiveTheSameRecord) {
    for (std::string_view family : FAMILIES)
        for (std::int64_t seed : {1, 7, 2147483647})
            EXPECT_EQ(scene_params(family, seed, A), scene_params(family, seed, A))
                << family << " " << seed;
}

// All other slots, colours and ramps must match bit for bit between aspect 16:9 and aspect 0.5.
TEST(SceneParams, AspectChangesOnlyTheScaledSlots) {
    // Slots that scale with the aspect: the blocks' centre x and half-width, the aura's centre x
    // and radius (the latter only below 0.625), the void stroke's ends.
    const std::vector<std::pair<std::string_view, std::set<std::size_t>>> scaled = {
        {"blocks", {1, 3, 10, 12, 19, 21}},
        {"spectrum", {}},
        {"aura", {0, 5}},
        {"void", {3, 4}},
        {"chrome", {}},
    };
    for (const auto& [family, slots] : scaled) {
        for (std::int64_t seed = 1; seed <= 30; ++seed) {
            const SceneParams wide = scene_params(family, seed, A);
            const SceneParams square = scene_params(family, seed, 1.0);
            const SceneParams narrow = scene_params(family, seed, 0.5);
            for (std::size_t i = 0; i < 40; ++i) {
                if (slots.count(i))
                    continue;
                ASSERT_EQ(wide.p[i], narrow.p[i])
                    << family << " seed " << seed << " p[" << i << "]";
            }
            EXPECT_EQ(wide.c, narrow.c);
            EXPECT_EQ(wide.ra, narrow.ra);
            EXPECT_EQ(wide.rb, narrow.rb);
            if (family == "aura") {
                // Both 16:9 and 1.0 are at least 0.625, where the aura's radius factor is 1.
                EXPECT_EQ(wide.p[5], square.p[5]);  // the radius factor is 1 from 0.625 up
            }
            if (family == "blocks") {
                // The half-width scales linearly with the aspect, so dividing by A recovers the
                // square value up to rounding.
                EXPECT_DOUBLE_EQ(wide.p[3] / A, square.p[3]) << "seed " << seed;
            }
        }
    }
}

TEST(SceneParams, LooksLeaveTheirUnusedValuesAtTheStart) {
    bool saw_full_spectrum = false;
    bool saw_trio = false;
    // 200 seeds across every look. The two flags prove that an eight-stop spectrum and a trio
    // really occur, so the checks tied to them are not vacuous.
    for (std::int64_t seed = 1; seed <= 200; ++seed) {
        for (std::string_view family : FAMILIES) {
            SCOPED_TRACE(std::string(family) + " seed " + std::to_string(seed));
            const SceneParams s = scene_params(family, seed, A);
            if (family != "blocks") {
                expect_ramp(s.rb, s.nb, DEFAULT_RAMP);
            }
            if (family != "blocks" && family != "aura") {
                for (const Rgb& c : s.c)
                    EXPECT_EQ(c, (Rgb{0, 0, 0}));
            }
            if (family == "spectrum" && s.na == 8)
                saw_full_spectrum = true;
            if (family == "blocks" && s.p[0] == 3) {
                saw_trio = true;
                // A trio has three blocks of half-width w centred at -2.15w, 0 and 2.15w, with y 0
                // and fourth value 0.68. At A = 16/9, w is about 0.409 and the outer centres sit
                // near ±0.879.
                const double w = 0.23 * A;
                expect_prefix(s.p, 1, {-2.15 * w, 0, w, 0.68});
                expect_prefix(s.p, 10, {0, 0, w, 0.68});
                expect_prefix(s.p, 19, {2.15 * w, 0, w, 0.68});
            }
        }
    }
    EXPECT_TRUE(saw_full_spectrum);
    EXPECT_TRUE(saw_trio);
}

TEST(SceneParams, LookNumbersAndUnknownLooks) {
    // The look number is the name's index in FAMILIES.
    for (std::size_t i = 0; i < FAMILIES.size(); ++i)
        EXPECT_EQ(scene_params(FAMILIES[i], 3, A).fam, static_cast<int>(i));
    EXPECT_THROW(scene_params("swoosh", 1, A), std::runtime_error);
    // Names are matched exactly: an empty name or a different capitalisation is an unknown look.
    EXPECT_THROW(scene_params("", 1, A), std::runtime_error);
    EXPECT_THROW(scene_params("Blocks", 1, A), std::runtime_error);
}

}  // namespace
}  // namespace lumivane
