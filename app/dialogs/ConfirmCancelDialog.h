#pragma once
// The question asked before an operation that cannot be undone or that leaves something out
// (clearing an EQ preset, importing or exporting with locations that have no speaker): the
// message with "Continue" and "Cancel" and, when the caller asks for it, the check box
// "Don't show this message again.".
//
// ShowModal returns ContinueId for "Continue" (also Enter) and CancelId otherwise ("Cancel",
// Escape, the close box). After ContinueId the caller reads dont_show_again and, when it is
// true, switches its own question off. The dialog binds no handlers: the framework's standard
// handling of the two ids validates, transfers (TransferDataFromWindow) and ends the modal loop.
#include <wx/dialog.h>

class wxCheckBox;
class YButton;

class ConfirmCancelDialog : public wxDialog {
public:
    static constexpr int ContinueId = 5100;
    static constexpr int CancelId = 5101;

    ConfirmCancelDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxString& message,
                        bool show_dont_show_again);
    ~ConfirmCancelDialog() override;

    // The framework's transfer first; then the check box's value, when there is one.
    bool TransferDataFromWindow() override;

    bool GetDontShowAgain() const { return dont_show_again; }

    // Taken from the check box only when "Continue" is pressed.
    bool dont_show_again = false;
    // Null when the dialog was built without the check box.
    wxCheckBox* dont_show_box = nullptr;

    // The buttons (tests press them).
    YButton* continue_button = nullptr;
    YButton* cancel_button = nullptr;
};
