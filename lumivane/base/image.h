// 8-bit RGB and RGBA images in memory, top row first, and their JPEG encoding (stb_image_write).
// Encoding failures raise std::runtime_error naming what failed.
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

// JPEG bytes of an RGB image at the given quality (1 to 100).
std::string encode_jpeg(const Image& image, int quality);

// Writes encode_jpeg's bytes to `path`; raises when the file cannot be written.
void write_jpeg(const std::filesystem::path& path, const Image& image, int quality);

}  // namespace lumivane
