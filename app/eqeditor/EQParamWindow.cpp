/*
 * Runs one band's parameter column in the EQ panel: a type button above numeric boxes for
 * frequency, gain and Q. SetEQ writes a band into the texts and into the stored eqinfo. Typed text
 * comes back through UpdateEQFromTextCtrl on Enter or on focus loss, and a type picked from the
 * button's menu goes straight to ReportEdit. ReportEdit tells the listener only when the band
 * differs from the stored one, then shows the stored band again, so the texts change only through
 * SetEQ. edit_ctrl marks the box being typed in, whose text drops its units, and select_ctrl marks
 * a box whose text OnIdle selects once.
 */
#include "app/eqeditor/EQParamWindow.h"

#include <algorithm>
#include <string>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/valnum.h>

#include "QVRConnect/Utf8.h"
#include "app/eqeditor/EQDrop.h"
#include "app/eqeditor/math/SpectrumMath.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"

using eqparam::Field;

namespace {

// A band read from outside may carry a type value no row names; show it, do not fail.
const std::string& LongNameOf(EQType type) {
    // It is static because the function returns a reference, which must outlive the call.
    static const std::string unknown("?");
    try {
        // A type that LongName rejects with UnknownEQTypeError is shown as "?".
        return EQInfo::LongName(type);
    } catch (const UnknownEQTypeError&) {
        return unknown;
    }
}

}  // namespace

namespace {

// Measured on a left-aligned field: for centred text the toolkit counts the offset of the
// text it shows now as margin.
wxSize LongestFieldSize(wxWindow* parent) {
    // This throwaway box has the same parent and style as a real entry. It is destroyed before
    // returning, so the panel keeps no extra child.
    auto* probe = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
    wxSize size(0, probe->GetBestSize().y);
    // The candidate texts are the top frequency, the gain one step above the minimum, and the top
    // Q, each in the form shown outside editing. The size grows to fit the widest of them.
    for (const std::string& text :
         {eqparam::FormatFrequency(EQInfo::MaxFreq, true),
          eqparam::FormatGain(EQInfo::MinGain + EQInfo::GainStep, true), eqparam::FormatQ(EQInfo::MaxQ)})
        size.IncTo(probe->GetSizeFromText(FromUtf8(text)));
    probe->Destroy();
    return size;
}

}  // namespace

int EQParamWindow::FieldWidth(wxWindow* parent) {
    return LongestFieldSize(parent).x;
}

int EQParamWindow::TypeButtonHeight(wxWindow* parent) {
    auto* probe = new wxButton(parent, wxID_ANY, FromUtf8(eqparam::TwoLineLabel("Peaking EQ")));
    // 39 pixels where the toolkit's buttons are slimmer.
    const int height = std::max(39, probe->GetBestSize().y);
    probe->Destroy();
    return height;
}

wxSize EQParamWindow::MinRowSize(wxWindow* parent) {
    const wxSize field = LongestFieldSize(parent);
    // The minimum row is as wide as the widest field and as tall as the type button plus three
    // field heights.
    return wxSize(field.x, TypeButtonHeight(parent) + 3 * field.y);
}

EQParamWindow::EQParamWindow(IEQChanged* listener, int index, wxWindow* parent, wxWindowID id,
                             const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, 0, "panel"), eq_changed(listener), index(index) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // The width comes from the panel's size at creation; the sizer's Expand then stretches the
    // button with the panel.
    type_button = new wxButton(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                               wxSize(GetSize().x, TypeButtonHeight(this)), 0, wxDefaultValidator, "button");
    // The type name takes the band's colour, the same as its handle's. The colour table has eight
    // entries, so index must be below 8.
    type_button->SetForegroundColour(eq_band_colours[static_cast<std::size_t>(index)]);
    sizer->Add(type_button, wxSizerFlags(0).Expand());
    type_button->Bind(wxEVT_BUTTON, &EQParamWindow::OnTypeButton, this);

    const int field_width = FieldWidth(this);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Each field allows a different number of decimals while typing. The validator holds no
        // value pointer, so it only filters keys, and the texts are read directly.
        wxFloatingPointValidator<double> validator(eqparam::TypedDecimals(static_cast<Field>(i)), nullptr,
                                                   wxNUM_VAL_DEFAULT);
        auto* text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxTE_CENTRE | wxTE_PROCESS_ENTER, validator, "text");
        text->SetEditable(true);
        text->SetMinSize(wxSize(field_width, -1));
        text->Bind(wxEVT_SET_FOCUS, &EQParamWindow::OnTextControlFocus, this);
        text->Bind(wxEVT_KILL_FOCUS, &EQParamWindow::OnTextKillFocus, this);
        // The handler is bound on the panel because the command event climbs from the box to its
        // parent. OnTextEnter finds the box again by this id.
        Bind(wxEVT_TEXT_ENTER, &EQParamWindow::OnTextEnter, this, text->GetId());
        sizer->Add(text, wxSizerFlags(0).Expand());
        entries[i] = text;
    }
    SetSizer(sizer);
    Layout();

    // Fills the texts and the button label from the default eqinfo and enables the boxes its type
    // uses.
    SetEQ(eqinfo);
    SetColours();
    // Sixteen ids are reserved for type rows. OnTypeMenu ignores any id beyond the table's end.
    Bind(wxEVT_MENU, &EQParamWindow::OnTypeMenu, this, IdTypeFirst, IdTypeFirst + 15);
    Bind(wxEVT_IDLE, &EQParamWindow::OnIdle, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &EQParamWindow::OnSysColourChanged, this);
}

void EQParamWindow::SetEQ(const EQInfo& given) {
    // A value that is not finite would never compare equal and report forever.
    const EQInfo band = eqplot::FiniteBand(given);
    wxTextCtrl* freq = GetEntry(Field::Frequency);
    wxTextCtrl* gain = GetEntry(Field::Gain);
    wxTextCtrl* q = GetEntry(Field::Q);
    // ChangeValue: a text shown by the program is no user edit.
    freq->ChangeValue(FromUtf8(eqparam::FormatFrequency(band.freq, freq != edit_ctrl)));
    gain->ChangeValue(FromUtf8(eqparam::FormatGain(band.gain, gain != edit_ctrl)));
    q->ChangeValue(FromUtf8(eqparam::FormatQ(band.q)));

    const wxString label = FromUtf8(eqparam::TwoLineLabel(LongNameOf(band.type)));
    // An unchanged label is not set again.
    if (type_button->GetLabel() != label)
        type_button->SetLabel(label);

    // The finite copy is stored, so ReportEdit compares against exactly what the texts show.
    eqinfo = band;

    freq->Enable(true);
    // The gain and Q boxes are disabled for types without those values. Frequency stays editable
    // for every type.
    gain->Enable(EQInfo::HasGain(band.type));
    q->Enable(EQInfo::HasQ(band.type));
}

void EQParamWindow::SetDragging(bool dragging) {
    // The button turns grey while the band's handle is dragged and white otherwise. Refresh asks
    // for a repaint so the colour change appears.
    type_button->SetBackgroundColour(dragging ? wxColour(192, 192, 192) : wxColour(255, 255, 255));
    type_button->Refresh();
}

int EQParamWindow::GetIndexFromTextCtrl(wxTextCtrl* ctrl) const {
    // A box's position in entries is its Field value. A box not in this panel gives -1.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == ctrl)
            return static_cast<int>(i);
    return -1;
}

void EQParamWindow::OnTextControlFocus(wxFocusEvent& event) {
    // The event object is the box itself, because the focus handlers are bound on each box.
    auto* text = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    if (text) {
        // Units off while editing, so the user types over a bare number.
        text->ChangeValue(FromUtf8(eqparam::KeepNumberChars(ToUtf8(text->GetValue()))));
        // The selection waits for OnIdle, after the focus change has finished.
        select_ctrl = text;
        // The box stays marked as holding user-typed text until the focus leaves it.
        edit_ctrl = text;
    }
    event.Skip();
}

void EQParamWindow::OnIdle(wxIdleEvent& event) {
    if (select_ctrl) {
        // The selection happens once per request, because select_ctrl is cleared right after.
        select_ctrl->SelectAll();
        select_ctrl = nullptr;
    }
    event.Skip();
}

void EQParamWindow::OnTextEnter(wxCommandEvent& event) {
    for (wxTextCtrl* text : entries) {
        if (text->GetId() == event.GetId()) {
            // Enter commits the value without ending the edit. edit_ctrl stays set, so the box
            // keeps the bare number, and its text is selected again on idle.
            UpdateEQFromTextCtrl(text, true);
            select_ctrl = text;
            break;
        }
    }
}

void EQParamWindow::OnTextKillFocus(wxFocusEvent& event) {
    if (edit_ctrl) {
        wxTextCtrl* text = edit_ctrl;
        // edit_ctrl is cleared before the update, so the SetEQ at the end of the update writes
        // this field back with its units.
        edit_ctrl = nullptr;
        UpdateEQFromTextCtrl(text, true);
    }
    event.Skip();
}

void EQParamWindow::SettleTypedText() {
    // The panel is ending: a value out of range is dropped without a word.
    if (edit_ctrl)
        UpdateEQFromTextCtrl(edit_ctrl, false);
}

void EQParamWindow::UpdateEQFromTextCtrl(wxTextCtrl* ctrl, bool tell_range) {
    // A box not in entries gives -1. Its text is not parsed, but the band is still reported and
    // the texts are redrawn.
    const int field = GetIndexFromTextCtrl(ctrl);
    EQInfo band = eqinfo;
    if (field >= 0) {
        const std::string text = ToUtf8(ctrl->GetValue());
        // The band starts as the stored eqinfo, so only this field can differ from it.
        band = eqparam::ApplyText(band, static_cast<Field>(field), text);
        // Told after the focus has moved on: a box opened while it moves takes the focus too.
        if (tell_range && eqparam::TypedOutOfRange(static_cast<Field>(field), text)) {
            const eqparam::FieldRange range = eqparam::RangeOf(static_cast<Field>(field));
            // range is captured by value because the message runs after this call has returned.
            CallAfter([this, range] {
                ShowMessageBox(UiStrings::RangeHint(range.low, range.high, range.unit),
                               wxOK | wxICON_INFORMATION, this);
            });
        }
    }
    // Also with nothing taken: the texts show the band's values again.
    ReportEdit(band);
}

void EQParamWindow::ReportEdit(const EQInfo& band) {
    // The new band is made finite before the comparison, just as SetEQ would store it. Text that
    // parses to the stored value therefore sends nothing.
    if (eqplot::FiniteBand(band) != eqinfo)
        eq_changed->ItemChanged(index, band);
    // The texts show the stored band again, not the reported one. The reported values appear only
    // once SetEQ is given them.
    SetEQ(eqinfo);
}

void EQParamWindow::OnTypeButton(wxCommandEvent&) {
    wxMenu menu;
    const auto& rows = EQInfo::TypeNames();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int id = IdTypeFirst + static_cast<int>(i);
        menu.AppendCheckItem(id, FromUtf8(rows[i].long_name));
        // The row for the current type is ticked. A type that no row names ticks nothing.
        menu.Check(id, rows[i].type == eqinfo.type);
    }
    const wxPoint mouse = wxGetMousePosition();
    // The menu opens at the pointer when the pointer is over the button. Otherwise, as after a key
    // press, it opens at the point given by half the button's size.
    if (type_button->GetScreenRect().Contains(mouse)) {
        PopupMenu(&menu, ScreenToClient(mouse));
    } else {
        const wxSize size = type_button->GetSize();
        PopupMenu(&menu, wxPoint(size.x / 2, size.y / 2));
    }
}

void EQParamWindow::OnTypeMenu(wxCommandEvent& event) {
    const auto& rows = EQInfo::TypeNames();
    const std::size_t row = static_cast<std::size_t>(event.GetId() - IdTypeFirst);
    // An id beyond the table's rows is ignored.
    if (row >= rows.size())
        return;
    EQInfo copy = eqinfo;
    // The copy keeps the band's other values and changes only its type. ReportEdit sends the copy
    // only if it differs from the stored band.
    copy.Type(rows[row].type);
    ReportEdit(copy);
}

void EQParamWindow::SetColours() {
    // The system text and window colours are read again on every system colour change.
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    for (wxTextCtrl* entry : entries) {
        entry->SetForegroundColour(text);
        entry->SetBackgroundColour(window);
    }
    // The type button goes back to the system window colour here, which may differ from
    // SetDragging's white.
    type_button->SetBackgroundColour(window);
}

void EQParamWindow::OnSysColourChanged(wxSysColourChangedEvent& event) {
    SetColours();
    event.Skip();
}
