// Shared by the GPU tests: a windowless context for each test, pictures read back from the GPU,
// and hand-made scenes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "lumivane/scene/context.h"
#include "lumivane/scene/renderer.h"
#include "lumivane/scene/scene_params.h"
#include "reference_passes.h"

namespace lumivane::testing {

class GpuTest : public ::testing::Test {
  protected:
    OffscreenContext context;
    const Gl& gl = context.gl();

    // The scene texture after the last draw, bottom row first: texel (x, y) at [y * sw + x].
    std::vector<Texel> read_scene(const Renderer& r) const {
        std::vector<Texel> texels(static_cast<std::size_t>(r.sw()) * r.sh());
        gl.BindFramebuffer(GL_FRAMEBUFFER, r.fbo());
        gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.ReadPixels(0, 0, r.sw(), r.sh(), GL_RGBA, GL_FLOAT, texels.data());
        return texels;
    }
};

// A scene of look number `fam` with every parameter 0, a two-stop ramp from black to white in
// both ramps, and no grain, vignette or defocus.
inline SceneParams plain_scene(int fam) {
    SceneParams s;
    s.fam = fam;
    s.ra = {0, 0, 0, 0, 1, 1, 1, 1};
    s.na = 2;
    s.rb = s.ra;
    s.nb = 2;
    return s;
}

// A "spectrum" scene of one flat colour: the look multiplies its ramp by 1.12.
inline SceneParams flat_scene(std::array<double, 3> colour) {
    SceneParams s = plain_scene(1);
    for (int i = 0; i < 3; ++i)
        s.ra[i] = colour[i] / 1.12;
    s.na = 1;
    return s;
}

inline double smoothstep01(double x) {
    const double c = std::min(1.0, std::max(0.0, x));
    return c * c * (3 - 2 * c);
}

}  // namespace lumivane::testing
