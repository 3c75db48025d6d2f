/*
 * Checks icon_image, which draws a square four-channel image of the given side, 64 by default. The
 * tests pin a table of sample pixels at the default size, the counts of fully clear and fully
 * opaque pixels, the mirror symmetry about the main diagonal, and the one- and two-pixel images.
 * pixel reads four bytes from offset 4*x in row y, so it relies on the four channels that the
 * first test asserts.
 */
#include "lumivane/interface/icon_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace lumivane {
namespace {

using Pixel = std::array<int, 4>;

Pixel pixel(const Image& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

TEST(IconImage, DefaultIsA64PixelRgbaImageWithTheseValues) {
    const Image image = icon_image();
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 64);
    ASSERT_EQ(image.channels, 4);
    const struct {
        int x, y;
        Pixel rgba;
    } cases[] = {
        {0, 0, {103, 114, 181, 0}},     {63, 0, {144, 91, 129, 0}},
        {32, 0, {124, 102, 155, 0}},    {5, 32, {127, 100, 151, 53}},
        {16, 16, {124, 102, 155, 128}}, {32, 10, {130, 99, 147, 135}},
        {10, 32, {130, 99, 147, 135}},  {20, 32, {194, 146, 196, 255}},
        {31, 31, {255, 207, 255, 255}}, {32, 32, {255, 206, 255, 255}},
        {47, 47, {165, 79, 104, 128}},  {63, 63, {186, 67, 78, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pixel(image, c.x, c.y), c.rgba) << "(" << c.x << ", " << c.y << ")";
}

TEST(IconImage, TransparentRimOpaqueCoreAndSymmetricAboutTheDiagonal) {
    const Image image = icon_image(64);
    int clear = 0, opaque = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Pixel p = pixel(image, x, y);
            clear += p[3] == 0;
            opaque += p[3] == 255;
            // Comparing (x, y) with (y, x) checks the mirror across the top-left to bottom-right
            // diagonal. ASSERT leaves the test at the first mismatch rather than reporting up to
            // 4096 of them.
            ASSERT_EQ(p, pixel(image, y, x)) << "(" << x << ", " << y << ")";
        }
    }
    // Of the 4096 pixels, 1252 have alpha 0 and 468 have alpha 255, leaving 2376 partly
    // transparent.
    EXPECT_EQ(clear, 1252);
    EXPECT_EQ(opaque, 468);
}

TEST(IconImage, TinySizes) {
    const Image one = icon_image(1);
    ASSERT_EQ(one.width, 1);
    EXPECT_EQ(pixel(one, 0, 0), (Pixel{226, 242, 255, 255}));

    const Image two = icon_image(2);
    ASSERT_EQ(two.width, 2);
    EXPECT_EQ(pixel(two, 0, 0), (Pixel{103, 114, 181, 117}));
    EXPECT_EQ(pixel(two, 1, 0), (Pixel{124, 102, 155, 117}));
    EXPECT_EQ(pixel(two, 0, 1), (Pixel{124, 102, 155, 117}));
    EXPECT_EQ(pixel(two, 1, 1), (Pixel{145, 90, 129, 117}));
}

}  // namespace
}  // namespace lumivane
