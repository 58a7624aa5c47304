// The walk's action lines (walk_action.h): what the user did reads back as it was, whatever a
// typed text or a window's class name holds, so that a log replays the walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk_action.h"

namespace {

using panelwalk::Action;

// The points are fixed at 12, 999, 0 and 500, so every round trip also checks the four numbers,
// including values at both ends of the thousandths range.
Action Make(std::string verb, std::string path, std::string text, std::string path2 = "-") {
    Action a;
    a.verb = std::move(verb);
    a.path = std::move(path);
    a.text = std::move(text);
    a.path2 = std::move(path2);
    a.fx = 12;
    a.fy = 999;
    a.fx2 = 0;
    a.fy2 = 500;
    return a;
}

TEST(WalkAction, ReadsBackAsItWasWritten) {
    const std::vector<Action> actions = {
        Make("click", "VN2MainFrame.0/28/3", "-"),
        Make("drag", "VN2MainFrame.0/3", "-", "VN2MainFrame.0/28"),
        Make("type", "NewConfigDialog.1/3", "=2' 3\""),
        Make("type", "VN2MainFrame.0/46/1/4/2", "+ 50 % # of\tit"),
        Make("type", "VN2MainFrame.0/45", "=-"),  // the "-" that otherwise means nothing
        Make("type", "VN2MainFrame.0/45", "=Ünï"),
        Make("key", "-", "Down,Down,Right,Return"),
        Make("close", "(anonymous namespace)::TTEditor.0", "-"),
        Make("box", "-", "cancel"),
    };
    // The tab in "+ 50 % # of\tit" must come out escaped. The appended note holds '#' of its own,
    // so reading back shows that only the first " # " ends the fields.
    for (const Action& a : actions) {
        const std::string line = a.ToLine();
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find('\t'), std::string::npos);
        const auto back = Action::FromLine(line + " # a note, with # and words");
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->verb, a.verb);
        EXPECT_EQ(back->path, a.path);
        EXPECT_EQ(back->path2, a.path2);
        EXPECT_EQ(back->text, a.text);
        EXPECT_EQ(back->fx, a.fx);
        EXPECT_EQ(back->fy, a.fy);
        EXPECT_EQ(back->fx2, a.fx2);
        EXPECT_EQ(back->fy2, a.fy2);
    }
}

// Empty names would be dropped, and the order of the names is kept.
TEST(WalkAction, AKeyActionNamesItsKeysInOrder) {
    EXPECT_EQ(Make("key", "-", "Down,Down,S-Tab,Return").Keys(),
              (std::vector<std::string>{"Down", "Down", "S-Tab", "Return"}));
    // A text with no comma names a single key.
    EXPECT_EQ(Make("key", "-", "A-F4").Keys(), (std::vector<std::string>{"A-F4"}));
}

TEST(WalkAction, ALineOfAnotherKindIsNoAction) {
    // These lines are empty, too short, have a point that is no number, or carry a ninth word.
    for (const char* line : {"", "READY walk", "click VN2MainFrame.0 500", "click - x 500 - 500 500 -",
                             "click - 500 500 - 500 500 - surplus"})
        EXPECT_FALSE(Action::FromLine(line).has_value()) << line;
}

}  // namespace
