// Main of the speaker-library tests: a console wx application (events, timers and log
// targets need one), with HOME isolated like every other test.
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include "support/test_support.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    vn2test::IsolateHome();
    wxInitializer init;
    if (!init.IsOk())
        return 2;
    // The delivered program logs at informational level; tests that check a debug line
    // raise it for themselves.
    wxLog::SetLogLevel(wxLOG_Info);
    return RUN_ALL_TESTS();
}
