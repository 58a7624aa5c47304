#pragma once
// One band's parameters as text under the response plot: a type button that opens the type
// menu, and frequency, gain and Q fields applied on Enter or when they lose the focus. The
// row shows the band the EQ panel gives it and reports what the user enters; the panel
// decides what the band becomes and shows it here.
#include <array>

#include <wx/panel.h>

#include "QVRConnect/EQInfo.h"
#include "app/eqeditor/IEQChanged.h"
#include "app/eqeditor/math/EQParamText.h"

class wxButton;
class wxTextCtrl;

class EQParamWindow : public wxPanel {
public:
    EQParamWindow(IEQChanged* listener, int index, wxWindow* parent, wxWindowID id,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // Shows a band (and keeps it as the row's copy); reports nothing.
    void SetEQ(const EQInfo& band);
    // Reports what the user typed into the field being edited, as when it loses the focus; it
    // stays the field being edited (it keeps the focus).
    void SettleTypedText();
    // The type button is light grey while the band's handle is dragged.
    void SetDragging(bool dragging);

    const EQInfo& GetEQ() const { return eqinfo; }
    wxButton* GetTypeButton() const { return type_button; }
    wxTextCtrl* GetEntry(eqparam::Field field) const { return entries[static_cast<std::size_t>(field)]; }
    int GetIndexFromTextCtrl(wxTextCtrl* ctrl) const;

    // The width a field needs to show the longest value of any field whole (40000.0 Hz,
    // -23.95 dB, 15.000) in the font of `parent`; every field is at least this wide.
    static int FieldWidth(wxWindow* parent);
    // The least size of a row in the font of `parent`: a field's width, and the height of the
    // type button over the three fields.
    static wxSize MinRowSize(wxWindow* parent);
    // The type button's height in the font of `parent`: two lines of its label, whole.
    static int TypeButtonHeight(wxWindow* parent);

    // Menu ids of the type menu, one per row of the type table.
    static constexpr int IdTypeFirst = wxID_HIGHEST + 700;

private:
    void OnTypeButton(wxCommandEvent& event);
    void OnTypeMenu(wxCommandEvent& event);
    void OnTextControlFocus(wxFocusEvent& event);
    void OnTextKillFocus(wxFocusEvent& event);
    void OnTextEnter(wxCommandEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnSysColourChanged(wxSysColourChangedEvent& event);
    // Reports what was typed into a field. A number out of the field's range is not taken;
    // with `tell_range` the user is told the range once the focus has settled.
    void UpdateEQFromTextCtrl(wxTextCtrl* ctrl, bool tell_range);
    // Reports a band the user made when it differs from the row's copy, then shows the row's
    // copy (the listener has given the row the band it took).
    void ReportEdit(const EQInfo& band);
    void SetColours();

    wxButton* type_button = nullptr;
    std::array<wxTextCtrl*, 3> entries{};
    EQInfo eqinfo;
    IEQChanged* eq_changed;
    int index;
    wxTextCtrl* select_ctrl = nullptr;
    wxTextCtrl* edit_ctrl = nullptr;
};
