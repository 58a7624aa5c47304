#pragma once
// The EQ editor panel: the response plot with one handle per active band and a row of eight
// band parameter columns, all showing one preset of the attached speaker. Every band edit
// reaches the speaker 30 ms after the last change (a drag or a wheel turn sends once, when it
// pauses); a band placed on the plot or cleared from its handle is sent at once. Each band
// that reached the speaker is reported to the parent as an EQChangeEvent.
#include <array>
#include <chrono>
#include <functional>
#include <map>

#include <wx/timer.h>
#include <wx/window.h>

#include "QVRConnect/EQInfo.h"
#include "QVRConnect/SpeakerEnums.h"
#include "app/eqeditor/EQChangeEvent.h"
#include "app/eqeditor/IEQChanged.h"

class EQDrop;
class EQDropEvent;
class EQDropMoveEvent;
class EQDropDragStartEvent;
class EQParamWindow;
class ISpeakerClient;
class Spectrum;
class wxDC;
class wxPanel;
class wxStaticText;

class EQWindow : public wxWindow, public IEQChanged {
public:
    using Bands = std::array<EQInfo, 8>;

    EQWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize);
    ~EQWindow() override;

    // The attached speaker, or null.
    ISpeakerClient* GetCurrentSpeaker() const { return client; }
    // Attaches a speaker (null detaches) and shows its current preset. A change not yet sent
    // to the previous speaker is dropped. Exceptions of the speaker requests reach the caller.
    void SetCurrentSpeaker(ISpeakerClient* speaker);
    // Shows another preset of the attached speaker. Exceptions reach the caller.
    void SetPreset(PresetType type, int preset);
    // Shows eight bands as they now are on the speaker (after a preset was cleared); sends
    // nothing, and drops a change of the shown preset not yet sent.
    void SetEQ(const Bands& bands);

    int GetPreset() const { return preset; }
    PresetType GetPresetType() const { return preset_type; }
    // True while a speaker is attached and its shown preset is one the editor may write.
    bool IsEditable() const { return editable; }

    // IEQChanged
    void ItemDropped(int index, EQType type, wxPoint pos) override;
    void ItemChanged(int index, const EQInfo& band) override;

    // The delay of the deferred send (30 ms); tests shorten or lengthen it.
    void SetSendDelay(std::chrono::milliseconds delay) { send_delay = delay; }
    bool HasPendingChange() const { return !pending.empty(); }

    // Plot size for a client size: width max(480, W - 26), height 0.6 H.
    static wxSize SpectrumSize(wxSize client);
    // The frequency and gain labels around the plot.
    void DrawLabels(wxDC& dc);

    Spectrum* GetSpectrum() const { return spectrum; }
    EQDrop* GetDrop(int index) const { return drops[static_cast<std::size_t>(index)]; }
    // The row of a band (the rows are made when first needed, see CreateRows).
    EQParamWindow* GetParams(int index);
    wxPanel* GetParamPanel() const { return param_panel; }
    wxStaticText* GetNoSpeakerText() const { return no_speaker_text; }

private:
    // A band change waiting for the deferred send, with the speaker and preset it was made on.
    struct PendingChange {
        EQInfo band;
        ISpeakerClient* client;
        int preset;
    };

    void OnUpdateTimer(wxTimerEvent& event);
    // Sends every pending change made on the attached speaker, then forgets them all.
    void SendPending();
    void OnEQCleared(EQDropEvent& event);
    // Changes one band (`change` returns its new values) and sends it at once, with its
    // EQChangeEvent; nothing is sent without an editable speaker.
    void SendBandNow(int index, const std::function<EQInfo()>& change);
    void OnEQMoved(EQDropMoveEvent& event);
    void OnEQDragStart(EQDropDragStartEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);

    void PostChangeEvent(int preset_number, int index, const EQInfo& band);
    void UpdateDrops(int index);
    void UpdateParams(int index);
    void PlaceDrop(int index);
    // Shows bands read from the speaker (or defaults) without scheduling any send.
    void LoadBands(const Bands& bands);
    // Plot, rows and the notice follow whether the shown preset can be edited.
    void ShowEditable(bool can_edit, const wxString& notice);
    void ShowUneditablePreset(int reported);
    // The rows are hidden until a speaker's preset can be edited, and they are most of what
    // the editor costs to build: they are made then, showing what the plot shows.
    void CreateRows();
    void PlaceNotice();
    void LayoutChildren();

    ISpeakerClient* client = nullptr;
    PresetType preset_type = PresetType::User;
    int preset = 1;
    bool editable = false;
    bool loading = false;
    Spectrum* spectrum = nullptr;
    std::array<EQDrop*, 8> drops{};
    wxPanel* param_panel = nullptr;
    std::array<EQParamWindow*, 8> params{};
    wxStaticText* no_speaker_text = nullptr;
    wxString notice_text;
    // The notice as last wrapped, and the width it was wrapped to: wrapping measures the text.
    wxString wrapped_notice;
    int wrapped_width = -1;
    wxTimer update_timer;
    std::chrono::milliseconds send_delay{30};
    // One pending change per band, so edits of two bands within 30 ms both reach the speaker
    // (a sort reorders all eight at once).
    std::map<int, PendingChange> pending;
};
