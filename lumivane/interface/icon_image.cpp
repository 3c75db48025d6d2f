#include "lumivane/interface/icon_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumivane {
namespace {

double clip(double v) {
    return std::min(1.0, std::max(0.0, v));
}

// A channel value in 0..1 as a byte, the fraction dropped.
std::uint8_t byte(double v) {
    return static_cast<std::uint8_t>(v * 255);
}

}  // namespace

Image icon_image(int size) {
    Image image(size, size, 4);
    const double half = size / 2.0;
    std::uint8_t* out = image.pixels.data();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The distance from the centre in half widths, and the place along the diagonal.
            const double r = std::hypot((x - half) + 0.5, (y - half) + 0.5) / half;
            const double t = clip(static_cast<double>(x + y) / (2.0 * size));
            const double col[3] = {0.98 * (0.55 + 0.45 * t), 0.35 + 0.25 * (1 - t),
                                   0.95 - 0.55 * t};
            const double a = std::pow(clip(1.2 - (r * r) * 1.35), 1.2);
            const double core = clip(1 - r * 1.6);
            for (const double c : col)
                *out++ = byte(clip(c * (0.75 + 0.25 * core) + core * 0.35));
            *out++ = byte(a);
        }
    }
    return image;
}

}  // namespace lumivane
