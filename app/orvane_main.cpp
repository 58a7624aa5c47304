// The program's entry: assertions off and informational logging for the whole run, SIGINT and
// SIGTERM blocked before any thread exists (a watcher thread of OrvaneApp takes them), then
// the framework's entry, which creates the one OrvaneApp.
#include <wx/app.h>
#include <wx/log.h>

#include "app/TerminationSignals.h"
#include "app/orvane_wx.h"

wxIMPLEMENT_APP_NO_MAIN(OrvaneApp);

int main(int argc, char** argv)
{
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    BlockTerminationSignals();
    return wxEntry(argc, argv);
}
