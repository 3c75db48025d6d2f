// The real Lumivane.exe under Wine on a machine without usable OpenGL: ctest runs these tests with
// the OpenGL driver taken away (or made to offer less than OpenGL 3.3) for the whole test process,
// and so for every app it starts. Every other test of the program shows that a start with the
// driver there runs.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "app_process.h"

namespace lumivane::testing {
namespace {

// Start-up cannot draw: "crashed" is logged with the cause and the process is gone within seconds,
// though the failed driver leaves the display connection locked (with no driver at all, under
// Wine), which hung the whole start now and then while the tray thread used the display too; the
// app mutex goes with the process, so that the next start is a first one again.
TEST(AppWithoutOpenGL, StartUpEndsWithinSecondsAndSaysWhy) {
    const std::string cause = std::getenv("MESA_GL_VERSION_OVERRIDE")
                                  ? "OpenGL 3.3 is not available: the driver offers OpenGL 2.1"
                                  : "OpenGL 3.3 is not available: ";
    AppFolder app("WithoutOpenGL");
    write_defaults(app, {{"mode", "still"}});
    const Process process = app.start();
    EXPECT_EQ(process.wait(), 1u);
    const std::string log = app.log();
    EXPECT_NE(log.find(" crashed\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(cause), std::string::npos) << log;
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\LumivaneAppMutex");
    EXPECT_FALSE(mutex) << "the app mutex is still held";
    if (mutex)
        CloseHandle(mutex);
}

}  // namespace
}  // namespace lumivane::testing
