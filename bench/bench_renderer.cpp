// Time of one frame per look at 1920x1080, beside the pipeline's floor (the same two passes with
// trivial fragment programs) and beside the scene pass at full scale; and the time of a whole
// still, context and compilation included. Run by tools/bench.
#include <benchmark/benchmark.h>

#include <string>

#include "lumivane/scene/context.h"
#include "lumivane/scene/renderer.h"
#include "lumivane/scene/snapshot.h"

namespace lumivane {
namespace {

constexpr int W = 1920, H = 1080;

// Read every uniform the renderer insists on, and do next to nothing else.
const ProgramSources TRIVIAL = {
    VS,
    R"glsl(#version 330
in vec2 v_uv;
out vec4 f;
uniform vec2 u_res;
uniform int u_fam;
uniform float u_p[40];
uniform vec4 u_ra[8];
uniform int u_na;
void main() {
    f = vec4(v_uv * u_res / u_res.y, u_p[0] + float(u_fam + u_na), 1.0) + u_ra[0];
}
)glsl",
    R"glsl(#version 330
in vec2 v_uv;
out vec4 f;
uniform sampler2D u_scene;
uniform vec2 u_res;
uniform float u_grain;
uniform float u_vig;
uniform float u_blur;
void main() {
    f = vec4(texture(u_scene, v_uv).rgb * (1.0 + u_grain + u_vig + u_blur / u_res.x), 1.0);
}
)glsl",
};

// Frames of one look drawn into a still's target; each waits until the GPU is done.
void frames(benchmark::State& state, double scale, const ProgramSources& sources) {
    const std::string_view family = FAMILIES[static_cast<std::size_t>(state.range(0))];
    OffscreenContext context;
    const Gl& gl = context.gl();
    Renderer r(gl, W, H, scale, sources);
    r.set_scene(scene_params(family, 1, double(W) / H));
    const detail::RgbTarget target = detail::make_rgb_target(gl, W, H);
    double t = 0;
    for (auto _ : state) {
        r.draw(t += 1.0 / 24, target.framebuffer);
        gl.Finish();
    }
    state.SetLabel(std::string(family));
}

void BM_Draw(benchmark::State& state) {
    frames(state, 0.5, {});
}
void BM_DrawFullScaleScene(benchmark::State& state) {
    frames(state, 1.0, {});
}
void BM_DrawTrivialPrograms(benchmark::State& state) {
    frames(state, 0.5, TRIVIAL);
}

void BM_Snapshot(benchmark::State& state) {
    const std::string_view family = FAMILIES[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state)
        benchmark::DoNotOptimize(snapshot(family, 1, W, H, 0.0));
    state.SetLabel(std::string(family));
}

BENCHMARK(BM_Draw)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawFullScaleScene)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawTrivialPrograms)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Snapshot)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lumivane

BENCHMARK_MAIN();
