// The still's JPEG and its thumbnail against stb_image_write and stb_image_resize, the libraries
// the program used before, on real stills of every look at 1920x1080: the time of each, as a
// ratio of the two in the same run (the still's JPEG also on one thread), and what the files are
// like (size, PSNR against the still, the thumbnail's largest difference from
// stb_image_resize's). Built natively and for Windows; run by tools/bench.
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

// The median time of each of `works` in milliseconds, over ROUNDS rounds in which they take
// turns, so that all meet the machine in the same state.
std::vector<double> median_ms(const std::vector<std::function<void()>>& works) {
    std::vector<std::vector<double>> times(works.size());
    for (int round = 0; round < ROUNDS; ++round)
        for (std::size_t i = 0; i < works.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            works[i]();
            times[i].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    std::vector<double> medians;
    for (auto& each : times) {
        std::nth_element(each.begin(), each.begin() + ROUNDS / 2, each.end());
        medians.push_back(each[ROUNDS / 2]);
    }
    return medians;
}

// The still in four slices, each too short to be cut into strips: encoded one after another,
// they show what the still costs on one thread.
std::vector<Image> slices(const Image& still) {
    std::vector<Image> out;
    for (int top = 0; top < still.height; top += still.height / 4) {
        Image slice(still.width, std::min(still.height / 4, still.height - top));
        std::copy_n(still.row(top), slice.pixels.size(), slice.pixels.begin());
        out.push_back(std::move(slice));
    }
    return out;
}

}  // namespace

int main() {
    std::printf("%-9s %28s %30s %32s\n", "", "still JPEG q95: ms, KiB, dB",
                "thumbnail resize: ms, diff", "thumbnail JPEG q85: ms, KiB, dB");
    double jpeg_ratio = 1e9, one_thread_ratio = 1e9, resize_ratio = 1e9;
    for (const std::string_view family : FAMILIES) {
        const Image still = snapshot(family, 20240601, W, H, 3.0);
        const std::vector<Image> parts = slices(still);
        std::string ours, theirs;
        const std::vector<double> jpeg_ms = median_ms({
            [&] { ours = encode_jpeg(still, STILL_QUALITY); },
            [&] { theirs = stb_jpeg(still, STILL_QUALITY); },
            [&] {
                for (const Image& part : parts)
                    encode_jpeg(part, STILL_QUALITY);
            },
        });
        Image thumb, stb_thumb;
        const std::vector<double> thumb_ms = median_ms(
            {[&] { thumb = thumbnail(still); }, [&] { stb_thumb = stb_thumbnail(still); }});
        std::string thumb_jpeg, stb_thumb_jpeg;
        const std::vector<double> thumb_jpeg_ms =
            median_ms({[&] { thumb_jpeg = encode_jpeg(thumb, THUMB_QUALITY); },
                       [&] { stb_thumb_jpeg = stb_jpeg(stb_thumb, THUMB_QUALITY); }});
        std::printf("%-9s ours %5.1f %5.0f %5.2f", std::string(family).c_str(), jpeg_ms[0],
                    ours.size() / 1024.0, psnr(still, decode_jpeg(ours)));
        std::printf("   ours %5.2f %d", thumb_ms[0], largest_difference(thumb, stb_thumb));
        std::printf("       ours %5.2f %5.1f %5.2f\n", thumb_jpeg_ms[0], thumb_jpeg.size() / 1024.0,
                    psnr(thumb, decode_jpeg(thumb_jpeg)));
        std::printf("%-9s stb  %5.1f %5.0f %5.2f", "", jpeg_ms[1], theirs.size() / 1024.0,
                    psnr(still, decode_jpeg(theirs)));
        std::printf("   stb  %5.2f", thumb_ms[1]);
        std::printf("         stb  %5.2f %5.1f %5.2f\n", thumb_jpeg_ms[1],
                    stb_thumb_jpeg.size() / 1024.0, psnr(stb_thumb, decode_jpeg(stb_thumb_jpeg)));
        std::printf("%-9s 1 thread %5.1f\n", "", jpeg_ms[2]);
        jpeg_ratio = std::min(jpeg_ratio, jpeg_ms[1] / jpeg_ms[0]);
        one_thread_ratio = std::min(one_thread_ratio, jpeg_ms[1] / jpeg_ms[2]);
        resize_ratio = std::min(resize_ratio, thumb_ms[1] / thumb_ms[0]);
    }
    std::printf(
        "still JPEG q95: %.1fx as fast as stb_image_write, %.1fx on one thread (the least over "
        "the looks)\n",
        jpeg_ratio, one_thread_ratio);
    std::printf("thumbnail: %.1fx as fast as stb_image_resize (the least over the looks)\n",
                resize_ratio);
}
