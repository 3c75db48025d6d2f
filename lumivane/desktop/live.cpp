#include "lumivane/desktop/live.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "lumivane/base/clock.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/log.h"
#include "lumivane/scene/scene_params.h"
#include "lumivane/version.h"

namespace lumivane {

Live::Window Live::open_window(const GlfwApi& glfw, int w, int h) {
    // Succeeds at once when GLFW is already running: it is started for every layer and never
    // stopped.
    if (!glfw.glfwInit())
        throw std::runtime_error("glfw init failed");
    glfw.glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfw.glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfw.glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfw.glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfw.glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfw.glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfw.glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    const std::string title = std::string(APP) + " Live";
    Window win(glfw.glfwCreateWindow(w, h, title.c_str(), nullptr, nullptr), WindowCloser{&glfw});
    if (!win)
        throw std::runtime_error("cannot create the animated layer's window with OpenGL 3.3 core");
    glfw.glfwMakeContextCurrent(win.get());
    // The main loop paces the frames itself; a swap must not wait for the display.
    glfw.glfwSwapInterval(0);
    return win;
}

Live::Live(int w, int h)
    : glfw(glfw_api()),
      w_(w),
      h_(h),
      win_(open_window(glfw, w, h)),
      hwnd_(glfw.glfwGetWin32Window(win_.get())),
      ctx_(glfw.glfwGetProcAddress),
      r_(ctx_, w, h) {}

void Live::start(const Json& scene) {
    glfw.glfwMakeContextCurrent(win_.get());
    r_.set_scene(scene_params(scene.at("family").get<std::string>(),
                              scene.at("seed").get<std::int64_t>(), static_cast<double>(w_) / h_));
    t0_ = scene.at("started").get<double>() - member(scene, "t", 0.0).get<double>();
    const auto [layer, mode] = wallpaper_layer();
    embed(hwnd_, layer, w_, h_);
    parent_ = layer;
    // Without a layer the window waits at the bottom of the z-order (see embed).
    log.info("attached behind icons (" + (layer ? mode : "bottom") + ")");
}

void Live::hide() {
    ShowWindow(static_cast<HWND>(hwnd_), SW_HIDE);
}

bool Live::healthy() const {
    if (!IsWindow(static_cast<HWND>(hwnd_)))
        return false;
    // A layer at the bottom for want of a desktop goes behind the icons once the shell is there.
    return parent_ ? IsWindow(static_cast<HWND>(parent_)) != FALSE : !shell_desktop_exists();
}

void Live::frame() {
    glfw.glfwMakeContextCurrent(win_.get());
    // Wall-clock time, like the scene's `started`: a scene shown again after a restart goes on
    // where the clock puts it.
    r_.draw(epoch_seconds() - t0_);
    glfw.glfwSwapBuffers(win_.get());
    glfw.glfwPollEvents();
}

void Live::close() noexcept {
    win_.reset();
}

}  // namespace lumivane
