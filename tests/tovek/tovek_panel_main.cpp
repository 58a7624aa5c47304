// The program as it runs (OrvaneApp and RunOrvaneProgram: the same start, signal watcher,
// handler of the display's loss and windows), driven into a programming run of the TOVEK
// window: the port list holds only the port ORVANE_TOVEK_PORT names, the VN2 window switches to
// the TOVEK window, the file that ORVANE_TOVEK_FILE names is put into its field and
// "Program..." clicked. It says on standard
// output, one line each: "READY" once the run goes, "BOX <text>" for each message box that has
// opened (none is answered: a person would have to), "EXIT" at the end.
// tovek_signal_e2e_test.cpp starts it beside a bootloader emulator, sends it a signal or ends its
// X server at a stage of the run and judges how it ended.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"
#include "app/shell/orvane_wx.h"
#include "app/tovek/TOVEKMainFrame.h"
#include "app/widgets/YButton.h"
#include "platform/serial_ports.h"

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Tells each message box as it opens, and lets it open for real.
class Boxes : public wxModalDialogHook {
public:
    Boxes() { Register(); }
    ~Boxes() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            std::string text = ToUtf8(box->GetMessage());
            for (char& c : text)
                if (c == '\n')
                    c = '|';
            Say("BOX " + text);
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

class Driver : public wxEvtHandler {
public:
    Driver() {
        timer.SetOwner(this);
        Bind(wxEVT_TIMER, &Driver::OnTick, this);
        timer.Start(50);
    }

private:
    void OnTick(wxTimerEvent&) {
        OrvaneFrameBase* window = FindMainWindow();
        if (step == 0) {
            // What "Switch to TOVEK" would do: nothing in the VN2 window offers it.
            if (auto* vn2 = dynamic_cast<VN2MainFrame*>(window); vn2 && vn2->IsShown()) {
                vn2->SwitchToTOVEK();
                step = 1;
            }
        } else if (step == 1) {
            auto* tovek = dynamic_cast<TOVEKMainFrame*>(window);
            if (!tovek || !tovek->IsShown())
                return;
            tovek->file_text->SetValue(FromUtf8(Env("ORVANE_TOVEK_FILE")));
            if (!tovek->program_button->IsEnabled())
                return;  // the lone port is selected as the window is built
            tovek->program_button->Click();
            step = 2;
        } else if (step == 2) {
            if (auto* tovek = dynamic_cast<TOVEKMainFrame*>(window); tovek && tovek->IsProgramming()) {
                Say("READY");
                step = 3;
                timer.Stop();
            }
        }
    }

    wxTimer timer;
    int step = 0;
    Boxes boxes;
};

class App : public OrvaneApp {
public:
    bool OnInit() override {
        SetSerialPortList(
            std::make_shared<FixedSerialPortList>(std::vector<std::string>{Env("ORVANE_TOVEK_PORT")}, ""));
        if (!OrvaneApp::OnInit())
            return false;
        driver = std::make_unique<Driver>();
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

wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv) {
    return RunOrvaneProgram(argc, argv);
}
