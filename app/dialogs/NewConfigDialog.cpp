/*
 * Builds the new-configuration dialog as a column of rows inside 20-pixel margins: two labelled
 * text boxes, then the OK and Cancel buttons. Each box has an ASCII-only validator tied to a
 * wxString member, so the validators carry the box texts into config_name and scene_name, and the
 * getters turn those into UTF-8. SetConfigName works the other way: it stores a name and pushes it
 * into the title box.
 */
#include "app/dialogs/NewConfigDialog.h"

#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "QVRConnect/Utf8.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

NewConfigDialog::NewConfigDialog(wxWindow* parent, wxWindowID id, bool read_only_title)
    : wxDialog(parent, id, FromUtf8("New Configuration"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Twenty pixels go above the first row, and every row adds 20 more below itself, so the rows
    // stay evenly spaced.
    sizer->AddSpacer(20);

    // One row: label, stretching box bound to `target` (ASCII only), margins.
    auto add_row = [&](const char* label, wxString* target, long style) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->AddSpacer(20);
        row->Add(new YStaticText(this, wxID_ANY, FromUtf8(label), wxDefaultPosition, wxSize(50, 22)),
                 wxSizerFlags(0));
        // Enter must reach the default button, so no wxTE_PROCESS_ENTER.
        auto* box = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style,
                                   wxTextValidator(wxFILTER_ASCII, target));
        row->Add(box, wxSizerFlags(1).Expand());
        row->AddSpacer(20);
        sizer->Add(row, wxSizerFlags(0).Expand());
        sizer->AddSpacer(20);
        return box;
    };
    // With read_only_title the title box shows its text but the user cannot edit it, so the title
    // comes only through SetConfigName.
    title_text = add_row("Title", &config_name, read_only_title ? wxTE_READONLY : 0);
    scene_text = add_row("Scene", &scene_name, 0);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The 120-pixel gap sets OK and Cancel off to the right of the left margin.
    buttons->AddSpacer(120);
    ok_button = new YButton(this, OkId, FromUtf8("OK"));
    ok_button->SetDefault();
    buttons->Add(ok_button, wxSizerFlags(0));
    buttons->AddSpacer(10);
    cancel_button = new YButton(this, CancelId, FromUtf8("Cancel"));
    buttons->Add(cancel_button, wxSizerFlags(0));
    buttons->AddSpacer(20);
    sizer->Add(buttons, wxSizerFlags(0).Expand());
    sizer->AddSpacer(20);

    SetBackgroundColour(ThemeColours::WindowBackground);
    // Sizes the dialog to fit its rows. The label width is fixed at 50 pixels, so only the boxes
    // stretch.
    SetSizerAndFit(sizer);
}

NewConfigDialog::~NewConfigDialog() = default;

std::string NewConfigDialog::GetConfigName() const {
    return ToUtf8(config_name);
}

std::string NewConfigDialog::GetSceneName() const {
    return ToUtf8(scene_name);
}

void NewConfigDialog::SetConfigName(const std::string& name) {
    config_name = FromUtf8(name);
    // Writing config_name alone leaves the box showing its old text. TransferToWindow copies the
    // new name into the box at once.
    if (title_text->GetValidator())
        title_text->GetValidator()->TransferToWindow();
}
