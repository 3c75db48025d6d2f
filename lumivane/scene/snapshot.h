// Offscreen stills: one frame of a scene rendered on a windowless context of its own, read back
// and returned as an upright 8-bit RGB image. The context is released on every path, errors
// included, and no context is left current. An unknown look name, a size that is not positive,
// a context that cannot be made or a program that does not compile raises std::runtime_error.
#pragma once

#include <cstdint>
#include <string_view>

#include "lumivane/base/image.h"
#include "lumivane/scene/gl.h"

namespace lumivane {

// The frame at `t` seconds of the scene (family, seed) drawn at w x h.
Image snapshot(std::string_view family, std::int64_t seed, int w, int h, double t = 0.0);

namespace detail {

// An 8-bit RGB texture of w x h as colour attachment 0 of a framebuffer, in the current context.
struct RgbTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
};
RgbTarget make_rgb_target(const Gl& gl, int w, int h);

// The w x h pixels of the bound framebuffer, turned upright (OpenGL reads the bottom row first).
Image read_rgb(const Gl& gl, int w, int h);

}  // namespace detail

}  // namespace lumivane
