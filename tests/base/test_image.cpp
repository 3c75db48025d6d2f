#include "lumivane/base/image.h"

#include <gtest/gtest.h>

#include <algorithm>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace lumivane {
namespace {

// 4 x 2, a red top row and a blue bottom row: shows both orientation and channel order.
Image two_colour() {
    Image image(4, 2);
    for (int x = 0; x < 4; ++x) {
        image.row(0)[3 * x] = 255;
        image.row(1)[3 * x + 2] = 255;
    }
    return image;
}

TEST(Image, FlipSwapsRows) {
    Image image = two_colour();
    flip_vertical(image);
    EXPECT_EQ(image.row(0)[2], 255);
    EXPECT_EQ(image.row(1)[0], 255);
    flip_vertical(image);
    EXPECT_EQ(image, two_colour());
}

TEST(Image, JpegKeepsOrientationAndChannels) {
    Image big(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            big.row(y)[3 * x + (y < 16 ? 0 : 2)] = 255;
    const std::string jpeg = encode_jpeg(big, 95);
    int w = 0, h = 0, n = 0;
    unsigned char* decoded =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(jpeg.data()),
                              static_cast<int>(jpeg.size()), &w, &h, &n, 3);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_GT(decoded[0], 200);  // top-left red
    EXPECT_LT(decoded[2], 60);
    EXPECT_GT(decoded[(31 * 32) * 3 + 2], 200);  // bottom-left blue
    EXPECT_LT(decoded[(31 * 32) * 3], 60);
    stbi_image_free(decoded);
    EXPECT_GT(encode_jpeg(big, 95).size(), encode_jpeg(big, 20).size());
    EXPECT_THROW(encode_jpeg(Image(), 95), std::runtime_error);
}

TEST(Image, ThumbnailSizeFitsTheBoxAndKeepsTheAspect) {
    const struct {
        Size still, thumb;
    } cases[] = {
        {{1920, 1080}, {640, 360}}, {{2560, 1440}, {640, 360}}, {{3440, 1440}, {640, 268}},
        {{1080, 1920}, {360, 640}}, {{800, 600}, {640, 480}},   {{640, 480}, {640, 480}},
        {{1000, 1000}, {640, 640}}, {{5000, 2}, {640, 1}},      {{641, 1}, {640, 1}},
    };
    for (const auto& c : cases) {
        const Size got = thumbnail_size(c.still.width, c.still.height);
        EXPECT_EQ(got, c.thumb) << c.still.width << "x" << c.still.height << " gave " << got.width
                                << "x" << got.height;
    }
}

TEST(Image, ThumbnailShrinksWithoutTurningOrMixingChannels) {
    Image still(1280, 720);
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            still.row(y)[3 * x + (y < 360 ? 0 : 2)] = 255;
    const Image thumb = thumbnail(still);
    ASSERT_EQ(thumb.width, 640);
    ASSERT_EQ(thumb.height, 360);
    EXPECT_EQ(thumb.row(0)[0], 255);  // top left still red
    EXPECT_EQ(thumb.row(0)[2], 0);
    EXPECT_EQ(thumb.row(359)[2], 255);  // bottom left still blue
    EXPECT_EQ(thumb.row(359)[0], 0);
    EXPECT_EQ(still.width, 1280);  // the original is untouched

    const Image small = two_colour();
    EXPECT_EQ(thumbnail(small), small);
}

TEST(Image, ResizedRgbaTakesNoColourFromClearPixels) {
    // One opaque red pixel among three clear blue ones: the blue must not tint the result.
    Image image(2, 2, 4);
    const std::uint8_t red[4] = {255, 0, 0, 255}, clear_blue[4] = {0, 0, 255, 0};
    for (int i = 0; i < 4; ++i)
        std::copy_n(i == 0 ? red : clear_blue, 4, image.pixels.data() + 4 * i);
    const Image one = resized(image, 1, 1);
    ASSERT_EQ(one.channels, 4);
    EXPECT_EQ(one.pixels[0], 255);
    EXPECT_EQ(one.pixels[2], 0);
    EXPECT_NEAR(one.pixels[3], 64, 2);
}

}  // namespace
}  // namespace lumivane
