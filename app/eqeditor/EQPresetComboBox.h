#pragma once
// The preset box of the EQ column: the eight user preset names of the current speaker, in
// preset order (entry i is user preset i + 1). The user picks a preset from the list or types
// a new name for the shown one and presses Enter; typed text that was not accepted with Enter
// is put back when the focus leaves the box, so the box always ends showing the last accepted
// entry.
//
// The main window fills the box, writes `last_index` whenever an entry is accepted and calls
// RefreshCurrentValue after a rename; the box itself only watches its own focus.
#include <wx/combobox.h>

class EQPresetComboBox : public wxComboBox {
public:
    EQPresetComboBox(wxWindow* parent, wxWindowID id, const wxString& value = wxString(),
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     const wxArrayString& choices = wxArrayString(), long style = 0);
    ~EQPresetComboBox() override;

    // The focus entered the box (the event names the window that got it: the box or a window
    // inside it). Remembers the text as it was and watches that window's focus loss.
    void OnChildFocus(wxChildFocusEvent& event);
    // That window lost the focus: the text as it was, then the last accepted entry.
    void OnChildKillFocus(wxFocusEvent& event);
    // The box's text is the accepted value from now on (after a rename).
    void RefreshCurrentValue();
    // Makes the box wide enough to show `text` whole (the longest name it may have to show),
    // now and again once shown: the toolkit knows the room its theme takes around the text
    // only then.
    void FitText(const wxString& text);

    // Id of the focused window whose focus loss is watched; -1 when none.
    int focus_child_id = -1;
    // Index (0 to 7) of the last accepted entry; -1 when none. Written by the main window.
    int last_index = -1;
    // The text when the focus entered the box, or when RefreshCurrentValue was last called.
    wxString last_value;

private:
    void OnIdle(wxIdleEvent& event);
    // The box's least width: what it needs for `fitted_text`.
    void SetWidthForText();

    // The window whose focus loss is watched (the box itself on GTK).
    wxWindow* focus_child = nullptr;
    wxString fitted_text;
};
