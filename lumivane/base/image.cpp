#include "lumivane/base/image.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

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
    const std::string bytes = encode_jpeg(image, quality);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace lumivane
