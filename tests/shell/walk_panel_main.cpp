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
// "FILE" lines; "DIALOG <what>" for every modal dialog that opens; "ASKED close" when the main
// window is asked to close (its close button, Alt+F4, the File menu's Exit) and "KEPT" when it
// stays after all (the save question answered Cancel); "STATE ..." every few seconds (speakers
// listed and placed, and so on); "EXIT" as the program ends.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/eventfilter.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "QVRConnect/ISpeakerClient.h"
#include "app/delivery/NewFWUSB.h"
#include "app/mainframe/main_frame.h"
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
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            what = "box " + OneLine(box->GetMessage());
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
        // A close that the user called off: the window is there, with nothing open, and not
        // being destroyed.
        if (closes.asked && !Loops().AnyOpen()) {
            closes.asked = false;
            Say("KEPT");
        }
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
};

}  // namespace

VN2_PANEL_DRIVER_PROGRAM(Driver)
