// VN2MainFrame: the Settings menu item (options dialog, address change).
#include "app/dialogs/OptionsDialog.h"
#include "app/mainframe/main_frame.h"
#include "app/model/UiStrings.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/MessageBoxes.h"

// Copies the frame's four option fields into the dialog. Only a close with OptionsDialog::OkId
// passes the result to ApplyOptionValues; any other close changes nothing.
void VN2MainFrame::OnMenuSettings(wxCommandEvent&) {
    OptionValues values;
    values.discover_on_start = discover_on_start;
    values.load_last_config = load_last_config;
    values.snap_to_grid = snap_to_grid;
    values.ip_addr = ip_addr;
    OptionsDialog dialog(this, wxID_ANY, values);
    if (dialog.ShowModal() != OptionsDialog::OkId)
        return;
    ApplyOptionValues(dialog.GetValues(), dialog.DefaultsSet());
}

void VN2MainFrame::ApplyOptionValues(const OptionValues& values, bool defaults_set) {
    // When the dialog reports its defaults were set, both confirmation prompts are switched back
    // on, although OptionValues carries neither of them.
    if (defaults_set) {
        confirm_clear_eq = true;
        confirm_export_missing_speakers = true;
    }
    discover_on_start = values.discover_on_start;
    load_last_config = values.load_last_config;
    snap_to_grid = values.snap_to_grid;
    // An unchanged address returns here, so the disconnect warning appears only for a real change;
    // the three flags above are already applied.
    if (values.ip_addr == ip_addr)
        return;
    const int answer = ShowMessageBox(_("You are changing the IP address. This will cause all speakers to be "
                                        "disconnected. Are you sure you want "
                                        "to do this?"),
                                      wxYES_NO | wxICON_NONE, nullptr);
    // Answering No keeps the old address, but the other options stay applied.
    if (answer != wxYES)
        return;
    ChangeIPAddress(values.ip_addr);
}
