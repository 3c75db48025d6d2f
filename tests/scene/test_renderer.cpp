/*
 * Checks the renderer on a windowless context: the size of its scene texture, that changing scenes
 * only writes uniforms and leaves no trace of the last scene, what draw leaves bound, and that bad
 * shaders raise runtime_error with the driver's or the renderer's words. RendererTest reuses
 * GpuTest, so each test gets a fresh context and table.
 */
#include "lumivane/scene/renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "gpu_support.h"
#include "lumivane/scene/snapshot.h"

namespace lumivane {
namespace {

using testing::GpuTest;

using RendererTest = GpuTest;

TEST_F(RendererTest, SceneTextureIsScaledTruncatedWithAFloorOf16) {
    struct Case {
        int w, h;
        double scale;
        int sw, sh;
    };
    // Each side is the output side times scale, truncated, with a floor of 16: 1365 * 0.5 = 682.5
    // gives 682, and 20 x 10 at 0.5 would be 10 x 5 but both sides become 16.
    const Case cases[] = {
        {1366, 768, 0.5, 683, 384},  {1365, 768, 0.5, 682, 384}, {20, 10, 0.5, 16, 16},
        {1920, 1080, 0.5, 960, 540}, {100, 50, 1.0, 100, 50},
    };
    for (const Case& c : cases) {
        const Renderer r(gl, c.w, c.h, c.scale);
        EXPECT_EQ(r.sw(), c.sw) << c.w << "x" << c.h;
        EXPECT_EQ(r.sh(), c.sh) << c.w << "x" << c.h;
        EXPECT_FALSE(r.params().has_value());
    }
}

// Counts the calls that make programs, so a test can see that none happen after construction.
int program_work = 0;
// Wraps the real table so the four program-building calls bump program_work first. The lambdas
// capture nothing, so they reach the real table through a function-static copy that each call to
// counting overwrites.
Gl counting(const Gl& real) {
    static Gl inner;
    inner = real;
    Gl gl = real;
    gl.CreateShader = [](GLenum kind) {
        ++program_work;
        return inner.CreateShader(kind);
    };
    gl.CompileShader = [](GLuint shader) {
        ++program_work;
        inner.CompileShader(shader);
    };
    gl.CreateProgram = [] {
        ++program_work;
        return inner.CreateProgram();
    };
    gl.LinkProgram = [](GLuint program) {
        ++program_work;
        inner.LinkProgram(program);
    };
    return gl;
}

TEST_F(RendererTest, NewSceneWritesUniformsOnly) {
    const int W = 40, H = 24;
    const detail::RgbTarget target = detail::make_rgb_target(gl, W, H);
    auto picture = [&](Renderer& r, const SceneParams& s) {
        r.set_scene(s);
        r.draw(12.5, target.framebuffer);
        return detail::read_rgb(gl, W, H);
    };
    const SceneParams aura = scene_params("aura", 4, double(W) / H);
    const SceneParams blocks = scene_params("blocks", 9, double(W) / H);

    Renderer fresh(gl, W, H);
    const Image blocks_alone = picture(fresh, blocks);

    // Building the renderer must compile and link, so the count is checked positive and then reset
    // before any scene is set.
    Renderer r(counting(gl), W, H);
    EXPECT_GT(program_work, 0);
    program_work = 0;
    const Image aura_picture = picture(r, aura);
    const Image blocks_after_aura = picture(r, blocks);
    EXPECT_EQ(program_work, 0);
    EXPECT_NE(aura_picture, blocks_after_aura);
    EXPECT_EQ(blocks_after_aura, blocks_alone);  // nothing of the aura is left over
    EXPECT_EQ(picture(r, blocks), blocks_alone);
    EXPECT_EQ(r.params(), blocks);
}

TEST_F(RendererTest, DrawLeavesItsTargetBoundWithTheOutputViewport) {
    const int W = 30, H = 20;
    Renderer r(gl, W, H);
    r.set_scene(scene_params("void", 2, 1.5));
    const detail::RgbTarget target = detail::make_rgb_target(gl, W, H);
    // Both a made framebuffer and the default framebuffer 0 are checked, each right after its own
    // draw.
    for (const GLuint fb : {target.framebuffer, GLuint{0}}) {
        r.draw(1, fb);
        GLint bound = -1, viewport[4] = {};
        gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        gl.GetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(bound, static_cast<GLint>(fb));
        EXPECT_EQ(viewport[2], W);
        EXPECT_EQ(viewport[3], H);
    }
}

TEST_F(RendererTest, BadProgramsRaiseWithTheDriversWords) {
    struct Case {
        ProgramSources sources;
        std::string expected;
    };
    ProgramSources broken;
    broken.scene_fs = "#version 330\nout vec4 f;\nvoid main() { f = no_such_colour; }\n";
    ProgramSources unlinked;
    unlinked.finish_fs = "#version 330\nvoid helper();\nout vec4 f;\nvoid main() { helper(); }\n";
    ProgramSources without_p;
    without_p.scene_fs =
        "#version 330\nuniform vec2 u_res;\nout vec4 f;\nvoid main() { f = vec4(u_res, 0, 1); }\n";
    // One case per stage: a compile error should quote the undeclared name, a link failure the
    // renderer's own message, and a program lacking u_fam the name of that uniform.
    const Case cases[] = {
        {broken, "no_such_colour"},
        {unlinked, "finish program does not link"},
        {without_p, "no active uniform u_fam"},
    };
    for (const Case& c : cases) {
        try {
            Renderer r(gl, 32, 32, 0.5, c.sources);
            ADD_FAILURE() << "no error, expected " << c.expected;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace lumivane
