#pragma once
// What the benchmarks of the main window share (discovery_bench.cpp, selection_bench.cpp): its
// events run by hand until a condition holds, the GUI thread moved into a network namespace of
// its own that holds only loopback, and the window as the program opens it, its address setting
// at 127.0.0.1.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/fileconf.h>
#include <wx/image.h>

#include "app/mainframe/main_frame.h"
#include "app/model/UiStrings.h"
#include "app/widgets/ThemeColours.h"

namespace vn2bench {

// Runs the window's events until `done` holds or `deadline_ms` has passed; true when it held.
template <typename Done>
bool PumpUntil(Done done, int deadline_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    for (;;) {
        wxTheApp->ProcessPendingEvents();
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        wxTheApp->ProcessIdle();
        wxEventLoopBase::GetActive()->DispatchTimeout(1);
    }
}

inline void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

// The calling thread into a namespace of its own with loopback up; false (and why) when it
// cannot be done. Threads it starts afterwards are in the namespace too.
inline bool EnterLoopbackNamespace(std::string& why) {
    if (unshare(CLONE_NEWNET) != 0) {
        why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno) + " (needs root)";
        return false;
    }
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = sock >= 0 && ioctl(sock, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(sock, SIOCSIFFLAGS, &request) == 0);
    if (sock >= 0)
        close(sock);
    if (!up)
        why = std::string("bringing loopback up: ") + std::strerror(errno);
    return up;
}

// The main window, shown, with a new configuration, its address setting at 127.0.0.1 and no
// discovery at start (the settings file in HOME).
inline VN2MainFrame* OpenWindow() {
    {
        wxFileConfig settings(UiStrings::SettingsAppName, UiStrings::SettingsVendorName, wxString(),
                              wxString(), wxCONFIG_USE_LOCAL_FILE);
        settings.Write(UiStrings::KeyIpAddr, wxString("127.0.0.1"));
        settings.Write(UiStrings::KeyDiscoverOnStart, false);
        settings.Flush();
    }
    auto* frame = new VN2MainFrame(wxDefaultPosition);
    frame->UpdateTitle();
    frame->SetBackgroundColour(ThemeColours::WindowBackground);
    frame->FitToControls();
    frame->Show();
    frame->NewConfiguration("New Configuration", "Scene 1");
    return frame;
}

class BenchApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        return true;
    }
};

// Starts the toolkit for bench `name` on the display it is given, with HOME (where the window
// reads and writes its settings file) a folder of this run's own. False when it cannot start
// (said on standard error when there is no display).
inline bool StartWindowBench(const char* name, char* argv0) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "%s needs a display (run it under xvfb-run)\n", name);
        return false;
    }
    static std::string home;
    home = std::string("/tmp/vn2-") + name + "-XXXXXX";
    if (!mkdtemp(home.data()))
        return false;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);

    wxApp::SetInstance(new BenchApp);
    int wx_argc = 1;
    char* wx_argv[] = {argv0, nullptr};
    if (!wxEntryStart(wx_argc, wx_argv))
        return false;
    wxLog::SetLogLevel(wxLOG_Info);
    wxTheApp->CallOnInit();
    return true;
}

}  // namespace vn2bench
