#include "app/tovek/TOVEKMainFrame.h"

#include <algorithm>
#include <exception>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "TOVEKConnect/port_choice.h"
#include "app/model/UiStrings.h"
#include "app/widgets/ImageArchive.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/YButton.h"
#include "platform/serial_ports.h"

wxString TOVEKWindowTitle() {
    return FromUtf8("Orvane Audio TO-VEK");
}

namespace TOVEKText {
wxString SelectPort() {
    return FromUtf8("Select COM port");
}
wxString FirmwareFile() {
    return FromUtf8("Firmware file");
}
wxString Refresh() {
    return FromUtf8("Refresh");
}
wxString Browse() {
    return FromUtf8(" ... ");
}
wxString Program() {
    return FromUtf8("Program...");
}
wxString StatusIdle() {
    return FromUtf8("Status");
}
wxString BrowseTitle() {
    return FromUtf8("Select firmware file");
}
wxString FileWildcard() {
    return FromUtf8("TO-VEK Firmware Files (*.hex)|*.hex");
}
wxString NoPortSelected() {
    return FromUtf8("Please select a serial port.");
}
wxString WaitBeforeClosing() {
    return FromUtf8("Please wait until programming is complete before closing the window.");
}
}  // namespace TOVEKText

namespace {

wxStaticText* WhiteLabel(wxWindow* parent, const wxString& text) {
    auto* label = new wxStaticText(parent, wxID_ANY, text);
    label->SetForegroundColour(*wxWHITE);
    return label;
}

}  // namespace

TOVEKMainFrame::TOVEKMainFrame(const wxPoint& pos)
    : OrvaneFrameBase(
          nullptr, wxID_ANY, TOVEKWindowTitle(), pos, wxDefaultSize,
          wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL,
          "frame") {
    CreateMenuBar();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    sizer->Add(WhiteLabel(this, TOVEKText::SelectPort()), wxSizerFlags().Border(wxLEFT, 10));
    sizer->AddSpacer(5);

    auto* port_row = new wxBoxSizer(wxHORIZONTAL);
    port_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    port_list->SetMinSize(wxSize(200, -1));
    RefreshPortList();
    port_row->Add(port_list, wxSizerFlags(1).Expand());
    port_row->AddSpacer(5);
    refresh_button = new YButton(this, wxID_ANY, TOVEKText::Refresh());
    port_row->Add(refresh_button);
    sizer->Add(port_row, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 10));

    sizer->AddSpacer(30);
    sizer->Add(WhiteLabel(this, TOVEKText::FirmwareFile()), wxSizerFlags().Border(wxLEFT, 10));
    sizer->AddSpacer(5);

    auto* file_row = new wxBoxSizer(wxHORIZONTAL);
    file_text = new wxTextCtrl(this, wxID_ANY, wxString());
    file_text->SetMinSize(wxSize(300, -1));
    file_row->Add(file_text, wxSizerFlags(1).Expand());
    file_row->AddSpacer(5);
    browse_button =
        new YButton(this, wxID_ANY, TOVEKText::Browse(), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    file_row->Add(browse_button);
    sizer->Add(file_row, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 10));

    sizer->AddSpacer(20);
    auto* program_row = new wxBoxSizer(wxHORIZONTAL);
    program_row->AddStretchSpacer(1);
    program_button = new YButton(this, wxID_ANY, TOVEKText::Program());
    program_button->Enable(false);
    program_row->Add(program_button);
    sizer->Add(program_row, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 10));

    sizer->AddSpacer(20);
    status_text = WhiteLabel(this, TOVEKText::StatusIdle());
    sizer->Add(status_text, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 10));
    sizer->AddSpacer(10);
    progress_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    sizer->Add(progress_gauge, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer->AddSpacer(20);

    SetSizerAndFit(sizer);

    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(LoadArchiveImage("images/Other/orvanelogo.png")));
    SetIcon(icon);

    port_list->Bind(wxEVT_LISTBOX, &TOVEKMainFrame::OnPortSelected, this);
    refresh_button->Bind(wxEVT_BUTTON, &TOVEKMainFrame::OnRefresh, this);
    file_text->Bind(wxEVT_TEXT, &TOVEKMainFrame::OnFileTextChanged, this);
    browse_button->Bind(wxEVT_BUTTON, &TOVEKMainFrame::OnBrowse, this);
    program_button->Bind(wxEVT_BUTTON, &TOVEKMainFrame::OnProgram, this);
    Bind(EVT_FWPGM_DONE, &TOVEKMainFrame::OnPgmDone, this);
    Bind(EVT_FWPGM_PROG, &TOVEKMainFrame::OnPgmProgress, this);
    Bind(EVT_FWPGM_STATUS, &TOVEKMainFrame::OnPgmStatus, this);
    Bind(wxEVT_CLOSE_WINDOW, &TOVEKMainFrame::OnClose, this);
}

TOVEKMainFrame::~TOVEKMainFrame() {
    // Normally the done event has joined the run. A close that could not be refused (the
    // session ending) leaves it here: it is told to stop and waited for, bounded by the link's
    // own deadlines, since destroying a joinable thread would end the program. Its later
    // events find the link closed.
    to_window.Close();
    StopRun();
    if (pgm_thread.joinable()) {
        QVR_LOG_DEBUG("waiting for the programming run");
        pgm_thread.join();
    }
    if (!display_gone)
        EndBusyCursor();
}

void TOVEKMainFrame::StopRun() {
    if (run_stop)
        run_stop->store(true);
}

void TOVEKMainFrame::CreateMenuBar() {
    auto* bar = new wxMenuBar;
    file_menu = new wxMenu;
    wxMenuItem* item = file_menu->Append(wxID_ANY, FromUtf8("Switch to VN2"));
    switch_to_vn2_id = item->GetId();
    bar->Append(file_menu, UiStrings::MenuFile);
    SetMenuBar(bar);
    Bind(wxEVT_MENU, &TOVEKMainFrame::OnSwitchToVN2, this, switch_to_vn2_id);
}

void TOVEKMainFrame::EndBusyCursor() {
    if (busy_cursor) {
        busy_cursor = false;
        wxEndBusyCursor();
    }
}

void TOVEKMainFrame::RefreshPortList() {
    try {
        const auto ports = SerialPortList();
        const std::string bridge = ports->BridgePort();
        const int selection = port_list->GetSelection();
        if (selection != wxNOT_FOUND)
            selected_port = ToUtf8(port_list->GetString(selection));

        const std::vector<std::string> listed = ports->ListPorts();
        port_list->Clear();
        for (const std::string& name : listed)
            port_list->Append(FromUtf8(name));

        const int choice = ChoosePortIndex(listed, bridge, selected_port);
        if (choice >= 0)
            port_list->SetSelection(choice);
    } catch (const std::exception& e) {
        // Listing never fails by design; a surprise only leaves the list short.
        QVR_LOG_DEBUG(e.what());
    }
}

void TOVEKMainFrame::UpdateProgramButton() {
    const bool running = pgm_thread.joinable();
    program_button->Enable(port_list->GetSelection() != wxNOT_FOUND && !file_text->GetValue().empty() &&
                           !running);
    if (file_menu != nullptr)
        file_menu->Enable(switch_to_vn2_id, !running);
}

void TOVEKMainFrame::OnPortSelected(wxCommandEvent&) {
    UpdateProgramButton();
}

void TOVEKMainFrame::OnFileTextChanged(wxCommandEvent&) {
    UpdateProgramButton();
}

void TOVEKMainFrame::OnRefresh(wxCommandEvent&) {
    wxBusyCursor busy;
    RefreshPortList();
}

void TOVEKMainFrame::OnBrowse(wxCommandEvent&) {
    FileRequest request;
    request.kind = FileKind::Firmware;
    request.title = TOVEKText::BrowseTitle();
    request.wildcard = TOVEKText::FileWildcard();
    if (const auto path = AskForFile(file_chooser, this, request)) {
        file_text->SetValue(FromUtf8(*path));  // raises the text event: the button follows
        file_text->SetInsertionPointEnd();     // a long path shows its file name
    }
}

void TOVEKMainFrame::OnProgram(wxCommandEvent&) {
    // The button is disabled during a run; a command that still arrives (sent directly) must
    // not replace a joinable thread, which would end the program.
    if (pgm_thread.joinable()) {
        QVR_LOG_DEBUG("a run is already going");
        return;
    }
    const int selection = port_list->GetSelection();
    if (selection == wxNOT_FOUND) {
        ShowMessageBox(TOVEKText::NoPortSelected(), wxOK | wxICON_ERROR, this);
        return;
    }
    // The thread gets its own copies: the list and the field stay usable during the run.
    const std::string path = ToUtf8(file_text->GetValue());
    const std::string port = ToUtf8(port_list->GetString(selection));
    if (!busy_cursor) {
        busy_cursor = true;
        wxBeginBusyCursor();
    }
    QVR_LOG_DEBUG("programming " + path + " through " + port);
    try {
        ProgrammingOptions options = programming_options;
        run_stop = std::make_shared<std::atomic<bool>>(false);
        options.stop = run_stop;
        pgm_thread = std::thread([link = to_window.Link(), port, path, options = std::move(options)] {
            FWPgm::WindowSink sink(link);
            ProgramSpeaker(sink, port, path, options);  // never throws; queues the done event last
        });
    } catch (const std::exception& e) {
        // No thread could be started: the window stays idle and says why.
        EndBusyCursor();
        ShowMessageBox(FromUtf8(std::string(kProgramMessageError) + e.what()), wxOK | wxICON_ERROR, this);
    }
    UpdateProgramButton();
}

void TOVEKMainFrame::OnPgmStatus(FWPgm::StatusEvent& event) {
    status_text->SetLabel(FromUtf8(event.GetText()));
}

void TOVEKMainFrame::OnPgmProgress(FWPgm::ProgEvent& event) {
    if (event.GetIndex() < 0) {
        // A file without records still gives the gauge a range it can show.
        progress_gauge->SetRange(std::max(event.GetCount(), 1));
        progress_gauge->SetValue(0);
    } else {
        progress_gauge->SetValue(std::min(event.GetIndex(), progress_gauge->GetRange()));
    }
}

void TOVEKMainFrame::OnPgmDone(FWPgm::DoneEvent& event) {
    EndBusyCursor();
    ShowMessageBox(FromUtf8(event.GetMessage()), wxOK, nullptr);
    // The done event is the run's last act, so this join returns at once.
    if (pgm_thread.joinable())
        pgm_thread.join();
    UpdateProgramButton();
}

void TOVEKMainFrame::OnClose(wxCloseEvent& event) {
    if (pgm_thread.joinable() && event.CanVeto()) {
        ShowMessageBox(TOVEKText::WaitBeforeClosing(), wxOK | wxICON_ERROR, nullptr);
        event.Veto();
        return;
    }
    event.Skip();  // the default handler destroys the window
}

void TOVEKMainFrame::OnSwitchToVN2(wxCommandEvent&) {
    // The item is disabled during a run; an accelerator or a sent command is refused too,
    // since the switch destroys this window.
    if (pgm_thread.joinable())
        return;
    SwitchTo(GuiScreen::VN2);
}

void TOVEKMainFrame::ShutDown() {
    Destroy();
}

bool TOVEKMainFrame::ShutDownWithoutQuestions() {
    // The run is told to stop: before the erase it ends at once; once erased the speaker is
    // written to its last record (stopping between the erase and the last write would leave
    // it without firmware), and the window must not go while its thread runs. The run is
    // bounded: every exchange with the bootloader has its deadline and the file its number of
    // records. The application asks again until then; the run's done message is not shown (no
    // dialog opens once the program is ending), and the window ends right after the done
    // event has joined the thread.
    if (IsProgramming()) {
        if (!run_stop || !run_stop->exchange(true))
            QVR_LOG_DEBUG("stopping the programming run before ending");
        return false;
    }
    ShutDown();
    return true;
}

void TOVEKMainFrame::EndWithoutDisplay() {
    // No toolkit call from here on: nothing the run still queues is handled (the link is
    // closed), the busy cursor stays as it is, and the thread is joined directly.
    display_gone = true;
    to_window.Close();
    StopRun();
    if (pgm_thread.joinable()) {
        QVR_LOG_DEBUG("the display has gone: waiting for the programming run to stop");
        pgm_thread.join();
    }
}
