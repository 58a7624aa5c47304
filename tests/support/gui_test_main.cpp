// Main of the GUI tests: starts a wx application without running its main loop, so each test
// builds its windows and pumps the event loop itself (vn2test::PumpEvents).
#include <gtest/gtest.h>

#include "support/gui_test_support.h"
#include "support/test_support.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>
#include <iostream>

namespace {
class GuiTestApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        return true;
    }
};
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    vn2test::IsolateHome();
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::cerr << "GUI tests need a display (run them under xvfb-run).\n";
        return 1;
    }
    wxApp::SetInstance(new GuiTestApp);
    int wx_argc = 1;
    char* wx_argv[] = {argv[0], nullptr};
    if (!wxEntryStart(wx_argc, wx_argv)) {
        std::cerr << "cannot start the wx application\n";
        return 1;
    }
    wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::SetLogLevel(wxLOG_Info);
    vn2test::FailUnexpectedDialogsAndAssertions();
    wxTheApp->CallOnInit();
    const int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return vn2test::ExitCode(rc);
}
