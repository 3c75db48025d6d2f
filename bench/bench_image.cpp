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

#include "lumivane/base/image.h"
#include "lumivane/scene/scene_params.h"
#include "lumivane/scene/snapshot.h"
#include "tests/support/stb_reference.h"

using namespace lumivane;
using namespace lumivane::testing;

namespace {

constexpr int W = 1920, H = 1080, ROUNDS = 15;

Image stb_thumbnail(const Image& image) {
    const Size size = thumbnail_size(image.width, image.height);
    return stb_resized(image, size.width, size.height);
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
                    ours.size() / 1024.0, psnr(still, decode_jpeg(ours)));
        std::printf("   ours %5.2f %d", thumb_ms, largest_difference(thumb, stb_thumb));
        std::printf("       ours %5.2f %5.1f %5.2f\n", thumb_jpeg_ms, thumb_jpeg.size() / 1024.0,
                    psnr(thumb, decode_jpeg(thumb_jpeg)));
        std::printf("%-9s stb  %5.1f %5.0f %5.2f", "", stb_jpeg_ms, theirs.size() / 1024.0,
                    psnr(still, decode_jpeg(theirs)));
        std::printf("   stb  %5.2f", stb_thumb_ms);
        std::printf("         stb  %5.2f %5.1f %5.2f\n", stb_thumb_jpeg_ms,
                    stb_thumb_jpeg.size() / 1024.0, psnr(stb_thumb, decode_jpeg(stb_thumb_jpeg)));
        jpeg_ratio = std::min(jpeg_ratio, stb_jpeg_ms / jpeg_ms);
        resize_ratio = std::min(resize_ratio, stb_thumb_ms / thumb_ms);
    }
    std::printf("still JPEG q95: %.1fx as fast as stb_image_write (the least over the looks)\n",
                jpeg_ratio);
    std::printf("thumbnail: %.1fx as fast as stb_image_resize (the least over the looks)\n",
                resize_ratio);
}
