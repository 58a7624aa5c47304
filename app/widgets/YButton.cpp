#include "app/widgets/YButton.h"

#include <memory>

#include <wx/anybutton.h>
#include <wx/dcbuffer.h>
#include <wx/dialog.h>
#include <wx/graphics.h>
#include <wx/renderer.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "app/widgets/RefreshParentArea.h"
#include "app/widgets/ThemeColours.h"

YButton::YButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                 const wxSize& size, long style, bool show_focus_rect)
    : face_colour(83, 186, 235),
      hover_colour(153, 217, 234),
      label_colour(255, 255, 255),
      disabled_colour(192, 192, 192),
      show_focus_rect(show_focus_rect) {
    // wxBORDER_NONE: the face is the whole control; no theme frame around it.
    Create(parent, id, pos, size, style | wxBORDER_NONE, wxDefaultValidator, "button");
    SetLabel(label);
    // The paint handler covers every pixel (the corners in the colour behind the button).
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetInitialSize(size);

    Bind(wxEVT_PAINT, &YButton::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &YButton::OnEraseBackground, this);
    Bind(wxEVT_ENTER_WINDOW, &YButton::OnMouseEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &YButton::OnMouseLeave, this);
    Bind(wxEVT_LEFT_DOWN, &YButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &YButton::OnLeftDown, this);  // a native button clicks twice
    Bind(wxEVT_LEFT_UP, &YButton::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &YButton::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &YButton::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &YButton::OnFocusChanged, this);
    Bind(wxEVT_KILL_FOCUS, &YButton::OnFocusChanged, this);

    // Enter for the default button and Escape for the cancel button reach the window that
    // holds the button, not the button.
    top_level = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
    if (top_level)
        top_level->Bind(wxEVT_CHAR_HOOK, &YButton::OnTopLevelCharHook, this);
}

YButton::~YButton() {
    if (HasCapture())
        ReleaseMouse();
    if (top_level) {
        // The window's default item is a weak reference: it forgets us by itself.
        top_level->Unbind(wxEVT_CHAR_HOOK, &YButton::OnTopLevelCharHook, this);
    }
}

bool YButton::Enable(bool enable) {
    const bool changed = wxControl::Enable(enable);
    if (!enable && pressed) {
        pressed = false;
        if (HasCapture())
            ReleaseMouse();
    }
    RefreshParentArea(this);
    return changed;
}

wxWindow* YButton::SetDefault() {
    if (!top_level)
        return nullptr;
    wxWindow* previous = top_level->SetDefaultItem(this);
    if (previous && previous != this)
        previous->Refresh(false);
    return previous;
}

bool YButton::IsDefault() const {
    return top_level && top_level->GetDefaultItem() == this;
}

wxColour YButton::CurrentFaceColour() const {
    if (!IsEnabled())
        return disabled_colour;
    return hover ? hover_colour : face_colour;
}

void YButton::Click() {
    if (!IsEnabled())
        return;
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    ProcessWindowEvent(event);
}

wxSize YButton::DoGetBestClientSize() const {
    int tw = 0, th = 0;
    GetTextExtent(GetLabelText(), &tw, &th);
    // wxBU_EXACTFIT, as on the native button: no minimum width, only a small margin.
    if (HasFlag(wxBU_EXACTFIT))
        return wxSize(tw + 12, std::max(th + 10, 25));
    return wxSize(std::max(tw + 24, 80), std::max(th + 10, 25));
}

void YButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int w = size.x;
    const int h = size.y;
    const wxColour face = CurrentFaceColour();

    // Outside the rounded face the button shows what it stands on.
    dc.SetBackground(wxBrush(ColourBehind(this)));
    dc.Clear();

    if (std::unique_ptr<wxGraphicsContext> gc{wxGraphicsContext::Create(dc)}) {
        gc->SetPen(wxPen(face, 1));
        gc->SetBrush(wxBrush(face));
        // The pen is 1 wide: keep it inside the control so the edges are not cut.
        gc->DrawRoundedRectangle(0.5, 0.5, w - 1.0, h - 1.0, 6);
    }

    dc.SetFont(GetFont());
    wxCoord tw = 0, th = 0;
    const wxString text = GetLabelText();
    dc.GetTextExtent(text, &tw, &th);

    if (show_focus_rect && HasFocus()) {
        wxRect focus(GetClientAreaOrigin(), size);
        focus.Inflate(-4, -2);
        wxRendererNative::Get().DrawFocusRect(this, dc, focus, 0);
    }

    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(label_colour);
    dc.DrawText(text, (w - tw) / 2, (h - th) / 2);
}

void YButton::OnEraseBackground(wxEraseEvent&) {
    // Consumed: the paint handler covers the face; erasing first would only flicker.
}

void YButton::OnMouseEnter(wxMouseEvent& event) {
    hover = true;
    Refresh(false);
    event.Skip();
}

void YButton::OnMouseLeave(wxMouseEvent& event) {
    hover = false;
    Refresh(false);
    event.Skip();
}

void YButton::OnLeftDown(wxMouseEvent& event) {
    if (!IsEnabled())
        return;
    if (AcceptsFocus())
        SetFocus();
    pressed = true;
    if (!HasCapture())
        CaptureMouse();
    event.Skip();
}

void YButton::OnLeftUp(wxMouseEvent& event) {
    if (!pressed) {
        event.Skip();
        return;
    }
    pressed = false;
    if (HasCapture())
        ReleaseMouse();
    // A release outside the button is a change of mind, as with a native button.
    const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
    // While captured we get no leave event; bring the hover look in line with the pointer.
    if (hover != inside) {
        hover = inside;
        Refresh(false);
    }
    if (inside)
        Click();
}

void YButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    pressed = false;
}

void YButton::OnKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_SPACE:
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            if (!event.HasAnyModifiers()) {
                Click();
                return;
            }
            break;
        default:
            break;
    }
    event.Skip();
}

void YButton::OnFocusChanged(wxFocusEvent& event) {
    if (show_focus_rect)
        Refresh(false);
    event.Skip();
}

bool YButton::IsEscapeTarget() const {
    auto* dialog = dynamic_cast<wxDialog*>(top_level);
    if (!dialog)
        return GetId() == wxID_CANCEL;
    const int escape_id = dialog->GetEscapeId();
    if (escape_id == wxID_NONE)
        return false;
    if (escape_id != wxID_ANY)
        return GetId() == escape_id;
    // The framework's rule: the Cancel button, or without one the affirmative button.
    if (wxWindow* cancel = dialog->FindWindow(wxID_CANCEL))
        return cancel == this;
    return GetId() == dialog->GetAffirmativeId();
}

void YButton::OnTopLevelCharHook(wxKeyEvent& event) {
    event.Skip();
    if (event.HasAnyModifiers() || !IsEnabled() || !IsShownOnScreen())
        return;
    wxWindow* focus = wxWindow::FindFocus();
    if (focus && wxGetTopLevelParent(focus) != top_level)
        return;
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        if (IsEscapeTarget()) {
            event.Skip(false);
            Click();
        }
        return;
    }
    if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER)
        return;
    if (!IsDefault())
        return;
    // Controls that use Enter themselves keep it.
    if (focus) {
        if (dynamic_cast<YButton*>(focus) || dynamic_cast<wxAnyButton*>(focus))
            return;
        if (auto* text = dynamic_cast<wxTextCtrl*>(focus);
            text && (text->IsMultiLine() || text->HasFlag(wxTE_PROCESS_ENTER)))
            return;
    }
    event.Skip(false);
    Click();
}
