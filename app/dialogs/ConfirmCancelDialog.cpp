/*
 * Lays out the message, an optional check box and the Continue and Cancel buttons. On Continue,
 * the framework's transfer copies the check box's value into dont_show_again.
 */
#include "app/dialogs/ConfirmCancelDialog.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>

#include "QVRConnect/Utf8.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

ConfirmCancelDialog::ConfirmCancelDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                         const wxString& message, bool show_dont_show_again)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
               "dialog") {
    SetBackgroundColour(ThemeColours::WindowBackground);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    sizer->Add(new YStaticText(this, wxID_ANY, message), wxSizerFlags(0).Border(wxLEFT | wxRIGHT, 20));
    sizer->AddSpacer(20);

    if (show_dont_show_again) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        dont_show_box = new wxCheckBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                       wxDefaultValidator, "check");
        // Starts unchecked on each showing, so the question goes on being asked unless the user
        // ticks it.
        dont_show_box->SetValue(false);
        row->Add(dont_show_box, wxSizerFlags(0));
        row->AddSpacer(10);
        row->Add(new YStaticText(this, wxID_ANY, FromUtf8("Don't show this message again.")),
                 wxSizerFlags(0));
        sizer->Add(row, wxSizerFlags(0));
        sizer->AddSpacer(20);
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer(1);
    continue_button = new YButton(this, ContinueId, FromUtf8("Continue"));
    // Being the default button is what makes Enter answer Continue.
    continue_button->SetDefault();
    buttons->Add(continue_button, wxSizerFlags(0).Expand());
    buttons->AddSpacer(10);
    cancel_button = new YButton(this, CancelId, FromUtf8("Cancel"));
    buttons->Add(cancel_button, wxSizerFlags(0).Expand());
    buttons->AddSpacer(10);
    sizer->Add(buttons, wxSizerFlags(0).Expand());
    sizer->AddSpacer(20);

    // Fitting sizes the dialog to the message, so a long message widens the window instead of
    // being cut.
    SetSizerAndFit(sizer);
}

ConfirmCancelDialog::~ConfirmCancelDialog() = default;

// The check box is read only when the framework's own transfer succeeds and the box exists;
// otherwise dont_show_again stays false.
bool ConfirmCancelDialog::TransferDataFromWindow() {
    const bool ok = wxDialog::TransferDataFromWindow();
    if (ok && dont_show_box)
        dont_show_again = dont_show_box->GetValue();
    return ok;
}
