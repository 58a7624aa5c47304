// The panel as the program runs it, with a driver that works a pop-up (or the EQ editor) with
// real clicks and keys until a message box comes, and then closes the pop-up and answers the box
// in the order the row asks for, also with real keys and clicks (box_table_test.cpp judges it).
//
// The row comes from the environment, ORVANE_BOX_ROW = "<pop-up>,<send>,<speaker>,<order>
// [,dirty]":
//   pop-up   trim (the delay and trim pop-up), rename, standby, info (the speaker information
//            dialog, from the speaker list's menu), eq (a band row of the EQ editor, sent as the
//            EQ column slides closed)
//   send     what the user changes: ms, feet, metres, trim (typed into the trim pop-up's boxes),
//            delay_slider, trim_slider, name, minutes (typed), slider (the standby slider),
//            frequency (typed into the first EQ band row), none
//   speaker  what speaker A does: refuses (the test makes it answer "NACK" to the send),
//            vanishes (it drops its connections when the send comes), leaves (the driver says
//            "VANISH A" while the pop-up is open and the test drops its connections then)
//   order    ok (the pop-up's OK, before the box), escape, outside (a click outside the pop-up
//            ends the edit; OK after the box), return (Return in the typed box), box_first (the
//            box answered while the pop-up is open, OK after), sigterm (the row is reached with
//            the box open: the test sends SIGTERM), rename_button (eq only: the band left by
//            a click on the Rename button, whose pop-up opens too; it is cancelled after the box)
//   dirty    speaker B placed in the room view first: a change that is not saved
//
// It prints "BOX <text>" for every message box once the box has been shown and closed (a box
// that a hook refuses is never shown and never printed), "VANISH A" when the test is to drop
// speaker A, and "READY <row>" once the row is done (or, for sigterm, the box is open on the
// screen).
#include <string>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "QVRConnect/ISpeakerClient.h"
#include "app/eqeditor/EQParamWindow.h"
#include "app/eqeditor/EQWindow.h"
#include "app/mainframe/main_frame.h"
#include "app/popups/SpeakerInfoDialog.h"
#include "app/popups/SpeakerName.h"
#include "app/popups/SpeakerTrim.h"
#include "app/popups/StandbyDialog.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/shell/orvane_wx.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/YButton.h"
#include "panel_driver.h"

namespace {

using namespace paneldriver;

struct Row {
    std::string popup, send, speaker, order;
    bool dirty = false;
    std::string text;  // as given
};

Row ReadRow() {
    const std::vector<std::string> parts = RowParts("ORVANE_BOX_ROW", 4);
    Row row;
    row.popup = parts[0];
    row.send = parts[1];
    row.speaker = parts[2];
    row.order = parts[3];
    for (std::size_t i = 4; i < parts.size(); ++i)
        row.dirty = row.dirty || parts[i] == "dirty";
    row.text = Env("ORVANE_BOX_ROW");
    return row;
}

class Driver {
public:
    Driver() : row(ReadRow()) { BuildSteps(); }

private:
    SpeakerTrim* Trim() const { return TrimPopup(panel); }

    // The pop-up (or dialog) the row works, while it is open.
    wxDialog* Popup() const { return PopupNamed(panel, row.popup); }

    bool PopupStill() const { return ShownStill(Popup()); }

    void BuildSteps() {
        AddStartAndDiscovery(steps, panel, a, b);
        if (row.dirty)
            steps.Add(Placing("place B", panel, b, 1, true));
        steps.Add(Select("select A", panel, a));
        // The click's drag has ended.
        steps.Add({"list still", [] { return !Loops().AnyOpen(); }});
        if (row.popup == "eq") {
            AddEqEdit();
        } else {
            AddOpen();
            AddSettled();
            if (row.send != "none")
                AddSend();
        }
        // Once the user has typed: the speaker goes before the value would.
        if (row.speaker == "leaves")
            AddLeave();
        AddOrder();
        if (row.order != "sigterm")
            AddAftermath();
        steps.Add(Saying("ready", "READY " + row.text));
    }

    void AddOpen() {
        if (row.popup == "info") {
            steps.Add(OpenInfo(
                panel, a, [this] { return PopupStill(); }, [this] { return Popup(); }));
            return;
        }
        steps.Add(Once(
            "open " + row.popup, [this] { ClickOpener(panel, row.popup); }, [this] { return PopupStill(); }));
    }

    // The pop-up where it stays: the window manager places a new window once it is mapped, and
    // GTK moves a dialog it shows for the first time; the slide puts it back. A click aimed at a
    // box of a pop-up that still moves lands elsewhere.
    void AddSettled() {
        steps.Add(Settled("pop-up settled", [this] { return Popup(); }));
    }

    // Speaker A goes while the pop-up is open; the window removes it once its loss is found.
    void AddLeave() { steps.Add(Vanish("A leaves", panel)); }

    void AddSend() {
        const std::string& send = row.send;
        if (send == "ms" || send == "feet" || send == "metres" || send == "trim") {
            const std::string text = send == "ms"       ? "2"
                                     : send == "feet"   ? "2' 3\""
                                     : send == "metres" ? "0.5"
                                                        : "-3";
            AddTyping(
                steps, "type " + send, [this, send] { return TrimPopupBox(panel, send); }, text);
        } else if (send == "delay_slider" || send == "trim_slider") {
            // A second click at the same place moves nothing more.
            steps.Add(Repeated(
                "move " + send,
                [this] {
                    if (wxSlider* slider = Trim() ? Slider() : nullptr)
                        ClickAtThreeQuarters(slider);
                },
                [this] {
                    return !Trim() || (slider_clicked && Slider()->GetValue() != slider_before) ||
                           boxes.Open();
                }));
        } else if (send == "name") {
            AddTyping(
                steps, "type name", [] { return OpenModal<SpeakerNameDialog>()->NameText(); }, "studio");
        } else if (send == "minutes") {
            AddTyping(
                steps, "type minutes", [] { return OpenModal<StandbyDialog>()->MinutesBox(); }, "30");
        } else if (send == "slider") {
            steps.Add(Repeated(
                "move slider",
                [this] {
                    if (StandbyDialog* standby = OpenModal<StandbyDialog>())
                        ClickAtThreeQuarters(standby->Slider());
                },
                [this] {
                    return slider_clicked &&
                           OpenModal<StandbyDialog>()->Slider()->GetValue() != slider_before;
                }));
        }
    }

    // A click on `slider` three quarters along, at its first time noting where it was.
    void ClickAtThreeQuarters(wxSlider* slider) {
        if (!slider_clicked)
            slider_before = slider->GetValue();
        slider_clicked = true;
        const wxSize size = slider->GetClientSize();
        ClickAt(slider->ClientToScreen(wxPoint(size.x * 3 / 4, size.y / 2)));
    }

    wxSlider* Slider() const {
        return row.send == "delay_slider" ? Trim()->DelaySlider() : Trim()->TrimSlider();
    }

    // The first EQ band's frequency typed; then a click on the "EQ" button slides the EQ column
    // closed, which takes the focus from the band (the band goes to the speaker).
    void AddEqEdit() {
        steps.Add(Once(
            "EQ column",
            [this] {
                if (!panel->IsEQPanelShown())
                    ClickCentre(panel->eq_toggle_button);
            },
            [this] { return panel->IsEQPanelShown() && !panel->IsSlideRunning(); }));
        AddTyping(
            steps, "type frequency",
            [this] { return panel->eq_window->GetParams(0)->GetEntry(eqparam::Field::Frequency); }, "2000");
        if (row.order == "rename_button") {
            // A button that opens a pop-up of its own, pressed to leave the band.
            steps.Add(Once(
                "click Rename", [this] { ClickCentre(panel->rename_button); },
                [this] { return boxes.Open() || OpenModal<SpeakerNameDialog>(); }));
            return;
        }
        steps.Add(Once(
            "close EQ column", [this] { ClickCentre(panel->eq_toggle_button); },
            [this] { return boxes.Open() || !panel->IsEQPanelShown(); }));
    }

    // Where a click lands outside the pop-up: the room view's ground, away from its icons.
    wxPoint Outside() const {
        const wxRect room = panel->visualizer->GetScreenRect();
        const wxRect popup = Popup() ? Popup()->GetScreenRect().Inflate(5) : wxRect();
        for (int y = room.y + 10; y < room.GetBottom(); y += 10)
            for (int x = room.x + 10; x < room.GetRight(); x += 10) {
                const wxPoint p(x, y);
                bool free = !popup.Contains(p);
                for (wxWindow* child : panel->visualizer->GetChildren())
                    free = free && !(child->IsShown() && child->GetScreenRect().Inflate(5).Contains(p));
                if (free)
                    return p;
            }
        return room.GetTopLeft() + wxPoint(2, 2);
    }

    // The pop-up's OK clicked, when it is still open; then waits for `until`.
    void AddPopupOk(const std::string& name, std::function<bool()> until) {
        steps.Add(Once(
            name,
            [this] {
                if (wxDialog* popup = Popup())
                    if (wxWindow* ok = popup->FindWindow(wxID_OK))
                        ClickCentre(ok);
            },
            std::move(until)));
    }

    void AddOrder() {
        const std::string& order = row.order;
        const bool typed = row.send == "ms" || row.send == "feet" || row.send == "metres" ||
                           row.send == "trim" || row.send == "name" || row.send == "minutes";
        if (order == "ok" || order == "sigterm") {
            // A slider of the delay and trim pop-up has sent already; the rename and standby
            // pop-ups send once they have closed.
            if (row.popup != "eq" && (typed || row.send == "none" || row.popup != "trim"))
                AddPopupOk("pop-up OK", [this] { return !Popup() || boxes.Open(); });
        } else if (order == "escape") {
            steps.Add(Once(
                "Escape", [] { PressKey(WXK_ESCAPE); }, [this] { return !PopupStill() || boxes.Open(); }));
        } else if (order == "outside") {
            steps.Add(Once(
                "click outside", [this] { ClickAt(Outside()); }, [this] { return boxes.Open() != nullptr; }));
        } else if (order == "return") {
            steps.Add(Once(
                "Return", [] { PressKey(WXK_RETURN); }, [this] { return boxes.Open() || !Popup(); }));
        }
        steps.Add({"box open", [this] { return boxes.Ready(); }});
        // A delay and trim pop-up that closes (by its OK, by Escape, or by itself when its
        // speaker goes) goes while the box is open; the box stays a moment longer.
        const bool closing =
            order == "ok" || order == "escape" || order == "sigterm" || row.speaker != "refuses";
        if (row.popup == "trim" && closing && (typed || row.speaker != "refuses")) {
            steps.Add({"pop-up gone", [this] { return !Trim(); }});
            steps.Add(Pause("box still open", 300));
        }
        if (order == "sigterm")
            return;
        // Its OK clicked: a pop-up under it may hold the keyboard.
        steps.Add(BoxAnswered("box answered", boxes, wxID_OK));
        if (row.order == "rename_button") {
            // The rename pop-up the click opened, still open under the box, closes unused.
            steps.Add(Once(
                "rename cancelled",
                [] {
                    if (SpeakerNameDialog* rename = OpenModal<SpeakerNameDialog>())
                        if (wxWindow* cancel = rename->FindWindow(wxID_CANCEL))
                            ClickCentre(cancel);
                },
                [] { return !OpenModal<SpeakerNameDialog>(); }));
        }
        if (row.popup == "eq")
            return;
        // What is still open closes with its OK.
        AddPopupOk("pop-up closed", [this] { return !Popup(); });
    }

    // Nothing more is told, and the panel still answers a click.
    void AddAftermath() {
        steps.Add(Pause("nothing more", 500));
        steps.Add({"no box", [this] { return !boxes.Open() && !Loops().AnyOpen(); }, 1000});
        if (row.speaker == "refuses")
            steps.Add({"A kept", [this] {
                           ISpeakerClient* kept = ClientNamed(panel, "Speaker A");
                           return kept == a && !kept->IsLost();
                       }});
        steps.Add(Select("select B", panel, b));
    }

    Row row;
    BoxLog boxes;
    Steps steps;
    VN2MainFrame* panel = nullptr;
    ISpeakerClient* a = nullptr;
    ISpeakerClient* b = nullptr;
    int slider_before = 0;
    bool slider_clicked = false;
};

}  // namespace

VN2_PANEL_DRIVER_PROGRAM(Driver)
