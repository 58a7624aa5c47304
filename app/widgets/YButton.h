#pragma once
// A push button drawn by the program: a rounded face in the accent colour, lighter under the
// pointer, light grey when disabled, with a white centred label.
//
// It is a drawn control rather than a native button because a native GTK button paints
// itself and never sees our paint event. What the native button gives for free is kept:
// a click (press and release over the button), Space or Enter while it has the focus, Enter
// anywhere in its window while it is the default button (SetDefault), Escape for the
// dialog's cancel button, and a wxEVT_BUTTON command with the button's id.

#include <wx/control.h>

class wxTopLevelWindow;

class YButton : public wxControl {
public:
    YButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize, long style = 0, bool show_focus_rect = false);
    ~YButton() override;

    // The framework's Enable (false when the state did not change); repaints the parent's
    // area under the button and the button in every case.
    bool Enable(bool enable = true) override;

    // Makes this the default button of its window (Enter activates it); returns the previous
    // default item, as wxButton::SetDefault does.
    wxWindow* SetDefault();
    bool IsDefault() const;

    // The face colour that the next paint uses (enabled/hover/disabled rule).
    wxColour CurrentFaceColour() const;
    bool IsHover() const { return hover; }

    // Sends the button's command as a click does (nothing while disabled).
    void Click();

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnMouseEnter(wxMouseEvent& event);
    void OnMouseLeave(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocusChanged(wxFocusEvent& event);
    void OnTopLevelCharHook(wxKeyEvent& event);
    bool IsEscapeTarget() const;

    wxColour face_colour;
    wxColour hover_colour;
    wxColour label_colour;
    wxColour disabled_colour;
    bool hover = false;
    bool show_focus_rect = false;
    bool pressed = false;  // left button went down over us and the mouse is captured
    wxTopLevelWindow* top_level = nullptr;
};
