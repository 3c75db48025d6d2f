// The looks and the finish pass, checked on the GPU against their formulas computed here, texel
// by texel and pixel by pixel, and against the edge cases they are built for.
#include "lumivane/scene/shader_programs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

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

// Counts the values outside their tolerance and keeps the one furthest outside, so that a
// picture that differs in thousands of places fails with one short message.
class Mismatches {
  public:
    void check(double got, double expected, double tolerance, int x, int y, int channel) {
        const double excess = std::abs(got - expected) - tolerance;
        if (!(excess <= 0)) {  // a NaN counts as a mismatch too
            ++count_;
            if (count_ == 1 || excess > worst_) {
                worst_ = excess;
                std::ostringstream text;
                text << "at " << x << "," << y << " (rows from the bottom) channel " << channel
                     << ": " << got << " where " << expected << " was due, tolerance " << tolerance;
                where_ = text.str();
            }
        }
    }
    ::testing::AssertionResult result() const {
        if (count_ == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << count_ << " values differ, the most " << where_;
    }

  private:
    int count_ = 0;
    double worst_ = 0;
    std::string where_;
};

// A 192 x 108 picture: a 96 x 54 scene of aspect 16:9.
class Drawn : public GpuTest {
  protected:
    static constexpr int W = 192, H = 108;
    Renderer r{gl, W, H};
    detail::RgbTarget target = detail::make_rgb_target(gl, W, H);

    // Draws the scene at t into the target: the upright picture and the scene texture it was
    // made from.
    std::pair<Image, testing::SceneTexture> draw(const SceneParams& s, double t) {
        r.set_scene(s);
        r.draw(t, target.framebuffer);
        Image picture = detail::read_rgb(gl, W, H);
        return {std::move(picture), {r.sw(), r.sh(), read_scene(r)}};
    }
};

// Every look on the GPU for a few seeds and times, each scene texel against the look's formulas
// computed here. The tolerance is twice what the half-float scene texture loses (llvmpipe
// truncates to 10 bits), far below what a changed constant, a dropped term or a swapped ramp
// makes somewhere in the picture.
struct LookCase {
    std::string_view family;
    std::int64_t seed;
    std::array<double, 2> times;
};
constexpr LookCase LOOK_CASES[] = {
    {"blocks", 2, {0, 137.5}},         // a banded wide block beside a radial bar of ramp B
    {"blocks", 3, {611, 845.25}},      // one radial block
    {"blocks", 5, {0, 611}},           // three radial blocks, the middle one of ramp B
    {"blocks", 26, {137.5, 611}},      // three banded blocks, the middle one of ramp B
    {"spectrum", 1, {0, 611}},         // flipped, bowed downward
    {"spectrum", 2, {137.5, 845.25}},  // eight stops
    {"spectrum", 3, {0, 611}},
    {"aura", 1, {0, 611}},
    {"aura", 2, {137.5, 845.25}},
    {"aura", 3, {0, 611}},
    {"void", 1, {0, 611}},
    {"void", 2, {137.5, 845.25}},
    {"void", 4, {0, 611}},  // bent the other way
    {"chrome", 1, {0, 611}},
    {"chrome", 3, {137.5, 845.25}},
    {"chrome", 5, {0, 611}},
};

class LookFormulas : public Drawn, public ::testing::WithParamInterface<std::string_view> {};

TEST_P(LookFormulas, HoldAtEveryTexel) {
    for (const LookCase& c : LOOK_CASES) {
        if (c.family != GetParam())
            continue;
        const SceneParams s = scene_params(c.family, c.seed, double(W) / H);
        for (const double t : c.times) {
            const testing::SceneTexture scene = draw(s, t).second;
            Mismatches mismatches;
            for (int y = 0; y < scene.sh; ++y)
                for (int x = 0; x < scene.sw; ++x) {
                    const testing::Colour expected =
                        testing::reference_scene_texel(s, t, x, y, scene.sw, scene.sh);
                    for (int i = 0; i < 3; ++i)
                        mismatches.check(scene.at(x, y)[i], expected[i],
                                         2e-3 * std::abs(expected[i]) + 2e-4, x, y, i);
                }
            EXPECT_TRUE(mismatches.result()) << c.family << " seed " << c.seed << " at t = " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, LookFormulas, ::testing::ValuesIn(FAMILIES),
                         [](const auto& info) { return std::string(info.param); });

// The finish pass against its formulas computed here, pixel by pixel, first on flat scenes.
using FinishPass = Drawn;

TEST_F(FinishPass, MatchesItsFormulaIncludingTheGrainHash) {
    struct Case {
        std::array<double, 3> colour;
        double grain, vig;
    };
    const Case cases[] = {
        {{0.2, 0.2, 0.2}, 0.25, 0.0},       // the grain pattern, strong
        {{0.003, 0.003, 0.003}, 0.4, 0.0},  // grain on a dark scene, which the shade weakens
        {{2.0, 1.0, 0.5}, 0.0, 0.3},        // roll-off of a highlight, vignette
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
                const testing::Colour expected =
                    testing::reference_finish(c.colour, x, y, W, H, c.grain, c.vig);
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

// Then on every look, whose detail and edges show each of the nine taps, the bilinear upscale of
// the half-size scene and the edge texels that stand in for taps beyond the border. The scene
// texture the GPU made is the input, so only the finish pass is checked here. Besides each look's
// own strengths: no defocus, where the upscale alone shows, and a wide one.
TEST_F(FinishPass, MatchesItsFormulaOnEveryLook) {
    struct Case {
        std::string_view family;
        std::int64_t seed;
        double t;
        double blur;  // < 0: the look's own
    };
    const Case cases[] = {
        {"blocks", 2, 0, -1},  {"spectrum", 1, 611, -1},  {"aura", 3, 137.5, -1},
        {"void", 4, 0, -1},    {"chrome", 5, 611, -1},    {"chrome", 1, 0, 0},
        {"spectrum", 2, 0, 0}, {"blocks", 26, 137.5, 14},
    };
    for (const Case& c : cases) {
        SceneParams s = scene_params(c.family, c.seed, double(W) / H);
        if (c.blur >= 0)
            s.blur = c.blur;
        const auto [picture, scene] = draw(s, c.t);
        Mismatches mismatches;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const testing::Colour expected =
                    testing::reference_finished_pixel(scene, x, y, W, H, s.grain, s.vig, s.blur);
                for (int i = 0; i < 3; ++i)
                    mismatches.check(picture.row(H - 1 - y)[3 * x + i], expected[i] * 255, 1.0, x,
                                     y, i);
            }
        EXPECT_TRUE(mismatches.result()) << c.family << " seed " << c.seed << " blur " << s.blur;
    }
}

}  // namespace
}  // namespace lumivane
