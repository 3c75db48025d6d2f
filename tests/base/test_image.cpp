#include "lumivane/base/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/stb_reference.h"

// After stdio.h, which it needs.
#include <jpeglib.h>

namespace lumivane {
namespace {

using testing::decode_jpeg;
using testing::psnr;
using testing::stb_jpeg;
using testing::stb_resized;

// 4 x 2, a red top row and a blue bottom row: shows both orientation and channel order.
Image two_colour() {
    Image image(4, 2);
    for (int x = 0; x < 4; ++x) {
        image.row(0)[3 * x] = 255;
        image.row(1)[3 * x + 2] = 255;
    }
    return image;
}

// Soft gradients like the program's stills, with sharp-edged blocks and some noise on them:
// the edges make the bicubic kernel overshoot, the noise leaves no two samples alike.
Image test_picture(int width, int height, int channels = 3) {
    Image image(width, height, channels);
    std::mt19937 noise(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const bool block = (x / 9 + y / 7 + c) % 4 == 0;
                const double glow = 127 + 100 * std::sin(0.011 * (c + 1) * x + 0.017 * y);
                const int value = block ? 255 * (c % 2) : static_cast<int>(glow) + noise() % 17;
                image.row(y)[channels * x + c] = static_cast<std::uint8_t>(value);
            }
    return image;
}

// The segments of a JPEG file before its picture data: marker -> the segments' contents.
std::multimap<int, std::string> jpeg_segments(const std::string& jpeg) {
    std::multimap<int, std::string> segments;
    for (std::size_t at = 2;
         at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF;) {
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        segments.emplace(marker, jpeg.substr(at + 4, length - 2));
        if (marker == 0xDA)  // start of scan: the picture data follows
            break;
        at += 2 + length;
    }
    return segments;
}

// How many warnings libjpeg's own decoder, a strict reader, gives on a JPEG file (of restart
// markers out of turn, say, or bytes where none belong); -1 when it cannot read it at all.
int libjpeg_warnings(const std::string& jpeg) {
    struct Errors : jpeg_error_mgr {
        std::jmp_buf failed;
    } errors;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = [](j_common_ptr c) {
        std::longjmp(static_cast<Errors*>(c->err)->failed, 1);
    };
    errors.output_message = [](j_common_ptr) {};
    if (setjmp(errors.failed)) {
        jpeg_destroy_decompress(&info);
        return -1;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // In libjpeg's own memory, which goes with the decoder also after a jump.
    JSAMPARRAY row = info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                            info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    const int warnings = static_cast<int>(errors.num_warnings);
    jpeg_destroy_decompress(&info);
    return warnings;
}

// The quantisation tables of a JPEG file in their order, whichever segments hold them.
std::string quantisation_tables(const std::string& jpeg) {
    std::string tables;
    const auto segments = jpeg_segments(jpeg);
    for (auto [at, end] = segments.equal_range(0xDB); at != end; ++at)
        tables += at->second;
    return tables;
}

TEST(Image, RefusesAShapeItCannotHoldBeforeAllocating) {
    const struct {
        int width, height, channels;
    } shapes[] = {{-1, 1, 3}, {1, -1, 3}, {1, 1, 2}, {100000, 100000, 5}, {-100000, -100000, 4}};
    for (const auto& s : shapes)
        EXPECT_THROW(Image(s.width, s.height, s.channels), std::invalid_argument)
            << s.width << " x " << s.height << " x " << s.channels;
    EXPECT_EQ(Image(0, 0, 4).pixels.size(), 0u);
    EXPECT_EQ(Image(2, 3).pixels, std::vector<std::uint8_t>(18, 0));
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
    const Image decoded = decode_jpeg(encode_jpeg(big, 95));
    ASSERT_EQ(decoded.width, 32);
    ASSERT_EQ(decoded.height, 32);
    EXPECT_GT(decoded.row(0)[0], 200);  // top-left red
    EXPECT_LT(decoded.row(0)[2], 60);
    EXPECT_GT(decoded.row(31)[2], 200);  // bottom-left blue
    EXPECT_LT(decoded.row(31)[0], 60);
    EXPECT_GT(encode_jpeg(big, 95).size(), encode_jpeg(big, 20).size());
}

// Stills and thumbnails are baseline JPEG, which every viewer reads, with the quantisation tables
// and the colour sampling of the files the program made before, and as faithful.
TEST(Image, JpegIsBaselineWithTheTablesSamplingAndFidelityOfBefore) {
    const Image picture = test_picture(96, 64);
    const struct {
        int quality;
        std::string luma_sampling;  // horizontal and vertical factors; chroma's are 1 x 1
    } cases[] = {{STILL_QUALITY, "\x11"}, {91, "\x11"}, {90, "\x22"}, {THUMB_QUALITY, "\x22"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const std::string ours = encode_jpeg(picture, c.quality);
        const std::string before = stb_jpeg(picture, c.quality);
        const auto segments = jpeg_segments(ours);
        ASSERT_EQ(segments.count(0xC0), 1u);  // baseline sequential, Huffman coded
        EXPECT_EQ(segments.count(0xC2) + segments.count(0xC9), 0u);  // nor progressive/arithmetic
        const std::string frame = segments.find(0xC0)->second;
        ASSERT_EQ(frame.size(), 6u + 3 * 3);
        EXPECT_EQ(frame.substr(7, 1), c.luma_sampling);
        EXPECT_EQ(frame.substr(10, 1), "\x11");
        EXPECT_EQ(frame.substr(13, 1), "\x11");

        const std::string tables = quantisation_tables(ours);
        EXPECT_EQ(tables.size(), 2u * 65);  // two tables of 8-bit values
        EXPECT_EQ(tables, quantisation_tables(before));

        // The fast DCT would lose about 0.5 dB here.
        EXPECT_EQ(libjpeg_warnings(ours), 0);
        const Image decoded = decode_jpeg(ours);
        ASSERT_EQ(decoded.width, picture.width);
        EXPECT_GT(psnr(picture, decoded), psnr(picture, decode_jpeg(before)) - 0.2);
    }
}

// Decoded, a tall picture's JPEG holds, block row for block row, what its parts' hold, each part
// encoded alone; at the lesser colour resolution it is as faithful as it was before.
TEST(Image, TallJpegDecodesAsItsPartsEncodedAlone) {
    const Image picture = test_picture(203, 1083);
    const std::string jpeg = encode_jpeg(picture, STILL_QUALITY);
    EXPECT_EQ(libjpeg_warnings(jpeg), 0);
    const Image whole = decode_jpeg(jpeg);
    ASSERT_EQ(whole.width, picture.width);
    ASSERT_EQ(whole.height, picture.height);
    const int cuts[] = {0, 200, 448, 1083};  // after whole block rows of 8
    for (int i = 0; i + 1 < static_cast<int>(std::size(cuts)); ++i) {
        Image part(picture.width, cuts[i + 1] - cuts[i]);
        std::copy(picture.row(cuts[i]), picture.row(cuts[i + 1] - 1) + picture.stride(),
                  part.pixels.begin());
        const Image alone = decode_jpeg(encode_jpeg(part, STILL_QUALITY));
        ASSERT_EQ(alone.height, part.height);
        EXPECT_TRUE(std::equal(alone.pixels.begin(), alone.pixels.end(), whole.row(cuts[i])))
            << "rows " << cuts[i] << " to " << cuts[i + 1];
    }

    const std::string halved_jpeg = encode_jpeg(picture, THUMB_QUALITY);
    EXPECT_EQ(libjpeg_warnings(halved_jpeg), 0);
    const Image halved = decode_jpeg(halved_jpeg);
    ASSERT_EQ(halved.height, picture.height);
    EXPECT_GT(psnr(picture, halved),
              psnr(picture, decode_jpeg(stb_jpeg(picture, THUMB_QUALITY))) - 0.2);
}

TEST(Image, JpegRefusesWhatItCannotEncode) {
    EXPECT_THROW(encode_jpeg(Image(), 95), std::runtime_error);
    EXPECT_THROW(encode_jpeg(Image(8, 8, 4), 95), std::runtime_error);
    // Wider than JPEG allows: libjpeg's own failure, with its own words.
    try {
        encode_jpeg(Image(70000, 1), 95);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("65500"), std::string::npos) << e.what();
    }
}

TEST(Image, JpegLargerThanItsFirstBufferComesOutWhole) {
    // Noise at quality 100 takes several bytes a pixel, so the output grows a few times.
    Image noise(256, 256);
    std::mt19937 random(3);
    for (auto& sample : noise.pixels)
        sample = static_cast<std::uint8_t>(random());
    const std::string jpeg = encode_jpeg(noise, 100);
    EXPECT_GT(jpeg.size(), 2 * noise.pixels.size() / 3);
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");  // ends where the picture ends
    const Image decoded = decode_jpeg(jpeg);
    ASSERT_EQ(decoded.width, 256);
    EXPECT_GT(psnr(noise, decoded), 35);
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

// Every sample within 2 of what stb_image_resize made of the same picture before: thumbnails of
// the usual screens and of odd ones, shrinking by less than 2, a side kept, tiny pictures and
// growing ones.
TEST(Image, ResizedIsWithinTwoOfStbImageResize) {
    const struct {
        Size from, to;
    } cases[] = {
        {{1920, 1080}, {640, 360}}, {{1366, 768}, {640, 360}}, {{720, 1280}, {360, 640}},
        {{860, 360}, {640, 268}},   {{800, 600}, {640, 480}},  {{641, 3}, {640, 3}},
        {{900, 2}, {640, 1}},       {{7, 5}, {3, 2}},          {{2, 2}, {1, 1}},
        {{5, 3}, {13, 7}},          {{1, 1}, {3, 2}},          {{33, 17}, {40, 9}},
    };
    for (const auto& c : cases) {
        const Image picture = test_picture(c.from.width, c.from.height);
        const Image ours = resized(picture, c.to.width, c.to.height);
        const Image before = stb_resized(picture, c.to.width, c.to.height);
        ASSERT_EQ(ours.pixels.size(), before.pixels.size());
        int largest = 0;
        for (std::size_t i = 0; i < ours.pixels.size(); ++i)
            largest = std::max(largest, std::abs(ours.pixels[i] - before.pixels[i]));
        EXPECT_LE(largest, 2) << c.from.width << "x" << c.from.height << " to " << c.to.width << "x"
                              << c.to.height;
    }
    EXPECT_THROW(resized(two_colour(), 0, 1), std::runtime_error);
    EXPECT_THROW(resized(Image(), 1, 1), std::runtime_error);
}

// The weights of every output pixel add up to exactly one, however many there are.
TEST(Image, ResizedKeepsAPlainColourExactly) {
    const std::uint8_t colour[3] = {17, 200, 255};
    const struct {
        Size from, to;
    } cases[] = {{{1000, 700}, {640, 448}}, {{20000, 1}, {1, 1}}, {{3, 2}, {700, 5}}};
    for (const auto& c : cases) {
        Image plain(c.from.width, c.from.height);
        for (std::size_t i = 0; i < plain.pixels.size(); i += 3)
            std::copy_n(colour, 3, plain.pixels.begin() + i);
        const Image out = resized(plain, c.to.width, c.to.height);
        for (std::size_t i = 0; i < out.pixels.size(); i += 3)
            ASSERT_TRUE(std::equal(colour, colour + 3, out.pixels.begin() + i))
                << c.from.width << "x" << c.from.height << " to " << c.to.width << "x"
                << c.to.height << ", pixel " << i / 3;
    }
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

// What an RGBA picture shows over a background (its colours times their alpha) stays within 2
// of stb_image_resize's, shrunk to the tray's sizes and grown past them.
TEST(Image, ResizedRgbaShowsWhatStbImageResizeShowed) {
    const Image picture = test_picture(64, 64, 4);
    for (const int size : {16, 20, 24, 32, 48, 80}) {
        const Image ours = resized(picture, size, size);
        const Image before = stb_resized(picture, size, size);
        int largest = 0;
        for (std::size_t i = 0; i < ours.pixels.size(); i += 4) {
            largest = std::max(largest, std::abs(ours.pixels[i + 3] - before.pixels[i + 3]));
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(ours.pixels[i + c] * ours.pixels[i + 3] -
                                                     before.pixels[i + c] * before.pixels[i + 3]) /
                                                255);
        }
        EXPECT_LE(largest, 2) << size;
    }
}

}  // namespace
}  // namespace lumivane
