// Which configuration a new VN2 window starts with, and what it remembers afterwards.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/shell/StartConfiguration.h"

namespace {

// A window stand-in: files in `good` load; a failed load empties the last file as the
// window's own load does.
struct FakeWindow {
    // Paths whose load succeeds; the fake's load fails for every other path, including the empty
    // one.
    std::set<std::string> good;
    // The remembered path: load overwrites it on success and empties it on failure, so last_after
    // shows whether the remembered file survived a failed command-line load.
    std::string last_config;
    bool load_last = true;
    // Every path load was asked for, in call order, compared whole against Case::tried.
    std::vector<std::string> tried;
    bool made_new = false;

    // The lambdas capture this, so the FakeWindow must outlive the returned steps; in the test it
    // lives through the whole LoadStartConfiguration call.
    StartConfigurationSteps Steps() {
        StartConfigurationSteps s;
        s.load = [this](const std::string& path) {
            tried.push_back(path);
            if (good.count(path)) {
                last_config = path;
                return true;
            }
            // Mirrors the window's own load: after "/gone.orvane" fails, get_last_config returns
            // "", which the forgotten-last cases expect as last_after.
            last_config.clear();
            return false;
        };
        s.get_last_config = [this] { return last_config; };
        s.set_last_config = [this](const std::string& path) { last_config = path; };
        s.load_last_config_enabled = [this] { return load_last; };
        s.make_new = [this] { made_new = true; };
        return s;
    }
};

// One row: the starting state (cmd_line, last, load_last, good), then the expected choice, the
// exact order of loads tried and the remembered path afterwards.
struct Case {
    const char* name;
    std::string cmd_line;
    std::string last;
    bool load_last;
    std::set<std::string> good;
    StartConfigurationChoice choice;
    std::vector<std::string> tried;
    std::string last_after;
};

class StartConfiguration : public testing::TestWithParam<Case> {};

TEST_P(StartConfiguration, FirstThatSucceeds) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.name);
    FakeWindow w;
    w.good = c.good;
    w.last_config = c.last;
    w.load_last = c.load_last;
    EXPECT_EQ(LoadStartConfiguration(c.cmd_line, w.Steps()), c.choice);
    EXPECT_EQ(w.tried, c.tried);
    // make_new must have run exactly when the choice is NewConfig, and not at all when some load
    // succeeded.
    EXPECT_EQ(w.made_new, c.choice == StartConfigurationChoice::NewConfig);
    EXPECT_EQ(w.last_config, c.last_after);
}

using C = StartConfigurationChoice;
// Case names hold spaces, commas and colons, which gtest parameter names may not, so each instance
// is named by its index; SCOPED_TRACE shows the readable name on failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartConfiguration,
    testing::Values(
        Case{"command line loads",
             "/a.orvane",
             "/last.orvane",
             true,
             {"/a.orvane", "/last.orvane"},
             C::CommandLine,
             {"/a.orvane"},
             "/a.orvane"},
        Case{"command line fails, last loads",
             "/missing.orvane",
             "/last.orvane",
             true,
             {"/last.orvane"},
             C::LastConfig,
             {"/missing.orvane", "/last.orvane"},
             "/last.orvane"},
        // The failed command-line file must not cost the remembered one.
        Case{"command line fails, last disabled: last is kept",
             "/missing.orvane",
             "/last.orvane",
             false,
             {},
             C::NewConfig,
             {"/missing.orvane"},
             "/last.orvane"},
        Case{"no command line, last loads",
             "",
             "/last.orvane",
             true,
             {"/last.orvane"},
             C::LastConfig,
             {"/last.orvane"},
             "/last.orvane"},
        Case{"last fails: forgotten, new", "", "/gone.orvane", true, {}, C::NewConfig, {"/gone.orvane"}, ""},
        Case{"both fail: last forgotten, new",
             "/missing.orvane",
             "/gone.orvane",
             true,
             {},
             C::NewConfig,
             {"/missing.orvane", "/gone.orvane"},
             ""},
        Case{"last disabled", "", "/last.orvane", false, {"/last.orvane"}, C::NewConfig, {}, "/last.orvane"},
        Case{"nothing remembered", "", "", true, {}, C::NewConfig, {}, ""}),
    [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace
