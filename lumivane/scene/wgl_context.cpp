/*
 * Makes an OpenGL 3.3 core context on Windows without showing a window. Native registers a window
 * class, creates a 16x16 window for its device context and sets a pixel format on it. It then
 * briefly makes a legacy context current to get wglCreateContextAttribsARB, and creates and makes
 * current the core context. close releases context, device context and window in that order;
 * OffscreenContext::release turns its first failure into an error, while the destructor ignores
 * failures. gl_proc_address looks up GL functions and falls back to opengl32.dll's exports when
 * WGL gives no usable pointer.
 */
#include <windows.h>

#include "lumivane/base/os.h"
#include "lumivane/base/system_error.h"
#include "lumivane/scene/context.h"  // before wglext.h, which needs the GL types

#include <GL/wglext.h>

#include <stdexcept>
#include <string>

namespace lumivane {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"LumivaneOffscreenGL";

HINSTANCE module() {
    return GetModuleHandleW(nullptr);
}

void register_window_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = module();
    wc.lpszClassName = WINDOW_CLASS;
    // Each Native registers the class again, so a second context in the same process meets
    // ERROR_CLASS_ALREADY_EXISTS, which is not an error.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        raise_last_error("RegisterClassExW");
}

// WGL hands out wglCreateContextAttribsARB only while some context is current: a plain legacy
// context serves for that moment.
class BootstrapContext {
  public:
    explicit BootstrapContext(HDC dc) : dc_(dc), rc_(wglCreateContext(dc)) {
        if (!rc_)
            raise_last_error("wglCreateContext");
        if (!wglMakeCurrent(dc_, rc_)) {
            const DWORD code = GetLastError();
            wglDeleteContext(rc_);
            raise_system_error("wglMakeCurrent", code);
        }
    }
    ~BootstrapContext() {
        // By the time this runs at the end of open, the core context has been made current, so the
        // check keeps the destructor from unsetting it.
        if (wglGetCurrentContext() == rc_)
            wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(rc_);
    }
    BootstrapContext(const BootstrapContext&) = delete;
    BootstrapContext& operator=(const BootstrapContext&) = delete;

  private:
    HDC dc_;
    HGLRC rc_;
};

}  // namespace

struct OffscreenContext::Native {
    HWND window = nullptr;  // never shown: it only carries the pixel format
    HDC dc = nullptr;
    HGLRC context = nullptr;

    Native() {
        register_window_class();
        window = CreateWindowExW(0, WINDOW_CLASS, L"Lumivane", WS_OVERLAPPEDWINDOW, 0, 0, 16, 16,
                                 nullptr, nullptr, module(), nullptr);
        if (!window)
            raise_last_error("CreateWindowExW");
        try {
            open();
        } catch (const std::exception& e) {
            // Any handle not yet made is still null, and close skips it.
            close();
            // The failing call alone hides the cause: a driver's last error is seldom about it.
            throw std::runtime_error(std::string("OpenGL 3.3 is not available: ") + e.what());
        }
    }

    ~Native() { close(); }

    void open() {
        dc = GetDC(window);
        if (!dc)
            raise_last_error("GetDC");
        PIXELFORMATDESCRIPTOR pfd{};
        pfd.nSize = sizeof pfd;
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.iPixelType = PFD_TYPE_RGBA;
        pfd.cColorBits = 32;
        pfd.iLayerType = PFD_MAIN_PLANE;
        const int format = ChoosePixelFormat(dc, &pfd);
        if (!format)
            raise_last_error("ChoosePixelFormat");
        if (!SetPixelFormat(dc, format, &pfd))
            raise_last_error("SetPixelFormat");

        // Lives until open returns: it is current while the function pointer is fetched and the
        // core context created, and it is deleted only after the core context is current.
        BootstrapContext bootstrap(dc);
        auto create = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
            reinterpret_cast<void (*)()>(wglGetProcAddress("wglCreateContextAttribsARB")));
        if (!create)
            raise_last_error("wglGetProcAddress(wglCreateContextAttribsARB)");
        // The list of name and value pairs ends with 0.
        const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                                  3,
                                  WGL_CONTEXT_MINOR_VERSION_ARB,
                                  3,
                                  WGL_CONTEXT_PROFILE_MASK_ARB,
                                  WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                                  0};
        context = create(dc, nullptr, attributes);
        if (!context) {
            const DWORD code = GetLastError();
            // offered runs while the bootstrap context is still current, so the message names what
            // that legacy context reports.
            raise_system_error("the driver offers " + offered() + "; wglCreateContextAttribsARB",
                               code);
        }
        if (!wglMakeCurrent(dc, context))
            raise_last_error("wglMakeCurrent");
    }

    // The OpenGL that the current (legacy) context has: version and renderer, as the driver
    // names them.
    static std::string offered() {
        using GetString = const GLubyte*(WINAPI*)(GLenum);
        // Taken from opengl32.dll's exports; if it or either string is missing, the text reads
        // "OpenGL ? on ?".
        const auto get = reinterpret_cast<GetString>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"opengl32.dll"), "glGetString")));
        const auto text = [&](GLenum name) {
            const auto* value = get ? reinterpret_cast<const char*>(get(name)) : nullptr;
            return std::string(value ? value : "?");
        };
        return "OpenGL " + text(GL_VERSION) + " on " + text(GL_RENDERER);
    }

    // Releases whatever was made. The first failing call is reported, and the rest is still
    // released.
    struct Failure {
        const char* call = nullptr;
        DWORD code = 0;
    };
    Failure close() noexcept {
        Failure failure;
        auto check = [&](BOOL ok, const char* call) {
            if (!ok && !failure.call)
                failure = {call, GetLastError()};
        };
        if (context) {
            // The context is made not current before it is deleted, so none is left current
            // afterwards.
            check(wglMakeCurrent(nullptr, nullptr), "wglMakeCurrent(no context)");
            check(wglDeleteContext(context), "wglDeleteContext");
            context = nullptr;
        }
        if (dc) {
            ReleaseDC(window, dc);
            dc = nullptr;
        }
        if (window) {
            check(DestroyWindow(window), "DestroyWindow");
            window = nullptr;
        }
        return failure;
    }
};

OffscreenContext::OffscreenContext() : native_(std::make_unique<Native>()), gl_(gl_proc_address) {}

OffscreenContext::~OffscreenContext() = default;

void OffscreenContext::release() {
    if (!native_)
        return;
    // Every handle is released before the error is raised; the later destructor's close finds them
    // all null and does nothing.
    if (const Native::Failure failure = native_->close(); failure.call)
        raise_system_error(failure.call, failure.code);
}

GlProc gl_proc_address(const char* name) {
    PROC proc = wglGetProcAddress(name);
    // Besides null, some drivers answer 1, 2, 3 or -1 for functions they do not hand out.
    const auto value = reinterpret_cast<INT_PTR>(proc);
    // Treats -1, 0, 1, 2 and 3 as no answer; for example, a driver answering 2 sends the lookup to
    // opengl32.dll.
    if (value >= -1 && value <= 3)
        proc = GetProcAddress(GetModuleHandleW(L"opengl32.dll"), name);
    return reinterpret_cast<GlProc>(proc);
}

bool gl_context_current() {
    return wglGetCurrentContext() != nullptr;
}

}  // namespace lumivane
