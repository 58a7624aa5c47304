/*
 * Runs the tests under an isolated HOME; skips change the exit code.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    vn2test::IsolateHome();
    return vn2test::ExitCode(RUN_ALL_TESTS());
}
