// The program as it runs (OrvaneApp and RunOrvaneProgram: the same start, signal watcher,
// handler of the display's loss and windows), driven into a programming run of the TOVEK
// window: the port list holds only the port ORVANE_TOVEK_PORT names, the VN2 window switches to
// the TOVEK window, the file that ORVANE_TOVEK_FILE names is put into its field and
// "Program..." clicked. It says on standard
// output, one line each: "READY" once the run goes, "BOX <text>" for each message box that has
// opened (none is answered: a person would have to), "EXIT" at the end.
// tovek_signal_e2e_test.cpp starts it beside a bootloader emulator, sends it a signal or ends its
// X server at a stage of the run and judges how it ended.
#include <memory>
#include <string>
#include <vector>

#include <wx/textctrl.h>
#include <wx/timer.h>

#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"
#include "app/shell/orvane_wx.h"
#include "app/tovek/TOVEKMainFrame.h"
#include "app/widgets/YButton.h"
#include "platform/serial_ports.h"
#include "shell/panel_driver.h"

namespace {

using namespace paneldriver;

class Driver : public wxEvtHandler {
public:
    Driver() {
        timer.SetOwner(this);
        Bind(wxEVT_TIMER, &Driver::OnTick, this);
        timer.Start(50);
    }
    // The port list holds the test's port alone.
    static void BeforeStart() {
        SetSerialPortList(
            std::make_shared<FixedSerialPortList>(std::vector<std::string>{Env("ORVANE_TOVEK_PORT")}, ""));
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
    // Tells each message box as it opens, and lets it open for real.
    BoxLog boxes{BoxLog::Said::opening};
};

}  // namespace

VN2_PANEL_DRIVER_PROGRAM(Driver)
