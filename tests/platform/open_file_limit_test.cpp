// The open-file limit: raised to the hard one for the process, the old one for what it starts.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/open_file_limit.h"

namespace {

TEST(OpenFileLimit, IsRaisedToTheHardLimitAndProgramsStartedGetTheOldOneBack) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max < 64 || before.rlim_max == RLIM_INFINITY)
        GTEST_SKIP() << "no finite hard limit to raise to";
    // As a desktop starts a program: a soft limit under the hard one.
    rlimit lowered = before;
    lowered.rlim_cur = before.rlim_max / 2;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(OpenFileLimit(), lowered.rlim_cur);

    EXPECT_EQ(RaiseOpenFileLimit(), before.rlim_max);
    EXPECT_EQ(OpenFileLimit(), before.rlim_max);
    EXPECT_EQ(RaiseOpenFileLimit(), before.rlim_max) << "a second call changes nothing";

    const pid_t child = fork();
    if (child == 0) {
        rlimit in_child{};
        getrlimit(RLIMIT_NOFILE, &in_child);
        _exit(in_child.rlim_cur == lowered.rlim_cur ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept the raised limit";

    setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
