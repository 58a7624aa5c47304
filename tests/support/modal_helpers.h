#pragma once
// Drives a real modal loop: each step runs from a timer inside the dialog's own loop, so
// clicks and keys travel through X (wxUIActionSimulator) the way a user's would. A dialog
// still open after the steps and a grace period is ended with -1, so no test hangs.
#include <functional>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "support/gui_test_support.h"

namespace appshelltest {

inline int RunModal(wxDialog& dialog, std::vector<std::function<void()>> steps, int period_ms = 150) {
    wxTimer timer;
    std::size_t next = 0;
    int idle_ticks = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!dialog.IsModal())
            return;
        if (next < steps.size()) {
            auto step = steps[next++];
            step();
        } else if (++idle_ticks > 30) {
            dialog.EndModal(-1);
        }
    });
    timer.Start(period_ms);
    const vn2test::RealDialogs shown(dialog);
    const int result = dialog.ShowModal();
    timer.Stop();
    return result;
}

// A real click in the middle of `window`.
inline void ClickOn(wxWindow* window) {
    wxUIActionSimulator sim;
    const wxRect rect = window->GetScreenRect();
    sim.MouseMove(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
    sim.MouseClick();
}

// A real key press to the window that has the focus (the dialog is given it first).
inline void PressKey(wxWindow* focus, int key) {
    focus->SetFocus();
    wxUIActionSimulator sim;
    sim.Char(key);
}

}  // namespace appshelltest
