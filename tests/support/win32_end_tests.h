// Test support: how a test program of the Windows build ends once its tests have run. Under Wine
// a process whose last thread has ended gets about a second to finish its Unix side (Mesa's and
// LLVM's clean-up after the GL tests, the X connection) before Wine's server ends it with SIGKILL;
// on a loaded machine that second runs out, and the test runner sees a program killed where every
// test passed. So the result is handed over at once: the output flushed, the process ended where
// it stands, with the result as its status.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace lumivane::testing {

[[noreturn]] inline void end_tests(int result) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    std::_Exit(result);  // not reached
}

}  // namespace lumivane::testing
