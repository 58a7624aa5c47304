// The X servers the tests start let in only the test's own clients. Display numbers are the
// machine's: a process elsewhere that takes a test's number for its own (its server could not
// start, or lives in another /tmp, as in a chroot) reached the test's screen, drew there and
// clicked into the test's windows (a Discover button pressed from outside).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/netns.h"
#include "support/private_display.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Whether a client with `xauthority` as its XAUTHORITY gets through to `display`.
bool ClientGetsIn(const std::string& display, const std::string& xauthority) {
    return vn2test::RunProgram({"env", "DISPLAY=" + display, "XAUTHORITY=" + xauthority, "xdpyinfo"}, 10s)
               .exit_code == 0;
}

TEST(TestDisplays, APrivateDisplayLetsInOnlyHoldersOfItsCookie) {
    const vn2test::PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "no X server started";
    EXPECT_TRUE(ClientGetsIn(display.Name(), display.AuthFile()));
    EXPECT_FALSE(ClientGetsIn(display.Name(), "/dev/null")) << "a stranger got in";
}

TEST(TestDisplays, TheLaunchersDisplayLetsInOnlyTheProgramAndWhatItStarts) {
    const std::string launcher = (vn2test::SourceDir() / "tests/support/own_display.sh").string();
    const auto run =
        vn2test::RunProgram({"env", "-u", "CTEST_RESOURCE_GROUP_0_DISPLAYS", launcher, "sh", "-c",
                             "xdpyinfo >/dev/null && echo program in; XAUTHORITY=/dev/null xdpyinfo "
                             ">/dev/null 2>&1 || echo stranger out"},
                            30s);
    EXPECT_EQ(run.output, "program in\nstranger out\n");
}

}  // namespace
