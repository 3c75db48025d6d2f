/*
 * Renders one still offscreen: snapshot checks the size and makes a context, and render builds a
 * renderer, loads the scene's parameters, draws one frame into a fresh 8-bit RGB framebuffer and
 * reads it back before the context is released.
 */
#include "lumivane/scene/snapshot.h"

#include <stdexcept>
#include <string>

#include "lumivane/scene/context.h"
#include "lumivane/scene/renderer.h"

namespace lumivane {

namespace detail {

RgbTarget make_rgb_target(const Gl& gl, int w, int h) {
    RgbTarget target;
    gl.GenTextures(1, &target.texture);
    gl.BindTexture(GL_TEXTURE_2D, target.texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    gl.GenFramebuffers(1, &target.framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("the still's framebuffer of " + std::to_string(w) + "x" +
                                 std::to_string(h) + " is not complete");
    return target;
}

Image read_rgb(const Gl& gl, int w, int h) {
    Image image(w, h);
    // Rows of w * 3 bytes are packed with no padding, so a width of 5 gives 15-byte rows, where an
    // alignment of 4 would read 16 and overrun the image.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, image.pixels.data());
    flip_vertical(image);
    return image;
}

}  // namespace detail

namespace {

Image render(const Gl& gl, std::string_view family, std::int64_t seed, int w, int h, double t) {
    Renderer r(gl, w, h);
    // The cast keeps the aspect fractional: 1920 x 1080 gives 1.777…, where integer division would
    // give 1.
    r.set_scene(scene_params(family, seed, static_cast<double>(w) / h));
    const detail::RgbTarget target = detail::make_rgb_target(gl, w, h);
    r.draw(t, target.framebuffer);
    return detail::read_rgb(gl, w, h);
}

}  // namespace

Image snapshot(std::string_view family, std::int64_t seed, int w, int h, double t) {
    if (w <= 0 || h <= 0)
        throw std::runtime_error("a still of " + std::to_string(w) + "x" + std::to_string(h) +
                                 " has no pixels");
    OffscreenContext context;
    Image image = render(context.gl(), family, seed, w, h, t);  // an error releases it on the way
    context.release();
    return image;
}

}  // namespace lumivane
