// The animated layer behind the desktop icons: a borderless, hidden GLFW window of a fixed size
// with its own OpenGL 3.3 core context, put into the desktop's wallpaper layer by `start`, where a
// Renderer draws one frame of the moving scene per `frame`. Main thread only. Making a layer
// raises when GLFW cannot be loaded ("cannot load ..."), cannot start ("glfw init failed") or
// gives no window or context; renderer errors from `start` and `frame` go to the caller; `close`
// never raises.
#pragma once

#include <memory>

#include "lumivane/base/json_text.h"
#include "lumivane/desktop/desktop.h"
#include "lumivane/desktop/glfw_api.h"
#include "lumivane/scene/gl.h"
#include "lumivane/scene/renderer.h"

namespace lumivane {

class Live {
  public:
    // A hidden, top-level window of w x h pixels whose context is current afterwards.
    Live(int w, int h);
    ~Live() { close(); }
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;

    // Shows `scene` ({family, seed, started, and t when present}) from now on: searches the layer
    // behind the icons again, embeds the window there and logs how the layer was found ("bottom"
    // when there is none).
    void start(const Json& scene);

    // Hides the window; it stays in its layer until the next `start` shows it again.
    void hide();

    // False once the window, or the layer window it was put into, no longer exists, and for a
    // layer that found no desktop window (put at the bottom of the z-order) once the shell's
    // desktop window is there.
    bool healthy() const;

    // Draws the scene at its animation time (now - t0), shows it and handles window events.
    void frame();

    // Destroys the window, and with it the context and the renderer's GPU objects.
    void close() noexcept;

    // GLFW as this layer uses it. `frame` handles the window's events through it; between frames,
    // and while the desktop is covered, the main loop's own message handling serves the window.
    const GlfwApi& glfw;

    int w() const { return w_; }
    int h() const { return h_; }
    WindowHandle hwnd() const { return hwnd_; }
    WindowHandle parent() const { return parent_; }
    // Seconds since the epoch at which the animation time is 0: the scene's `started` minus `t`.
    double t0() const { return t0_; }

  private:
    struct WindowCloser {
        const GlfwApi* glfw;
        void operator()(GLFWwindow* win) const { glfw->glfwDestroyWindow(win); }
    };
    using Window = std::unique_ptr<GLFWwindow, WindowCloser>;
    static Window open_window(const GlfwApi& glfw, int w, int h);

    int w_, h_;
    Window win_;
    WindowHandle hwnd_;
    Gl ctx_;
    Renderer r_;
    WindowHandle parent_ = nullptr;
    double t0_ = 0;
};

}  // namespace lumivane
