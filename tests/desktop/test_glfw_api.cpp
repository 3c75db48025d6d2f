/*
 * Tests glfw_api: one shared table is loaded and its glfwInit works. detail::load_glfw throws
 * runtime_error naming a path that cannot be loaded, with its error code, or a library that lacks
 * glfwInit.
 */
#include "lumivane/desktop/glfw_api.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace lumivane {
namespace {

TEST(GlfwApi, LoadsTheLibraryBesideTheExecutableOnce) {
    const GlfwApi& api = glfw_api();
    EXPECT_EQ(&glfw_api(), &api);
    ASSERT_NE(api.glfwInit, nullptr);
    EXPECT_EQ(api.glfwInit(), GLFW_TRUE);
}

TEST(GlfwApi, NamesWhatCannotBeHad) {
    try {
        detail::load_glfw(L"C:\\nowhere\\glfw3.dll");
        FAIL() << "a missing library loaded";
    } catch (const std::runtime_error& e) {
        // Only the prefix is compared, so any text after the code is left free.
        EXPECT_EQ(std::string(e.what()).rfind("loading C:\\nowhere\\glfw3.dll failed: 126 ", 0), 0)
            << e.what();
    }
    try {
        detail::load_glfw(L"kernel32.dll");
        FAIL() << "kernel32.dll passed for GLFW";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "kernel32.dll has no glfwInit");
    }
}

}  // namespace
}  // namespace lumivane
