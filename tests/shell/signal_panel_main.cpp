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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>

#include "QVRConnect/ISpeakerClient.h"
#include "app/delivery/FWProgress.h"
#include "app/mainframe/main_frame.h"
#include "app/model/UiStrings.h"
#include "app/shell/ModalDialogs.h"
#include "app/shell/orvane_wx.h"
#include "app/widgets/Flyout.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/YButton.h"
#include "panel_driver.h"

namespace {

using namespace paneldriver;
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
    const std::vector<std::string> parts = RowParts("ORVANE_SIGNAL_ROW");
    row.action = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        row.saved = row.saved || parts[i] == "saved";
        row.dirty = row.dirty || parts[i] == "dirty";
        row.self = row.self || parts[i] == "self";
    }
    return row;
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

class Driver {
public:
    Driver() : row(ReadRow()), answers(row) { BuildSteps(); }

private:
    void BuildSteps() {
        AddStartAndDiscovery(steps, panel, a, b);
        if (row.saved) {
            steps.Add(Placing("place A", panel, a, 0, false));
            steps.Add(SaveAs(panel, Home() + "/room.orvane"));
        }
        if (row.dirty) {
            steps.Add(Placing("place B", panel, b, 1, true));
        }
        if (NeedsActiveA()) {
            // A click on A's list entry makes it the active speaker (the press starts a drag
            // that the release ends on the spot).
            steps.Add(Select("select A", panel, a));
        }
        steps.Add(Once(
            "open " + row.action, [this] { Open(); }, [this] { return Reached(); }));
        steps.Add({"ready", [this] {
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
            ClickAt(ListEntryOnScreen(panel->speaker_list, IndexOf(panel, a)), true);
        } else if (what == "drag") {
            // The button goes down on A's entry and the pointer moves; it never comes up.
            wxUIActionSimulator sim;
            const wxPoint from = ListEntryOnScreen(panel->speaker_list, IndexOf(panel, a));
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
    Steps steps;
    VN2MainFrame* panel = nullptr;
    ISpeakerClient* a = nullptr;
    ISpeakerClient* b = nullptr;
    wxPoint drag_from;
    int drag_moves = 0;
    bool dialog_seen = false;
    Clock::time_point dialog_seen_at;
};

}  // namespace

VN2_PANEL_DRIVER_PROGRAM(Driver)
