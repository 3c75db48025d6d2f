// The GPU programs of the two-pass renderer, as GLSL 3.30 text compiled at run time: `VS`, the
// full-screen quad's vertex program shared by both passes; `SCENE_FS`, the scene pass, which
// draws the five looks in linear light (one program, the look chosen per pixel by `u_fam`); and
// `FINISH_FS`, which softens, vignettes, rolls off, gamma-encodes and grains the scene into the
// picture. Uniforms written by the renderer:
//   SCENE_FS   u_res (vec2, scene texture size), u_t (float, seconds), u_fam (int, look number),
//              u_p[40] (float), u_c[8] (vec3), u_ra[8] and u_rb[8] (vec4: r, g, b, position),
//              u_na and u_nb (int, ramp entries in use)
//   FINISH_FS  u_scene (sampler2D, unit 0), u_res (vec2, output size), u_grain, u_vig, u_blur
// Scene space: x from -A at the left edge to +A at the right, y from -1 at the top edge to +1 at
// the bottom, A = width / height; the unit is half the picture height.
#pragma once

#include <string_view>

namespace lumivane {

extern const std::string_view VS;
extern const std::string_view SCENE_FS;
extern const std::string_view FINISH_FS;

}  // namespace lumivane
