// Windowless OpenGL 3.3 core contexts for offscreen pictures, and the lookup of GL functions in
// the context current on the calling thread. One implementation per platform: EGL surfaceless
// (Mesa) in the native build, a hidden window of our own with WGL in the Windows build. Making a
// context raises std::runtime_error naming the platform call that failed; whatever was made
// before the failure is released again.
#pragma once

#include <memory>

#include "lumivane/scene/gl.h"

namespace lumivane {

// A context of its own, current on the calling thread from construction on. Its GL objects go
// with it. Destruction releases it silently (for unwinding after an error); `release` does so
// and raises when the platform refuses. Either way no context is current afterwards.
class OffscreenContext {
  public:
    OffscreenContext();
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    const Gl& gl() const { return gl_; }
    void release();

  private:
    struct Native;
    std::unique_ptr<Native> native_;
    Gl gl_;
};

// GL function lookup for the current context (eglGetProcAddress; wglGetProcAddress with
// opengl32.dll's own exports for the OpenGL 1.1 functions, which WGL does not hand out).
GlProc gl_proc_address(const char* name);

// Whether any GL context is current on the calling thread.
bool gl_context_current();

}  // namespace lumivane
