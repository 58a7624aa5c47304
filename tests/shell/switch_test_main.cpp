// Main of the application-shell GUI tests: the wx application is the program's own OrvaneApp
// (so RestartGuiEvent reaches OrvaneApp::OnRestartGui and every event handler runs through
// its CallEventHandler), started without its OnInit: no single-instance check, no first
// window, no signal watcher. Each test opens its windows itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "QVRConnect/SpeakerLocator.h"
#include "app/shell/orvane_wx.h"
#include "platform/local_addresses.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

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
    auto* app = new OrvaneApp;
    wxApp::SetInstance(app);
    int wx_argc = 1;
    char* wx_argv[] = {argv[0], nullptr};
    if (!wxEntryStart(wx_argc, wx_argv)) {
        std::cerr << "cannot start the wx application\n";
        return 1;
    }
    wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::SetLogLevel(wxLOG_Info);
    wxInitAllImageHandlers();
    // Before the program's own hook, which is therefore asked first about every dialog.
    vn2test::FailUnexpectedDialogsAndAssertions();
    app->BindRestartGui();
    app->WatchModalDialogs();
    // The VN2 window reads the PC's addresses when it first goes idle: a fixed private address
    // and a loopback host lookup keep the tests off the machine's network.
    SetLocalAddressTable(std::make_shared<FixedLocalAddressTable>(
        std::vector<IPv4InterfaceAddress>{MakeIPv4InterfaceAddress("10.0.0.1", "255.255.255.255", "lo")}));
    SpeakerLocator::SetDefaultHostLookup([] { return std::string("127.0.0.1"); });
    const int rc = RUN_ALL_TESTS();
    wxEntryCleanup();
    return vn2test::ExitCode(rc);
}
