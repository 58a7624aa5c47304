/*
 * Builds the rename pop-up, which shows the current name and has an edit box guarded by a
 * validator, with OK and Cancel buttons laid out once at the pop-up's fixed size. The validator
 * filters keys as they are typed. When OK or Enter calls Validate, it checks the whole text
 * through popup_math::CheckName and shows a message box for a name that fails.
 * TransferDataFromWindow copies the text into new_name only for a name that passes, and the pop-up
 * then closes with wxID_OK. A failure or Cancel leaves new_name empty, and that is what NewName
 * and NewNameUtf8 then return.
 */
#include "app/popups/SpeakerName.h"

#include <wx/sizer.h>
#include <wx/valtext.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

namespace {

using popup_math::NameKind;
using popup_math::NameProblem;

// Stops typing at 12 characters and refuses the characters that would break a command; the
// whole text (also pasted text) is checked again on OK.
class NameValidator : public wxTextValidator {
public:
    NameValidator(wxString* value, NameKind kind)
        : wxTextValidator(wxFILTER_EXCLUDE_CHAR_LIST, value), kind(kind) {
        // Both kinds refuse a semicolon; preset names also refuse a comma.
        SetCharExcludes(kind == NameKind::Preset ? ";," : ";");
        // A dynamically bound handler runs before the base class's own character filter. OnChar
        // calls Skip first, so that filter still sees every key it lets through.
        Bind(wxEVT_CHAR, &NameValidator::OnChar, this);
    }
    // The control holds a Clone of the validator, not the object passed in. A binding belongs to
    // one handler object, so the copy must bind its own OnChar or the length limit is lost.
    NameValidator(const NameValidator& other) : wxTextValidator(other), kind(other.kind) {
        Bind(wxEVT_CHAR, &NameValidator::OnChar, this);
    }
    ~NameValidator() override = default;

    wxObject* Clone() const override { return new NameValidator(*this); }

    // The base class's character check runs first, then the length and wire-text check. Any false
    // stops OnOK before TransferDataFromWindow copies the text into new_name.
    bool Validate(wxWindow* parent) override {
        if (!wxTextValidator::Validate(parent))
            return false;
        auto* box = dynamic_cast<wxTextCtrl*>(GetWindow());
        // Not attached to a text control: there is nothing more to check.
        if (!box)
            return true;
        switch (popup_math::CheckName(ToUtf8(box->GetValue()), kind)) {
            case NameProblem::None:
                return true;
            case NameProblem::Length:
                ShowMessageBox(UiStrings::MsgNameTooLong, wxOK, parent);
                return false;
            case NameProblem::WireText:
                ShowMessageBox(NameWireTextMessage(kind), wxOK | wxICON_ERROR, parent);
                return false;
        }
        // Reached only for a NameProblem value outside the cases above, which counts as a failure.
        return false;
    }

private:
    void OnChar(wxKeyEvent& event) {
        event.Skip();
        auto* box = dynamic_cast<wxTextCtrl*>(GetWindow());
        if (!box)
            return;
        const int key =
            event.GetUnicodeKey() != WXK_NONE ? static_cast<int>(event.GetUnicodeKey()) : event.GetKeyCode();
        // Keys of 32 and up, except 127, are dropped once the box holds MaxNameLength characters.
        // Backspace (8), Enter (13) and Tab (9) still pass, so a full box can be shortened and
        // submitted. With 12 characters in the box, typing 'a' is refused but Backspace works.
        if (key >= 32 && key != 127 && box->GetValue().length() >= popup_math::MaxNameLength) {
            QVR_LOG_DEBUG("Name too long, skipping.");
            // This undoes the Skip above, so the character never reaches the control.
            event.Skip(false);
        }
    }

    NameKind kind;
};

}  // namespace

// The preset text also names the comma, matching the extra character the validator excludes for
// presets.
wxString NameWireTextMessage(popup_math::NameKind kind) {
    return kind == NameKind::Preset
               ? wxString("A preset name must not contain \";\", \",\", \"QVR\" or NUL characters.")
               : wxString("A speaker name must not contain \";\", \"QVR\" or NUL characters.");
}

SpeakerNameDialog::SpeakerNameDialog(const std::string& current_name, wxWindow* parent, wxWindowID id,
                                     const wxString& title, const wxPoint& pos, long /*style*/,
                                     const wxString& name, popup_math::NameKind kind)
    : Flyout(parent, id, title, pos, wxSize(Width, Height), 0, name) {
    SetBackgroundColour(ThemeColours::PopupBackground);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* current_row = new wxBoxSizer(wxHORIZONTAL);
    current_row->Add(new YStaticText(this, wxID_ANY, "Current Name:", wxDefaultPosition, wxSize(100, 22)));
    current_row->Add(new YStaticText(this, wxID_ANY, FromUtf8(current_name)), 1, wxLEFT, 30);
    column->Add(current_row, 0, wxEXPAND | wxTOP | wxLEFT, 20);
    column->AddSpacer(40);

    auto* new_row = new wxBoxSizer(wxHORIZONTAL);
    new_row->Add(new YStaticText(this, wxID_ANY, "New Name:", wxDefaultPosition, wxSize(100, 22)), 0,
                 wxALIGN_CENTER_VERTICAL);
    // The validator is bound to new_name, which only TransferDataFromWindow fills.
    // wxTE_PROCESS_ENTER makes Enter raise wxEVT_TEXT_ENTER, which is bound to OnOK below.
    name_text = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(150, 22),
                               wxTE_PROCESS_ENTER, NameValidator(&new_name, kind), "text");
    new_row->Add(name_text, 1, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 30);
    column->Add(new_row, 0, wxEXPAND | wxLEFT, 20);
    column->AddSpacer(10);

    column->Add(new YStaticText(this, wxID_ANY, "(Name can be no longer than 12 characters.)"), 0, wxLEFT,
                20);
    column->AddStretchSpacer(1);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer(1);
    ok_button = new YButton(this, wxID_OK, UiStrings::ButtonOk, wxDefaultPosition, wxSize(60, 22));
    ok_button->SetDefault();
    buttons->Add(ok_button);
    auto* cancel_button =
        new YButton(this, wxID_CANCEL, UiStrings::ButtonCancel, wxDefaultPosition, wxSize(60, 22));
    buttons->Add(cancel_button, 0, wxLEFT | wxRIGHT, 20);
    column->Add(buttons, 0, wxEXPAND | wxBOTTOM, 20);
    SetSizer(column);
    // The children are laid out once at the full size and stay put: the slide only uncovers
    // them, it must not squeeze them.
    SetAutoLayout(false);
    // With auto layout off, no later resize lays the sizer out, so it is sized to Width x Height
    // here, once.
    column->SetDimension(wxPoint(0, 0), wxSize(Width, Height));

    ok_button->Bind(wxEVT_BUTTON, &SpeakerNameDialog::OnOK, this);
    // Enter in the box runs the same checks as the OK button.
    name_text->Bind(wxEVT_TEXT_ENTER, &SpeakerNameDialog::OnOK, this);
    cancel_button->Bind(wxEVT_BUTTON, &SpeakerNameDialog::OnCancel, this);
    name_text->SetFocus();
}

SpeakerNameDialog::~SpeakerNameDialog() = default;

std::string SpeakerNameDialog::NewNameUtf8() const {
    return ToUtf8(new_name);
}

void SpeakerNameDialog::OnOK(wxCommandEvent&) {
    // Validate runs NameValidator::Validate on the box, and only a passing name is copied into
    // new_name. return_code then carries wxID_OK through the closing slide to the opener.
    if (Validate() && TransferDataFromWindow()) {
        return_code = wxID_OK;
        AnimateClosing();
        return;
    }
    // The pop-up stays open with the typed text still in the box for correction, while NewName
    // stays empty.
    new_name.clear();
    ok_button->Refresh();
}

void SpeakerNameDialog::OnCancel(wxCommandEvent&) {
    // The opener sees an empty name together with wxID_CANCEL.
    new_name.clear();
    return_code = wxID_CANCEL;
    AnimateClosing();
}
