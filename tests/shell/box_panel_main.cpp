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
#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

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
    std::vector<std::string> parts = RowParts("ORVANE_BOX_ROW");
    parts.resize(std::max<std::size_t>(parts.size(), 4));
    Row row;
    row.popup = parts[0];
    row.send = parts[1];
    row.speaker = parts[2];
    row.order = parts[3];
    for (std::size_t i = 4; i < parts.size(); ++i)
        row.dirty = row.dirty || parts[i] == "dirty";
    const char* text = std::getenv("ORVANE_BOX_ROW");
    row.text = text ? text : "";
    return row;
}

std::string OneLine(const wxString& text) {
    std::string line = text.utf8_string();
    for (char& c : line)
        if (c == '\n')
            c = '|';
    return line;
}

// Watches the message boxes, answering none of them: every box opens for real.
class BoxWatch : public wxModalDialogHook {
public:
    BoxWatch() { Register(); }
    ~BoxWatch() override { Unregister(); }

    // The innermost box open now, or null.
    wxMessageDialog* Open() const { return open.empty() ? nullptr : open.back(); }
    int Closed() const { return closed; }

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            open.push_back(box);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        for (auto it = open.begin(); it != open.end(); ++it)
            if (*it == dialog) {
                Say("BOX " + OneLine((*it)->GetMessage()));
                open.erase(it);
                ++closed;
                return;
            }
    }

private:
    std::vector<wxMessageDialog*> open;
    int closed = 0;
};

// Where a message box's OK button is on the screen (empty while the box is not on the screen).
// The build has no GTK headers: the few functions are found in the GTK the framework loaded.
wxRect OkButtonOnScreen(wxMessageDialog* box) {
    struct Allocation {
        int x, y, width, height;
    };
    using ForResponse = void* (*)(void*, int);
    using Window = void* (*)(void*);
    using Mapped = int (*)(void*);
    using Origin = int (*)(void*, int*, int*);
    using Allocated = void (*)(void*, Allocation*);
    static const auto for_response =
        reinterpret_cast<ForResponse>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_widget_for_response"));
    static const auto window_of = reinterpret_cast<Window>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto mapped = reinterpret_cast<Mapped>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    static const auto origin = reinterpret_cast<Origin>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
    static const auto allocation =
        reinterpret_cast<Allocated>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    constexpr int ResponseOk = -5;  // GTK_RESPONSE_OK
    void* dialog = box ? box->GetHandle() : nullptr;
    if (!dialog || !for_response || !window_of || !mapped || !origin || !allocation || !mapped(dialog))
        return {};
    void* button = for_response(dialog, ResponseOk);
    void* window = window_of(dialog);
    if (!button || !window || !mapped(button))
        return {};
    int x = 0, y = 0;
    origin(window, &x, &y);
    // The button's allocation is relative to the dialog's window (it has none of its own).
    Allocation a{};
    allocation(button, &a);
    return wxRect(x + a.x, y + a.y, a.width, a.height);
}

void Key(int key, int modifiers = wxMOD_NONE) {
    wxUIActionSimulator().Char(key, modifiers);
}

class Driver {
public:
    Driver() : row(ReadRow()) { BuildSteps(); }

private:
    SpeakerTrim* Trim() const { return panel ? static_cast<SpeakerTrim*>(panel->GetSpeakerTrim()) : nullptr; }

    template <typename T>
    static T* OpenModal() {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<T*>(w); dialog && dialog->IsModal())
                return dialog;
        return nullptr;
    }

    // The pop-up (or dialog) the row works, while it is open.
    wxDialog* Popup() const {
        if (row.popup == "trim")
            return Trim();
        if (row.popup == "standby")
            return OpenModal<StandbyDialog>();
        if (row.popup == "info")
            return OpenModal<SpeakerInfoDialog>();
        if (row.popup == "rename")
            return OpenModal<SpeakerNameDialog>();
        return nullptr;
    }

    bool PopupStill() const {
        wxDialog* popup = Popup();
        auto* flyout = dynamic_cast<Flyout*>(popup);
        return popup && popup->IsShown() && (!flyout || (!flyout->IsSliding() && flyout->SlideHeight() > 0));
    }

    // The box the row is about: open, on the screen, and where the window manager put it (its
    // OK button in the same place for a few ticks).
    bool BoxReady() {
        const wxRect ok = OkButtonOnScreen(boxes.Open());
        box_still = !ok.IsEmpty() && ok == box_ok ? box_still + 1 : 0;
        box_ok = ok;
        return box_still >= 4;
    }

    void BuildSteps() {
        AddStartAndDiscovery(steps, panel, a, b);
        if (row.dirty)
            steps.Add(Once(
                "place B", [this] { Place(panel, b, 1); },
                [this] { return Placed(panel, b) && panel->IsConfigDirty(); }));
        steps.Add(Once(
            "select A", [this] { ClickAt(ListEntryOnScreen(panel->speaker_list, IndexOf(panel, a))); },
            [this] { return panel->GetActiveClient() == a; }));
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
        steps.Add({"ready", [this] {
                       Say("READY " + row.text);
                       return true;
                   }});
    }

    void AddOpen() {
        if (row.popup == "info") {
            // The speaker list's menu: Locate, AES/EBU Channels, Speaker Information. The right
            // click comes again when no menu has opened (the click before it may still be
            // ending its drag).
            auto ticks = std::make_shared<int>(0);
            steps.Add({"open info", [this, ticks] {
                           if (PopupStill())
                               return true;
                           if (InnermostIs(ModalDialogs::Kind::Menu) && !menu_keys) {
                               menu_keys = true;
                               for (int i = 0; i < 3; ++i)
                                   Key(WXK_DOWN);
                               Key(WXK_RETURN);
                           } else if (!Loops().AnyOpen() && !Popup() && (*ticks)++ % 25 == 0) {
                               menu_keys = false;
                               wxTheApp->CallAfter([this] {
                                   ClickAt(ListEntryOnScreen(panel->speaker_list, IndexOf(panel, a)), true);
                               });
                           }
                           return false;
                       }});
            return;
        }
        steps.Add(Once(
            "open " + row.popup,
            [this] {
                if (row.popup == "trim")
                    ClickCentre(panel->speaker_delay_button);
                else if (row.popup == "rename")
                    ClickCentre(panel->rename_button);
                else if (row.popup == "standby")
                    ClickCentre(panel->standby_text);
            },
            [this] { return PopupStill(); }));
    }

    // The pop-up where it stays: the window manager places a new window once it is mapped, and
    // GTK moves a dialog it shows for the first time; the slide puts it back. A click aimed at a
    // box of a pop-up that still moves lands elsewhere.
    void AddSettled() {
        auto last = std::make_shared<wxRect>();
        auto same = std::make_shared<int>(0);
        steps.Add({"pop-up settled", [this, last, same] {
                       const wxRect now = Popup() ? Popup()->GetScreenRect() : wxRect();
                       *same = now == *last ? *same + 1 : 0;
                       *last = now;
                       return PopupStill() && *same >= 5;
                   }});
    }

    // Speaker A goes while the pop-up is open; the window removes it once its loss is found.
    void AddLeave() {
        steps.Add(Once(
            "A leaves", [] { Say("VANISH A"); },
            [this] { return ClientNamed(panel, "Speaker A") == nullptr; }));
    }

    // Types `text` into `box` as a user does: a click into it, its whole text selected (by
    // the pop-up once it has the focus; Ctrl+A when it does not), the keys.
    void AddTyping(const std::string& name, std::function<wxTextCtrl*()> box,
                   std::vector<std::pair<int, int>> keys, std::function<bool(const wxString&)> typed) {
        // Clicked again when the focus has not come: the window manager may have been busy
        // giving it to the pop-up that has just opened.
        auto clicks = std::make_shared<int>(0);
        steps.Add({name + ": focus", [box, clicks] {
                       if (wxWindow::FindFocus() == box())
                           return true;
                       if ((*clicks)++ % 15 == 0)
                           wxTheApp->CallAfter([box] { ClickCentre(box()); });
                       return false;
                   }});
        auto ticks = std::make_shared<int>(0);
        steps.Add({name + ": select", [box, ticks] {
                       long from = 0, to = 0;
                       box()->GetSelection(&from, &to);
                       if (box()->IsEmpty() || (from == 0 && to == box()->GetLastPosition()))
                           return true;
                       // The pop-up selects it at its next idle time; a click that came late
                       // may have put the cursor back.
                       if (++*ticks == 15)
                           Key('a', wxMOD_CONTROL);
                       return false;
                   }});
        steps.Add(Once(
            name,
            [keys] {
                for (const auto& [key, modifiers] : keys)
                    Key(key, modifiers);
            },
            [box, typed] { return typed(box()->GetValue()); }));
    }

    static std::vector<std::pair<int, int>> Keys(const std::string& text) {
        std::vector<std::pair<int, int>> keys;
        for (char c : text)
            keys.emplace_back(c == '"' ? '\'' : c, c == '"' ? wxMOD_SHIFT : wxMOD_NONE);
        return keys;
    }

    void AddSend() {
        const std::string& send = row.send;
        if (send == "ms" || send == "feet" || send == "metres" || send == "trim") {
            const std::string text = send == "ms"       ? "2"
                                     : send == "feet"   ? "2' 3\""
                                     : send == "metres" ? "0.5"
                                                        : "-3";
            AddTyping(
                "type " + send,
                [this, send]() -> wxTextCtrl* {
                    SpeakerTrim* trim = Trim();
                    return send == "ms"       ? trim->MsBox()
                           : send == "feet"   ? trim->FeetBox()
                           : send == "metres" ? trim->MetersBox()
                                              : trim->TrimBox();
                },
                Keys(text), [text](const wxString& value) { return value == text; });
        } else if (send == "delay_slider" || send == "trim_slider") {
            steps.Add(Once(
                "move " + send,
                [this] {
                    wxSlider* slider = Slider();
                    slider_before = slider->GetValue();
                    const wxSize size = slider->GetClientSize();
                    ClickAt(slider->ClientToScreen(wxPoint(size.x * 3 / 4, size.y / 2)));
                },
                [this] { return !Trim() || Slider()->GetValue() != slider_before || boxes.Open(); }));
        } else if (send == "name") {
            AddTyping(
                "type name", [] { return OpenModal<SpeakerNameDialog>()->NameText(); }, Keys("studio"),
                [](const wxString& value) { return value == "studio"; });
        } else if (send == "minutes") {
            AddTyping(
                "type minutes", [] { return OpenModal<StandbyDialog>()->MinutesBox(); }, Keys("30"),
                [](const wxString& value) { return value == "30"; });
        } else if (send == "slider") {
            steps.Add(Once(
                "move slider",
                [this] {
                    wxSlider* slider = OpenModal<StandbyDialog>()->Slider();
                    slider_before = slider->GetValue();
                    const wxSize size = slider->GetClientSize();
                    ClickAt(slider->ClientToScreen(wxPoint(size.x * 3 / 4, size.y / 2)));
                },
                [this] { return OpenModal<StandbyDialog>()->Slider()->GetValue() != slider_before; }));
        }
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
            "type frequency",
            [this] { return panel->eq_window->GetParams(0)->GetEntry(eqparam::Field::Frequency); },
            Keys("2000"), [](const wxString& value) { return value == "2000"; });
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

    void AddBoxAnswered() {
        // Its OK clicked (a pop-up under it may hold the keyboard), again when the box is still
        // there a second later.
        auto ticks = std::make_shared<int>(0);
        steps.Add({"box answered", [this, ticks] {
                       if (!boxes.Open())
                           return true;
                       if ((*ticks)++ % 25 == 0)
                           wxTheApp->CallAfter([this] {
                               const wxRect ok = OkButtonOnScreen(boxes.Open());
                               if (!ok.IsEmpty())
                                   ClickAt(ok.GetPosition() + wxPoint(ok.width / 2, ok.height / 2));
                           });
                       return false;
                   }});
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
                "Escape", [] { Key(WXK_ESCAPE); }, [this] { return !PopupStill() || boxes.Open(); }));
        } else if (order == "outside") {
            steps.Add(Once(
                "click outside", [this] { ClickAt(Outside()); }, [this] { return boxes.Open() != nullptr; }));
        } else if (order == "return") {
            steps.Add(Once(
                "Return", [] { Key(WXK_RETURN); }, [this] { return boxes.Open() || !Popup(); }));
        }
        steps.Add({"box open", [this] { return BoxReady(); }, 10000});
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
        AddBoxAnswered();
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
        steps.Add(Once(
            "select B", [this] { ClickAt(ListEntryOnScreen(panel->speaker_list, IndexOf(panel, b))); },
            [this] { return panel->GetActiveClient() == b; }));
    }

    Row row;
    BoxWatch boxes;
    Steps steps;
    VN2MainFrame* panel = nullptr;
    ISpeakerClient* a = nullptr;
    ISpeakerClient* b = nullptr;
    int slider_before = 0;
    bool menu_keys = false;
    wxRect box_ok;
    int box_still = 0;
};

}  // namespace

using App = paneldriver::DrivenApp<Driver>;
wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv) {
    return RunOrvaneProgram(argc, argv);
}
