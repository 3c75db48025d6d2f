/*
 * Creates an OpenGL 3.3 core context through EGL on the Mesa surfaceless platform, with no window,
 * surface or config, and makes it current on the constructing thread. OffscreenContext owns the
 * EGL handles through Native. Its destructor unbinds and destroys the context without reporting
 * errors. release() does the same earlier and raises on failure, which leaves the destructor
 * nothing to do. The free functions look up GL entry points and tell whether the calling thread
 * has a current context.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "lumivane/scene/context.h"

namespace lumivane {

namespace {

// The default argument calls eglGetError at the moment fail is called, so it reports the EGL call
// just before. Callers that make another EGL call first must save and pass the code, because that
// call would replace it. An error of 12288 is written as 0x3000.
[[noreturn]] void fail(const char* call, EGLint error = eglGetError()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(error));
    throw std::runtime_error(std::string(call) + " failed: EGL error " + code);
}

}  // namespace

struct OffscreenContext::Native {
    // The surfaceless display is one per process and is never terminated: terminating it would
    // pull it from under any other context of the process that is still alive.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;

    Native() {
        // The platform-display entry point is an extension, so it is looked up at run time instead
        // of being linked.
        auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!get_display)
            throw std::runtime_error("EGL has no eglGetPlatformDisplayEXT");
        display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY)
            fail("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
        if (!eglInitialize(display, nullptr, nullptr))
            fail("eglInitialize");
        if (!eglBindAPI(EGL_OPENGL_API))
            fail("eglBindAPI(EGL_OPENGL_API)");
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        // No config is chosen, because the context is only ever made current without surfaces; the
        // attributes ask for version 3.3 with the core profile.
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT)
            fail("eglCreateContext(OpenGL 3.3 core)");
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            // A throw from the constructor skips ~Native, so the context is destroyed here. The
            // error is saved first because eglDestroyContext would overwrite it.
            const EGLint error = eglGetError();
            eglDestroyContext(display, context);
            fail("eglMakeCurrent", error);
        }
    }

    ~Native() {
        if (context == EGL_NO_CONTEXT)
            return;
        // Results are not checked, since a throw from a destructor would end the program.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }

    void release() {
        if (context == EGL_NO_CONTEXT)
            return;
        const EGLContext c = context;
        // context is cleared before anything can fail, so a later ~Native returns at once even if
        // this call raises. The context is still destroyed when unbinding fails.
        context = EGL_NO_CONTEXT;
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)) {
            const EGLint error = eglGetError();
            eglDestroyContext(display, c);
            fail("eglMakeCurrent(no context)", error);
        }
        if (!eglDestroyContext(display, c))
            fail("eglDestroyContext");
    }
};

// gl_ loads every GL function through eglGetProcAddress and raises on any it cannot find, so
// native_'s context has to be current before it is filled.
OffscreenContext::OffscreenContext() : native_(std::make_unique<Native>()), gl_(gl_proc_address) {}

OffscreenContext::~OffscreenContext() = default;

void OffscreenContext::release() {
    if (native_)
        native_->release();
}

GlProc gl_proc_address(const char* name) {
    return eglGetProcAddress(name);
}

bool gl_context_current() {
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}

}  // namespace lumivane
