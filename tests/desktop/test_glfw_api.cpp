#include "lumivane/desktop/glfw_api.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>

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
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("C:\\nowhere\\glfw3.dll"), std::string::npos)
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
