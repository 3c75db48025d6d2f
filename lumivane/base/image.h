// 8-bit RGB and RGBA images in memory, top row first, their bicubic resizing and thumbnails, and
// their JPEG encoding (libjpeg-turbo, in image_jpeg.cpp). Resizing and encoding failures raise
// std::runtime_error naming what failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumivane {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;                  // 3 for RGB, 4 for RGBA
    std::vector<std::uint8_t> pixels;  // rows top to bottom, channels interleaved

    Image() = default;
    // All black. A negative side or a channel count other than 3 or 4 raises
    // std::invalid_argument, before anything is allocated.
    Image(int width, int height, int channels = 3);

    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
    const std::uint8_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * stride();
    }
    std::size_t stride() const { return static_cast<std::size_t>(width) * channels; }
    bool operator==(const Image&) const = default;
};

// The rows in reverse order (OpenGL reads pictures bottom row first).
void flip_vertical(Image& image);

// The size of a thumbnail of a width x height picture: a picture that fits in `box` x `box` keeps
// its size; else its longer side (the height for a square) becomes `box` and the other side the
// floor or the ceiling of its exactly scaled length, whichever keeps the aspect ratio closer (the
// floor when both are as close), at least 1.
struct Size {
    int width;
    int height;
    bool operator==(const Size&) const = default;
};
Size thumbnail_size(int width, int height, int box = 640);

// A copy of `image` scaled bicubically (Catmull-Rom, the kernel stretched when shrinking, edges
// repeated) to width x height pixels, at least 1 x 1; an RGBA image is filtered with its colours
// weighted by their alpha, so clear pixels lend it no colour, and a clear result is black.
Image resized(const Image& image, int width, int height);

// A copy of `image` shrunk to thumbnail_size with `resized`.
Image thumbnail(const Image& image, int box = 640);

// JPEG qualities: full-size stills and thumbnails.
inline constexpr int STILL_QUALITY = 95;
inline constexpr int THUMB_QUALITY = 85;

// Baseline JPEG bytes of an RGB image at the given quality (1 to 100, with the standard tables
// scaled as the IJG encoder does), by the accurate integer DCT. Above quality 90 the colour keeps
// full resolution (4:4:4), at 90 and below it has half the resolution both ways (4:2:0).
std::string encode_jpeg(const Image& image, int quality);

// Writes encode_jpeg's bytes to `path`; raises when the file cannot be written.
void write_jpeg(const std::filesystem::path& path, const Image& image, int quality);

}  // namespace lumivane
