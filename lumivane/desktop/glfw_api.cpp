/*
 * Loads GLFW from a library file at run time and fills a GlfwApi with its functions, looked up by
 * name. glfw_api keeps one table for the whole process in a function-local static that is built on
 * the first call. When load_glfw throws, the static stays unset, so the next call tries the load
 * again.
 */
#include "lumivane/desktop/glfw_api.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "lumivane/base/os.h"
#include "lumivane/base/system_error.h"

namespace lumivane {
namespace {

template <class F>
void look_up(HMODULE dll, const std::filesystem::path& path, F& function, const char* name) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    // A missing export raises an error naming the file and the function.
    if (!function)
        throw std::runtime_error(utf8(path.filename()) + " has no " + name);
}

}  // namespace

namespace detail {

GlfwApi load_glfw(const std::filesystem::path& dll) {
    HMODULE module = LoadLibraryW(dll.c_str());
    if (!module)
        raise_last_error("loading " + utf8(dll));
    GlfwApi api{};
    try {
#define LUMIVANE_LOOK_UP(name) look_up(module, dll, api.name, #name)
        LUMIVANE_LOOK_UP(glfwInit);
        LUMIVANE_LOOK_UP(glfwWindowHint);
        LUMIVANE_LOOK_UP(glfwCreateWindow);
        LUMIVANE_LOOK_UP(glfwMakeContextCurrent);
        LUMIVANE_LOOK_UP(glfwSwapInterval);
        LUMIVANE_LOOK_UP(glfwGetProcAddress);
        LUMIVANE_LOOK_UP(glfwGetWin32Window);
        LUMIVANE_LOOK_UP(glfwSwapBuffers);
        LUMIVANE_LOOK_UP(glfwPollEvents);
        LUMIVANE_LOOK_UP(glfwDestroyWindow);
#undef LUMIVANE_LOOK_UP
    } catch (...) {
        // Any lookup can throw, so the module is freed before the error goes on.
        FreeLibrary(module);
        throw;
    }
    return api;
}

}  // namespace detail

const GlfwApi& glfw_api() {
    // Once loaded, the library is never freed, because the table points into it.
    static const GlfwApi api = detail::load_glfw(own_exe().parent_path() / "glfw" / "glfw3.dll");
    return api;
}

}  // namespace lumivane
