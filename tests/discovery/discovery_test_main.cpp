// Main of the discovery tests: a console wx application (queued events need one), HOME
// isolated like every other test. Events queued to a handler are drained with
// ProcessPendingEvents, so no event loop runs.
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
    wxLog::SetLogLevel(wxLOG_Info);
    return vn2test::ExitCode(RUN_ALL_TESTS());
}
