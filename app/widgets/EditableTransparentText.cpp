#include "app/widgets/EditableTransparentText.h"

#include <string>

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"

wxDEFINE_EVENT(EVT_EDITABLE_TEXT_CHANGED, wxCommandEvent);

wxString NameTooLongMessage(int max_length) {
    return wxString::Format("The name can only be %d characters.", max_length);
}

namespace {

// Letters, digits and white space (refused as they are typed and on validation), and at
// most max_length characters (checked on validation, with a message).
class TTValidator : public wxTextValidator {
public:
    TTValidator(long style, wxString* value, int max_length)
        : wxTextValidator(style, value), max_length(max_length) {}
    TTValidator(const TTValidator& other) : wxTextValidator(other), max_length(other.max_length) {}
    ~TTValidator() override = default;

    wxObject* Clone() const override { return new TTValidator(*this); }

    bool Validate(wxWindow* parent) override {
        if (!wxTextValidator::Validate(parent))
            return false;
        auto* text_ctrl = dynamic_cast<wxTextCtrl*>(GetWindow());
        if (text_ctrl && static_cast<long long>(text_ctrl->GetValue().length()) > max_length) {
            ShowMessageBox(NameTooLongMessage(max_length), wxOK, parent);
            return false;
        }
        return true;
    }

private:
    int max_length;
};

// The in-place editor: an undecorated dialog lying exactly over the text it edits, holding
// one text box. Enter with a valid text ends it with wxID_OK, Escape with wxID_CANCEL.
class TTEditor : public wxDialog {
public:
    TTEditor(const std::string& utf8_text, wxWindow* owner, wxWindowID id, const wxFont& font, int max_length)
        : wxDialog(owner->GetParent(), id, wxString(), wxPoint(0, 0), wxDefaultSize, 0, "dialog"),
          text(FromUtf8(utf8_text)) {
        SetSize(owner->GetClientSize());
        Move(owner->GetScreenPosition());

        TTValidator validator(wxFILTER_ALPHANUMERIC | wxFILTER_SPACE, &text, max_length);
        text_ctrl = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                   wxTE_PROCESS_ENTER | wxTE_CENTRE, validator, "text");
        text_ctrl->SetFont(font);
        Bind(wxEVT_TEXT_ENTER, &TTEditor::OnTextEnter, this, text_ctrl->GetId());
        Bind(wxEVT_CHAR_HOOK, &TTEditor::OnCharHook, this);
        text_ctrl->SetToolTip(UiStrings::TipEditor);
        text_ctrl->SetFocus();
    }
    ~TTEditor() override = default;

    const wxString& Text() const { return text; }

private:
    void OnTextEnter(wxCommandEvent&) {
        if (Validate() && TransferDataFromWindow())
            EndModal(wxID_OK);
    }

    void OnCharHook(wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE) {
            EndModal(wxID_CANCEL);
            return;
        }
        event.Skip();
    }

    wxString text;
    wxTextCtrl* text_ctrl = nullptr;
};

}  // namespace

EditableTransparentText::EditableTransparentText(wxWindow* parent, wxWindowID id, const wxString& label,
                                                 int max_length, const wxPoint& pos, const wxSize& size,
                                                 long style, const wxString& name)
    : TransparentText(parent, id, label, pos, size, style, name), max_length(max_length) {
    Bind(wxEVT_LEFT_DCLICK, &EditableTransparentText::OnLeftDClick, this);
}

EditableTransparentText::~EditableTransparentText() = default;

void EditableTransparentText::OnLeftDClick(wxMouseEvent&) {
    // UTF-8 both ways: a name with letters outside the C locale survives the editor.
    const std::string label = ToUtf8(GetLabel());
    TTEditor editor(label, this, wxID_ANY, GetFont(), max_length);
    if (editor.ShowModal() == wxID_OK) {
        if (wxWindow* parent = GetParent()) {
            auto* changed = new wxCommandEvent(EVT_EDITABLE_TEXT_CHANGED, GetId());
            changed->SetString(editor.Text());
            wxQueueEvent(parent, changed);
        }
    }
}
