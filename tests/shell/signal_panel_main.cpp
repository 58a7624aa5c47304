// The panel as the program runs it (OrvaneApp and RunOrvaneProgram, the same start, signal
// watcher and windows), with a driver that brings it into one row of the signal table and
// then says so on standard output: "READY <row>". signal_table_test.cpp starts it inside a
// network namespace with emulated speakers, sends the signal and judges how it ended.
//
// The row comes from the environment (ORVANE_SIGNAL_ROW: "<action>[,saved][,dirty][,self]").
// The driver works the window the way a user does where a click says something (Discover,
// a speaker list entry, the export, rename and clear buttons, a right click, a press that
// starts a drag); where the way in does not matter it calls the handler (menu items, the
// close request) or answers a question (the firmware confirmation, "Yes" to the save
// question). Every step has a deadline; a step that does not come prints "FAIL <step>".
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/dnd.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/Utf8.h"
#include "app/delivery/FWProgress.h"
#include "app/mainframe/main_frame.h"
#include "app/model/UiStrings.h"
#include "app/roomview/HeldSpeakerDropTarget.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/shell/ModalDialogs.h"
#include "app/shell/orvane_wx.h"
#include "app/widgets/Flyout.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/YButton.h"

namespace {

using Clock = std::chrono::steady_clock;
using Kind = ModalDialogs::Kind;

struct Row {
    std::string action;
    bool saved = false;  // A placed and the configuration saved to $HOME/room.orvane first
    bool dirty = false;  // B placed afterwards: a change that is not saved
    bool self = false;   // the panel sends itself the signal the moment the row is reached
};

Row ReadRow() {
    Row row;
    const char* text = std::getenv("ORVANE_SIGNAL_ROW");
    std::string setup = text ? text : "";
    std::size_t start = 0;
    bool first = true;
    while (start <= setup.size()) {
        const std::size_t comma = setup.find(',', start);
        const std::string part =
            setup.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (first)
            row.action = part;
        else if (part == "saved")
            row.saved = true;
        else if (part == "dirty")
            row.dirty = true;
        else if (part == "self")
            row.self = true;
        first = false;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return row;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Home() {
    const char* home = std::getenv("HOME");
    return home ? home : "/tmp";
}

VN2MainFrame* Panel() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* f = dynamic_cast<VN2MainFrame*>(w); f && !f->IsBeingDeleted() && f->IsShown())
            return f;
    return nullptr;
}

const ModalDialogs& Loops() {
    return *static_cast<OrvaneApp*>(wxTheApp)->GetModalDialogs();
}

bool InnermostIs(Kind kind) {
    return Loops().AnyOpen() && Loops().Innermost() == kind;
}

void ClickCentre(wxWindow* window, bool right = false) {
    wxUIActionSimulator sim;
    const wxRect r = window->GetScreenRect();
    sim.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
    sim.MouseClick(right ? wxMOUSE_BTN_RIGHT : wxMOUSE_BTN_LEFT);
}

// A point on speaker list entry `index`, right of its check box.
wxPoint ListEntryOnScreen(wxCheckListBox* list, int index) {
    const wxSize s = list->GetClientSize();
    const int x = s.x * 2 / 3;
    for (int y = 1; y < s.y; y += 2)
        if (list->HitTest(wxPoint(x, y)) == index)
            return list->ClientToScreen(wxPoint(x, y + 3));
    return list->ClientToScreen(wxPoint(x, 8));
}

ISpeakerClient* ClientNamed(VN2MainFrame* panel, const std::string& name) {
    for (ISpeakerClient* c : panel->GetClients())
        if (c->CachedName() == name)
            return c;
    return nullptr;
}

// What a drop of the speaker's list entry on a location hands to the location.
void Place(VN2MainFrame* panel, ISpeakerClient* client, std::size_t location) {
    const auto& icons = panel->visualizer->GetSpeakers();
    if (location >= icons.size())
        return;
    auto it = icons.begin();
    std::advance(it, static_cast<long>(location));
    if (auto* drop = dynamic_cast<HeldSpeakerDropTarget*>((*it)->GetDropTarget()))
        drop->OnDropSpeaker(5, 5, Hold(client));
}

bool Placed(VN2MainFrame* panel, ISpeakerClient* client) {
    return client && panel->visualizer->FindSpeaker(client) != nullptr;
}

// Answers the questions a row wants answered before it is reached; every other dialog opens.
class Answers : public wxModalDialogHook {
public:
    explicit Answers(const Row& row) : row(row) { Register(); }
    bool reached = false;

protected:
    int Enter(wxDialog* dialog) override {
        if (reached)
            return wxID_NONE;
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            if (row.action == "firmware_progress" && box->GetMessage() == UiStrings::MsgFirmwareDownload)
                return wxID_OK;
            if (row.action == "save_dialog" && box->GetMessage() == UiStrings::MsgConfigChanged)
                return wxID_YES;
        }
        return wxID_NONE;
    }

private:
    const Row& row;
};

struct Step {
    std::string name;
    std::function<bool()> done;  // run each tick until true
    int deadline_ms = 8000;
};

class Driver {
public:
    explicit Driver(Row r) : row(std::move(r)), answers(row) {
        BuildSteps();
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        timer.Start(40);
    }

private:
    void Tick() {
        if (ticking || next >= steps.size())
            return;
        // A step may run a modal loop of its own (a click that opens a dialog): the timer
        // keeps ticking inside it, and the next step waits for the loop to be there.
        ticking = true;
        if (!started)
            step_start = Clock::now(), started = true;
        Step& step = steps[next];
        const bool done = step.done();
        if (done) {
            Say("STEP " + step.name);
            ++next;
            started = false;
        } else if (Clock::now() - step_start > std::chrono::milliseconds(step.deadline_ms)) {
            Say("FAIL " + step.name);
            next = steps.size();
        }
        ticking = false;
    }

    // Runs `act` once, then waits for `until`.
    Step Once(const std::string& name, std::function<void()> act, std::function<bool()> until,
              int deadline_ms = 8000) {
        auto acted = std::make_shared<bool>(false);
        return Step{name,
                    [this, act, until, acted] {
                        if (!*acted) {
                            *acted = true;
                            // The action may open a modal loop: leave the tick first, act from
                            // a fresh event, as a click would.
                            wxTheApp->CallAfter([this, act] { act(); });
                            return false;
                        }
                        return until();
                    },
                    deadline_ms};
    }

    void BuildSteps() {
        steps.push_back({"window", [this] {
                             panel = Panel();
                             // The first idle event has chosen the panel's address.
                             return panel && !panel->GetIPAddress().empty() &&
                                    panel->GetIPAddress() != "0.0.0.0";
                         }});
        steps.push_back(Once(
            "discover", [this] { ClickCentre(panel->discover_button); },
            [this] {
                a = ClientNamed(panel, "Speaker A");
                b = ClientNamed(panel, "Speaker B");
                return a && b && panel->speaker_list->GetCount() == 2;
            }));
        if (row.saved) {
            steps.push_back(Once(
                "place A", [this] { Place(panel, a, 0); }, [this] { return Placed(panel, a); }));
            steps.push_back(Once(
                "save",
                [this] {
                    panel->SetFileChooser([](const FileRequest&) {
                        return std::optional<std::string>(Home() + "/room.orvane");
                    });
                    wxCommandEvent save_as(wxEVT_MENU, panel->save_as_menu_id);
                    panel->ProcessWindowEvent(save_as);
                    panel->SetFileChooser({});
                },
                [this] { return !panel->IsConfigDirty() && !panel->GetConfigFile().empty(); }));
        }
        if (row.dirty) {
            steps.push_back(Once(
                "place B", [this] { Place(panel, b, 1); },
                [this] { return Placed(panel, b) && panel->IsConfigDirty(); }));
        }
        if (NeedsActiveA()) {
            // A click on A's list entry makes it the active speaker (the press starts a drag
            // that the release ends on the spot).
            steps.push_back(Once(
                "select A", [this] { ClickCentreAt(ListEntryOnScreen(panel->speaker_list, IndexOf(a))); },
                [this] { return panel->GetActiveClient() == a; }));
        }
        steps.push_back(Once(
            "open " + row.action, [this] { Open(); }, [this] { return Reached(); }));
        steps.push_back({"ready", [this] {
                             answers.reached = true;
                             Say("READY " + row.action);
                             if (row.self)
                                 kill(getpid(), SIGTERM);
                             return true;
                         }});
    }

    bool NeedsActiveA() const {
        return row.action == "popup" || row.action == "trim_popup" || row.action == "confirm_cancel";
    }

    int IndexOf(ISpeakerClient* client) const {
        const auto& clients = panel->GetClients();
        for (std::size_t i = 0; i < clients.size(); ++i)
            if (clients[i] == client)
                return static_cast<int>(i);
        return 0;
    }

    static void ClickCentreAt(const wxPoint& p) {
        wxUIActionSimulator sim;
        sim.MouseMove(p);
        wxMilliSleep(30);
        sim.MouseClick();
    }

    void Open() {
        const std::string& what = row.action;
        if (what == "settings") {
            wxCommandEvent item(wxEVT_MENU, wxID_PREFERENCES);
            panel->ProcessWindowEvent(item);
        } else if (what == "message_box" || what == "firmware_progress") {
            const std::string firmware = Home() + "/firmware.bin";
            panel->SetFileChooser(
                [firmware](const FileRequest&) { return std::optional<std::string>(firmware); });
            // What the speaker list menu's "Download Firmware..." item does for A.
            panel->StartFirmwareDownload(a);
        } else if (what == "export_page") {
            ClickCentre(panel->export_button);
        } else if (what == "popup") {
            ClickCentre(panel->rename_button);
        } else if (what == "trim_popup") {
            ClickCentre(panel->speaker_delay_button);
        } else if (what == "confirm_cancel") {
            ClickCentre(panel->clear_eq_button);
        } else if (what == "save_question" || what == "save_dialog") {
            panel->Close();  // the close box
        } else if (what == "load_dialog") {
            wxCommandEvent item(wxEVT_MENU, panel->load_menu_id);
            panel->ProcessWindowEvent(item);
        } else if (what == "popup_menu") {
            wxUIActionSimulator sim;
            sim.MouseMove(ListEntryOnScreen(panel->speaker_list, IndexOf(a)));
            wxMilliSleep(30);
            sim.MouseClick(wxMOUSE_BTN_RIGHT);
        } else if (what == "drag") {
            // The button goes down on A's entry and the pointer moves; it never comes up.
            wxUIActionSimulator sim;
            const wxPoint from = ListEntryOnScreen(panel->speaker_list, IndexOf(a));
            sim.MouseMove(from);
            wxMilliSleep(30);
            sim.MouseDown();
            drag_from = from;
        }
    }

    bool Reached() {
        const std::string& what = row.action;
        if (what == "popup_menu")
            return InnermostIs(Kind::Menu);
        if (what == "drag") {
            if (!InnermostIs(Kind::Drag))
                return false;
            if (drag_moves < 3) {
                ++drag_moves;
                wxUIActionSimulator().MouseMove(drag_from + wxPoint(20 * drag_moves, 10 * drag_moves));
                return false;
            }
            return true;
        }
        if (what == "trim_popup") {
            // The delay and trim pop-up runs no modal loop of its own.
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* pop = dynamic_cast<Flyout*>(w); pop && pop->IsShown() && !pop->IsModal())
                    return pop->IsSliding();
            return false;
        }
        if (!InnermostIs(Kind::Dialog))
            return false;
        if (what == "firmware_progress") {
            FWProgress* progress = panel->GetFirmwareProgress();
            return progress && progress->IsModal() && progress->IsTransferRunning();
        }
        if (what == "popup") {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* pop = dynamic_cast<Flyout*>(w); pop && pop->IsModal())
                    return row.self ? pop->IsSliding() : !pop->IsSliding();
            return false;
        }
        // Shown for a moment, so its own loop runs when the signal comes.
        if (!dialog_seen)
            dialog_seen_at = Clock::now(), dialog_seen = true;
        return Clock::now() - dialog_seen_at > std::chrono::milliseconds(300);
    }

    Row row;
    Answers answers;
    wxTimer timer;
    std::vector<Step> steps;
    std::size_t next = 0;
    bool ticking = false;
    bool started = false;
    Clock::time_point step_start;
    VN2MainFrame* panel = nullptr;
    ISpeakerClient* a = nullptr;
    ISpeakerClient* b = nullptr;
    wxPoint drag_from;
    int drag_moves = 0;
    bool dialog_seen = false;
    Clock::time_point dialog_seen_at;
};

class DrivenApp : public OrvaneApp {
public:
    bool OnInit() override {
        if (!OrvaneApp::OnInit())
            return false;
        driver = std::make_unique<Driver>(ReadRow());
        return true;
    }
    int OnExit() override {
        driver.reset();
        Say("EXIT");
        return OrvaneApp::OnExit();
    }

private:
    std::unique_ptr<Driver> driver;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(DrivenApp);

int main(int argc, char** argv) {
    return RunOrvaneProgram(argc, argv);
}
