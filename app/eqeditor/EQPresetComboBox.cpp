/*
 * Keeps typed-but-unaccepted text out of the box and sizes the box for a given text. Focus
 * entering the box or a window inside it records the current text and binds a focus-loss handler
 * on that window. On focus loss the handler unbinds, clears the watch and restores the recorded
 * text and last accepted selection. The destructor unbinds a watch still held. FitText sets the
 * least width at once, then again on the first idle while shown, laying out the parent if the
 * width changed.
 */
#include "app/eqeditor/EQPresetComboBox.h"

#include <algorithm>
#include <string>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"

EQPresetComboBox::EQPresetComboBox(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                                   const wxSize& size, const wxArrayString& choices, long style)
    : wxComboBox(parent, id, value, pos, size, choices, style, wxDefaultValidator, "comboBox") {
    Bind(wxEVT_CHILD_FOCUS, &EQPresetComboBox::OnChildFocus, this);
}

EQPresetComboBox::~EQPresetComboBox() {
    if (focus_child && focus_child != this)
        focus_child->Unbind(wxEVT_KILL_FOCUS, &EQPresetComboBox::OnChildKillFocus, this);
}

void EQPresetComboBox::OnChildFocus(wxChildFocusEvent& event) {
    wxWindow* child = event.GetWindow();
    QVR_LOG_DEBUG("Child 0x" + qvr::FormatPointer(child));
    // While a window is already watched, further child-focus events are ignored until it loses
    // focus.
    if (!child || focus_child_id != -1)
        return;
    focus_child_id = child->GetId();
    focus_child = child;
    last_value = GetValue();
    QVR_LOG_DEBUG("Last value is " + ToUtf8(last_value));
    // Bound on the focused window itself: a focus event does not travel up to its parent.
    child->Bind(wxEVT_KILL_FOCUS, &EQPresetComboBox::OnChildKillFocus, this);
}

void EQPresetComboBox::OnChildKillFocus(wxFocusEvent& event) {
    if (focus_child)
        focus_child->Unbind(wxEVT_KILL_FOCUS, &EQPresetComboBox::OnChildKillFocus, this);
    focus_child = nullptr;
    focus_child_id = -1;
    // Skipped so the window's own focus-loss handling still runs.
    event.Skip();
    SetValue(last_value);
    // The bounds check keeps SetSelection within the current entries if the list shrank.
    if (last_index != -1 && last_index < static_cast<int>(GetCount()))
        SetSelection(last_index);
}

void EQPresetComboBox::RefreshCurrentValue() {
    last_value = GetValue();
    QVR_LOG_DEBUG("Last value set to " + ToUtf8(last_value));
}

void EQPresetComboBox::FitText(const wxString& text) {
    fitted_text = text;
    SetWidthForText();
    Bind(wxEVT_IDLE, &EQPresetComboBox::OnIdle, this);
}

void EQPresetComboBox::SetWidthForText() {
    // std::max only ever widens the least width, never narrowing below what was set.
    SetMinSize(wxSize(std::max(GetMinSize().x, GetSizeFromText(fitted_text).x), GetMinSize().y));
}

void EQPresetComboBox::OnIdle(wxIdleEvent& event) {
    event.Skip();
    // While hidden, the handler stays bound and tries again on the next idle.
    if (!IsShownOnScreen())
        return;
    Unbind(wxEVT_IDLE, &EQPresetComboBox::OnIdle, this);
    const int before = GetMinSize().x;
    SetWidthForText();
    if (GetMinSize().x != before && GetParent())
        GetParent()->Layout();
}
