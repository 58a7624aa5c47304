#include "app/widgets/EditableTransparentText.h"

#include <algorithm>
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

wxRect EditorRect(const wxRect& text, int box_height) {
    return wxRect(text.x, text.y, text.width, std::max(text.height, box_height));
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
        : wxDialog(owner->GetParent(), id, wxString(), owner->GetScreenPosition(), owner->GetSize(),
                   wxBORDER_NONE, "dialog"),
          text(FromUtf8(utf8_text)),
          over(owner->GetScreenRect()) {
        TTValidator validator(wxFILTER_ALPHANUMERIC | wxFILTER_SPACE, &text, max_length);
        text_ctrl = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                   wxTE_PROCESS_ENTER | wxTE_CENTRE, validator, "text");
        text_ctrl->SetFont(font);
        PlaceOverText();
        Bind(wxEVT_SHOW, &TTEditor::OnShow, this);
        Bind(wxEVT_MOVE, &TTEditor::OnMove, this);
        Bind(wxEVT_PAINT, &TTEditor::OnPaint, this);
        Bind(wxEVT_TEXT_ENTER, &TTEditor::OnTextEnter, this, text_ctrl->GetId());
        Bind(wxEVT_CHAR_HOOK, &TTEditor::OnCharHook, this);
        text_ctrl->SetToolTip(UiStrings::TipEditor);
        text_ctrl->SetFocus();
    }
    ~TTEditor() override = default;

    const wxString& Text() const { return text; }

private:
    // Over the text, as wide as it, and as high as the box needs to show the text in its font
    // whole (never less than it needed before). No frame: the window manager would put one
    // around it, which the toolkit learns of only once it is shown, too late to place and size
    // it by.
    void PlaceOverText() {
        // Measured afresh each time: the toolkit keeps a size it measured before the box had
        // its theme and font.
        text_ctrl->InvalidateBestSize();
        box_height = std::max(box_height, text_ctrl->GetBestSize().y);
        SetSize(EditorRect(over, box_height));
    }

    // The box's height in its theme and font is known only once it is shown, at the latest
    // when it is first drawn: sized again then.
    void OnShow(wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            CallAfter([this] { PlaceOverText(); });
    }
    void OnPaint(wxPaintEvent& event) {
        event.Skip();
        if (!drawn) {
            drawn = true;
            CallAfter([this] { PlaceOverText(); });
        }
    }

    // GTK centres a dialog on its parent when it first maps it, whatever position it was
    // given; nobody else moves a window without a frame: it goes back over its text (a few
    // times at most, so it never fights a window manager that insists).
    void OnMove(wxMoveEvent& event) {
        event.Skip();
        if (IsShown() && GetPosition() != over.GetPosition() && returns < 3) {
            ++returns;
            CallAfter([this] { PlaceOverText(); });
        }
    }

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
    wxRect over;  // the text it edits, on the screen
    int returns = 0;
    int box_height = 0;
    bool drawn = false;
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
            // Its receiver as its object: a window that has begun to end gets it no more.
            changed->SetEventObject(parent);
            wxQueueEvent(parent, changed);
        }
    }
}
