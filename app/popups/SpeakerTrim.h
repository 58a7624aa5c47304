#pragma once
// The pop-up that sets one speaker's delay (ms, feet and inches, metres, and a slider) and trim
// (dB and a slider). Every accepted value goes to the speaker at once and into the current
// scene's record of that speaker. It runs without a modal loop: the main window keeps it while
// it is open, re-targets it when the active speaker changes, and destroys it on its close
// request (the end of the closing slide).
//
// The pop-up keeps the speaker's ID, not a record pointer: a scene refresh rebuilds the
// records, so it asks the window for the record each time it writes. It subscribes to the
// speaker and forgets it (and slides closed) the moment the speaker goes.
//
// It tells no refusal itself: a refusal is often found as it closes (its OK, Escape or its
// slide takes the focus from a box the user typed into, and the box sends), and its close
// request ends in its destruction, which no box shown over it, or queued on it, would survive.
// It hands the finished text to its opener (`tell_refusal`), who shows it over a window that
// stays. A box the user has not typed into since the pop-up last wrote it sends nothing when it
// loses the focus or takes Enter: what it shows is what the speaker has, or was refused. When
// the main window ends with the pop-up open, a box the user typed into sends first, as if it
// lost the focus (SettleTypedText); then the pop-up lets go of its speaker and goes at once.
//
//   auto* trim = new SpeakerTrim(cur_client,
//       [this](const std::string& id) { return FindSpeakerInfo(CurrentLayout(), id); },
//       [this](const wxString& text) { TellRefusalLater(text, wxICON_ERROR); },
//       this, wxID_ANY, "Delay/Trim", start, 0, "frame");
//   trim->AnimateOpening();
//   trim->Show();
//   trim->Bind(wxEVT_CLOSE_WINDOW, &VN2MainFrame::OnSpeakerTrimClosed, this);
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <wx/slider.h>
#include <wx/textctrl.h>

#include "QVRConnect/IChangedParmEvent.h"
#include "app/popups/PopupMath.h"
#include "app/widgets/Flyout.h"

class ISpeakerClient;
class YButton;
class YStaticText;
struct SpeakerInfo;

class SpeakerTrim : public Flyout, public IChangedParmEvent {
public:
    static constexpr int Width = 388;
    static constexpr int Height = popup_math::TrimPopupHeight;

    // The current scene's record of the speaker with this ID, or null when it is not placed.
    using SceneRecordLookup = std::function<SpeakerInfo*(const std::string& speaker_id)>;

    // Receives the text of a refusal to tell the user ("The speaker ... refused the new delay.").
    using RefusalTeller = std::function<void(const wxString& text)>;

    // Asks the speaker nothing: it opens saying that its values are being read, its boxes and
    // sliders unusable, until they are given (ShowSpeaker or SetSpeaker). Always borderless
    // and 388 x 220, whatever the style says.
    SpeakerTrim(ISpeakerClient* client, SceneRecordLookup scene_record, RefusalTeller tell_refusal,
                wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, long style = 0, const wxString& name = "frame");
    ~SpeakerTrim() override;

    // Reads a speaker here and shows it (null: forgets the speaker and slides closed). A failing
    // request throws and leaves the pop-up as it was; for a refused read of a value that the
    // speaker's location marks as not read from it, it shows the location's value, saying so.
    // The main window reads beside itself (ShowBeingRead, then ShowSpeaker).
    void SetSpeaker(ISpeakerClient* new_client);
    // Shows another speaker with its values read elsewhere (its ID, trim and delay; none for a
    // value it did not give); asks it nothing. A value not given is shown as its location's own
    // where the location marks it as not read from the speaker; otherwise nothing changes and
    // it returns false.
    bool ShowSpeaker(ISpeakerClient* new_client, const std::string& new_id, std::optional<double> trim,
                     std::optional<double> delay);
    // Follows another speaker whose values are being read elsewhere: says so, its boxes and
    // sliders unusable, until ShowSpeaker gives them.
    void ShowBeingRead(ISpeakerClient* new_client);
    bool BeingRead() const { return being_read; }
    ISpeakerClient* Client() const { return client; }
    const std::string& SpeakerId() const { return speaker_id; }

    void SetDelayTextControls(double ms);
    void SetTrimTextControl(double db);
    double TrimSliderToDb() const;

    bool SetDelayFromMsText(const wxString& text);
    void SetDelayFromMetersText();
    void SetDelayFromFeetText();
    void SetTrimFromText();
    void ShowFeetForEditing();
    void StripUnits(wxTextCtrl* box);

    // Controls, for the window's tests.
    wxTextCtrl* MsBox() const { return ms_box; }
    wxTextCtrl* FeetBox() const { return feet_box; }
    wxTextCtrl* MetersBox() const { return meters_box; }
    wxTextCtrl* TrimBox() const { return trim_box; }
    wxSlider* DelaySlider() const { return delay_slider; }
    wxSlider* TrimSlider() const { return trim_slider; }
    YStaticText* DelayHint() const { return delay_hint; }
    YStaticText* TrimHint() const { return trim_hint; }
    YButton* OkButton() const { return ok_button; }
    // Whether the box shows its location's own value, not read from the speaker.
    bool DelayNotRead() const { return delay_not_read; }
    bool TrimNotRead() const { return trim_not_read; }
    int ReturnCode() const { return return_code; }

    // Flyout: a box the user typed into sends what it holds, as when it loses the focus.
    void SettleTypedText() override;

    // IChangedParmEvent
    void ClientGone(ISpeakerClient* gone) override;
    void ParmChanged(const ParmChangedInfo& info) override;

    void OnDelaySlider(wxCommandEvent& event);
    void OnTrimSlider(wxCommandEvent& event);
    void OnTextSetFocus(wxFocusEvent& event);
    void OnFeetSetFocus(wxFocusEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnMsEnter(wxCommandEvent& event);
    void OnMsKillFocus(wxFocusEvent& event);
    void OnFeetEnter(wxCommandEvent& event);
    void OnFeetKillFocus(wxFocusEvent& event);
    void OnMetersEnter(wxCommandEvent& event);
    void OnMetersKillFocus(wxFocusEvent& event);
    void OnTrimEnter(wxCommandEvent& event);
    void OnTrimKillFocus(wxFocusEvent& event);

protected:
    // Flyout: the speaker is let go of (it may be deleted before the pop-up is).
    void OnEnding() override;

private:
    // Read from the speaker. A value its location marks as not read from it (SpeakerInfo::
    // NotRead) that the speaker still refuses, or still reports as no number, is the location's
    // own, shown with the hint that says so; any other failure throws.
    void ReadTrim();
    void ReadDelay();
    double ReadOrLocationValue(ISpeakerClient* speaker, const std::string& id, double SpeakerInfo::*value,
                               bool& not_read) const;
    bool ShowsLocationValue(const std::string& id, bool delay) const;
    // A hint, when no box it belongs to has the focus: shown saying "not read", or hidden.
    void ShowNotReadHint(YStaticText* hint, bool not_read);
    void ShowValuesBeingRead();
    void LeaveBeingRead();
    // The speaker took a value the user set: the record holds it, as the user's.
    void DelaySet(double ms);
    void TrimSet(double db);
    // Sends a delay and, when it was taken, writes the record and moves the slider.
    bool ApplyDelay(double ms, int slider_position);
    SpeakerInfo* SceneRecord() const;
    void Forget();
    void CloseAfterFailure();
    // Sends a slider's value. A refusal shows the speaker's own value again and tells the
    // user; any other failure closes the pop-up (its speaker is being lost). True when sent.
    bool SendSliderValue(const std::function<void()>& send, const std::function<void()>& read_back,
                         const std::string& what);
    // A value the speaker refused ("NACK"): the pop-up stays open on the speaker's own value,
    // and its opener tells the user.
    void TellRefused(const std::string& what);
    // Writes a box's text; the box sends again only once the user has changed it.
    void ShowInBox(wxTextCtrl* box, const wxString& text);
    bool TypedInto(const wxTextCtrl* box) const;
    // What a box does with its text as it loses the keyboard focus: the text the user typed is
    // sent, and the box shows what the speaker then holds.
    void LeaveMsBox();
    void LeaveFeetBox();
    void LeaveMetersBox();
    void LeaveTrimBox();
    double SliderDelay() const;
    // Move a slider to a position the speaker holds (read from it, or sent and taken).
    void SetTrimSlider(int position);
    void SetDelaySlider(int position);

    ISpeakerClient* client = nullptr;
    std::string speaker_id;
    SceneRecordLookup scene_record;
    RefusalTeller tell_refusal;
    // What the pop-up last wrote into each box.
    std::map<const wxTextCtrl*, wxString> written;
    wxTextCtrl* ms_box = nullptr;
    wxTextCtrl* feet_box = nullptr;
    wxTextCtrl* meters_box = nullptr;
    wxSlider* delay_slider = nullptr;
    YStaticText* delay_hint = nullptr;
    wxTextCtrl* trim_box = nullptr;
    wxSlider* trim_slider = nullptr;
    YStaticText* trim_hint = nullptr;
    YButton* ok_button = nullptr;
    wxTextCtrl* select_all_box = nullptr;
    // The slider positions the speaker holds: a slider event at the same position sends
    // nothing.
    int trim_position = 0;
    int delay_position = 0;
    // Shown: the location's own value, which the speaker would not give.
    bool delay_not_read = false;
    bool trim_not_read = false;
    // The speaker's values have not been given yet.
    bool being_read = false;
};
