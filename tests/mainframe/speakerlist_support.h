#pragma once
// What the speaker-list and pop-up tests of the main window share: entry positions, mouse
// events, and ways to act inside a modal loop with a deadline.
#include <chrono>
#include <functional>
#include <string>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "support/gui_test_support.h"

namespace sltest {

// The middle of list entry `index` in the list's own coordinates (found by hit-testing, so it
// holds whatever row height the theme gives); (-1, -1) when the entry is not visible.
inline wxPoint EntryPoint(wxCheckListBox* list, int index) {
    const wxSize size = list->GetClientSize();
    int first = -1, last = -1;
    for (int y = 0; y < size.y; ++y) {
        if (list->HitTest(wxPoint(size.x / 2, y)) == index) {
            if (first < 0)
                first = y;
            last = y;
        } else if (first >= 0) {
            break;
        }
    }
    if (first < 0)
        return wxPoint(-1, -1);
    return wxPoint(size.x / 2, (first + last) / 2);
}

// A point of the list below every entry.
inline wxPoint EmptyPoint(wxCheckListBox* list) {
    const wxSize size = list->GetClientSize();
    return wxPoint(size.x / 2, size.y - 4);
}

// Sends a mouse button event to the list the way the toolkit does (bound handlers run).
inline void SendMouse(wxWindow* window, wxEventType type, const wxPoint& at) {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.SetEventObject(window);
    event.SetId(window->GetId());
    window->GetEventHandler()->ProcessEvent(event);
}

// Runs `action` from inside the next modal loop (a pop-up shown by the code under test).
inline void WhenModal(std::function<void()> action, int settle_ms = 150) {
    wxTheApp->CallAfter([action = std::move(action), settle_ms] {
        vn2test::PumpEvents(settle_ms);
        action();
    });
}

// Runs `action` once, from a timer, as soon as `ready` holds (a pop-up opened by a real click
// has mapped); gives up after `deadline_ms`. Lives on the test's stack.
class WhenReady {
public:
    WhenReady(std::function<bool()> ready, std::function<void()> action, int deadline_ms = 5000)
        : ready(std::move(ready)),
          action(std::move(action)),
          deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms)) {
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        timer.Start(40);
    }
    bool Done() const { return done; }

private:
    void Tick() {
        if (done)
            return;
        if (std::chrono::steady_clock::now() > deadline) {
            timer.Stop();
            return;
        }
        if (!ready())
            return;
        done = true;
        timer.Stop();
        action();
    }
    std::function<bool()> ready;
    std::function<void()> action;
    std::chrono::steady_clock::time_point deadline;
    bool done = false;
    wxTimer timer;
};

// Lets the program's pop-ups and dialogs show for real (a message box still fails the test)
// and ends any modal dialog still open after `ms`, so a test that fails cannot hang.
class ModalGuard {
public:
    explicit ModalGuard(int ms) {
        timer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(w);
                if (dialog && dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
            }
        });
        timer.StartOnce(ms);
    }

private:
    const vn2test::RealDialogs real_dialogs;
    wxTimer timer;
};

}  // namespace sltest
