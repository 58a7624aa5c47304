#pragma once
// The EQ editor panel: the response plot with one handle per active band and a row of eight
// band parameter columns, all showing one preset of the attached speaker. The plot, the
// handles and the rows report the user's edits (IEQChanged); the panel applies each one in one
// place (ApplyEdit), which shows it in all three views and sends it: 30 ms after the last
// change (a drag or a wheel turn sends once, when it pauses), or at once for a band placed on
// the plot or cleared from its handle. Each band the speaker took is reported to the parent
// once, as an EQChangeEvent; a band it refused goes back to the speaker's value and the user is
// told.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <wx/containr.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "QVRConnect/EQInfo.h"
#include "QVRConnect/HeldSpeaker.h"
#include "QVRConnect/SpeakerEnums.h"
#include "app/eqeditor/EQChangeEvent.h"
#include "app/eqeditor/IEQChanged.h"

class EQDrop;
class EQParamWindow;
class ISpeakerClient;
class Spectrum;
class wxDC;
class wxPanel;
class wxStaticText;

// For the keyboard a container, like a panel: Tab walks the band rows; the panel itself, the
// plot and the handles are no stops.
class EQWindow : public wxNavigationEnabled<wxWindow>, public IEQChanged {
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
    // The same in two steps, for a speaker whose values are read elsewhere: attaches it and
    // says that its EQ is being read (nothing can be edited meanwhile); then shows the preset
    // it plays with its bands as read (`bands` null: they could not be read, and `unreadable`
    // says what the speaker reported). Neither asks the speaker anything.
    void ShowSpeakerBeingRead(ISpeakerClient* speaker);
    void ShowSpeakerPreset(const std::pair<int, PresetType>& playing, const Bands* bands,
                           const std::string* unreadable);
    static constexpr const char* SpeakerBeingReadText = "Reading the speaker's EQ...";
    // The attached speaker's EQ is being read again (ShowSpeakerPreset shows it): nothing can be
    // edited meanwhile. Changes not yet sent stay with their preset.
    void ShowPresetBeingRead();
    // Shows the preset again as it was before ShowPresetBeingRead (nothing was read).
    void EndPresetBeingRead();
    // Shows another preset of the attached speaker. Exceptions reach the caller.
    void SetPreset(PresetType type, int preset);
    // Shows eight bands as they now are on the speaker (after a preset was cleared); sends
    // nothing, and drops a change of the shown preset not yet sent.
    void SetEQ(const Bands& bands);

    int GetPreset() const { return preset; }
    // True while a speaker is attached and its shown preset is one the editor may write.
    bool IsEditable() const { return editable; }

    // IEQChanged: the user's edits, each applied through ApplyEdit.
    void ItemDropped(int index, EQType type, wxPoint pos) override;
    void ItemChanged(int index, const EQInfo& band) override;
    void ItemCleared(int index) override;
    void ItemDragging(int index, bool dragging) override;

    // Sends now what the user has typed into a band row and not yet confirmed (as when the box
    // loses the focus), and every deferred change: the window calls it before it ends.
    void SettleTypedText();

    // The delay of the deferred send (30 ms); tests shorten or lengthen it.
    void SetSendDelay(std::chrono::milliseconds delay) { send_delay = delay; }
    bool HasPendingChange() const { return !pending.empty(); }

    // Plot size for a client size: width max(480, W - 34); its height is what the two lines
    // of band rows under it leave, at least 220.
    wxSize SpectrumSize(wxSize client) const;
    // The frequency and gain labels around the plot.
    void DrawLabels(wxDC& dc);

    Spectrum* GetSpectrum() const { return spectrum; }
    EQDrop* GetDrop(int index) const { return drops[static_cast<std::size_t>(index)]; }
    // The row of a band (the rows are made when first needed, see CreateRows).
    EQParamWindow* GetParams(int index);
    wxPanel* GetParamPanel() const { return param_panel; }
    wxStaticText* GetNoSpeakerText() const { return no_speaker_text; }

private:
    // A band edit on its way to the speaker: preset number (1..8) and band index (0..7) it was
    // made in, the band, and the hold of the speaker that was attached then.
    struct BandSend {
        int preset;
        int index;
        EQInfo band;
        HeldSpeaker speaker;
    };
    enum class When { Later, Now };

    // The one place a band edit is made: the plot, the band's handle and its row show it, and
    // with an editable speaker it is sent (deferred, or at once).
    void ApplyEdit(int index, const EQInfo& band, When when);
    void OnUpdateTimer(wxTimerEvent& event);
    // Sends every deferred change made on the attached speaker, then forgets them all.
    void SendPending();
    // Sends the bands in order to the attached speaker. A band it takes is reported to the
    // parent; a band it refuses ("NACK") goes back to the speaker's value in all three views,
    // the others are still sent, and the user is told once.
    void Send(const std::vector<BandSend>& sends);
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);

    void PostChangeEvent(const HeldSpeaker& speaker, int preset_number, int index, const EQInfo& band);
    // The attached speaker's hold, taken when it was attached.
    HeldSpeaker Attached() const { return HeldSpeaker{client, client_serial}; }
    // Plot, handle and row show `band` as band `index`.
    void ShowBand(int index, const EQInfo& band);
    void UpdateDrops(int index);
    void UpdateParams(int index);
    void PlaceDrop(int index);
    // Shows bands read from the speaker (or defaults) without scheduling any send.
    void LoadBands(const Bands& bands);
    // Reads the bands of the shown preset from the attached speaker. False, with the editor
    // telling why, when the speaker reported values that are no numbers; other failures
    // reach the caller.
    bool ReadBands(Bands& bands);
    // Plot, rows and the notice follow whether the shown preset can be edited.
    void ShowEditable(bool can_edit, const wxString& notice);
    // Attaches a speaker (null detaches), sending what is pending for it when it is the one
    // attached already and dropping what is pending for another.
    void AttachSpeaker(ISpeakerClient* speaker);
    // The editor says that the attached speaker's bands cannot be shown: it reported them as
    // `report` (SpeakerValueError::Report).
    void ShowUnreadableBands(const std::string& report);
    void ShowUneditablePreset(int reported);
    // The shown preset is editable only in the user bank, the one band edits are written to.
    void ShowPresetOfBank();
    // The rows are hidden until a speaker's preset can be edited, and they are most of what
    // the editor costs to build: they are made then, showing what the plot shows.
    void CreateRows();
    void PlaceNotice();
    void LayoutChildren();

    ISpeakerClient* client = nullptr;
    std::uint64_t client_serial = 0;
    PresetType preset_type = PresetType::User;
    int preset = 1;
    bool editable = false;
    Spectrum* spectrum = nullptr;
    std::array<EQDrop*, 8> drops{};
    wxPanel* param_panel = nullptr;
    std::array<EQParamWindow*, 8> params{};
    wxStaticText* no_speaker_text = nullptr;
    wxString notice_text;
    // The notice as last wrapped, and the width it was wrapped to: wrapping measures the text.
    wxString wrapped_notice;
    int wrapped_width = -1;
    // The size the eight rows need, in their two lines (their fields show their longest
    // values whole).
    wxSize rows_size;
    wxTimer update_timer;
    std::chrono::milliseconds send_delay{30};
    // One pending change per preset and band, so edits of two bands within 30 ms both reach
    // the speaker (a sort reorders all eight at once). Keyed {preset, index}.
    std::map<std::pair<int, int>, BandSend> pending;
    // The shown preset's bands as the speaker holds them: read with the preset, then each band
    // it took. A refused band goes back to these values.
    Bands speaker_bands{};
};
