#pragma once
// The pop-up in which the user picks a speaker's standby time, 5 to 120 minutes, on a slider
// or as hours and minutes. It talks to no speaker: the opener reads Minutes() after wxID_OK.
//
//   StandbyDialog dlg(client->GetStandbyDelay(), this, wxID_ANY, "Standby Time", centre);
//   dlg.AnimateOpening();
//   if (dlg.ShowModal() == wxID_OK) client->SetStandbyDelayAndNotify(dlg.Minutes());
#include <cstdint>
#include <optional>

#include <wx/slider.h>
#include <wx/textctrl.h>

#include "app/widgets/Flyout.h"

class YButton;

class StandbyDialog : public Flyout {
public:
    static constexpr int Width = 446;
    static constexpr int Height = 155;

    StandbyDialog(int initial_minutes, wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& pos = wxDefaultPosition, long style = 0);
    ~StandbyDialog() override;

    // The chosen minutes; only after the dialog ended with wxID_OK (throws
    // std::bad_optional_access before).
    std::int32_t Minutes() const;
    bool HasMinutes() const { return speaker_minutes.has_value(); }

    wxSlider* Slider() const { return slider; }
    wxTextCtrl* HoursBox() const { return hours_box; }
    wxTextCtrl* MinutesBox() const { return minutes_box; }

    void SetTextFromSlider();
    void SetSliderFromText();

    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnSlider(wxCommandEvent& event);
    void OnTextSetFocus(wxFocusEvent& event);
    void OnTextKillFocus(wxFocusEvent& event);
    void OnIdle(wxIdleEvent& event);

private:
    std::optional<std::int32_t> speaker_minutes;
    wxSlider* slider = nullptr;
    wxTextCtrl* hours_box = nullptr;
    wxTextCtrl* minutes_box = nullptr;
    wxTextCtrl* select_all_box = nullptr;
    wxTextCtrl* edited_box = nullptr;
};
