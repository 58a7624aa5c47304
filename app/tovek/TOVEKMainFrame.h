#pragma once
// The TOVEK main window: programs a TOVEK speaker's flash memory over its USB serial bridge.
// The application opens it only through a window switch and places it where the VN2 window
// stood; its "&File" menu holds "Switch to VN2", which returns to the VN2 window without a
// question.
//
// The user picks the bridge's serial port and an Intel HEX file and presses "Program...".
// The run (ProgramSpeaker) goes on `pgm_thread` and reports only through the FWPgm events,
// queued through the window's link (`to_window`);
// the window joins the thread on the done event. While a run goes on the window refuses to
// close and "Switch to VN2" is disabled: a joinable thread member must not be destroyed.
//
// When the program ends (a termination signal, the display gone) the run is told to stop:
// before the erase it stops at once and the speaker keeps its firmware; once the erase has
// begun it writes every record, each exchange under its deadline, leaves out the reading back
// and ends; the window goes right after. No frame is ever left half sent by a stop.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <wx/frame.h>

#include "TOVEKConnect/programming_sequence.h"
#include "app/framebase/OrvaneFrameBase.h"
#include "app/tovek/FWPgmEvents.h"
#include "app/widgets/FileChooser.h"

class wxGauge;
class wxListBox;
class wxMenu;
class wxStaticText;
class wxTextCtrl;
class YButton;

// The title of the TOVEK window.
wxString TOVEKWindowTitle();

namespace TOVEKText {
wxString SelectPort();         // "Select COM port"
wxString FirmwareFile();       // "Firmware file"
wxString Refresh();            // "Refresh"
wxString Browse();             // " ... "
wxString Program();            // "Program..."
wxString StatusIdle();         // "Status"
wxString BrowseTitle();        // "Select firmware file"
wxString FileWildcard();       // "TO-VEK Firmware Files (*.hex)|*.hex"
wxString NoPortSelected();     // "Please select a serial port."
wxString WaitBeforeClosing();  // "Please wait until programming is complete before closing the window."
}  // namespace TOVEKText

class TOVEKMainFrame : public OrvaneFrameBase {
public:
    // Builds the window at `pos` without showing it; the creator shows it. The port list is
    // filled from SerialPortList() at once.
    explicit TOVEKMainFrame(const wxPoint& pos);
    // Joins a run that is still going (only possible when a close could not be refused).
    ~TOVEKMainFrame() override;

    void ShutDown() override;
    // For a termination signal: tells a run to stop and is false until it has ended (see the
    // header comment); then ShutDown.
    bool ShutDownWithoutQuestions() override;
    // The display has gone: a run is told to stop and waited for (before the erase it ends at
    // once, after it when its last record is written), without a toolkit call.
    void EndWithoutDisplay() override;

    void OnSwitchToVN2(wxCommandEvent& event);
    void OnPortSelected(wxCommandEvent& event);
    void OnFileTextChanged(wxCommandEvent& event);
    void OnRefresh(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnProgram(wxCommandEvent& event);
    void OnPgmStatus(FWPgm::StatusEvent& event);
    void OnPgmProgress(FWPgm::ProgEvent& event);
    void OnPgmDone(FWPgm::DoneEvent& event);
    void OnClose(wxCloseEvent& event);

    // Refills `port_list` and chooses its selection (ChoosePortIndex); the Program button is
    // left as it was until the selection or the file text changes.
    void RefreshPortList();
    // "Program..." is enabled exactly with a port selected, a file named and no run going;
    // "Switch to VN2" is enabled exactly while no run goes.
    void UpdateProgramButton();

    bool IsProgramming() const { return pgm_thread.joinable(); }

    // How "Browse" asks for the firmware file (app/widgets/FileChooser.h). Tests replace it;
    // none: the toolkit's file dialog.
    void SetFileChooser(FileChooser chooser) { file_chooser = std::move(chooser); }

    wxMenu* file_menu = nullptr;
    int switch_to_vn2_id = wxID_NONE;
    wxTextCtrl* file_text = nullptr;
    wxListBox* port_list = nullptr;
    YButton* refresh_button = nullptr;
    YButton* browse_button = nullptr;
    YButton* program_button = nullptr;
    wxGauge* progress_gauge = nullptr;
    wxStaticText* status_text = nullptr;
    std::string selected_port;  // UTF-8
    std::thread pgm_thread;
    // The run's time-outs and pauses and its port opener; tests make them short.
    ProgrammingOptions programming_options;

private:
    void CreateMenuBar();
    void EndBusyCursor();
    // Tells the run going on (if any) to stop as the program's ending wants it.
    void StopRun();

    bool busy_cursor = false;
    bool display_gone = false;
    // The stop flag of the run going on (a new one for each run).
    std::shared_ptr<std::atomic<bool>> run_stop;
    FileChooser file_chooser;  // null: the toolkit's file dialog
    // The programming thread's way to the window.
    ThreadToWindow to_window{this};
};
