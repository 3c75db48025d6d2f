/*
 * Checks the named palette of linear colours: three worked values to about six significant digits,
 * the hex parser's tolerance of leading hashes and letter case, the count and order of entries,
 * and that every stop list rises strictly from 0 to 1 over names the palette knows, with an
 * unknown name throwing out_of_range.
 */
#include "lumivane/scene/palette.h"

#include <gtest/gtest.h>

#include <iterator>

namespace lumivane {
namespace {

TEST(Palette, WorkedValues) {
    struct Case {
        std::string_view name;
        Rgb expected;
    };
    const Case cases[] = {
        // Six significant digits.
        {"black", {0.000175124, 0.000107187, 0.000367136}},
        {"amber", {1.0, 0.447871, 0.0231036}},
        {"white", {1.0, 0.923993, 0.859174}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(C[name][i], expected[i], 5e-6 * expected[i]);
    }
    EXPECT_EQ(C["amber"][0], 1.0);  // ff is exactly 1
}

TEST(Palette, LinAcceptsAnyNumberOfHashesAndEitherCase) {
    const Rgb plain = detail::_lin("ff7417");
    EXPECT_EQ(detail::_lin("#ff7417"), plain);
    EXPECT_EQ(detail::_lin("###ff7417"), plain);
    EXPECT_EQ(detail::_lin("#FF7417"), plain);
    EXPECT_EQ(plain, C["orange"]);
    EXPECT_EQ(detail::_lin("000000"), (Rgb{0.0, 0.0, 0.0}));
}

// C keeps its entries in insertion order, which begin, end and entries[17] check by position.
TEST(Palette, ColoursKeepTheirOrder) {
    ASSERT_EQ(C.size(), 23u);
    EXPECT_EQ(C.begin()->first, "black");
    EXPECT_EQ(std::prev(C.end())->first, "sky");
    EXPECT_EQ(C.entries[17].first, "yellow");
}

TEST(Palette, EveryStopListRunsFromZeroToOneOverKnownColours) {
    auto check = [](StopList stops) {
        ASSERT_FALSE(stops.empty());
        EXPECT_EQ(stops.front().position, 0.0);
        EXPECT_EQ(stops.back().position, 1.0);
        for (std::size_t i = 1; i < stops.size(); ++i)
            EXPECT_LT(stops[i - 1].position, stops[i].position);
        for (const ColorStop& stop : stops)
            EXPECT_NE(C.find(stop.name), nullptr) << stop.name;
    };
    for (StopList stops : INNER_SETS)
        check(stops);
    for (StopList stops : BANDS)
        check(stops);
    for (std::string_view rim : RIMS)
        EXPECT_NE(C.find(rim), nullptr) << rim;
    EXPECT_THROW(C["nope"], std::out_of_range);
}

}  // namespace
}  // namespace lumivane
