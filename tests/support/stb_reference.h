// Test and benchmark support: the JPEG encoder and the resizer that the program used before
// (stb_image_write, stb_image_resize), as references for what its files and thumbnails were;
// a JPEG decoder (stb_image); and the PSNR of one picture against another. It holds the stb
// libraries' code: include it from one file per executable.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include "lumivane/base/image.h"

namespace lumivane::testing {

inline std::string stb_jpeg(const Image& image, int quality) {
    std::string out;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    };
    stbi_write_jpg_to_func(append, &out, image.width, image.height, 3, image.pixels.data(),
                           quality);
    return out;
}

// Catmull-Rom, edges repeated; an RGBA image's colours weighted by their alpha.
inline Image stb_resized(const Image& image, int width, int height) {
    Image out(width, height, image.channels);
    stbir_resize_uint8_generic(
        image.pixels.data(), image.width, image.height, static_cast<int>(image.stride()),
        out.pixels.data(), width, height, static_cast<int>(out.stride()), image.channels,
        image.channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
        STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

// The RGB picture in a JPEG file; an empty image when it cannot be read.
inline Image decode_jpeg(const std::string& jpeg) {
    int w = 0, h = 0, n = 0;
    unsigned char* decoded =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(jpeg.data()),
                              static_cast<int>(jpeg.size()), &w, &h, &n, 3);
    if (!decoded)
        return Image();
    Image image(w, h);
    std::copy_n(decoded, image.pixels.size(), image.pixels.begin());
    stbi_image_free(decoded);
    return image;
}

// In decibels; two pictures of one size.
inline double psnr(const Image& a, const Image& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        squares += std::pow(a.pixels[i] - b.pixels[i], 2);
    return 10 * std::log10(255.0 * 255.0 * a.pixels.size() / squares);
}

}  // namespace lumivane::testing
