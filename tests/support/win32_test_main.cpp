// The entry of the Windows build's test programs, but for those with an entry of their own.
#include <gtest/gtest.h>

#include "tests/support/win32_end_tests.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    lumivane::testing::end_tests(RUN_ALL_TESTS());
}
