// The looks and the finish pass, checked on the GPU against what their formulas give at a few
// points and against the edge cases they are built for.
#include "lumivane/scene/shader_programs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "gpu_support.h"
#include "lumivane/scene/snapshot.h"

namespace lumivane {
namespace {

using testing::GpuTest;
using testing::plain_scene;
using testing::smoothstep01;
using testing::Texel;

TEST(ShaderPrograms, StartWithTheirVersion) {
    for (const std::string_view source : {VS, SCENE_FS, FINISH_FS}) {
        const std::size_t start = source.find_first_not_of(" \t\r\n");
        ASSERT_NE(start, std::string_view::npos);
        EXPECT_EQ(source.substr(start, source.find('\n', start) - start), "#version 330");
    }
}

// A 34 x 34 picture has a 17 x 17 scene: aspect 1, and the middle texel's centre is the scene's
// origin.
class ScenePass : public GpuTest {
  protected:
    static constexpr int N = 17;
    Renderer r{gl, 2 * N, 2 * N};
    detail::RgbTarget target = detail::make_rgb_target(gl, 2 * N, 2 * N);

    std::vector<Texel> scene_of(const SceneParams& s, double t = 0) {
        r.set_scene(s);
        r.draw(t, target.framebuffer);
        return read_scene(r);
    }
    static const Texel& at(const std::vector<Texel>& texels, int x, int y) {
        return texels[static_cast<std::size_t>(y) * N + x];
    }
    // The scene point of texel (x, y), rows counted from the bottom: y grows downward.
    static std::array<double, 2> point(int x, int y) {
        return {2.0 * (x + 0.5) / N - 1, -(2.0 * (y + 0.5) / N - 1)};
    }
};

TEST_F(ScenePass, LookNumbersOutsideTheFiveDrawChrome) {
    SceneParams s = scene_params("chrome", 5, 1.0);
    const std::vector<Texel> chrome = scene_of(s);
    for (const int fam : {5, -1, 99}) {
        s.fam = fam;
        EXPECT_EQ(scene_of(s), chrome) << "look number " << fam;
    }
}

TEST_F(ScenePass, BlockCountIsTruncatedAndCappedAtThree) {
    std::int64_t seed = 1;
    while (scene_params("blocks", seed, 1.0).p[0] != 3)
        ++seed;
    SceneParams s = scene_params("blocks", seed, 1.0);
    const std::vector<Texel> three = scene_of(s);
    for (const double count : {0.0, 0.9}) {
        s.p[0] = count;
        for (const Texel& texel : scene_of(s))
            ASSERT_EQ(texel, (Texel{0, 0, 0, 1})) << "count " << count;
    }
    s.p[0] = 2;
    EXPECT_NE(scene_of(s), three);
    for (const double count : {3.7, 5.0}) {
        s.p[0] = count;
        EXPECT_EQ(scene_of(s), three) << "count " << count;
    }
}

TEST_F(ScenePass, ShortRampIsOneColourAndOnlyNegativeChannelsAreCut) {
    // A second stop lies in the ramp but beyond the count: it must never show.
    SceneParams s = testing::flat_scene({-0.5, 2.0, 0.25});
    for (const int count : {0, 1}) {
        s.na = count;
        for (const Texel& texel : scene_of(s)) {
            ASSERT_EQ(texel[0], 0.0f) << "count " << count;
            ASSERT_NEAR(texel[1], 2.0, 2e-3) << "count " << count;
            ASSERT_NEAR(texel[2], 0.25, 1e-3) << "count " << count;
        }
    }
}

TEST_F(ScenePass, SpectrumBandsRunFromTopToBottomUnlessFlipped) {
    SceneParams s = plain_scene(1);
    s.p[0] = 0.3;  // bow
    s.p[2] = 1.7;  // wave frequency
    s.p[3] = 0.5;  // wave phase
    s.p[4] = 0.4;  // side darkening
    const double T = 20;
    for (const bool flip : {false, true}) {
        s.p[1] = flip ? 1 : 0;
        const std::vector<Texel> texels = scene_of(s, T);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const auto [px, py] = point(x, y);
                const double bow = 0.3 * (1 + 0.2 * std::sin(0.035 * T));
                const double band = ((flip ? -py : py) + 1) / 2 + bow * px * px +
                                    0.04 * std::sin(px * 1.7 + 0.5 + 0.03 * T) +
                                    0.012 * std::sin(0.05 * T + 0.8 * px);
                const double side = 1 - 0.4 * smoothstep01((std::abs(px) - 0.55) / 0.45);
                const double expected = smoothstep01(band) * 1.12 * side;
                ASSERT_NEAR(at(texels, x, y)[1], expected, 3e-3)
                    << "flip " << flip << " at " << x << "," << y;
            }
        // Black at the top edge unless flipped.
        EXPECT_EQ(at(texels, N / 2, N - 1)[0] < at(texels, N / 2, 0)[0], !flip);
    }
}

TEST_F(ScenePass, AuraCentreIsTheMiddleOfItsRampAndBlackAwayFromIt) {
    SceneParams s = plain_scene(2);
    const double p[14] = {0, 0, 1.0, 0.5, 0.2, 0.3, 0.04, 0.04, 0.04, 0, 1, 2, 3, 0.7};
    std::copy(std::begin(p), std::end(p), s.p.begin());
    s.ra = {0.2, 0.4, 0.6, 0, 1.0, 0.6, 0.2, 1};
    s.c[0] = {0, 0, 1};
    const std::vector<Texel> texels = scene_of(s);
    const double glow = 1 / (1 + std::exp(-10.0)) + 0.3;  // body + core at d = 0
    const Texel& centre = at(texels, N / 2, N / 2);
    EXPECT_NEAR(centre[0], 0.6 * glow, 2e-3);
    EXPECT_NEAR(centre[1], 0.5 * glow, 2e-3);
    EXPECT_NEAR(centre[2], 0.4 * glow, 2e-3);
    for (const auto& [x, y] : {std::pair{0, 0}, {N - 1, 0}, {0, N - 1}, {N - 1, N - 1}})
        for (int i = 0; i < 3; ++i)
            EXPECT_LT(at(texels, x, y)[i], 1e-3) << x << "," << y;
}

TEST_F(ScenePass, VoidStrokeIsDarkInsideOverItsBackground) {
    SceneParams s = plain_scene(3);
    s.na = 1;  // a white background
    s.ra[0] = s.ra[1] = s.ra[2] = 1;
    const double p[12] = {0, 0, 1.0, -0.8, 0.8, 0, 1, 0, 0, 0, 1, 0.3};  // a straight stroke
    std::copy(std::begin(p), std::end(p), s.p.begin());
    const std::vector<Texel> texels = scene_of(s);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(at(texels, N / 2, N / 2)[i], 0.02);
        EXPECT_NEAR(at(texels, N / 2, N - 1)[i], 1.0, 0.01);
    }
}

TEST_F(ScenePass, ChromeAboveItsSurfaceLineIsTheBackground) {
    SceneParams s = scene_params("chrome", 5, 1.0);
    s.p[0] = s.p[3] = 0;  // no warp: the surface line is y = P[6]
    s.p[6] = 0;
    const std::vector<Texel> texels = scene_of(s, 30);
    // Navy at the top edge, blue at mid-height, turning to ink toward the bottom.
    auto background = [](double y, int i) {
        const double NAVY[3] = {0.0, 0.007, 0.051}, BLUE[3] = {0.013, 0.105, 1.0},
                     INK[3] = {0.003, 0.003, 0.008};
        const double a = smoothstep01(y + 1), b = smoothstep01(y);
        return 0.35 * ((NAVY[i] * (1 - a) + BLUE[i] * a) * (1 - b) + INK[i] * b);
    };
    int metal = 0;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const double py = point(x, y)[1];
            for (int i = 0; i < 3; ++i) {
                const float value = at(texels, x, y)[i];
                ASSERT_TRUE(std::isfinite(value));
                if (py < 0)
                    ASSERT_NEAR(value, background(py, i), 1e-3) << x << "," << y;
                else if (py > 0.35)
                    metal += std::abs(value - background(py, i)) > 0.01;
            }
        }
    EXPECT_GT(metal, 0) << "no metal below the surface line";
}

// The finish pass on flat scenes, against its formula computed here, pixel by pixel.
class FinishPass : public GpuTest {
  protected:
    static constexpr int W = 48, H = 32;
    Renderer r{gl, W, H};
    detail::RgbTarget target = detail::make_rgb_target(gl, W, H);
};

float grain_hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = a * 1973u + b * 9277u + c * 26699u + 12345u;
    h = (h ^ (h >> 15)) * 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return static_cast<float>(h) / 4294967295.0f;
}

// The finished value of a flat scene colour at pixel (x, y), rows counted from the bottom.
std::array<double, 3> finished(std::array<double, 3> c, int x, int y, int w, int h, double grain,
                               double vig) {
    const double qx = 2 * (x + 0.5) / w - 1, qy = 2 * (y + 0.5) / h - 1;
    const double v = std::clamp((std::sqrt(0.9 * qx * qx + qy * qy) - 0.55) / 0.9, 0.0, 1.0);
    for (double& channel : c)
        channel *= 1 - vig * v * v * (3 - 2 * v);
    const double m = std::max({c[0], c[1], c[2]});
    if (m > 0.8)
        for (double& channel : c)
            channel *= (0.8 + 0.2 * (1 - std::exp(-(m - 0.8) / 0.2))) / m;
    for (double& channel : c)
        channel = std::pow(std::clamp(channel, 0.0, 1.0), 1 / 2.2);
    const std::uint32_t ux = x, uy = y;
    const double fine = grain_hash(ux, uy, 1) + grain_hash(ux + 7919, uy + 104729, 991) - 1;
    const double coarse =
        grain_hash(ux / 2, uy / 2, 2) + grain_hash(ux / 2 + 613, uy / 2 + 3571, 77) - 1;
    const double n = 1.1 * (0.45 * fine + 0.55 * coarse);
    const double shade = 0.35 + 0.65 * (1 - 1.2 * std::abs((c[0] + c[1] + c[2]) / 3 - 0.5));
    for (double& channel : c)
        channel = std::clamp(channel + n * grain * shade, 0.0, 1.0);
    return c;
}

TEST_F(FinishPass, MatchesItsFormulaIncludingTheGrainHash) {
    struct Case {
        std::array<double, 3> colour;
        double grain, vig;
    };
    const Case cases[] = {
        {{0.2, 0.2, 0.2}, 0.25, 0.0},  // the grain pattern, strong
        {{2.0, 1.0, 0.5}, 0.0, 0.3},   // roll-off of a highlight, vignette
        {{0.05, 0.5, 0.75}, 0.04, 0.15},
    };
    for (const Case& c : cases) {
        SceneParams s = testing::flat_scene(c.colour);
        s.grain = c.grain;
        s.vig = c.vig;
        s.blur = 3;
        r.set_scene(s);
        r.draw(0, target.framebuffer);
        const Image image = detail::read_rgb(gl, W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::array<double, 3> expected =
                    finished(c.colour, x, y, W, H, c.grain, c.vig);
                const std::uint8_t* pixel = image.row(H - 1 - y) + 3 * x;
                for (int i = 0; i < 3; ++i)
                    ASSERT_NEAR(pixel[i], expected[i] * 255, 1.0)
                        << "colour " << c.colour[0] << " at " << x << "," << y << " channel " << i;
            }
    }
}

TEST_F(FinishPass, PaletteColourComesBackAsItsBytesAtTheCentre) {
    SceneParams s = testing::flat_scene(C["violet"]);  // "#6b2bd9"
    s.vig = 0.3;
    r.set_scene(s);
    r.draw(0, target.framebuffer);
    const Image image = detail::read_rgb(gl, W, H);
    const std::uint8_t* centre = image.row(H / 2) + 3 * (W / 2);
    EXPECT_NEAR(centre[0], 0x6b, 1);
    EXPECT_NEAR(centre[1], 0x2b, 1);
    EXPECT_NEAR(centre[2], 0xd9, 1);
    EXPECT_LT(image.row(0)[2], centre[2]);  // the vignette darkens the corners
}

}  // namespace
}  // namespace lumivane
