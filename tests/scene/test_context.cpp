/*
 * Checks the windowless context: it is current while alive, reports at least version 3.3, stops
 * being current on release or destruction and takes a second release quietly; and a function table
 * built from a loader lacking one entry throws an error that names it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lumivane/scene/context.h"

namespace lumivane {
namespace {

TEST(OffscreenContext, IsCurrentUntilReleased) {
    ASSERT_FALSE(gl_context_current());
    {
        OffscreenContext context;
        EXPECT_TRUE(gl_context_current());
        const char* version = reinterpret_cast<const char*>(context.gl().GetString(GL_VERSION));
        ASSERT_NE(version, nullptr);
        int major = 0, minor = 0;
        ASSERT_EQ(std::sscanf(version, "%d.%d", &major, &minor), 2) << version;
        // Major and minor fold into one number, so 3.3 gives 33 and 4.1 gives 41.
        EXPECT_GE(major * 10 + minor, 33) << version;
        context.release();
        EXPECT_FALSE(gl_context_current());
        context.release();  // a second release has nothing left to do
    }
    {
        OffscreenContext dropped;  // released by its destructor
    }
    EXPECT_FALSE(gl_context_current());
}

TEST(Gl, MissingFunctionIsNamed) {
    OffscreenContext context;
    const GlLoader without_read_pixels = [](const char* name) -> GlProc {
        return std::strcmp(name, "glReadPixels") == 0 ? nullptr : gl_proc_address(name);
    };
    try {
        Gl gl(without_read_pixels);
        FAIL() << "a table without glReadPixels was made";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("glReadPixels"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace lumivane
