// The program as it runs (OrvaneApp and RunOrvaneProgram: the same start, signal watcher,
// handler of the display's loss and windows), driven into a copy of the USB firmware disk:
// the drive functions read the made-up machine below ORVANE_DRIVES_ROOT (one FAT32 stick), the
// VN2 window's File menu item opens the dialog, the stick is selected, the file ORVANE_USB_FILE
// chosen and, half a second after "CREATING" was said, "Create" clicked; each chunk of the copy
// is followed by a pause of ORVANE_COPY_CHUNK_PAUSE_MS (a slow stick). It says on standard
// output, one line each: "CREATING", "READY" once the copy goes, "BOX <text>" for each message
// box that has opened (none is answered), "EXIT" at the end. usb_copy_e2e_test.cpp starts it,
// watches its window from outside while it copies, and ends it with a signal or by ending its X
// server.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include "app/delivery/FirmwareCopy.h"
#include "app/delivery/NewFWUSB.h"
#include "app/mainframe/main_frame.h"
#include "app/model/UiStrings.h"
#include "app/shell/orvane_wx.h"
#include "app/widgets/YButton.h"
#include "platform/removable_drives.h"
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
    // The drive functions read the made-up machine; the copy pauses after each chunk.
    static void BeforeStart() {
        const std::string root = Env("ORVANE_DRIVES_ROOT");
        DriveSystemPaths paths;
        paths.mountinfo = root + "/mountinfo";
        paths.sys_root = root + "/sys";
        paths.udev_data = root + "/udev";
        paths.dev_block = root + "/dev/block";
        SetDriveSystemPaths(paths);
        SetFirmwareCopyChunkPause(
            std::chrono::milliseconds(std::atoi(Env("ORVANE_COPY_CHUNK_PAUSE_MS").c_str())));
    }

private:
    void OnTick(wxTimerEvent&) {
        if (step == 0) {
            auto* vn2 = dynamic_cast<VN2MainFrame*>(FindMainWindow());
            if (!vn2 || !vn2->IsShown())
                return;
            // File > "Create USB Firmware Download...", from an event of its own: the dialog's
            // loop runs inside it, and this timer goes on ticking there.
            wxMenuBar* bar = vn2->GetMenuBar();
            const int id =
                bar ? bar->FindMenuItem(UiStrings::MenuFile, UiStrings::MenuCreateUsbFirmware) : wxNOT_FOUND;
            if (id == wxNOT_FOUND) {
                Say("FAIL no USB firmware item");
                timer.Stop();
                return;
            }
            vn2->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, id));
            step = 1;
        } else if (step == 1) {
            NewFWUSB* dialog = OpenModal<NewFWUSB>();
            if (!dialog || dialog->GetDrives().empty())
                return;
            const std::string file = Env("ORVANE_USB_FILE");
            dialog->SetFileChooser([file](const FileRequest&) { return std::optional<std::string>(file); });
            dialog->drive_list->SetSelection(0);
            wxCommandEvent selected(wxEVT_LISTBOX, dialog->drive_list->GetId());
            selected.SetEventObject(dialog->drive_list);
            selected.SetInt(0);
            dialog->drive_list->HandleWindowEvent(selected);
            dialog->browse_button->Click();
            // The test starts watching the window now; the click follows a moment later.
            Say("CREATING");
            step = 2;
        } else if (step == 2) {
            if (++waited < 10)
                return;
            if (NewFWUSB* dialog = OpenModal<NewFWUSB>())
                dialog->create_button->Click();
            step = 3;
        } else if (step == 3) {
            if (NewFWUSB* dialog = OpenModal<NewFWUSB>(); dialog && dialog->IsCopying()) {
                Say("READY");
                step = 4;
                timer.Stop();
            }
        }
    }

    wxTimer timer;
    int step = 0;
    int waited = 0;
    BoxLog boxes{BoxLog::Said::opening};
};

}  // namespace

VN2_PANEL_DRIVER_PROGRAM(Driver)
