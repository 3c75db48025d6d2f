// make_icon OUTPUT.ico: writes the program's icon, the orb that icon_image draws, with one image
// for each size at which Windows shows an executable's icon (the small and large icon sizes at
// 100% to 200% display scaling, and 256 for the largest views). Each size is drawn afresh rather
// than scaled from another, so small sizes stay crisp. Sizes up to 64 are 32-bit bitmaps with
// alpha, 256 is a PNG (what Windows expects there, and far smaller). Built and run on the build
// machine; exits with status 1 and a message when the file cannot be written.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "lumivane/interface/icon_image.h"

namespace {

using lumivane::Image;

constexpr int SIZES[] = {16, 20, 24, 32, 40, 48, 64, 256};
constexpr int PNG_FROM = 256;  // sizes from here on are stored as PNG

// Little-endian bytes, as every field of the format is.
class Bytes {
  public:
    void u8(unsigned v) { data_.push_back(static_cast<char>(v & 0xff)); }
    void u16(unsigned v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    void append(const std::string& bytes) { data_ += bytes; }
    const std::string& data() const { return data_; }

  private:
    std::string data_;
};

// The icon image in the form that icon files have held since Windows 3: a bitmap header whose
// height counts both masks, the colour pixels bottom row first in BGRA (straight alpha), then the
// 1-bit transparency mask, each of its rows padded to 32 bits. The mask marks the fully
// transparent pixels for drawing code that ignores alpha.
std::string bitmap_entry(const Image& image) {
    const int n = image.width;
    const int mask_stride = (n + 31) / 32 * 4;
    Bytes out;
    out.u32(40);     // header size
    out.u32(n);      // width
    out.u32(2 * n);  // height of colour and mask together
    out.u16(1);      // planes
    out.u16(32);     // bits per pixel
    out.u32(0);      // uncompressed
    out.u32(n * n * 4 + mask_stride * n);
    for (int i = 0; i < 4; ++i)
        out.u32(0);  // resolution and palette: unused
    for (int y = n - 1; y >= 0; --y)
        for (int x = 0; x < n; ++x) {
            const std::uint8_t* p = image.row(y) + 4 * x;
            out.u8(p[2]);
            out.u8(p[1]);
            out.u8(p[0]);
            out.u8(p[3]);
        }
    for (int y = n - 1; y >= 0; --y) {
        std::vector<unsigned> row(mask_stride, 0);
        for (int x = 0; x < n; ++x)
            if (image.row(y)[4 * x + 3] == 0)
                row[x / 8] |= 0x80u >> (x % 8);
        for (const unsigned byte : row)
            out.u8(byte);
    }
    return out.data();
}

std::string png_entry(const Image& image) {
    std::string png;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    };
    if (!stbi_write_png_to_func(append, &png, image.width, image.height, 4, image.pixels.data(),
                                static_cast<int>(image.stride())))
        throw std::runtime_error("PNG encoding failed");
    return png;
}

std::string icon_file() {
    std::vector<std::string> entries;
    for (const int size : SIZES) {
        const Image image = lumivane::icon_image(size);
        entries.push_back(size >= PNG_FROM ? png_entry(image) : bitmap_entry(image));
    }
    constexpr std::uint32_t HEADER = 6, ENTRY = 16;
    Bytes out;
    out.u16(0);  // reserved
    out.u16(1);  // an icon, not a cursor
    out.u16(std::size(SIZES));
    std::uint32_t offset = HEADER + ENTRY * std::size(SIZES);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int size = SIZES[i];
        out.u8(size >= 256 ? 0 : size);  // 0 stands for 256
        out.u8(size >= 256 ? 0 : size);
        out.u8(0);  // no palette
        out.u8(0);
        out.u16(1);   // planes
        out.u16(32);  // bits per pixel
        out.u32(entries[i].size());
        out.u32(offset);
        offset += entries[i].size();
    }
    for (const std::string& entry : entries)
        out.append(entry);
    return out.data();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    try {
        const std::string bytes = icon_file();
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icon: %s\n", e.what());
        return 1;
    }
    return 0;
}
