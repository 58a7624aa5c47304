// The X ping watch (x_ping_watch.h) against a window of this process: answered within moments
// while the event loop runs, and a ping sent while the GUI thread is held waits until it is let
// go; a hidden window, or one of another title or process, is not pinged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <wx/frame.h>

#include "support/gui_test_support.h"
#include "support/x_ping_watch.h"

namespace {

using namespace std::chrono_literals;
using Clock = vn2test::XPingWatch::Clock;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

class XPingWatchTest : public testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "Ping watch window");
        frame->Show();
        vn2test::PumpEvents(300);
    }
    void TearDown() override {
        frame->Destroy();
        vn2test::PumpEvents(50);
    }
    wxFrame* frame = nullptr;
};

TEST_F(XPingWatchTest, APingWaitsAsLongAsTheGuiThreadIsHeld) {
    vn2test::XPingWatch watch(Env("DISPLAY"), Env("XAUTHORITY"), getpid(), "Ping watch");
    ASSERT_TRUE(vn2test::PumpUntil([&] { return watch.Answered() >= 5; }, 5000)) << watch.Problem();
    EXPECT_TRUE(watch.Found());
    EXPECT_LT(watch.Longest(), 500ms) << "the loop ran, and yet the window did not answer";

    const auto held = Clock::now();
    std::this_thread::sleep_for(1500ms);  // the GUI thread away from its loop
    vn2test::PumpEvents(300);
    const auto after = Clock::now();
    watch.Stop();
    // The first ping of the stretch waited for nearly all of it; those before did not.
    EXPECT_GE(watch.Longest(held, after), 1300ms);
    EXPECT_LT(watch.Longest(Clock::time_point::min(), held - 100ms), 500ms);
    const auto when = watch.LongestSent();
    ASSERT_TRUE(when.has_value());
    EXPECT_LT(*when - held, 200ms);
}

TEST_F(XPingWatchTest, AHiddenWindowIsPingedNoMoreUntilItIsShownAgain) {
    vn2test::XPingWatch watch(Env("DISPLAY"), Env("XAUTHORITY"), getpid(), "Ping watch");
    ASSERT_TRUE(vn2test::PumpUntil([&] { return watch.Answered() >= 3; }, 5000)) << watch.Problem();
    frame->Hide();
    vn2test::PumpEvents(300);
    const long sent = watch.Sent();
    vn2test::PumpEvents(500);
    EXPECT_EQ(watch.Sent(), sent);
    EXPECT_LT(watch.Longest(), 500ms);
    frame->Show();
    EXPECT_TRUE(vn2test::PumpUntil([&] { return watch.Answered() > sent; }, 5000));
}

TEST_F(XPingWatchTest, AnotherTitleOrProcessIsNotPinged) {
    vn2test::XPingWatch other_title(Env("DISPLAY"), Env("XAUTHORITY"), getpid(), "No such window");
    vn2test::XPingWatch other_process(Env("DISPLAY"), Env("XAUTHORITY"), getpid() + 1, "Ping watch");
    vn2test::PumpEvents(500);
    EXPECT_TRUE(other_title.Problem().empty()) << other_title.Problem();
    EXPECT_FALSE(other_title.Found());
    EXPECT_FALSE(other_process.Found());
    EXPECT_EQ(other_title.Sent(), 0);
}

}  // namespace
