#include "lumivane/base/image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include "lumivane/base/os.h"

namespace lumivane {

Image::Image(int width, int height, int channels)
    : width(width),
      height(height),
      channels(channels),
      pixels(static_cast<std::size_t>(width) * height * channels) {
    if (width < 0 || height < 0 || (channels != 3 && channels != 4))
        throw std::invalid_argument("bad image shape");
}

void flip_vertical(Image& image) {
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(image.row(top), image.row(top) + image.stride(), image.row(bottom));
}

Size thumbnail_size(int width, int height, int box) {
    if (width <= box && height <= box)
        return {width, height};
    const double aspect = static_cast<double>(width) / height;
    // The other side's length, rounded toward the closer aspect ratio.
    const auto fit = [](double exact, auto error_of) {
        const int low = static_cast<int>(std::floor(exact));
        const int high = static_cast<int>(std::ceil(exact));
        return std::max(error_of(high) < error_of(low) ? high : low, 1);
    };
    if (width > height)
        return {box, fit(box / aspect, [&](int h) {
                    return h == 0 ? HUGE_VAL : std::abs(aspect - double(box) / h);
                })};
    return {fit(box * aspect, [&](int w) { return std::abs(aspect - double(w) / box); }), box};
}

Image resized(const Image& image, int width, int height) {
    Image out(width, height, image.channels);
    const int alpha = image.channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE;
    if (!stbir_resize_uint8_generic(image.pixels.data(), image.width, image.height,
                                    static_cast<int>(image.stride()), out.pixels.data(), out.width,
                                    out.height, static_cast<int>(out.stride()), image.channels,
                                    alpha, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
                                    STBIR_COLORSPACE_LINEAR, nullptr))
        throw std::runtime_error("resizing an image failed");
    return out;
}

Image thumbnail(const Image& image, int box) {
    const Size size = thumbnail_size(image.width, image.height, box);
    if (size == Size{image.width, image.height})
        return image;
    return resized(image, size.width, size.height);
}

std::string encode_jpeg(const Image& image, int quality) {
    if (image.channels != 3 || image.width <= 0 || image.height <= 0)
        throw std::runtime_error("JPEG needs a non-empty RGB image");
    std::string out;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    };
    if (!stbi_write_jpg_to_func(append, &out, image.width, image.height, 3, image.pixels.data(),
                                quality))
        throw std::runtime_error("JPEG encoding failed");
    return out;
}

void write_jpeg(const std::filesystem::path& path, const Image& image, int quality) {
    write_file(path, encode_jpeg(image, quality));
}

}  // namespace lumivane
