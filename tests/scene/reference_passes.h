// The renderer's two passes computed on the CPU in double precision, each straight from its
// formulas, so the GPU tests can compare whole pictures with what every look and the finish pass
// must give. Parameters are narrowed to single precision first, as the renderer hands them to the
// GPU.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lumivane/scene/scene_params.h"

namespace lumivane::testing {

using Colour = std::array<double, 3>;
using Texel = std::array<float, 4>;

// The scene pass of `s` at `t` seconds for the texel (x, y), rows counted from the bottom, of a
// sw x sh scene texture: the look's colour with negative channels cut to 0.
Colour reference_scene_texel(const SceneParams& s, double t, int x, int y, int sw, int sh);

// A scene texture as read back from the GPU: sw x sh texels, bottom row first.
struct SceneTexture {
    int sw = 0, sh = 0;
    std::vector<Texel> texels;

    const Texel& at(int x, int y) const { return texels[static_cast<std::size_t>(y) * sw + x]; }
};

// The finish pass's value (each channel 0 to 1, before the 8-bit conversion) of output pixel
// (x, y), rows counted from the bottom, of a w x h picture made from `scene`.
Colour reference_finished_pixel(const SceneTexture& scene, int x, int y, int w, int h, double grain,
                                double vig, double blur);

// The finish pass after its defocus: vignette, roll-off, gamma and grain of the defocused colour
// `c` at output pixel (x, y).
Colour reference_finish(Colour c, int x, int y, int w, int h, double grain, double vig);

// The grain hash of the pixel position (a, b) with salt c, in [0, 1].
float grain_hash(std::uint32_t a, std::uint32_t b, std::uint32_t c);

}  // namespace lumivane::testing
