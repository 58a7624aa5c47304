// The panel as the program runs it, with a driver that works it as a user would while hosts on
// its network misbehave (hostile_table_test.cpp makes them misbehave and judges the row).
//
// The row comes from the environment, ORVANE_HOSTILE_ROW = "<row>":
//   stalled        command ports that never complete the TCP handshake announce themselves
//   repeated       one address announces itself again and again; the panel says so in a box
//   many           more speakers than the panel may hold; it says so in a box, and the
//                  toolkit's own Save As dialog opens (and is cancelled) while it holds them
//   flood          speaker "Hostile", placed, floods amplifier-fault and limiter reports
//   nonfinite      speaker "Hostile", placed, reports a delay and a trim that are no numbers
//   out_of_range   speaker "Hostile", placed, reports EQ bands, standby time and preset out
//                  of range
//   names          speaker "Hostile" has control characters and a line break in its name: its
//                  list entry is printed, and its EQ is exported to $HOME/hostile.oveq
//   unreadable_eq  speaker "Hostile" reports EQ bands that cannot be read: selected, the EQ
//                  editor must say so and name it (printed as "NOTICE <text>")
//   values         two speakers "Hostile" report a delay and trim of 1e300 and -1e300, -1e19
//                  and 1e19: each is selected, its delay and trim pop-up opened (printed as
//                  "POPUP <ms box>|<trim box>|<delay slider>|<trim slider>"), its trim box
//                  clicked into and left for the ms box (printed again), the pop-up closed with
//                  its OK, its EQ exported to $HOME/values-N.oveq and it is placed (5.1 layout)
//   impostor       a host announces speaker A's ID, twice; the panel says so in a box
//   refused_delay  speaker "Hostile" refuses to report its delay: placed (5.1 layout), then C
//                  placed; then "ANSWER" (the test makes it answer, and writes
//                  $HOME/answering), and the layout switched to 5.1.2
//   changed_id     speaker "Hostile", with an empty hardware code, tells its own ID at its
//                  handshake and B's (placed on "R") whenever it is asked again: the
//                  configuration is saved to $HOME/placed.orvane and opened again while both are
//                  connected (printed as "BOUND R <address of the speaker on R, or none>"), then
//                  the host is selected, 7.25 typed into its pop-up's ms box and the pop-up closed
//                  with its OK
//   bidi_names     speaker "Hostile" has characters that reorder or hide text in its name: as
//                  the names row
//   flood20        twenty speakers flood their reports from their announcement on, while A and
//                  B are selected by turns; the panel says so, and lets go of them
//   silent         64 addresses hold every waiting slot with connections that say nothing:
//                  once they do, Discover is clicked, and "Speaker C" must be listed (printed
//                  as "C LISTED <ms after the click>")
//   churn          a host announces itself, again while listed, and drops its connections,
//                  again and again, until $HOME/churn-done is there
//
// Every row: speakers A and B discovered and placed on locations 1 and 2 (an unsaved change),
// then "BASELINE" (the test measures the panel and sets the hosts going), the row's own steps,
// "CUE C" (the test announces the well-behaved speaker "Speaker C"; a flood row's test does
// so once its flood is over), C listed, the configuration saved to $HOME/room.orvane through
// the program's Save As, C placed on location 4 (an unsaved change again), and "READY".
//
// It prints "BOX <text>" for every message box (answered at once, OK or No, never shown),
// "LIST <entry>" (names row; control characters as \xHH), "STEP <name>" and "FAIL <name>" (see
// panel_driver.h).
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include "QVRConnect/ISpeakerClient.h"
#include "app/eqeditor/EQWindow.h"
#include "app/mainframe/main_frame.h"
#include "app/popups/SpeakerTrim.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/shell/orvane_wx.h"
#include "app/widgets/YButton.h"
#include "panel_driver.h"

namespace {

using namespace paneldriver;

// Bytes below a space (and DEL) as \xHH: what a list entry holds, made visible.
std::string Visible(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Answers every message box at once, without showing it, and prints it; other dialogs open
// (the toolkit's file dialog is kept while it runs).
class BoxAnswers : public wxModalDialogHook {
public:
    BoxAnswers() { Register(); }
    ~BoxAnswers() override { Unregister(); }
    std::vector<std::string> texts;
    wxFileDialog* file_dialog = nullptr;

    bool Any(const std::string& start) const {
        for (const std::string& text : texts)
            if (text.rfind(start, 0) == 0)
                return true;
        return false;
    }
    bool Holding(const std::string& part) const {
        for (const std::string& text : texts)
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    }

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* files = dynamic_cast<wxFileDialog*>(dialog))
            file_dialog = files;
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box)
            return wxID_NONE;
        texts.push_back(OneLine(box->GetMessage()));
        Say("BOX " + texts.back());
        return (box->GetWindowStyle() & wxYES_NO) ? wxID_NO : wxID_OK;
    }
    void Exit(wxDialog* dialog) override {
        if (dialog == file_dialog)
            file_dialog = nullptr;
    }
};

class Driver {
public:
    Driver() : row(RowParts("ORVANE_HOSTILE_ROW").front()) { BuildSteps(); }

private:
    bool WithHostile() const {
        return row == "flood" || row == "nonfinite" || row == "out_of_range" || row == "names" ||
               row == "unreadable_eq" || row == "bidi_names" || row == "refused_delay";
    }
    bool Names() const { return row == "names" || row == "bidi_names"; }

    void AddListed(const std::string& name, ISpeakerClient** client, int deadline_ms) {
        steps.Add({name + " listed",
                   [this, name, client] {
                       *client = ClientNamed(panel, name);
                       return *client != nullptr;
                   },
                   deadline_ms});
    }

    void AddSelect(ISpeakerClient*& client) {
        steps.Add(Select("select", panel, client));
        steps.Add({"list still", [] { return !Loops().AnyOpen(); }});
    }

    void BuildSteps() {
        AddStartAndDiscovery(steps, panel, a, b);
        // Four locations: A, B, the hostile speaker, C; the values row's two hosts take five, and
        // the refused_delay row's layout must have a larger one with the same locations.
        const bool five = row == "values" || row == "refused_delay";
        steps.Add(Once(
            "locations",
            [this, five] {
                panel->config_box->SetStringSelection(five ? "5.1" : "Quadraphonic");
                wxCommandEvent chosen(wxEVT_COMBOBOX, panel->config_box->GetId());
                chosen.SetEventObject(panel->config_box);
                panel->config_box->GetEventHandler()->ProcessEvent(chosen);
            },
            [this, five] { return panel->visualizer->GetSpeakers().size() == (five ? 6u : 4u); }));
        steps.Add(Placing("place A", panel, a, 0, false));
        steps.Add(Placing("place B", panel, b, 1, false));
        steps.Add(Saying("baseline", "BASELINE"));
        if (row == "repeated") {
            steps.Add({"told of the address", [this] { return boxes.Any("The device at "); }, 15000});
        } else if (row == "many") {
            steps.Add({"told of the bound", [this] { return boxes.Any("The panel holds "); }, 15000});
            AddSaveAsDialog();
        } else if (row == "values") {
            for (std::size_t i = 0; i < values_hosts.size(); ++i)
                AddValuesHost(i);
        } else if (row == "impostor") {
            steps.Add({"told of the impostor", [this] { return boxes.Any("The device at "); }, 15000});
            steps.Add(Pause("announced again", 2500));
        } else if (row == "changed_id") {
            AddChangedId();
        } else if (row == "flood20") {
            AddFloodersGone();
        } else if (row == "silent") {
            AddDiscoverBehindSilence();
        } else if (row == "churn") {
            steps.Add({"churn over", [] { return std::filesystem::exists(Home() + "/churn-done"); }, 40000});
            steps.Add(Pause("last loss told", 3000));
        } else if (WithHostile()) {
            // The speaker's name as it announced itself: not what the list may show.
            steps.Add({"Hostile listed",
                       [this] {
                           const auto& clients = panel->GetClients();
                           h = clients.size() > 2 ? clients[2] : nullptr;
                           return h != nullptr;
                       },
                       15000});
            if (!Names() && row != "unreadable_eq")
                steps.Add(Placing("place Hostile", panel, h, 2, false));
            if (row == "flood")
                steps.Add(Saying("flood", "FLOOD"));
            if (Names()) {
                steps.Add({"list entry", [this] {
                               Say("LIST " + Visible(panel->speaker_list->GetString(2).utf8_string()));
                               return true;
                           }});
                AddSelect(h);
                AddExport(Home() + "/hostile.oveq");
            }
            if (row == "unreadable_eq") {
                AddSelect(h);
                // The EQ editor says which speaker reported what, in place of its bands.
                steps.Add({"told of its EQ",
                           [this] {
                               wxStaticText* notice = panel->eq_window->GetNoSpeakerText();
                               const std::string text = notice->GetLabel().utf8_string();
                               if (!notice->IsShown() || text.find(h->GetIPAddress()) == std::string::npos)
                                   return false;
                               Say("NOTICE " + OneLine(notice->GetLabel()));
                               return true;
                           },
                           8000});
            }
        }
        if (row != "flood" && row != "silent")
            steps.Add(Saying("cue C", "CUE C"));
        AddListed("Speaker C", &c, 30000);
        steps.Add(SaveAs(panel, Home() + "/room.orvane"));
        steps.Add(Placing("place C", panel, c, five ? 4 : 3, false));
        if (row == "refused_delay")
            AddAnsweredLater();
        steps.Add({"dirty", [this] { return panel->IsConfigDirty(); }});
        steps.Add(Saying("ready", "READY " + row));
    }

    // The toolkit's own Save As dialog opens while the panel holds all it may; it is cancelled.
    void AddSaveAsDialog() {
        steps.Add(Once(
            "open Save As",
            [this] {
                wxCommandEvent save_as(wxEVT_MENU, panel->save_as_menu_id);
                panel->ProcessWindowEvent(save_as);
            },
            [this] { return boxes.file_dialog && Loops().AnyOpen(); }, 15000));
        steps.Add(Pause("Save As shown", 500));
        steps.Add(Once(
            "cancel Save As",
            [this] {
                if (boxes.file_dialog)
                    boxes.file_dialog->EndModal(wxID_CANCEL);
            },
            [this] { return !boxes.file_dialog; }));
    }

    // The host answers from now on; another layout with the same locations and more.
    void AddAnsweredLater() {
        steps.Add(Saying("answer", "ANSWER"));
        steps.Add({"answering", [] { return std::filesystem::exists(Home() + "/answering"); }, 15000});
        steps.Add(Once(
            "larger layout",
            [this] {
                panel->config_box->SetStringSelection("5.1.2");
                wxCommandEvent chosen(wxEVT_COMBOBOX, panel->config_box->GetId());
                chosen.SetEventObject(panel->config_box);
                panel->config_box->GetEventHandler()->ProcessEvent(chosen);
            },
            [this] { return panel->visualizer->GetSpeakers().size() == 8u && Placed(panel, h); }));
    }

    // A values host: selected, its delay and trim pop-up read, clicked into and left, closed with
    // its OK, its EQ exported and the host placed on location 2 + index.
    void AddValuesHost(std::size_t index) {
        const std::string n = std::to_string(index);
        steps.Add({"host " + n + " listed",
                   [this, index] {
                       const auto& clients = panel->GetClients();
                       values_hosts[index] = clients.size() > 2 + index ? clients[2 + index] : nullptr;
                       return values_hosts[index] != nullptr;
                   },
                   15000});
        AddSelect(values_hosts[index]);
        steps.Add(Once(
            "open trim " + n, [this] { ClickOpener(panel, "trim"); },
            [this] { return TrimPopup(panel) && ShownStill(TrimPopup(panel)); }));
        steps.Add({"read pop-up " + n, [this] { return SayPopup(); }});
        AddFocus(steps, "trim box " + n, [this] { return TrimPopupBox(panel, "trim"); });
        AddFocus(steps, "ms box " + n, [this] { return TrimPopupBox(panel, "ms"); });
        steps.Add(Pause("trim box left " + n, 300));
        steps.Add({"read pop-up again " + n, [this] { return SayPopup(); }});
        steps.Add(Once(
            "close trim " + n,
            [this] {
                if (SpeakerTrim* trim = TrimPopup(panel))
                    if (wxWindow* ok = trim->FindWindow(wxID_OK))
                        ClickCentre(ok);
            },
            [this] { return !TrimPopup(panel); }));
        AddExport(Home() + "/values-" + n + ".oveq");
        steps.Add(Placing("place host " + n, panel, values_hosts[index], 2 + index, false));
    }

    // The host that names B's ID after its handshake: the configuration opened again while both
    // are connected, and the host's delay typed into its pop-up.
    void AddChangedId() {
        steps.Add({"Hostile listed",
                   [this] {
                       const auto& clients = panel->GetClients();
                       h = clients.size() > 2 ? clients[2] : nullptr;
                       return h != nullptr;
                   },
                   15000});
        const std::string placed = Home() + "/placed.orvane";
        steps.Add(SaveAs(panel, placed));
        steps.Add(Once(
            "open again",
            [this, placed] {
                panel->SetFileChooser(
                    [placed](const FileRequest&) { return std::optional<std::string>(placed); });
                wxCommandEvent item(wxEVT_MENU, panel->load_menu_id);
                panel->ProcessWindowEvent(item);
                panel->SetFileChooser({});
                opened_again = true;
            },
            [this] { return opened_again; }));
        steps.Add({"bound R", [this] {
                       const auto& icons = panel->visualizer->GetSpeakers();
                       ISpeakerClient* on_r =
                           icons.size() > 1 ? (*std::next(icons.begin()))->GetSpeaker() : nullptr;
                       Say("BOUND R " + (on_r ? on_r->GetIPAddress() : std::string("none")));
                       return true;
                   }});
        AddSelect(h);
        steps.Add(Once(
            "open trim", [this] { ClickOpener(panel, "trim"); },
            [this] { return TrimPopup(panel) && ShownStill(TrimPopup(panel)); }));
        AddTyping(
            steps, "typed delay", [this] { return TrimPopupBox(panel, "ms"); }, "7.25");
        AddFocus(steps, "ms box left", [this] { return TrimPopupBox(panel, "trim"); });
        steps.Add(Pause("ms box taken", 300));
        steps.Add(Once(
            "close trim",
            [this] {
                if (SpeakerTrim* trim = TrimPopup(panel))
                    if (wxWindow* ok = trim->FindWindow(wxID_OK))
                        ClickCentre(ok);
            },
            [this] { return !TrimPopup(panel); }));
    }

    bool SayPopup() {
        SpeakerTrim* trim = TrimPopup(panel);
        if (!trim)
            return false;
        Say("POPUP " + TrimPopupBox(panel, "ms")->GetValue().utf8_string() + "|" +
            TrimPopupBox(panel, "trim")->GetValue().utf8_string() + "|" +
            std::to_string(trim->DelaySlider()->GetValue()) + "|" +
            std::to_string(trim->TrimSlider()->GetValue()));
        return true;
    }

    // Twenty speakers that flood, while the user works the panel (A and B selected by turns, each
    // selection asking the speakers' states): told of in a box, and none held any more (only A
    // and B), for a moment.
    void AddFloodersGone() {
        steps.Add({"flooders told of and gone",
                   [this] {
                       const auto now = std::chrono::steady_clock::now();
                       if (now - last_selection >= std::chrono::milliseconds(800)) {
                           last_selection = now;
                           select_a = !select_a;
                           const int index = IndexOf(panel, select_a ? a : b);
                           wxTheApp->CallAfter(
                               [this, index] { ClickAt(ListEntryOnScreen(panel->speaker_list, index)); });
                       }
                       if (!boxes.Holding("sent far more reports") || panel->SpeakersHeld() != 2) {
                           quiet_since = now;
                           return false;
                       }
                       return now - quiet_since >= std::chrono::milliseconds(1500);
                   },
                   60000});
    }

    // Once silent connections hold every waiting slot, Discover, and "Speaker C" listed.
    void AddDiscoverBehindSilence() {
        // The first discovery over: a click while one runs sends nothing.
        steps.Add({"every slot held",
                   [this] {
                       return panel->WaitingAnnouncements() >= kWaitingAnnouncements &&
                              !panel->IsDiscoveryRunning();
                   },
                   20000});
        steps.Add(Once(
            "Discover",
            [this] {
                discovered_at = std::chrono::steady_clock::now();
                ClickCentre(panel->discover_button);
            },
            [this] { return panel->IsDiscoveryRunning() || ClientNamed(panel, "Speaker C"); }));
        steps.Add({"C found",
                   [this] {
                       c = ClientNamed(panel, "Speaker C");
                       if (!c)
                           return false;
                       Say("C LISTED " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - discovered_at)
                                                            .count()));
                       return true;
                   },
                   15000});
        steps.Add({"discovery over", [this] { return !panel->IsDiscoveryRunning(); }, 10000});
        steps.Add(Pause("no verdict", 1000));
    }

    void AddExport(const std::string& path) {
        steps.Add(Once(
            "export EQ",
            [this, path] {
                panel->SetFileChooser(
                    [path](const FileRequest&) { return std::optional<std::string>(path); });
                wxCommandEvent item(wxEVT_MENU, panel->export_menu_id);
                panel->ProcessWindowEvent(item);
                panel->SetFileChooser({});
            },
            [path] { return std::filesystem::exists(path); }));
    }

    std::string row;
    BoxAnswers boxes;
    Steps steps;
    VN2MainFrame* panel = nullptr;
    ISpeakerClient* a = nullptr;
    ISpeakerClient* b = nullptr;
    ISpeakerClient* h = nullptr;
    ISpeakerClient* c = nullptr;
    std::array<ISpeakerClient*, 2> values_hosts{};
    bool opened_again = false;
    std::chrono::steady_clock::time_point quiet_since{};
    std::chrono::steady_clock::time_point last_selection{};
    bool select_a = false;
    std::chrono::steady_clock::time_point discovered_at{};
};

}  // namespace

VN2_PANEL_DRIVER_PROGRAM(Driver)
