/*
 * Builds a flyout holding a slider, an hours box and a minutes box that show the same standby
 * time, plus OK and Cancel buttons. The slider holds the value. SetTextFromSlider writes it into
 * the boxes, and SetSliderFromText parses the boxes back into the slider and then rewrites them. A
 * box records itself as edited when it gains focus and pushes its text to the slider when it loses
 * focus; selecting its text waits for the next idle event. OK commits the boxes and stores the
 * slider value in speaker_minutes before closing; Cancel closes and leaves it empty.
 */
#include "app/popups/StandbyDialog.h"

#include <string>

#include <wx/sizer.h>
#include <wx/valnum.h>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/popups/PopupMath.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

namespace {}  // namespace

StandbyDialog::StandbyDialog(int initial_minutes, wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, long style)
    : Flyout(parent, id, title, pos, wxSize(Width, Height), style, "frame") {
    using popup_math::MaxStandbyMinutes;
    using popup_math::MinStandbyMinutes;
    SetBackgroundColour(ThemeColours::PopupBackground);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new YStaticText(this, wxID_ANY, "Adjust Standby Time"), 0,
                wxEXPAND | wxTOP | wxLEFT | wxRIGHT, 10);
    // The start value is only a placeholder; the clamped initial value is set further down, once
    // the boxes exist.
    slider = new wxSlider(this, wxID_ANY, MinStandbyMinutes, MinStandbyMinutes, MaxStandbyMinutes,
                          wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL, wxDefaultValidator, "slider");
    column->Add(slider, 0, wxEXPAND | wxTOP | wxLEFT | wxRIGHT, 10);

    // Copied into both boxes; an unsigned integer validator keeps signs and other non-digits out
    // of what the user types.
    wxIntegerValidator<unsigned int> digits;
    auto* boxes = new wxBoxSizer(wxHORIZONTAL);
    boxes->AddStretchSpacer(1);
    hours_box =
        new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(40, 21), 0, digits, "text");
    boxes->Add(hours_box, 0, wxRIGHT | wxTOP, 10);
    boxes->Add(new YStaticText(this, wxID_ANY, "Hours"), 0, wxTOP, 12);
    boxes->AddSpacer(10);
    minutes_box =
        new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(40, 21), 0, digits, "text");
    boxes->Add(minutes_box, 0, wxRIGHT | wxTOP, 10);
    boxes->Add(new YStaticText(this, wxID_ANY, "Minutes"), 0, wxTOP, 12);
    boxes->AddSpacer(10);
    column->Add(boxes, 0, wxEXPAND);
    column->AddSpacer(1);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer(1);
    auto* ok = new YButton(this, wxID_OK, UiStrings::ButtonOk, wxDefaultPosition, wxSize(80, 21));
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT | wxTOP, 10);
    auto* cancel = new YButton(this, wxID_CANCEL, UiStrings::ButtonCancel, wxDefaultPosition, wxSize(80, 21));
    buttons->Add(cancel, 0, wxRIGHT | wxTOP, 10);
    column->Add(buttons, 0, wxEXPAND);
    SetSizer(column);
    // Laid out once at the full size: the slide uncovers the children, it does not squeeze them.
    SetAutoLayout(false);
    // Places every child once for the full Width x Height, since automatic layout is off.
    column->SetDimension(wxPoint(0, 0), wxSize(Width, Height));

    // Clamped first, so an out-of-range initial value lands on the nearer end of the slider range.
    slider->SetValue(popup_math::ClampStandby(initial_minutes));
    // Fills the boxes from the slider, so the dialog opens showing the value split into hours and
    // minutes.
    SetTextFromSlider();
    hours_box->SetFocus();

    ok->Bind(wxEVT_BUTTON, &StandbyDialog::OnOK, this);
    cancel->Bind(wxEVT_BUTTON, &StandbyDialog::OnCancel, this);
    slider->Bind(wxEVT_SLIDER, &StandbyDialog::OnSlider, this);
    // Both boxes share the same focus handlers; each handler finds its box from the event object.
    for (wxTextCtrl* box : {hours_box, minutes_box}) {
        box->Bind(wxEVT_SET_FOCUS, &StandbyDialog::OnTextSetFocus, this);
        box->Bind(wxEVT_KILL_FOCUS, &StandbyDialog::OnTextKillFocus, this);
    }
    Bind(wxEVT_IDLE, &StandbyDialog::OnIdle, this);
}

StandbyDialog::~StandbyDialog() = default;

std::int32_t StandbyDialog::Minutes() const {
    // Reading the value before OK has stored it trips this assertion, and value() then throws.
    wxASSERT_MSG(speaker_minutes.has_value(), "speaker_minutes.has_value()");
    return speaker_minutes.value();
}

void StandbyDialog::SetTextFromSlider() {
    const auto [hours, minutes] = popup_math::StandbyToHoursMinutes(slider->GetValue());
    // ChangeValue rather than SetValue, so writing the boxes raises no text event.
    hours_box->ChangeValue(wxString::Format("%d", hours));
    minutes_box->ChangeValue(wxString::Format("%d", minutes));
}

void StandbyDialog::SetSliderFromText() {
    // The current slider value goes along with both box texts to StandbyFromBoxes, which returns
    // the new position.
    slider->SetValue(popup_math::StandbyFromBoxes(ToUtf8(hours_box->GetValue()),
                                                  ToUtf8(minutes_box->GetValue()), slider->GetValue()));
    // Rewrites both boxes from the slider, so whatever was typed is shown again in the form the
    // slider produces.
    SetTextFromSlider();
}

void StandbyDialog::OnOK(wxCommandEvent&) {
    // The box being edited may still hold focus and text that has not reached the slider, so the
    // boxes are committed first.
    SetSliderFromText();
    speaker_minutes = slider->GetValue();
    return_code = wxID_OK;
    AnimateClosing();
}

void StandbyDialog::OnCancel(wxCommandEvent&) {
    // speaker_minutes stays empty here, so HasMinutes() is false after Cancel.
    return_code = wxID_CANCEL;
    AnimateClosing();
}

void StandbyDialog::OnSlider(wxCommandEvent&) {
    SetTextFromSlider();
}

void StandbyDialog::OnTextSetFocus(wxFocusEvent& event) {
    auto* box = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    if (box) {
        // select_all_box defers the selection to OnIdle, after the focus change has been handled.
        edited_box = box;
        select_all_box = box;
        // Strips everything but digits from the box text before the user edits it.
        box->ChangeValue(FromUtf8(popup_math::DigitsOnly(ToUtf8(box->GetValue()))));
    }
    event.Skip();
}

void StandbyDialog::OnTextKillFocus(wxFocusEvent& event) {
    // Only a box that was entered through OnTextSetFocus syncs the slider, and only once per
    // focus.
    if (edited_box) {
        edited_box = nullptr;
        SetSliderFromText();
    }
    event.Skip();
}

void StandbyDialog::OnIdle(wxIdleEvent& event) {
    // Runs on the first idle event after a box gains focus, then clears the field so the selection
    // happens only once.
    if (select_all_box) {
        select_all_box->SelectAll();
        select_all_box = nullptr;
    }
    event.Skip();
}
