#include "app/eqeditor/EQWindow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/Utf8.h"
#include "app/eqeditor/EQDrop.h"
#include "app/eqeditor/EQParamWindow.h"
#include "app/eqeditor/Spectrum.h"
#include "app/eqeditor/math/SpectrumMath.h"
#include "app/model/SpeakerCommand.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"

namespace {

constexpr int PlotLeft = 26;
constexpr int PlotTop = 22;
// Under the plot: its frequency labels, then the band rows.
constexpr int LabelRoom = 20;
constexpr int BottomInset = 8;
constexpr int MinPlotWidth = 480;
constexpr int MinPlotHeight = 220;
constexpr int HandleSize = 10;
// The band rows stand in two lines of four under the plot: eight side by side would make the
// editor wider than a laptop's screen leaves it beside the room view.
constexpr int BandsPerLine = 4;
constexpr int RowGap = 10;
constexpr int LineGap = 8;
// Right of the plot and the rows, so the rows' last field does not touch the edge.
constexpr int RightInset = 8;

bool IsUserPresetNumber(int number) {
    return number >= 1 && number <= EQInfo::NumBands;
}

bool IsFinite(const EQInfo& band) {
    return std::isfinite(band.freq) && std::isfinite(band.gain) && std::isfinite(band.q);
}

// "EQ band 3", "EQ bands 2 and 5", "EQ bands 1, 2 and 5" (band numbers 1..8, in order).
std::string BandsText(const std::vector<int>& numbers) {
    std::string text = numbers.size() == 1 ? "EQ band " : "EQ bands ";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            text += i + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

}  // namespace

EQWindow::EQWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxNavigationEnabled<wxWindow>() {
    Create(parent, id, pos, size, wxTAB_TRAVERSAL, "panel");
    update_timer.SetOwner(this);
    SetBackgroundColour(*wxWHITE);

    spectrum = new Spectrum(this, this, wxID_ANY, wxPoint(PlotLeft, PlotTop), SpectrumSize(GetClientSize()));
    spectrum->Disable();
    Bind(wxEVT_TIMER, &EQWindow::OnUpdateTimer, this, update_timer.GetId());

    for (int i = 0; i < EQInfo::NumBands; ++i) {
        auto* drop = new EQDrop(&spectrum->Band(i), this, i, spectrum, wxID_ANY, wxPoint(20 * i, 20 * i),
                                wxSize(HandleSize, HandleSize));
        drop->Hide();
        drop->SetBackgroundColour(*wxBLACK);
        drops[static_cast<std::size_t>(i)] = drop;
    }

    const int bottom = PlotTop + spectrum->GetSize().y;
    param_panel = new wxPanel(this, wxID_ANY, wxPoint(PlotLeft, bottom + LabelRoom), wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    constexpr int lines = EQInfo::NumBands / BandsPerLine;
    param_panel->SetSizer(new wxGridSizer(lines, BandsPerLine, LineGap, RowGap));
    // Room for the eight rows whose fields show their longest values whole, and for a plot of
    // at least its least size: the main window's sizer gives the editor at least this. The
    // rows are made later (CreateRows), so their size is worked out here.
    const wxSize row = EQParamWindow::MinRowSize(param_panel);
    rows_size =
        wxSize(BandsPerLine * row.x + (BandsPerLine - 1) * RowGap, lines * row.y + (lines - 1) * LineGap);
    wxSize min_size = GetMinSize();
    min_size.IncTo(size);
    min_size.IncTo(wxSize(PlotLeft + std::max(MinPlotWidth, rows_size.x) + RightInset,
                          PlotTop + MinPlotHeight + LabelRoom + rows_size.y + BottomInset));
    SetMinSize(min_size);

    no_speaker_text = new wxStaticText(this, wxID_ANY, UiStrings::NoSpeakerSelected,
                                       wxPoint(PlotLeft, bottom + 30), wxSize(GetSize().x, 22),
                                       wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "staticText");
    no_speaker_text->SetForegroundColour(wxColour(255, 0, 0));
    no_speaker_text->SetFont(wxFont(wxFontInfo(12).Family(wxFONTFAMILY_DEFAULT).FaceName("DIM")));

    Bind(wxEVT_PAINT, &EQWindow::OnPaint, this);
    Bind(wxEVT_SIZE, &EQWindow::OnSize, this);

    ShowEditable(false, UiStrings::NoSpeakerSelected);
    LayoutChildren();
}

EQWindow::~EQWindow() {
    update_timer.Stop();
}

wxSize EQWindow::SpectrumSize(wxSize client) const {
    // The rows keep their height; the plot takes what they leave.
    const int height = client.y - PlotTop - LabelRoom - rows_size.y - BottomInset;
    return wxSize(std::max(MinPlotWidth, client.x - PlotLeft - RightInset), std::max(MinPlotHeight, height));
}

// ---------------------------------------------------------------- the attached speaker

void EQWindow::AttachSpeaker(ISpeakerClient* speaker) {
    update_timer.Stop();
    // The same speaker again: its last edit must not be lost. Another speaker now at the old
    // one's address is not the same.
    if (speaker && Hold(speaker) == Attached())
        SendPending();
    // A change made on the previous speaker must never reach this one.
    pending.clear();
    client = speaker;
    client_serial = speaker ? speaker->Serial() : 0;
}

void EQWindow::SetCurrentSpeaker(ISpeakerClient* speaker) {
    AttachSpeaker(speaker);
    if (!client) {
        LoadBands(Bands{});
        ShowEditable(false, UiStrings::NoSpeakerSelected);
        return;
    }
    Bands bands{};
    try {
        const auto [number, type] = client->GetCurrentPreset();
        preset_type = type;
        if (!IsUserPresetNumber(number)) {
            LoadBands(Bands{});
            ShowUneditablePreset(number);
            return;
        }
        preset = number;
        if (!ReadBands(bands))
            return;
    } catch (...) {
        LoadBands(Bands{});
        ShowEditable(false, UiStrings::NoSpeakerSelected);
        throw;
    }
    LoadBands(bands);
    ShowPresetOfBank();
}

void EQWindow::ShowSpeakerBeingRead(ISpeakerClient* speaker) {
    AttachSpeaker(speaker);
    LoadBands(Bands{});
    ShowEditable(false, speaker ? wxString(SpeakerBeingReadText) : UiStrings::NoSpeakerSelected);
}

void EQWindow::ShowPresetBeingRead() {
    if (!client)
        return;
    ShowEditable(false, wxString(SpeakerBeingReadText));
}

void EQWindow::EndPresetBeingRead() {
    if (!client || !IsUserPresetNumber(preset))
        return;
    ShowPresetOfBank();
}

void EQWindow::ShowSpeakerPreset(const std::pair<int, PresetType>& playing, const Bands* bands,
                                 const std::string* unreadable) {
    if (!client)
        return;
    preset_type = playing.second;
    if (!IsUserPresetNumber(playing.first)) {
        LoadBands(Bands{});
        ShowUneditablePreset(playing.first);
        return;
    }
    preset = playing.first;
    if (!bands) {
        ShowUnreadableBands(unreadable ? *unreadable : std::string());
        return;
    }
    LoadBands(*bands);
    ShowPresetOfBank();
}

void EQWindow::ShowUnreadableBands(const std::string& report) {
    // The speaker is there and answered, with bands that cannot be shown: it stays the
    // attached speaker (selected, and dragged from the list as any other), and the editor
    // says which speaker and what, where it would show the bands, until it is attached
    // again.
    LoadBands(Bands{});
    ShowEditable(false,
                 FromUtf8("The EQ of the speaker " + SpeakerInMessage(client) + " cannot be shown: it " +
                          report + ". Select the speaker again to read it once more."));
}

bool EQWindow::ReadBands(Bands& bands) {
    try {
        bands = client->GetSpeakerEQParameters(preset_type, preset);
        return true;
    } catch (const SpeakerValueError& e) {
        QVR_LOG_DEBUG(std::string("EQ not read: ") + e.what());
        ShowUnreadableBands(e.Report());
        return false;
    }
}

void EQWindow::SetPreset(PresetType type, int number) {
    if (!client)
        return;
    preset_type = type;
    if (!IsUserPresetNumber(number)) {
        LoadBands(Bands{});
        ShowUneditablePreset(number);
        return;
    }
    // Changes still pending stay with the preset they were made in.
    preset = number;
    Bands bands{};
    if (!ReadBands(bands))
        return;
    LoadBands(bands);
    ShowPresetOfBank();
}

void EQWindow::ShowPresetOfBank() {
    if (preset_type == PresetType::User) {
        ShowEditable(true, UiStrings::NoSpeakerSelected);
        return;
    }
    // A band edit is written into a user preset: here it would change one the speaker does not
    // play. Its bands are shown as they are.
    QVR_LOG_DEBUG("Speaker plays preset " + std::to_string(preset) + " of bank " +
                  PresetTypeLetter(preset_type));
    const wxString name = preset_type == PresetType::F
                              ? wxString::Format("factory preset %d", preset)
                              : wxString::Format("preset %s%d", PresetTypeLetter(preset_type), preset);
    ShowEditable(false,
                 wxString::Format("The speaker plays %s, which is not one of its user presets. Its EQ "
                                  "is shown as it is; pick a user preset in the preset box to edit one.",
                                  name));
}

void EQWindow::SetEQ(const Bands& bands) {
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->first.first == preset)
            it = pending.erase(it);
        else
            ++it;
    }
    if (pending.empty())
        update_timer.Stop();
    LoadBands(bands);
}

void EQWindow::LoadBands(const Bands& given) {
    // A speaker's bands come as it holds them: shown, and edited, within the band's limits.
    Bands bands = given;
    for (EQInfo& band : bands)
        band.KeepWithinLimits();
    spectrum->SetEQ(bands);
    speaker_bands = spectrum->Bands();
    UpdateDrops(-1);
    UpdateParams(-1);
}

void EQWindow::ShowEditable(bool can_edit, const wxString& notice) {
    editable = can_edit && client != nullptr;
    if (!editable)
        for (EQDrop* drop : drops)
            drop->CancelDrag();
    else
        CreateRows();
    spectrum->Enable(editable);
    param_panel->Show(editable);
    // The toolkit takes its keyboard order from the controls that accept the focus when it is
    // made, and the rows are made, and shown, later than the panel: make it again (the order
    // itself stays the same).
    param_panel->MoveAfterInTabOrder(spectrum);
    notice_text = notice;
    PlaceNotice();
    no_speaker_text->Show(!editable);
    Refresh();
}

void EQWindow::CreateRows() {
    if (params[0])
        return;
    wxSizer* grid = param_panel->GetSizer();
    for (int j = 0; j < EQInfo::NumBands; ++j) {
        auto* row = new EQParamWindow(this, j, param_panel, wxID_ANY);
        grid->Add(row, wxSizerFlags(1).Expand());
        params[static_cast<std::size_t>(j)] = row;
    }
    param_panel->Layout();
    UpdateParams(-1);
    LayoutChildren();
}

EQParamWindow* EQWindow::GetParams(int index) {
    CreateRows();
    return params[static_cast<std::size_t>(index)];
}

void EQWindow::PlaceNotice() {
    // Across the plot, but never beyond the window's right edge; a long notice wraps.
    const wxPoint at(spectrum->GetPosition().x, spectrum->GetPosition().y + spectrum->GetSize().y + 30);
    const int width = std::max(100, std::min(spectrum->GetSize().x, GetClientSize().x - at.x - 6));
    if (notice_text != wrapped_notice || width != wrapped_width) {
        no_speaker_text->SetLabel(notice_text);
        no_speaker_text->Wrap(width);
        wrapped_notice = notice_text;
        wrapped_width = width;
    }
    const int lines = static_cast<int>(no_speaker_text->GetLabel().Freq('\n')) + 1;
    const int height = std::max(22, lines * (no_speaker_text->GetCharHeight() + 2));
    no_speaker_text->SetSize(at.x, at.y, width, height);
}

void EQWindow::ShowUneditablePreset(int reported) {
    QVR_LOG_DEBUG("Speaker reports preset " + std::to_string(reported) + ", outside the user presets");
    ShowEditable(false,
                 wxString::Format("The speaker reports preset %d, which is not a user preset (1 to 8). "
                                  "Its EQ cannot be edited.",
                                  reported));
}

// ---------------------------------------------------------------- band edits

void EQWindow::ItemChanged(int index, const EQInfo& band) {
    ApplyEdit(index, band, When::Later);
}

void EQWindow::ItemDropped(int index, EQType type, wxPoint pos) {
    ApplyEdit(index, spectrum->BandAt(index, pos, type), When::Now);
}

void EQWindow::ItemCleared(int index) {
    ApplyEdit(index, EQInfo{}, When::Now);
}

void EQWindow::ItemDragging(int index, bool dragging) {
    if (EQParamWindow* row = params[static_cast<std::size_t>(index)])
        row->SetDragging(dragging);
}

void EQWindow::ApplyEdit(int index, const EQInfo& given, When when) {
    ShowBand(index, given);  // the plot keeps it finite
    if (!client || !editable)
        return;  // the display alone follows
    // What the plot now holds (a band equal to the old one after rounding keeps the old).
    const BandSend send{preset, index, spectrum->Band(index), Attached()};
    const std::pair<int, int> key(preset, index);
    if (when == When::Later) {
        pending[key] = send;
        update_timer.StartOnce(static_cast<int>(send_delay.count()));
        return;
    }
    // This edit replaces one of the same band still waiting.
    pending.erase(key);
    if (pending.empty())
        update_timer.Stop();
    Send({send});
}

void EQWindow::SettleTypedText() {
    for (EQParamWindow* row : params)
        if (row)
            row->SettleTypedText();
    update_timer.Stop();
    SendPending();
}

void EQWindow::OnUpdateTimer(wxTimerEvent&) {
    SendPending();
}

void EQWindow::SendPending() {
    std::vector<BandSend> sends;
    for (const auto& entry : pending)
        sends.push_back(entry.second);
    pending.clear();
    Send(sends);
}

void EQWindow::Send(const std::vector<BandSend>& sends) {
    if (!client)
        return;
    ISpeakerClient* const speaker = client;
    std::vector<int> refused;
    for (const BandSend& send : sends) {
        if (send.speaker != Attached())
            continue;
        const SpeakerCallEnd result = RunSpeakerCommand(
            [&] { speaker->SetSpeakerEQParameters(send.preset, send.index + 1, send.band); });
        if (result == SpeakerCallEnd::Done) {
            if (send.preset == preset)
                speaker_bands[static_cast<std::size_t>(send.index)] = send.band;
            PostChangeEvent(send.speaker, send.preset, send.index, send.band);
        } else if (result == SpeakerCallEnd::Refused) {
            refused.push_back(send.index + 1);
            if (send.preset == preset && editable)
                ShowBand(send.index, speaker_bands[static_cast<std::size_t>(send.index)]);
        } else {
            QVR_LOG_DEBUG("Exception setting EQ parameters.");
            if (speaker->IsLost())
                break;  // every further request would wait for its time-out as well
        }
    }
    // Shown last: while the box is open the speaker may go, and nothing here uses it after.
    if (!refused.empty())
        ShowRefusal({speaker}, "the new settings of " + BandsText(refused), this);
}

void EQWindow::PostChangeEvent(const HeldSpeaker& speaker, int preset_number, int index, const EQInfo& band) {
    wxASSERT(index >= 0 && index < EQInfo::NumBands);
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    auto* event = new EQChangeEvent(speaker, preset_number, index + 1, band);
    event->SetId(GetId());
    event->SetEventObject(this);
    wxQueueEvent(parent, event);
}

// ---------------------------------------------------------------- views

void EQWindow::ShowBand(int index, const EQInfo& band) {
    spectrum->SetEQ(index, band);
    UpdateDrops(index);
    UpdateParams(index);
}

void EQWindow::PlaceDrop(int index) {
    const EQInfo& band = spectrum->Band(index);
    if (!IsFinite(band))
        return;
    const wxSize plot = spectrum->GetClientSize();
    EQDrop* drop = drops[static_cast<std::size_t>(index)];
    const wxSize size = drop->GetSize();
    const auto p = eqplot::PlaceHandle(band, plot.x, plot.y, size.x, size.y);
    drop->Move(p.left, p.top);
}

void EQWindow::UpdateDrops(int index) {
    for (int i = 0; i < EQInfo::NumBands; ++i) {
        if (index >= 0 && i != index)
            continue;
        const EQInfo& band = spectrum->Band(i);
        EQDrop* drop = drops[static_cast<std::size_t>(i)];
        if (eqplot::IsActiveBand(band) && IsFinite(band)) {
            PlaceDrop(i);
            drop->Show();
        } else {
            drop->Hide();
        }
    }
}

void EQWindow::UpdateParams(int index) {
    if (!params[0])
        return;  // no rows yet: they take the plot's bands when they are made
    for (int i = 0; i < EQInfo::NumBands; ++i)
        if (index < 0 || i == index)
            params[static_cast<std::size_t>(i)]->SetEQ(spectrum->Band(i));
}

void EQWindow::LayoutChildren() {
    const wxSize plot = SpectrumSize(GetClientSize());
    spectrum->SetSize(plot);
    // The rows and the notice follow the plot's bottom edge.
    const int bottom = spectrum->GetPosition().y + plot.y;
    PlaceNotice();
    // The rows span the plot; never narrower or lower than they need (once made, their
    // sizer knows best).
    wxSize rows = param_panel->GetSizer()->GetMinSize();
    rows.IncTo(rows_size);
    param_panel->SetSize(PlotLeft, bottom + LabelRoom, std::max(plot.x, rows.x), rows.y);
    UpdateDrops(-1);
    spectrum->Refresh(false);
    Refresh();
}

void EQWindow::OnSize(wxSizeEvent& event) {
    LayoutChildren();
    event.Skip();
}

void EQWindow::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    DrawLabels(dc);
}

void EQWindow::DrawLabels(wxDC& dc) {
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    const wxPoint at = spectrum->GetPosition();
    const wxSize plot = spectrum->GetSize();
    for (int f : {100, 1000, 10000}) {
        const wxString text = wxString::Format("%d", f);
        const wxSize extent = dc.GetTextExtent(text);
        const int left = static_cast<int>(eqplot::FreqToX(f) * plot.x - extent.x * 0.5 + at.x);
        dc.DrawText(text, left, at.y + plot.y);
    }
    for (int g : {18, 12, 6, 0, -6, -12, -18, -24}) {
        const wxString text = wxString::Format("%d", g);
        const wxSize extent = dc.GetTextExtent(text);
        const int top = static_cast<int>(eqplot::GainToY(g, plot.y) - extent.y * 0.5 + at.y);
        dc.DrawText(text, 6, top);
    }
}
