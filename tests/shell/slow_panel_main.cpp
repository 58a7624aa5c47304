// The panel as the program runs it, with a driver that selects speakers as a user does while
// speaker B answers late (slow_table_test.cpp makes it late and watches from outside how long
// the window leaves the X server's pings unanswered).
//
// The row comes from the environment, ORVANE_SLOW_ROW = "<row>" (slow_row.h: prompt, late300,
// late1500, hangup). Every row: speakers A and B discovered, the room set to Quadraphonic, A
// placed on location 1 and B on 2 (an unsaved change), A selected in the list until the
// controls show its values, then "BASELINE"; the test makes B late, starts its watch and writes
// $HOME/watching. Then:
//   prompt, late300, late1500: B selected in the list; A in the list; B through its right-click
//     menu (closed again with Escape); A in the list; B through its location in the room view;
//     B in the list and A a second later, after which A's values must stay for 4 s (B's late
//     answers fill nothing); then "READY <row>".
//   hangup: "CLICK B list" and "READY hangup", then the click on B (the test sends SIGHUP a
//     second later).
// Each click is said just before it is made, "CLICK <speaker> <way>", and "SHOWN <speaker>" once
// every control shows that speaker's own values (slow_row.h): the list's highlight, the preset
// box (usable, its names and playing preset), mute, solo and the EQ window (its speaker, preset
// and first band). "WRONG <what>" says a usable preset box that shows another speaker's presets
// than the selected one's, or A's values replaced while B's late answers came in; "SEEN <what>"
// what the controls show while the driver waits for them, each time it changes; "LOST <speaker>"
// a speaker the panel let go; "BOX <text>" a message box as it opens (none is answered).
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/timer.h>

#include "QVRConnect/ISpeakerClient.h"
#include "app/eqeditor/EQParamWindow.h"
#include "app/eqeditor/EQWindow.h"
#include "app/mainframe/main_frame.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "panel_driver.h"
#include "slow_row.h"

namespace {

using namespace paneldriver;

// How long the controls may take to show a speaker that answers each request 1.5 s late.
constexpr int kShownWithin = 90000;

class Driver {
public:
    Driver() : row(RowParts("ORVANE_SLOW_ROW").front()) {
        BuildSteps();
        watch.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Watch(); });
        watch.Start(40);
    }

private:
    const slowrow::Own& OwnOf(ISpeakerClient* client) const {
        return client == a ? slowrow::kA : slowrow::kB;
    }
    std::string NameOf(ISpeakerClient* client) const { return client == a ? "A" : "B"; }

    // Whether every control shows `client`'s own values.
    bool Shows(ISpeakerClient* client) const {
        if (!panel || !client || panel->GetActiveClient() != client)
            return false;
        const slowrow::Own& own = OwnOf(client);
        if (panel->speaker_list->GetSelection() != IndexOf(panel, client))
            return false;
        wxComboBox* box = panel->eq_preset_box;
        if (!box->IsEnabled() || box->GetCount() != 8 || box->GetSelection() != own.preset - 1)
            return false;
        for (unsigned p = 0; p < 8; ++p)
            if (box->GetString(p).utf8_string() != own.PresetName(static_cast<int>(p) + 1))
                return false;
        if (!panel->mute_box->IsEnabled() || panel->mute_box->GetValue() != own.mute ||
            !panel->solo_box->IsEnabled() || panel->solo_box->GetValue() != own.solo)
            return false;
        EQWindow* eq = panel->eq_window;
        return eq->GetCurrentSpeaker() == client && eq->GetPreset() == own.preset &&
               std::abs(eq->GetParams(0)->GetEQ().gain - own.gain) < 0.01;
    }

    // What the controls show now, as one line.
    std::string Describe() const {
        ISpeakerClient* active = panel->GetActiveClient();
        wxComboBox* box = panel->eq_preset_box;
        EQWindow* eq = panel->eq_window;
        ISpeakerClient* shown = eq->GetCurrentSpeaker();
        const auto name = [this](ISpeakerClient* client) {
            return client == a ? std::string("A") : client == b ? std::string("B") : std::string("none");
        };
        return "active " + name(active) + ", list entry " +
               std::to_string(panel->speaker_list->GetSelection()) + ", preset box " +
               (box->IsEnabled() ? "usable" : "not usable") + " with " + std::to_string(box->GetCount()) +
               " entries, \"" + (box->GetCount() ? box->GetString(0).utf8_string() : std::string()) +
               "\" first, selected " + std::to_string(box->GetSelection()) + ", mute " +
               (panel->mute_box->IsEnabled() ? "usable " : "") +
               (panel->mute_box->GetValue() ? "on" : "off") + ", solo " +
               (panel->solo_box->IsEnabled() ? "usable " : "") +
               (panel->solo_box->GetValue() ? "on" : "off") + ", EQ of " + name(shown) + " preset " +
               std::to_string(eq->GetPreset()) + " band 1 gain " +
               std::to_string(eq->GetParams(0)->GetEQ().gain);
    }

    Step Shown(ISpeakerClient*& client) {
        return {"shown",
                [this, &client] {
                    if (!Shows(client)) {
                        // What it shows meanwhile, each time it changes: a failure says what was missing.
                        SayOnce("SEEN " + Describe());
                        return false;
                    }
                    Say("SHOWN " + NameOf(client));
                    return true;
                },
                kShownWithin};
    }

    // A click on `client`'s list entry, said first.
    void ClickInList(ISpeakerClient* client) {
        Say("CLICK " + NameOf(client) + " list");
        ClickAt(ListEntryOnScreen(panel->speaker_list, IndexOf(panel, client)));
    }

    // A pause before each click: two clicks in quick succession are taken for a double click.
    void AddPause() { steps.Add(Pause("between clicks", 1000)); }

    void AddListClick(ISpeakerClient*& client) {
        AddPause();
        steps.Add(Once(
            "click in the list", [this, &client] { ClickInList(client); },
            [this, &client] {
                SayOnce("SEEN " + Describe());
                return panel->GetActiveClient() == client;
            },
            kShownWithin));
        // The press starts a drag of the entry, which its release ends: a click before that is lost.
        steps.Add({"list still", [] { return !Loops().AnyOpen(); }, kShownWithin});
        steps.Add(Shown(client));
    }

    void AddMenuClick(ISpeakerClient*& client) {
        AddPause();
        steps.Add(Once(
            "right click in the list",
            [this, &client] {
                Say("CLICK " + NameOf(client) + " menu");
                ClickAt(ListEntryOnScreen(panel->speaker_list, IndexOf(panel, client)), true);
            },
            [] { return InnermostIs(ModalDialogs::Kind::Menu); }, kShownWithin));
        steps.Add(Pause("menu shown", 300));
        steps.Add(Repeated(
            "menu closed", [] { PressKey(WXK_ESCAPE); }, [] { return !Loops().AnyOpen(); }));
        steps.Add(Shown(client));
    }

    void AddLocationClick(ISpeakerClient*& client) {
        AddPause();
        steps.Add(Once(
            "click on the location",
            [this, &client] {
                Say("CLICK " + NameOf(client) + " location");
                ClickCentre(panel->visualizer->FindSpeaker(client));
            },
            [this, &client] { return panel->GetActiveClient() == client; }, kShownWithin));
        steps.Add(Shown(client));
    }

    void BuildSteps() {
        AddStartAndDiscovery(steps, panel, a, b);
        steps.Add(Once(
            "locations",
            [this] {
                panel->config_box->SetStringSelection("Quadraphonic");
                wxCommandEvent chosen(wxEVT_COMBOBOX, panel->config_box->GetId());
                chosen.SetEventObject(panel->config_box);
                panel->config_box->GetEventHandler()->ProcessEvent(chosen);
            },
            [this] { return panel->visualizer->GetSpeakers().size() == 4u; }));
        steps.Add(Placing("place A", panel, a, 0, false));
        steps.Add(Placing("place B", panel, b, 1, false));
        steps.Add({"dirty", [this] { return panel->IsConfigDirty(); }});
        AddListClick(a);
        steps.Add(Saying("baseline", "BASELINE"));
        steps.Add({"watching", [] { return std::filesystem::exists(Home() + "/watching"); }, 30000});
        if (row == "hangup") {
            AddPause();
            steps.Add(Once(
                "click on B",
                [this] {
                    Say("CLICK B list");
                    Ready();
                    ClickAt(ListEntryOnScreen(panel->speaker_list, IndexOf(panel, b)));
                },
                [] { return false; }, 60000));
            return;
        }
        AddListClick(b);
        AddListClick(a);
        AddMenuClick(b);
        AddListClick(a);
        AddLocationClick(b);
        // B, and A before B has answered: A's values come, and stay while B's answers would.
        AddPause();
        steps.Add(Once(
            "click on B", [this] { ClickInList(b); }, [this] { return panel->GetActiveClient() == b; },
            kShownWithin));
        steps.Add({"list still", [] { return !Loops().AnyOpen(); }, kShownWithin});
        steps.Add(Pause("B still answering", 1000));
        AddListClick(a);
        steps.Add({"A kept", [this, since = std::make_shared<std::chrono::steady_clock::time_point>()] {
                       const auto now = std::chrono::steady_clock::now();
                       if (*since == std::chrono::steady_clock::time_point())
                           *since = now;
                       if (!Shows(a))
                           SayOnce("WRONG A's values replaced after B was left");
                       return now - *since >= std::chrono::seconds(4);
                   }});
        steps.Add({"ready", [this] {
                       Ready();
                       return true;
                   }});
    }

    // "READY <row>": the test ends the panel now, and the watch on the controls ends.
    void Ready() {
        finished = true;
        Say("READY " + row);
    }

    // Says `line` the first time only.
    void SayOnce(const std::string& line) {
        if (said.insert(line).second)
            Say(line);
    }
    // A usable preset box holds the selected speaker's presets, never the other's.
    void Watch() {
        if (!panel || !a || !b || finished)
            return;
        for (const char* name : {"A", "B"})
            if (!ClientNamed(panel, std::string("Speaker ") + name))
                SayOnce(std::string("LOST ") + name);
        ISpeakerClient* active = panel->GetActiveClient();
        wxComboBox* box = panel->eq_preset_box;
        if ((active != a && active != b) || !box->IsEnabled() || box->GetCount() == 0)
            return;
        const std::string first = box->GetString(0).utf8_string();
        if (first != OwnOf(active).PresetName(1))
            SayOnce("WRONG the preset box of " + NameOf(active) + " shows \"" + first + "\"");
    }

    std::string row;
    BoxLog boxes{BoxLog::Said::opening};
    Steps steps;
    wxTimer watch;
    VN2MainFrame* panel = nullptr;
    ISpeakerClient* a = nullptr;
    ISpeakerClient* b = nullptr;
    std::set<std::string> said;
    bool finished = false;
};

}  // namespace

VN2_PANEL_DRIVER_PROGRAM(Driver)
