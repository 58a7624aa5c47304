// The program's entry: the application factory of OrvaneApp, then the program's own start
// (RunOrvaneProgram: the allocator's arenas bounded, assertions off, informational logging,
// SIGINT, SIGTERM and SIGHUP blocked before any thread exists, the framework's entry).
#include <wx/app.h>

#include "app/shell/orvane_wx.h"

wxIMPLEMENT_APP_NO_MAIN(OrvaneApp);

int main(int argc, char** argv) {
    return RunOrvaneProgram(argc, argv);
}
