// The panel as the program runs it, with a driver that opens a pop-up or a dialog with real clicks
// and keys, puts the keyboard focus into one of its text boxes (and types, or not), and then
// brings the panel to its end in the row's way: the title-bar close button clicked under openbox
// and the boxes that come answered with real clicks, or a signal the test sends
// (ending_table_test.cpp judges how it ended).
//
// The row comes from the environment, ORVANE_ENDING_ROW =
// "<window>,<box>,<typing>,<speaker>,<ending>[,placed][,dirty][,saved]":
//   window   trim (the delay and trim pop-up), rename, standby, info (the speaker information
//            dialog, from the speaker list's menu), eq (the EQ editor's first band row),
//            options (File > Settings...), ipaddr (its "Change..." dialog), newconfig, load and
//            saveas (the toolkit's file dialogs), export (the export wizard's first page),
//            firmware (the firmware download's Progress window, the download running),
//            firmware_fifo (a download of $HOME/firmware.fifo, which the test makes a FIFO:
//            refused, the box answered), firmware_hidden (the same window closed with its
//            title-bar close button: the download goes on unseen), about
//   box      the text box that gets the focus: ms, feet, metres, trim; name; hours, minutes;
//            frequency, gain, q; title, scene (new configuration); file (the file dialog's name
//            box); none
//   typing   typed (a value typed into the box), focus (a click into it, nothing typed), -
//   speaker  what speaker A does: accepts, refuses (the test makes it answer "NACK" to what the
//            box sends), vanishes (it drops its connections when the box sends; for a window
//            that sends nothing the driver says "VANISH A" once the window is open and the test
//            drops them then; the "Speakers Disconnected." box that follows is answered)
//   ending   sigterm, sigint, sighup (the test sends it once the row is reached); xloss (the
//            test ends the row's X server once the row is reached); close (the title-bar
//            close button: a modal dialog keeps the panel alive, and the test sends SIGTERM
//            after), close_yes, close_no, close_cancel (the close button, and the save
//            question answered; after Cancel the test sends SIGTERM); altf4, altf4_yes, ...
//            (Alt+F4, which the window manager takes as the close button, the keyboard focus
//            staying where it is); exit, exit_yes, ... (File > Exit: the menu opened with a
//            click on its title, its last item chosen with the keys)
//   placed   speaker A placed in the room view first (a change that is not saved)
//   dirty    speaker B placed in the room view first (a change that is not saved)
//   saved    the configuration saved to $HOME/room.orvane before the unsaved changes
//
// It prints "BOX <text>" for every message box once it has closed, "VANISH A" when the test is
// to drop speaker A, "CLOSE" when a close request reaches the window (its close button, Alt+F4,
// File > Exit), "TRIM ENDED <ns>" when the delay and trim pop-up is hidden or destroyed (the
// steady clock's count, which the emulator's times of receipt share), and "READY <row>" when the
// test takes over: before the close request for an ending the panel completes by itself, else
// once the signal or the loss of the display is due.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/event.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "QVRConnect/ISpeakerClient.h"
#include "app/delivery/FWProgress.h"
#include "app/dialogs/IPAddrDialog.h"
#include "app/dialogs/NewConfigDialog.h"
#include "app/dialogs/OptionsDialog.h"
#include "app/eqeditor/EQParamWindow.h"
#include "app/eqeditor/EQWindow.h"
#include "app/eqeditor/math/EQParamText.h"
#include "app/export_wizard/ExBase.h"
#include "app/mainframe/main_frame.h"
#include "app/model/UiStrings.h"
#include "app/popups/SpeakerInfoDialog.h"
#include "app/popups/SpeakerName.h"
#include "app/popups/SpeakerTrim.h"
#include "app/popups/StandbyDialog.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/VN2AboutDialog.h"
#include "app/widgets/YButton.h"
#include "ending_row.h"
#include "panel_driver.h"

namespace {

using namespace paneldriver;

struct Row : endingrow::Words {
    bool placed = false;
    bool dirty = false;
    bool saved = false;
    std::string text;  // as given

    // What speaker A does happens while the window is open (it sends nothing).
    bool VanishesWhileOpen() const { return speaker == "vanishes" && window != "trim" && window != "eq"; }
};

Row ReadRow() {
    const std::vector<std::string> parts = RowParts("ORVANE_ENDING_ROW", 5);
    Row row;
    row.window = parts[0];
    row.box = parts[1];
    row.typing = parts[2];
    row.speaker = parts[3];
    row.ending = parts[4];
    for (std::size_t i = 5; i < parts.size(); ++i) {
        row.placed = row.placed || parts[i] == "placed";
        row.dirty = row.dirty || parts[i] == "dirty";
        row.saved = row.saved || parts[i] == "saved";
    }
    row.text = Env("ORVANE_ENDING_ROW");
    return row;
}

// What the row types into each box.
std::string TextFor(const std::string& box) {
    if (box == "ms")
        return "5";
    if (box == "feet")
        return "2' 3\"";
    if (box == "metres")
        return "0.5";
    if (box == "trim")
        return "-3";
    if (box == "frequency")
        return "2000";
    if (box == "gain")
        return "3";
    if (box == "q")
        return "2";
    if (box == "name")
        return "studio";
    if (box == "hours")
        return "2";
    if (box == "minutes")
        return "30";
    if (box == "title")
        return "stage";
    if (box == "scene")
        return "live";
    return "room";
}

// Sees the close requests that reach the main window (the window manager's, from its close
// button or Alt+F4; File > Exit): a request the toolkit drops while a box is open never gets
// here. And says when the delay and trim pop-up goes (hidden or destroyed), once.
class CloseWatch : public wxEventFilter {
public:
    CloseWatch() { wxEvtHandler::AddFilter(this); }
    ~CloseWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if ((type == wxEVT_CLOSE_WINDOW && dynamic_cast<VN2MainFrame*>(event.GetEventObject())) ||
            (type == wxEVT_MENU && event.GetId() == wxID_EXIT)) {
            ++requests;
            Say("CLOSE");
        }
        if (!trim_ended && dynamic_cast<SpeakerTrim*>(event.GetEventObject()) &&
            (type == wxEVT_DESTROY || (type == wxEVT_SHOW && !static_cast<wxShowEvent&>(event).IsShown()))) {
            trim_ended = true;
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            Say("TRIM ENDED " +
                std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        }
        return Event_Skip;
    }
    int requests = 0;
    bool trim_ended = false;
};

class Driver {
public:
    Driver() : row(ReadRow()) { BuildSteps(); }

private:
    // The row's window while it is open (null for the EQ editor, part of the main window, and
    // for the file dialogs, which are the toolkit's own).
    wxWindow* Window() const {
        const std::string& w = row.window;
        if (w == "options")
            return OpenModal<OptionsDialog>();
        if (w == "ipaddr")
            return OpenModal<IPAddrDialog>();
        if (w == "newconfig")
            return OpenModal<NewConfigDialog>();
        if (w == "export")
            return OpenModal<ExBase>();
        if (w == "about")
            return OpenModal<VN2AboutDialog>();
        if (w == "firmware" || w == "firmware_hidden")
            return panel ? panel->GetFirmwareProgress() : nullptr;
        return PopupNamed(panel, w);
    }

    bool WindowOpen() const {
        const std::string& w = row.window;
        if (w == "eq")
            return panel->IsEQPanelShown() && !panel->IsSlideRunning();
        if (w == "load" || w == "saveas")
            return InnermostIs(ModalDialogs::Kind::Dialog);
        if (w == "firmware" || w == "firmware_hidden") {
            FWProgress* progress = panel->GetFirmwareProgress();
            return progress && progress->IsModal() && progress->IsTransferRunning();
        }
        return ShownStill(Window());
    }

    wxTextCtrl* Box() const {
        const std::string& b = row.box;
        if (row.window == "trim")
            return TrimPopupBox(panel, b);
        if (row.window == "rename")
            return OpenModal<SpeakerNameDialog>()->NameText();
        if (row.window == "standby")
            return b == "hours" ? OpenModal<StandbyDialog>()->HoursBox()
                                : OpenModal<StandbyDialog>()->MinutesBox();
        if (row.window == "eq") {
            const eqparam::Field field = b == "gain" ? eqparam::Field::Gain
                                         : b == "q"  ? eqparam::Field::Q
                                                     : eqparam::Field::Frequency;
            return panel->eq_window->GetParams(0)->GetEntry(field);
        }
        if (row.window == "newconfig")
            return b == "scene" ? OpenModal<NewConfigDialog>()->scene_text
                                : OpenModal<NewConfigDialog>()->title_text;
        return nullptr;
    }

    // The box that comes now answered with `answer` (a real click, again when it is still open a
    // second later).
    void AddBoxAnswered(const std::string& name, int answer) {
        steps.Add({name + " comes", [this] { return boxes.Ready(); }, 10000});
        steps.Add(BoxAnswered(name + " answered", boxes, answer));
    }

    void BuildSteps() {
        AddStartAndDiscovery(steps, panel, a, b);
        if (row.placed)
            steps.Add(Placing("place A", panel, a, 0, true));
        if (row.saved)
            steps.Add(SaveAs(panel, Home() + "/room.orvane"));
        if (row.dirty)
            steps.Add(Placing("place B", panel, b, 1, true));
        steps.Add(Select("select A", panel, a));
        // The click's drag has ended.
        steps.Add({"list still", [] { return !Loops().AnyOpen(); }});
        AddOpen();
        if (row.box != "none" && row.box != "file") {
            if (row.Typed())
                AddTyping(
                    steps, "type " + row.box, [this] { return Box(); }, TextFor(row.box));
            else
                AddFocus(steps, "focus " + row.box, [this] { return Box(); });
        } else if (row.box == "file" && row.Typed()) {
            // The toolkit's own box, which the program cannot read back: typed once the dialog
            // has had the keyboard for a moment.
            steps.Add(Pause("file dialog focused", 600));
            steps.Add(Once(
                "type file", [] { TypeText("room"); }, [] { return true; }));
            steps.Add(Pause("file typed", 300));
        }
        if (row.VanishesWhileOpen()) {
            steps.Add(Vanish("A vanishes", panel));
            AddBoxAnswered("lost report", wxID_OK);
        }
        AddEnding();
    }

    void AddOpen() {
        const std::string& w = row.window;
        if (w == "info") {
            steps.Add(OpenInfo(
                panel, a, [this] { return WindowOpen(); }, [this] { return Window(); }));
        } else if (w == "firmware" || w == "firmware_hidden" || w == "firmware_fifo") {
            steps.Add(Once(
                "download",
                [this, w] {
                    const std::string firmware =
                        Home() + (w == "firmware_fifo" ? "/firmware.fifo" : "/firmware.bin");
                    panel->SetFileChooser(
                        [firmware](const FileRequest&) { return std::optional<std::string>(firmware); });
                    // What the speaker list menu's "Download Firmware..." item does for A.
                    panel->StartFirmwareDownload(a);
                },
                [this] { return boxes.Open() != nullptr; }));
            AddBoxAnswered("firmware question", wxID_OK);
            if (w == "firmware_fifo") {
                // Refused at once, the box over the Progress window; with it the window goes.
                AddBoxAnswered("firmware refused", wxID_OK);
                steps.Add({"progress gone", [] { return !Loops().AnyOpen(); }});
                return;
            }
            steps.Add({"progress", [this] { return WindowOpen(); }});
            if (w == "firmware_hidden") {
                steps.Add(Settled("progress settled", [this] { return Window(); }));
                // Its own close button only hides it: the download goes on.
                steps.Add(Once(
                    "progress hidden", [this] { ClickAt(CloseButtonOnScreen(panel->GetFirmwareProgress())); },
                    [this] {
                        FWProgress* progress = panel->GetFirmwareProgress();
                        return !progress->IsShown() && progress->IsTransferRunning() && !Loops().AnyOpen();
                    }));
                return;
            }
        } else if (w == "ipaddr") {
            steps.Add(Once(
                "open options",
                [this] {
                    wxCommandEvent item(wxEVT_MENU, wxID_PREFERENCES);
                    panel->ProcessWindowEvent(item);
                },
                [] { return OpenModal<OptionsDialog>() != nullptr; }));
            steps.Add(Settled("options settled", [] { return OpenModal<OptionsDialog>(); }));
            steps.Add(Once(
                "open ipaddr", [] { ClickCentre(OpenModal<OptionsDialog>()->change_button); },
                [this] { return WindowOpen(); }));
        } else {
            steps.Add(Once(
                "open " + w,
                [this, w] {
                    ClickOpener(panel, w);  // trim, rename, standby
                    if (w == "eq" && !panel->IsEQPanelShown())
                        ClickCentre(panel->eq_toggle_button);
                    else if (w == "newconfig")
                        ClickCentre(panel->new_config_button);
                    else if (w == "load")
                        ClickCentre(panel->load_config_button);
                    else if (w == "saveas")
                        ClickCentre(panel->save_config_button);
                    else if (w == "export")
                        ClickCentre(panel->export_button);
                    else if (w == "options" || w == "about") {
                        wxCommandEvent item(wxEVT_MENU, w == "options" ? wxID_PREFERENCES : wxID_ABOUT);
                        panel->ProcessWindowEvent(item);
                    }
                },
                [this] { return WindowOpen(); }));
        }
        if (w != "eq" && w != "load" && w != "saveas" && w != "firmware_fifo")
            steps.Add(Settled("window settled", [this] { return Window(); }));
    }

    void AddEnding() {
        if (!row.ByClose()) {
            // A signal, or the display gone: the test's.
            AddReady();
            return;
        }
        if (row.Modal()) {
            // The toolkit drops the window manager's close request while a dialog runs its
            // modal loop: nothing ends, nothing is sent, no box comes.
            steps.Add(Once(
                "close ignored", [this] { ClickAt(CloseButtonOnScreen(panel)); }, [] { return true; }));
            steps.Add(Pause("nothing happens", 700));
            steps.Add({"still open", [this] {
                           return close.requests == 0 && !boxes.Open() && Panel() == panel && WindowOpen();
                       }});
            AddReady();
            return;
        }
        if (row.Answer() != "cancel")
            AddReady();
        AddClose();
        if (row.Answer() == "cancel") {
            steps.Add(Pause("after Cancel", 500));
            steps.Add({"still running", [this] {
                           return !boxes.Open() && Panel() == panel && (row.window != "trim" || WindowOpen());
                       }});
            AddReady();
        }
    }

    // The close asked for (the close button clicked, Alt+F4 pressed, File > Exit chosen), and
    // each box that comes answered: the save question as the row says, any other with OK. A
    // request the toolkit dropped (a box was open when it came) is made again once no box is
    // open, as a user would ask again.
    void AddClose() {
        const int answer = row.Answer() == "yes" ? wxID_YES : row.Answer() == "no" ? wxID_NO : wxID_CANCEL;
        const std::string way = row.Way();
        const bool cancel = row.Answer() == "cancel";
        auto ticks = std::make_shared<int>(0);
        auto last_click = std::make_shared<int>(-1000);
        auto answered_question = std::make_shared<bool>(false);
        auto closed_before = std::make_shared<int>(-1);
        auto menu_keys = std::make_shared<bool>(false);
        steps.Add(
            {"close",
             [this, answer, way, cancel, ticks, last_click, answered_question, closed_before, menu_keys] {
                 const int now = (*ticks)++;
                 if (*answered_question && !boxes.Open())
                     return cancel;
                 if (boxes.Open()) {
                     if (!boxes.Ready())
                         return false;
                     if (*closed_before == boxes.Closed() && now - *last_click < 25)
                         return false;  // clicked a moment ago
                     const bool question = boxes.Open()->GetMessage() == UiStrings::MsgConfigChanged;
                     *answered_question = *answered_question || question;
                     *closed_before = boxes.Closed();
                     *last_click = now;
                     boxes.Click(question ? answer : wxID_OK);
                     return false;
                 }
                 VN2MainFrame* open = Panel();
                 if (open && close.requests == 0 && now - *last_click >= 25 && !Loops().AnyOpen()) {
                     *last_click = now;
                     wxTheApp->CallAfter([open, way] {
                         if (Panel() != open)
                             return;
                         if (way == "altf4")
                             PressKey(WXK_F4, wxMOD_ALT);
                         else if (way == "exit")
                             ClickAt(MenuTitleOnScreen(open));
                         else
                             ClickAt(CloseButtonOnScreen(open));
                     });
                 } else if (way == "exit" && close.requests == 0 && InnermostIs(ModalDialogs::Kind::Menu) &&
                            !*menu_keys) {
                     // The File menu is open: its last item, Exit.
                     *menu_keys = true;
                     PressKey(WXK_UP);
                     PressKey(WXK_RETURN);
                 }
                 if (!Loops().AnyOpen())
                     *menu_keys = false;
                 return false;
             },
             15000});
    }

    void AddReady() { steps.Add(Saying("ready", "READY " + row.text)); }

    Row row;
    BoxLog boxes;
    CloseWatch close;
    Steps steps;
    VN2MainFrame* panel = nullptr;
    ISpeakerClient* a = nullptr;
    ISpeakerClient* b = nullptr;
};

}  // namespace

VN2_PANEL_DRIVER_PROGRAM(Driver)
