// GLFW reached at run time: "glfw3.dll" in the folder "glfw" beside the executable, loaded the
// first time it is asked for and never unloaded, with the functions the animated layer uses looked
// up by name. A library that cannot be loaded, or that lacks one of them, raises
// std::runtime_error naming the file, with the system's error for a failed load. A failed load is
// tried again at the next request.
#pragma once

#include <filesystem>

#ifndef GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_NONE
#endif
#include <GLFW/glfw3.h>

namespace lumivane {

// GLFW's functions, named as GLFW names them.
struct GlfwApi {
    decltype(&::glfwInit) glfwInit;
    decltype(&::glfwWindowHint) glfwWindowHint;
    decltype(&::glfwCreateWindow) glfwCreateWindow;
    decltype(&::glfwMakeContextCurrent) glfwMakeContextCurrent;
    decltype(&::glfwSwapInterval) glfwSwapInterval;
    decltype(&::glfwGetProcAddress) glfwGetProcAddress;
    void* (*glfwGetWin32Window)(GLFWwindow*);  // the window's HWND
    decltype(&::glfwSwapBuffers) glfwSwapBuffers;
    decltype(&::glfwPollEvents) glfwPollEvents;
    decltype(&::glfwDestroyWindow) glfwDestroyWindow;
};

// The program's GLFW, loaded on the first call.
const GlfwApi& glfw_api();

namespace detail {

// Loads the GLFW library at `dll` and looks up its functions.
GlfwApi load_glfw(const std::filesystem::path& dll);

}  // namespace detail

}  // namespace lumivane
