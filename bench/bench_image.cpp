// The still's JPEG and its thumbnail against stb_image_write and stb_image_resize, the libraries
// the program used before, on real stills of every look at 1920x1080: the time of each, as a
// ratio of the two in the same run, and what the files are like (size, PSNR against the still,
// the thumbnail's largest difference from stb_image_resize's). Built natively and for Windows;
// run by tools/bench.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include "lumivane/base/image.h"
#include "lumivane/scene/scene_params.h"
#include "lumivane/scene/snapshot.h"

using namespace lumivane;

namespace {

constexpr int W = 1920, H = 1080, ROUNDS = 15;

std::string stb_jpeg(const Image& image, int quality) {
    std::string out;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    };
    stbi_write_jpg_to_func(append, &out, image.width, image.height, 3, image.pixels.data(),
                           quality);
    return out;
}

Image stb_thumbnail(const Image& image) {
    const Size size = thumbnail_size(image.width, image.height);
    Image out(size.width, size.height);
    stbir_resize_uint8_generic(image.pixels.data(), image.width, image.height,
                               static_cast<int>(image.stride()), out.pixels.data(), out.width,
                               out.height, static_cast<int>(out.stride()), 3,
                               STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                               STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

double psnr(const Image& original, const std::string& jpeg) {
    int w = 0, h = 0, n = 0;
    unsigned char* decoded =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(jpeg.data()),
                              static_cast<int>(jpeg.size()), &w, &h, &n, 3);
    double squares = 0;
    for (std::size_t i = 0; i < original.pixels.size(); ++i)
        squares += std::pow(original.pixels[i] - decoded[i], 2);
    stbi_image_free(decoded);
    return 10 * std::log10(255.0 * 255.0 * original.pixels.size() / squares);
}

int largest_difference(const Image& a, const Image& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        largest = std::max(largest, std::abs(a.pixels[i] - b.pixels[i]));
    return largest;
}

// The median time of `work` in milliseconds, over ROUNDS rounds taken in turn with `other`'s,
// so that both meet the machine in the same state.
std::pair<double, double> median_ms(const std::function<void()>& work,
                                    const std::function<void()>& other) {
    std::vector<double> a, b;
    for (int round = 0; round < ROUNDS; ++round)
        for (auto [f, times] : {std::pair{&work, &a}, std::pair{&other, &b}}) {
            const auto start = std::chrono::steady_clock::now();
            (*f)();
            times->push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    for (auto* times : {&a, &b})
        std::nth_element(times->begin(), times->begin() + ROUNDS / 2, times->end());
    return {a[ROUNDS / 2], b[ROUNDS / 2]};
}

}  // namespace

int main() {
    std::printf("%-9s %28s %30s %32s\n", "", "still JPEG q95: ms, KiB, dB",
                "thumbnail resize: ms, diff", "thumbnail JPEG q85: ms, KiB, dB");
    double jpeg_ratio = 1e9, resize_ratio = 1e9;
    for (const std::string_view family : FAMILIES) {
        const Image still = snapshot(family, 20240601, W, H, 3.0);
        std::string ours, theirs;
        const auto [jpeg_ms, stb_jpeg_ms] =
            median_ms([&] { ours = encode_jpeg(still, STILL_QUALITY); },
                      [&] { theirs = stb_jpeg(still, STILL_QUALITY); });
        Image thumb, stb_thumb;
        const auto [thumb_ms, stb_thumb_ms] =
            median_ms([&] { thumb = thumbnail(still); }, [&] { stb_thumb = stb_thumbnail(still); });
        std::string thumb_jpeg, stb_thumb_jpeg;
        const auto [thumb_jpeg_ms, stb_thumb_jpeg_ms] =
            median_ms([&] { thumb_jpeg = encode_jpeg(thumb, THUMB_QUALITY); },
                      [&] { stb_thumb_jpeg = stb_jpeg(stb_thumb, THUMB_QUALITY); });
        std::printf("%-9s ours %5.1f %5.0f %5.2f", std::string(family).c_str(), jpeg_ms,
                    ours.size() / 1024.0, psnr(still, ours));
        std::printf("   ours %5.2f %d", thumb_ms, largest_difference(thumb, stb_thumb));
        std::printf("       ours %5.2f %4.0f %5.2f\n", thumb_jpeg_ms, thumb_jpeg.size() / 1024.0,
                    psnr(thumb, thumb_jpeg));
        std::printf("%-9s stb  %5.1f %5.0f %5.2f", "", stb_jpeg_ms, theirs.size() / 1024.0,
                    psnr(still, theirs));
        std::printf("   stb  %5.2f", stb_thumb_ms);
        std::printf("         stb  %5.2f %4.0f %5.2f\n", stb_thumb_jpeg_ms,
                    stb_thumb_jpeg.size() / 1024.0, psnr(stb_thumb, stb_thumb_jpeg));
        jpeg_ratio = std::min(jpeg_ratio, stb_jpeg_ms / jpeg_ms);
        resize_ratio = std::min(resize_ratio, stb_thumb_ms / thumb_ms);
    }
    std::printf("still JPEG q95: %.1fx as fast as stb_image_write (the least over the looks)\n",
                jpeg_ratio);
    std::printf("thumbnail: %.1fx as fast as stb_image_resize (the least over the looks)\n",
                resize_ratio);
}
