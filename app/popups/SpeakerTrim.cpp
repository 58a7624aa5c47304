/*
 * Implements the delay and trim pop-up: four text boxes (ms, feet, metres, trim dB) and two
 * sliders. Each change is sent to the speaker through the client and, once the speaker takes it,
 * written into the scene record found by speaker ID. Conversions, ranges and formatting come from
 * popup_math; this file decides when to send. The written map holds what the pop-up last put into
 * each box, so a box sends on Enter or on losing the focus only when its text differs; a slider
 * sends only when its position differs from the one the speaker holds. While being_read is set,
 * every control is disabled and every handler returns at once, until ShowSpeaker or SetSpeaker
 * gives the values.
 */
#include "app/popups/SpeakerTrim.h"

#include <cmath>

#include <wx/sizer.h>
#include <wx/valnum.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/Utf8.h"
#include "app/model/ConfigInfo.h"
#include "app/model/SpeakerCommand.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

namespace {

wxString MsHint() {
    return UiStrings::RangeHint(popup_math::MinDelayMs, popup_math::MaxDelayMs, "ms");
}
const wxString FeetHint = "Enter a value between 0'0\" and 13'6\".";
wxString MetersHint() {
    // The longest delay in metres as the box shows it (4.12), though 4.12 itself is 12.01 ms.
    const double metres = popup_math::MaxDelayMs * popup_math::SpeedOfSoundMs / 1000.0;
    return UiStrings::RangeHint(0.0, std::round(metres * 100.0) / 100.0, "meters");
}
wxString TrimHintText() {
    return UiStrings::RangeHint(popup_math::MinTrimDb, popup_math::MaxTrimDb, "dB") + " (0.5 dB increments)";
}
const wxString NotReadHint = "The location's value, not read from the speaker";
const wxString ValuesBeingReadHint = "Reading...";

// GTK's default text boxes and sliders are taller than the pop-up's 220 pixels allow for two
// rows of boxes, two sliders and the OK button; these heights and gaps keep everything
// visible, the OK button at its full height with a margin below it (a GTK slider lower than
// this is not drawn at all).
const wxSize BoxSize(-1, 27);
const wxSize SliderSize(-1, 34);
constexpr int Top = 8;
constexpr int Gap = 7;

// The floating-point validator limits typing to a number with this many decimals: 2 for ms and
// metres, 1 for trim. The feet box gets no validator because it holds feet and inch marks.
wxTextCtrl* NumberBox(wxWindow* parent, int decimals) {
    wxFloatingPointValidator<double> numbers(decimals);
    return new wxTextCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, BoxSize, wxTE_PROCESS_ENTER,
                          numbers, "text");
}

}  // namespace

// scene_record and tell_refusal may be empty: SceneRecord and ShowsLocationValue test the lookup,
// and TellRefused tests the teller.
SpeakerTrim::SpeakerTrim(ISpeakerClient* client_, SceneRecordLookup scene_record_,
                         RefusalTeller tell_refusal_, wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos, long /*style*/, const wxString& name)
    : Flyout(parent, id, title, pos, wxSize(Width, Height), 0, name),
      client(client_),
      scene_record(std::move(scene_record_)),
      tell_refusal(std::move(tell_refusal_)) {
    wxASSERT_MSG(client, "client");
    SetBackgroundColour(ThemeColours::PopupBackground);
    auto* column = new wxBoxSizer(wxVERTICAL);

    column->AddSpacer(Top);
    auto* delay_row = new wxBoxSizer(wxHORIZONTAL);
    delay_row->Add(new YStaticText(this, wxID_ANY, "Delay"), 0, wxLEFT, 10);
    // The placeholder label is replaced before anything is shown, since ShowValuesBeingRead below
    // sets both hints.
    delay_hint = new YStaticText(this, wxID_ANY, "Test");
    // Smaller than the labels: the longest hint must fit beside "Trim" in 388 pixels.
    delay_hint->SetFont(delay_hint->GetFont().Smaller());
    delay_row->Add(delay_hint, 1, wxLEFT | wxRIGHT | wxALIGN_BOTTOM, 10);
    column->Add(delay_row, 0, wxEXPAND);
    column->AddSpacer(Gap);

    auto* boxes = new wxBoxSizer(wxHORIZONTAL);
    ms_box = NumberBox(this, 2);
    feet_box = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, BoxSize, wxTE_PROCESS_ENTER,
                              wxDefaultValidator, "text");
    meters_box = NumberBox(this, 2);
    boxes->AddSpacer(10);
    boxes->Add(ms_box, 1);
    boxes->AddSpacer(20);
    boxes->Add(feet_box, 1);
    boxes->AddSpacer(20);
    boxes->Add(meters_box, 1);
    boxes->AddSpacer(10);
    column->Add(boxes, 0, wxEXPAND);

    column->AddSpacer(Gap);
    // The slider works in positions from 0 to DelaySliderMax; popup_math::DelayToSlider and
    // SliderToDelay convert between positions and milliseconds.
    delay_slider = new wxSlider(this, wxID_ANY, 0, 0, popup_math::DelaySliderMax, wxDefaultPosition,
                                SliderSize, wxSL_HORIZONTAL, wxDefaultValidator, "slider");
    column->Add(delay_slider, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    column->AddSpacer(Gap);
    auto* trim_row = new wxBoxSizer(wxHORIZONTAL);
    trim_row->Add(new YStaticText(this, wxID_ANY, "Trim"), 0, wxLEFT, 10);
    trim_hint = new YStaticText(this, wxID_ANY, "Test");
    trim_hint->SetFont(trim_hint->GetFont().Smaller());
    trim_row->Add(trim_hint, 1, wxLEFT | wxRIGHT | wxALIGN_BOTTOM, 10);
    column->Add(trim_row, 0, wxEXPAND);

    column->AddSpacer(Gap);
    trim_box = NumberBox(this, 1);
    column->Add(trim_box, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    column->AddSpacer(Gap);
    trim_slider = new wxSlider(this, wxID_ANY, 0, popup_math::TrimSliderMin, popup_math::TrimSliderMax,
                               wxDefaultPosition, SliderSize, wxSL_HORIZONTAL, wxDefaultValidator, "slider");
    column->Add(trim_slider, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    column->AddSpacer(Gap);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer(1);
    ok_button = new YButton(this, wxID_OK, UiStrings::ButtonOk, wxDefaultPosition, wxSize(80, 21));
    ok_button->SetDefault();
    buttons->Add(ok_button);
    buttons->AddSpacer(10);
    column->Add(buttons, 0, wxEXPAND);
    SetSizer(column);
    // Laid out once at the full size: the slide uncovers the children, it does not squeeze them.
    SetAutoLayout(false);
    // With auto layout off, this is the only layout pass, at the full Width x Height.
    column->SetDimension(wxPoint(0, 0), wxSize(Width, Height));

    // Select-all is deferred to idle time: the focus and Enter handlers only set select_all_box,
    // and OnIdle acts on it.
    Bind(wxEVT_IDLE, &SpeakerTrim::OnIdle, this);
    // Starts with every box and slider disabled until ShowSpeaker or SetSpeaker gives values.
    ShowValuesBeingRead();
    ok_button->SetFocus();

    ok_button->Bind(wxEVT_BUTTON, &SpeakerTrim::OnOK, this);
    delay_slider->Bind(wxEVT_SLIDER, &SpeakerTrim::OnDelaySlider, this);
    trim_slider->Bind(wxEVT_SLIDER, &SpeakerTrim::OnTrimSlider, this);
    // The three numeric boxes share one focus handler; the feet box has its own because it
    // switches to an editing format instead of stripping units.
    for (wxTextCtrl* box : {ms_box, meters_box, trim_box})
        box->Bind(wxEVT_SET_FOCUS, &SpeakerTrim::OnTextSetFocus, this);
    feet_box->Bind(wxEVT_SET_FOCUS, &SpeakerTrim::OnFeetSetFocus, this);
    ms_box->Bind(wxEVT_TEXT_ENTER, &SpeakerTrim::OnMsEnter, this);
    ms_box->Bind(wxEVT_KILL_FOCUS, &SpeakerTrim::OnMsKillFocus, this);
    feet_box->Bind(wxEVT_TEXT_ENTER, &SpeakerTrim::OnFeetEnter, this);
    feet_box->Bind(wxEVT_KILL_FOCUS, &SpeakerTrim::OnFeetKillFocus, this);
    meters_box->Bind(wxEVT_TEXT_ENTER, &SpeakerTrim::OnMetersEnter, this);
    meters_box->Bind(wxEVT_KILL_FOCUS, &SpeakerTrim::OnMetersKillFocus, this);
    trim_box->Bind(wxEVT_TEXT_ENTER, &SpeakerTrim::OnTrimEnter, this);
    trim_box->Bind(wxEVT_KILL_FOCUS, &SpeakerTrim::OnTrimKillFocus, this);

    // Last, so a constructor that failed above leaves no subscription behind.
    client->Subscribe(this);
}

void SpeakerTrim::ShowBeingRead(ISpeakerClient* new_client) {
    wxASSERT_MSG(new_client, "new_client");
    // Resubscribes only when the client changes, so the same client is never subscribed twice.
    if (new_client != client) {
        if (client)
            client->Unsubscribe(this);
        client = new_client;
        client->Subscribe(this);
    }
    ShowValuesBeingRead();
}

void SpeakerTrim::ShowValuesBeingRead() {
    // Its ID comes with its values: until then nothing is written to any record.
    speaker_id.clear();
    // being_read is set before the focus moves below, so the kill-focus handler of the box losing
    // the focus returns at once instead of sending its text to a speaker that is being replaced.
    being_read = true;
    delay_not_read = false;
    trim_not_read = false;
    if (const wxWindow* focus = FindFocus(); focus && focus->GetParent() == this && focus != ok_button)
        ok_button->SetFocus();
    // Drops a pending select-all that would otherwise act on an emptied, disabled box at idle
    // time.
    select_all_box = nullptr;
    for (wxTextCtrl* box : {ms_box, feet_box, meters_box, trim_box}) {
        // Written through ShowInBox, so the empty text counts as the pop-up's own and not as
        // typed.
        ShowInBox(box, wxString());
        box->Disable();
    }
    delay_slider->Disable();
    trim_slider->Disable();
    for (YStaticText* hint : {delay_hint, trim_hint}) {
        hint->SetLabel(ValuesBeingReadHint);
        ShowChild(hint, true);
    }
}

// Only re-enables the controls; the caller writes the values.
void SpeakerTrim::LeaveBeingRead() {
    being_read = false;
    for (wxTextCtrl* box : {ms_box, feet_box, meters_box, trim_box})
        box->Enable();
    delay_slider->Enable();
    trim_slider->Enable();
}

// After Forget, client is null, so a pop-up that already let go does not unsubscribe again.
SpeakerTrim::~SpeakerTrim() {
    if (client)
        client->Unsubscribe(this);
}

void SpeakerTrim::SetSpeaker(ISpeakerClient* new_client) {
    if (!new_client) {
        Forget();
        return_code = 0;
        AnimateClosing();
        return;
    }
    // Everything is read before anything changes, so a failing speaker leaves the pop-up as
    // it was.
    const std::string new_id = new_client->GetFirmwareVersion().speaker_id;
    bool new_trim_not_read = false;
    bool new_delay_not_read = false;
    const double trim = ReadOrLocationValue(new_client, new_id, &SpeakerInfo::Trim, new_trim_not_read);
    const double delay = ReadOrLocationValue(new_client, new_id, &SpeakerInfo::Delay, new_delay_not_read);
    // A value taken from the location goes on as nullopt, so ShowSpeaker fetches it again and
    // marks it as not read.
    ShowSpeaker(new_client, new_id, new_trim_not_read ? std::nullopt : std::optional<double>(trim),
                new_delay_not_read ? std::nullopt : std::optional<double>(delay));
}

bool SpeakerTrim::ShowSpeaker(ISpeakerClient* new_client, const std::string& new_id,
                              std::optional<double> trim, std::optional<double> delay) {
    // A value the speaker did not give is the location's own where the location marks it as
    // not read from the speaker; otherwise there is nothing to show.
    const bool new_trim_not_read = !trim;
    const bool new_delay_not_read = !delay;
    // Checked before anything changes, so returning false leaves the client, the ID and the
    // controls as they were.
    if ((!trim && !ShowsLocationValue(new_id, false)) || (!delay && !ShowsLocationValue(new_id, true)))
        return false;
    if (!trim)
        trim = scene_record(new_id)->Trim;
    if (!delay)
        delay = scene_record(new_id)->Delay;
    if (new_client != client) {
        if (client)
            client->Unsubscribe(this);
        client = new_client;
        client->Subscribe(this);
    }
    speaker_id = new_id;
    LeaveBeingRead();
    trim_not_read = new_trim_not_read;
    delay_not_read = new_delay_not_read;
    // The trim slider gets the value after RoundTrim, while the box shows the value as given.
    SetTrimSlider(popup_math::TrimToSlider(popup_math::RoundTrim(*trim)));
    SetTrimTextControl(*trim);
    SetDelaySlider(popup_math::DelayToSlider(*delay));
    SetDelayTextControls(*delay);
    ShowNotReadHint(delay_hint, delay_not_read);
    ShowNotReadHint(trim_hint, trim_not_read);
    return true;
}

double SpeakerTrim::ReadOrLocationValue(ISpeakerClient* speaker, const std::string& id,
                                        double SpeakerInfo::*value, bool& not_read) const {
    // The member pointer decides both which request is sent and which record field is the
    // fallback.
    const bool delay = value == &SpeakerInfo::Delay;
    try {
        // Cleared before the request, so a read that now succeeds removes an earlier not-read
        // mark.
        not_read = false;
        return delay ? speaker->GetDelay() : speaker->GetTrimLevel();
    } catch (const SpeakerRefusedError&) {
        if (!ShowsLocationValue(id, delay))
            throw;
    } catch (const SpeakerReplyError&) {
        if (!ShowsLocationValue(id, delay))
            throw;
    }
    // The speaker still does not give it: what its location holds, marked as such.
    not_read = true;
    return scene_record(id)->*value;
}

bool SpeakerTrim::ShowsLocationValue(const std::string& id, bool delay) const {
    // An empty ID or an empty lookup counts as no record, so nothing falls back.
    const SpeakerInfo* record = !id.empty() && scene_record ? scene_record(id) : nullptr;
    return record && (delay ? record->NotRead.delay : record->NotRead.trim);
}

void SpeakerTrim::ShowNotReadHint(YStaticText* hint, bool not_read) {
    // When the value was read, the label is left alone and the hint is only hidden.
    if (not_read)
        hint->SetLabel(NotReadHint);
    // The values may come while the pop-up still slides open.
    ShowChild(hint, not_read);
}

// Exceptions from the read reach the caller; after a refused slider value, SendSliderValue runs
// this to move the slider and box back to the speaker's value.
void SpeakerTrim::ReadTrim() {
    const double db = ReadOrLocationValue(client, speaker_id, &SpeakerInfo::Trim, trim_not_read);
    SetTrimSlider(popup_math::TrimToSlider(popup_math::RoundTrim(db)));
    SetTrimTextControl(db);
}

void SpeakerTrim::ReadDelay() {
    const double ms = ReadOrLocationValue(client, speaker_id, &SpeakerInfo::Delay, delay_not_read);
    SetDelaySlider(popup_math::DelayToSlider(ms));
    SetDelayTextControls(ms);
}

void SpeakerTrim::DelaySet(double ms) {
    // The record is written only when it can be found. The flag is cleared either way, so the hint
    // no longer says "not read".
    if (SpeakerInfo* record = SceneRecord()) {
        record->Delay = ms;
        record->NotRead.delay = false;
    }
    delay_not_read = false;
}

void SpeakerTrim::TrimSet(double db) {
    if (SpeakerInfo* record = SceneRecord()) {
        record->Trim = db;
        record->NotRead.trim = false;
    }
    trim_not_read = false;
}

SpeakerInfo* SpeakerTrim::SceneRecord() const {
    // A speaker without an ID would match every unassigned record.
    if (!scene_record || speaker_id.empty())
        return nullptr;
    return scene_record(speaker_id);
}

// With client null, ApplyDelay, SetTrimFromText, both slider handlers and TellRefused all return
// without calling a speaker.
void SpeakerTrim::Forget() {
    if (client)
        client->Unsubscribe(this);
    client = nullptr;
    speaker_id.clear();
}

void SpeakerTrim::CloseAfterFailure() {
    // 0 sets this close apart from OnOK's 1; SetSpeaker(null) also uses 0.
    return_code = 0;
    AnimateClosing();
}

void SpeakerTrim::TellRefused(const std::string& what) {
    if (!client)
        return;
    // The text now: the speaker may be gone by the time it is shown.
    const wxString text = FromUtf8(RefusalText({client}, what));
    QVR_LOG_DEBUG(ToUtf8(text));
    if (tell_refusal)
        tell_refusal(text);
}

void SpeakerTrim::ShowInBox(wxTextCtrl* box, const wxString& text) {
    // ChangeValue raises no text event. Recording the text in written makes TypedInto treat the
    // box as untouched until the user edits it.
    box->ChangeValue(text);
    written[box] = text;
}

bool SpeakerTrim::TypedInto(const wxTextCtrl* box) const {
    const auto it = written.find(box);
    // A box never written counts as typed into. Retyping exactly the text shown counts as
    // untouched and sends nothing.
    return it == written.end() || box->GetValue() != it->second;
}

void SpeakerTrim::SetTrimSlider(int position) {
    trim_slider->SetValue(position);
    // The slider handlers compare against this remembered position to skip repeated events.
    trim_position = position;
}

void SpeakerTrim::SetDelaySlider(int position) {
    delay_slider->SetValue(position);
    delay_position = position;
}

// The slider moves only to values the speaker holds, so this is the delay the boxes fall back to
// after a failed or unparsable entry.
double SpeakerTrim::SliderDelay() const {
    return popup_math::SliderToDelay(delay_slider->GetValue());
}

void SpeakerTrim::SetDelayTextControls(double ms) {
    QVR_LOG_DEBUG("Setting delay for " + std::to_string(ms));
    ShowInBox(ms_box, popup_math::FormatDelayMs(ms));
    ShowInBox(feet_box, popup_math::FormatDelayFeet(ms));
    ShowInBox(meters_box, popup_math::FormatDelayMeters(ms));
}

void SpeakerTrim::SetTrimTextControl(double db) {
    ShowInBox(trim_box, popup_math::FormatTrim(db, true));
}

double SpeakerTrim::TrimSliderToDb() const {
    const double db = popup_math::TrimSliderToDb(trim_slider->GetValue());
    wxASSERT_MSG(db >= -12 && db <= 6, "val >= -12 && val <= 6");
    return db;
}

void SpeakerTrim::ShowFeetForEditing() {
    // Built from the slider, so focusing the box shows the accepted delay, not whatever text was
    // there.
    ShowInBox(feet_box, popup_math::FormatFeetForEditing(SliderDelay()));
}

void SpeakerTrim::StripUnits(wxTextCtrl* box) {
    ShowInBox(box, FromUtf8(popup_math::StripUnits(ToUtf8(box->GetValue()))));
}

bool SpeakerTrim::ApplyDelay(double ms, int slider_position) {
    if (!client)
        return false;
    // The outcome comes back as a SpeakerCall. Anything but Done leaves the record and slider
    // untouched, and only a refusal is passed on to the user.
    const SpeakerCall call = CallSpeaker([&] { client->SetDelay(ms); });
    if (!call.Done()) {
        QVR_LOG_DEBUG(DescribeSpeakerCall(call, __func__));
        if (call.Refused())
            TellRefused("the new delay");
        return false;
    }
    DelaySet(ms);
    SetDelaySlider(slider_position);
    return true;
}

bool SpeakerTrim::SetDelayFromMsText(const wxString& text) {
    const auto entry = popup_math::DelayFromMsText(ToUtf8(text));
    // Returns false for text that DelayFromMsText cannot turn into a delay, or for a failed send;
    // LeaveMsBox then rewrites the boxes from the slider.
    if (!entry || !ApplyDelay(entry->ms, entry->slider))
        return false;
    SetDelayTextControls(entry->ms);
    return true;
}

void SpeakerTrim::SetDelayFromMetersText() {
    if (const auto entry = popup_math::DelayFromMetersText(ToUtf8(meters_box->GetValue())))
        ApplyDelay(entry->ms, entry->slider);
    // All three boxes are rewritten from the slider either way: the new value if it was taken, the
    // previous one otherwise.
    SetDelayTextControls(SliderDelay());
}

void SpeakerTrim::SetDelayFromFeetText() {
    if (const auto entry = popup_math::DelayFromFeetText(ToUtf8(feet_box->GetValue())))
        ApplyDelay(entry->ms, entry->slider);
    SetDelayTextControls(SliderDelay());
}

void SpeakerTrim::SetTrimFromText() {
    const auto db = popup_math::TrimFromText(ToUtf8(trim_box->GetValue()));
    if (db && client) {
        // The record and slider updates sit inside the call after SetTrimLevel, so they run only
        // if it returns.
        const SpeakerCall call = CallSpeaker([&] {
            client->SetTrimLevel(*db);
            TrimSet(*db);
            SetTrimSlider(popup_math::TrimToSlider(*db));
        });
        if (!call.Done())
            QVR_LOG_DEBUG(DescribeSpeakerCall(call, __func__));
        if (call.Refused())
            TellRefused("the new trim");
    }
    // Rewritten from the slider, so a refused or unparsable entry shows the trim the speaker last
    // took.
    ShowInBox(trim_box, popup_math::FormatTrim(TrimSliderToDb(), false));
}

bool SpeakerTrim::SendSliderValue(const std::function<void()>& send, const std::function<void()>& read_back,
                                  const std::string& what) {
    switch (RunSpeakerCommand(send)) {
        case SpeakerCallEnd::Done:
            return true;
        case SpeakerCallEnd::Refused:
            // Still there and connected: the slider goes back to the value the speaker has.
            if (RunSpeakerCommand(read_back) != SpeakerCallEnd::Done) {
                // The slider could not be put back to the speaker's value, so the pop-up closes
                // rather than show a value the speaker may not hold.
                CloseAfterFailure();
                return false;
            }
            TellRefused(what);
            return false;
        // Falls out of the switch to the shared close below.
        case SpeakerCallEnd::Lost:
            break;
    }
    CloseAfterFailure();
    return false;
}

void SpeakerTrim::OnDelaySlider(wxCommandEvent&) {
    if (being_read)
        return;
    // GTK reports a click or a drag once more when the button is released, at the same
    // position: only a new position is sent.
    if (!client || delay_slider->GetValue() == delay_position)
        return;
    const double ms = SliderDelay();
    // On failure, ReadDelay has already moved the slider back or the pop-up is closing, so nothing
    // else is updated.
    if (!SendSliderValue([&] { client->SetDelay(ms); }, [&] { ReadDelay(); }, "the new delay"))
        return;
    // The new position becomes the one the speaker holds, and a repeated event at it is ignored.
    delay_position = delay_slider->GetValue();
    DelaySet(ms);
    ShowNotReadHint(delay_hint, false);
    SetDelayTextControls(ms);
}

void SpeakerTrim::OnTrimSlider(wxCommandEvent&) {
    if (being_read)
        return;
    // As with the delay: one request per position.
    if (!client || trim_slider->GetValue() == trim_position)
        return;
    const double db = TrimSliderToDb();
    QVR_LOG_DEBUG("Speaker trim set to " + std::to_string(db));
    if (!SendSliderValue([&] { client->SetTrimLevel(db); }, [&] { ReadTrim(); }, "the new trim"))
        return;
    trim_position = trim_slider->GetValue();
    TrimSet(db);
    ShowNotReadHint(trim_hint, false);
    SetTrimTextControl(db);
}

void SpeakerTrim::OnTextSetFocus(wxFocusEvent& event) {
    // The boxes say that the values are being read, and take nothing meanwhile.
    if (being_read) {
        // Skip lets the control's own focus handling run.
        event.Skip();
        return;
    }
    auto* box = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    if (box) {
        // The text is stripped through ShowInBox, so it still equals written and focusing alone
        // never makes the box send.
        StripUnits(box);
        select_all_box = box;
        YStaticText* hint = box == trim_box ? trim_hint : delay_hint;
        // While its box has the focus, the hint shows that box's range; the kill-focus handlers
        // restore the not-read hint or hide it.
        hint->SetLabel(box == ms_box ? MsHint() : box == meters_box ? MetersHint() : TrimHintText());
        hint->Show();
    }
    event.Skip();
}

void SpeakerTrim::OnFeetSetFocus(wxFocusEvent& event) {
    if (being_read) {
        event.Skip();
        return;
    }
    ShowFeetForEditing();
    select_all_box = feet_box;
    delay_hint->SetLabel(FeetHint);
    delay_hint->Show();
    event.Skip();
}

void SpeakerTrim::OnIdle(wxIdleEvent& event) {
    // The request is used once and then cleared, so the selection is made only on the first idle
    // event after it.
    if (select_all_box) {
        QVR_LOG_DEBUG("OnIdle");
        select_all_box->SelectAll();
        select_all_box = nullptr;
    }
    event.Skip();
}

void SpeakerTrim::OnOK(wxCommandEvent&) {
    // Values were sent as they were entered; OK only closes and marks the result as 1.
    return_code = 1;
    AnimateClosing();
}

void SpeakerTrim::OnMsEnter(wxCommandEvent&) {
    if (being_read)
        return;
    // Only edited text is sent. Either way the three boxes then show the slider's delay, and the
    // ms box is stripped and selected for further typing.
    if (TypedInto(ms_box))
        SetDelayFromMsText(ms_box->GetValue());
    SetDelayTextControls(SliderDelay());
    StripUnits(ms_box);
    select_all_box = ms_box;
}

void SpeakerTrim::LeaveMsBox() {
    // Untouched text sends nothing. A failed parse or send falls through to rewriting the boxes
    // from the slider, while a success has already rewritten them.
    if (!TypedInto(ms_box) || !SetDelayFromMsText(ms_box->GetValue()))
        SetDelayTextControls(SliderDelay());
}

void SpeakerTrim::OnMsKillFocus(wxFocusEvent& event) {
    if (being_read) {
        event.Skip();
        return;
    }
    LeaveMsBox();
    // Once the box loses the focus, the hint goes back from the range text to the not-read state.
    ShowNotReadHint(delay_hint, delay_not_read);
    event.Skip();
}

void SpeakerTrim::OnFeetEnter(wxCommandEvent&) {
    if (being_read)
        return;
    if (TypedInto(feet_box))
        SetDelayFromFeetText();
    // After Enter, the feet box is put back in its editing form, which SetDelayFromFeetText had
    // replaced with the display form.
    ShowFeetForEditing();
    select_all_box = feet_box;
}

void SpeakerTrim::LeaveFeetBox() {
    if (TypedInto(feet_box))
        SetDelayFromFeetText();
    else
        SetDelayTextControls(SliderDelay());
}

void SpeakerTrim::OnFeetKillFocus(wxFocusEvent& event) {
    if (being_read) {
        event.Skip();
        return;
    }
    LeaveFeetBox();
    ShowNotReadHint(delay_hint, delay_not_read);
    event.Skip();
}

void SpeakerTrim::OnMetersEnter(wxCommandEvent&) {
    if (being_read)
        return;
    if (TypedInto(meters_box))
        SetDelayFromMetersText();
    // Leaves the box as a bare number, selected for the next entry.
    StripUnits(meters_box);
    select_all_box = meters_box;
}

void SpeakerTrim::LeaveMetersBox() {
    if (TypedInto(meters_box))
        SetDelayFromMetersText();
    else
        SetDelayTextControls(SliderDelay());
}

void SpeakerTrim::OnMetersKillFocus(wxFocusEvent& event) {
    if (being_read) {
        event.Skip();
        return;
    }
    LeaveMetersBox();
    ShowNotReadHint(delay_hint, delay_not_read);
    event.Skip();
}

void SpeakerTrim::OnTrimEnter(wxCommandEvent&) {
    if (being_read)
        return;
    if (TypedInto(trim_box))
        SetTrimFromText();
}

void SpeakerTrim::LeaveTrimBox() {
    if (TypedInto(trim_box))
        SetTrimFromText();
    // Always rewritten from the slider, so the box ends up showing the trim the speaker holds.
    SetTrimTextControl(TrimSliderToDb());
}

void SpeakerTrim::OnTrimKillFocus(wxFocusEvent& event) {
    if (being_read) {
        event.Skip();
        return;
    }
    LeaveTrimBox();
    ShowNotReadHint(trim_hint, trim_not_read);
    event.Skip();
}

void SpeakerTrim::SettleTypedText() {
    if (being_read)
        return;
    // What each box's focus-lost handler does, for the boxes that hold something typed: the
    // others show what the speaker has.
    if (TypedInto(ms_box))
        LeaveMsBox();
    if (TypedInto(feet_box))
        LeaveFeetBox();
    if (TypedInto(meters_box))
        LeaveMetersBox();
    if (TypedInto(trim_box))
        LeaveTrimBox();
}

void SpeakerTrim::OnEnding() {
    Forget();
}

void SpeakerTrim::ClientGone(ISpeakerClient* gone) {
    // A notice about any other client is ignored; only the departure of the speaker being followed
    // closes the pop-up.
    if (gone != client)
        return;
    // Forget comes first, so no request reaches the departed client while the pop-up slides
    // closed.
    Forget();
    CloseAfterFailure();
}

void SpeakerTrim::ParmChanged(const ParmChangedInfo&) {
    // Delay and trim are not announced by the speaker; nothing to follow.
}
