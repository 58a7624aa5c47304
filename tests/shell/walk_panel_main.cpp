// The panel as the program runs it, with a random user (panel_walker.h) that works whatever it
// shows with real clicks, drags and keys for as long as the panel lives. walk_run.cpp starts it
// again and again in network namespaces of its own with misbehaving emulated speakers, ends it
// now and then by a signal and judges every ending.
//
// From the environment:
//   ORVANE_WALK_ROW     the walk's seed
//   ORVANE_WALK_START   which start of the walk this is (from 1); the user's draws come from
//                       the seed and the start
//   ORVANE_WALK_CLOSE   milliseconds after which the user closes the main window with its
//                       close button now and then (absent or 0: never)
//   ORVANE_WALK_REPLAY  a file of the lines of a start (ACT, FILE) to carry out instead
//   VN2_WALK_PICTURES   a folder for a picture of the screen before every tenth action
//   VN2_WALK_PICTURE_EVERY  another count of actions between two pictures
//
// Standard output, one line each: "READY walk" once the window is up; the user's "ACT" and
// "FILE" lines; "DIALOG <what>" for every modal dialog that opens; "WINDOW <kind>" the first time
// a kind of window shows in this start (a dialog's class, "EQ editor", "menu"); "ASKED close"
// when the main window is asked to close (its close button, Alt+F4, the File menu's Exit) and
// "KEPT" when it stays after all (the save question answered Cancel); "STATE ..." every few
// seconds (speakers listed and placed, and so on); "SHOWS ..." what the window shows (Shows,
// below) when the save question comes, and when the walk asks: once the file "$HOME/.walk-hold"
// is there, the user takes no further action, and once the last one's input has been sent the
// driver says "SHOWS ..." and "HELD" (the walk then ends the panel); "EXIT" as the program ends.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/eventfilter.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/IgnoreEx.h"
#include "app/delivery/NewFWUSB.h"
#include "app/mainframe/main_frame.h"
#include "app/model/UiStrings.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/shell/orvane_wx.h"
#include "panel_driver.h"
#include "panel_walker.h"
#include "support/export_test_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace paneldriver;

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::uint64_t Number(const char* name) {
    return std::strtoull(Variable(name).c_str(), nullptr, 10);
}

std::vector<std::string> ReplayLines() {
    std::vector<std::string> lines;
    const std::string file = Variable("ORVANE_WALK_REPLAY");
    if (file.empty())
        return lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ACT ", 0) == 0 || line.rfind("FILE ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// The files the walk hands the panel when it asks for one, in a folder of the walk's own
// below the home folder: configurations and EQ files it saved, a firmware file for a speaker,
// and files no loader takes.
class WalkFiles {
public:
    WalkFiles() : folder(fs::path(Home()) / "walk") {
        fs::create_directories(folder);
        if (!fs::exists(folder / "firmware.bin")) {
            vn2test::WriteFile(folder / "firmware.bin", vn2test::FirmwareImage(16 * 1024));
            vn2test::WriteFile(folder / "empty.bin", "");
            vn2test::WriteFile(folder / "broken.orvane", "{\"Name\": \"half\", \"Scenes\": [");
            vn2test::WriteFile(folder / "broken-eq.txt", "Filter 1: ON PK Fc x Hz Gain");
        }
    }

    std::optional<std::string> Answer(const FileRequest& request,
                                      const std::function<int(int, int)>& draw) const {
        if (draw(0, 99) < 20)
            return std::nullopt;  // cancelled
        const bool config = request.kind == FileKind::Configuration;
        if (request.kind == FileKind::Firmware) {
            const int p = draw(0, 99);
            return (folder / (p < 80 ? "firmware.bin" : p < 90 ? "empty.bin" : "broken.orvane")).string();
        }
        if (request.save) {
            // A path whose folder is a file cannot be written.
            if (draw(0, 99) < 5)
                return (folder / "firmware.bin" / "x.orvane").string();
            const std::string n = std::to_string(draw(1, 3));
            return (folder / (config ? "room-" + n + ".orvane" : "eq-" + n + ".txt")).string();
        }
        // One of the files there are (the recovery files in the home folder too), or one that
        // is not there.
        std::vector<std::string> there;
        for (const fs::path& in : {folder, fs::path(Home())})
            for (const auto& e : fs::directory_iterator(in))
                if (config ? e.path().extension() == ".orvane" : e.path().extension() == ".txt")
                    there.push_back(e.path().string());
        std::sort(there.begin(), there.end());
        const int pick = draw(0, static_cast<int>(there.size()));
        if (pick == static_cast<int>(there.size()))
            return (folder / (config ? "missing.orvane" : "missing.txt")).string();
        return there[static_cast<std::size_t>(pick)];
    }

private:
    fs::path folder;
};

// A text as one word of a SHOWS line: bytes other than letters, digits and "._/-" as %XX.
std::string Word(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '.' || c == '_' || c == '/' || c == '-') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out.empty() ? "-" : out;
}

std::string NumberWord(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// What the window shows of the configuration, for the walk to hold the saved or recovered file
// to: "SHOWS dirty=<0|1> file=<path|-> mtime=<ns> scene=<slot> loc=<name>,<id>,<delay>,<trim>,
// <preset>,<sure> ...", one "loc" for each location of the room view in its order: its name, the
// ID of the speaker placed on it and shown there ("-" when none is), the location's delay, trim
// and preset, and whether those are sure ("0" for the active speaker's location while a text
// box holds a change not yet sent: the ending sends it, or its speaker refuses it).
std::string Shows(VN2MainFrame* panel) {
    const ConfigInfo& config = panel->GetCurrentConfig();
    const std::string file = panel->GetConfigFile();
    long long mtime = 0;
    std::error_code ec;
    if (!file.empty()) {
        const auto when = fs::last_write_time(file, ec);
        if (!ec)
            mtime = static_cast<long long>(when.time_since_epoch().count());
    }
    auto* focus = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
    const bool typing = focus && focus->IsModified();
    std::string line = "SHOWS dirty=" + std::string(panel->IsConfigDirty() ? "1" : "0") +
                       " file=" + (file.empty() ? "-" : Word(file)) + " mtime=" + std::to_string(mtime) +
                       " scene=" + std::to_string(config.CurrentScene);
    const auto& records = config.Scenes[static_cast<std::size_t>(config.CurrentScene)].Layout.Speakers;
    for (VisualizedSpeaker* icon : panel->visualizer->GetSpeakers()) {
        std::string id;
        if (ISpeakerClient* speaker = icon->GetSpeaker())
            IgnoreEx([&] { id = speaker->GetFirmwareVersion().speaker_id; });
        const SpeakerInfo* record = nullptr;
        for (const SpeakerInfo& r : records)
            if (r.Name == icon->GetLocationName())
                record = &r;
        const SpeakerInfo values = record ? *record : SpeakerInfo{};
        const bool sure = !(typing && icon->GetSpeaker() && icon->GetSpeaker() == panel->GetActiveClient());
        line += " loc=" + Word(icon->GetLocationName()) + "," + Word(id) + "," + NumberWord(values.Delay) +
                "," + NumberWord(values.Trim) + "," + std::to_string(values.SelectedEQ) + "," +
                (sure ? "1" : "0");
    }
    return line;
}

// Every modal dialog: told, handed to the user, and a file dialog closed at once.
class Dialogs : public wxModalDialogHook {
public:
    Dialogs(panelwalk::Walker& walker, FileChooser chooser) : walker(walker), chooser(std::move(chooser)) {
        Register();
    }
    ~Dialogs() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override {
        if (dynamic_cast<wxFileDialog*>(dialog)) {
            Say("DIALOG file dialog, closed at once");
            return wxID_CANCEL;
        }
        // The USB firmware disk asks for its file the way the main window does.
        if (auto* usb = dynamic_cast<NewFWUSB*>(dialog))
            usb->SetFileChooser(chooser);
        std::string what = panelwalk::ClassName(dialog);
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            what = "box " + OneLine(box->GetMessage());
            // The last word before the window goes: what it shows now is what Yes saves.
            if (box->GetMessage() == UiStrings::MsgConfigChanged)
                if (VN2MainFrame* panel = Panel())
                    Say(Shows(panel));
        }
        Say("DIALOG " + what.substr(0, 200));
        walker.DialogOpened(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override { walker.DialogClosed(dialog); }

private:
    panelwalk::Walker& walker;
    FileChooser chooser;
};

// Tells when the main window is asked to close: its close button (a click or Alt+F4 through
// the window manager) and the File menu's Exit.
class CloseRequests : public wxEventFilter {
public:
    CloseRequests() { wxEvtHandler::AddFilter(this); }
    ~CloseRequests() override { wxEvtHandler::RemoveFilter(this); }
    bool asked = false;

    int FilterEvent(wxEvent& event) override {
        VN2MainFrame* panel = Panel();
        if (panel && event.GetEventType() == wxEVT_CLOSE_WINDOW && event.GetEventObject() == panel) {
            Say("ASKED close");
            asked = true;
        } else if (panel && event.GetEventType() == wxEVT_MENU && event.GetId() == wxID_EXIT) {
            Say("ASKED exit");
            asked = true;
        }
        return Event_Skip;
    }
};

class Driver {
public:
    Driver()
        : walker(WalkerOptions()),
          dialogs(walker, [this](const FileRequest& request) { return walker.AnswerFile(request); }) {
        // A FAT32 stick, plugged in: the export and the USB firmware disk find a drive.
        drives.Add("VN2USB", "VN2USB");
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        timer.Start(100);
    }

private:
    panelwalk::Walker::Options WalkerOptions() {
        panelwalk::Walker::Options o;
        // A start of its own from the same seed: the starts of a walk differ.
        o.seed = Number("ORVANE_WALK_ROW") * 1000003u + Number("ORVANE_WALK_START");
        o.close_after = std::chrono::milliseconds(Number("ORVANE_WALK_CLOSE"));
        o.replay = ReplayLines();
        // GTK's emoji chooser (a text box's menu) never frees arrays it allocates, and under
        // AddressSanitizer, which records a stack at every allocation by the fast unwinder that
        // stops at the first library without frame pointers, they are told from no leak of
        // ours: only there the walk leaves text boxes' menus alone (a full unwinder costs four
        // times the processor time).
        o.text_menus = !vn2test::UnderAddressSanitizer();
        o.pictures = Variable("VN2_WALK_PICTURES");
        if (const std::uint64_t every = Number("VN2_WALK_PICTURE_EVERY"))
            o.picture_every = static_cast<int>(every);
        o.world.plug_drive = [this](bool in) { drives.Plug(0, in); };
        o.world.answer_file = [this](const FileRequest& request, std::function<int(int, int)> draw) {
            return files.Answer(request, draw);
        };
        return o;
    }

    void Tick() {
        VN2MainFrame* panel = Panel();
        if (!panel)
            return;
        if (panel != chooser_set) {
            chooser_set = panel;
            panel->SetFileChooser([this](const FileRequest& request) { return walker.AnswerFile(request); });
        }
        if (!ready && !panel->GetIPAddress().empty() && panel->GetIPAddress() != "0.0.0.0") {
            ready = true;
            Say("READY walk");
        }
        if (++ticks % 50 == 0)
            SayState(panel);
        SayWindows(panel);
        // The walk is about to end the panel from outside: the user stops, and what the window
        // shows is said once the last action's input has been sent.
        if (!held && fs::exists(fs::path(Home()) / ".walk-hold")) {
            walker.Hold();
            if (walker.Still() && ++still_ticks >= 3) {
                held = true;
                Say(Shows(panel));
                Say("HELD");
            }
        }
        // A close that the user called off: the window is there, with nothing open, and not
        // being destroyed.
        if (closes.asked && !Loops().AnyOpen()) {
            closes.asked = false;
            Say("KEPT");
        }
    }

    // The kinds of windows shown now, each told once a start.
    void SayWindows(VN2MainFrame* panel) {
        std::vector<std::string> kinds;
        for (wxWindow* window : panelwalk::ShownTopLevels())
            kinds.push_back(panelwalk::ClassName(window));
        if (panel->IsEQPanelShown())
            kinds.push_back("EQ editor");
        if (InnermostIs(ModalDialogs::Kind::Menu))
            kinds.push_back("menu");
        for (const std::string& kind : kinds)
            if (windows_seen.insert(kind).second)
                Say("WINDOW " + kind);
    }

    // Where the walk has got to, every few seconds: how deep it reaches.
    static void SayState(VN2MainFrame* panel) {
        int placed = 0;
        for (ISpeakerClient* client : panel->GetClients())
            placed += Placed(panel, client) ? 1 : 0;
        Say("STATE listed " + std::to_string(panel->GetClients().size()) + " placed " +
            std::to_string(placed) + (panel->GetActiveClient() ? " active" : "") +
            (panel->IsOnline() ? " online" : " offline") + (panel->IsEQPanelShown() ? " eq" : "") +
            (panel->IsConfigDirty() ? " dirty" : "") + (panel->GetConfigFile().empty() ? "" : " file") +
            " layout \"" + panel->config_box->GetValue().utf8_string() + "\"");
    }

    WalkFiles files;
    exporttest::TestDrives drives;
    panelwalk::Walker walker;
    Dialogs dialogs;
    CloseRequests closes;
    wxTimer timer;
    VN2MainFrame* chooser_set = nullptr;
    int ticks = 0;
    bool ready = false;
    bool held = false;
    int still_ticks = 0;
    std::set<std::string> windows_seen;
};

}  // namespace

VN2_PANEL_DRIVER_PROGRAM(Driver)
