#include "app/eqeditor/EQWindow.h"

#include <algorithm>
#include <cmath>

#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/IgnoreEx.h"
#include "app/eqeditor/EQDrop.h"
#include "app/eqeditor/EQDropEvents.h"
#include "app/eqeditor/EQParamWindow.h"
#include "app/eqeditor/Spectrum.h"
#include "app/eqeditor/math/SpectrumMath.h"
#include "app/model/UiStrings.h"

namespace {

constexpr int PlotLeft = 26;
constexpr int PlotTop = 22;
constexpr int HandleSize = 10;

bool IsUserPresetNumber(int number) {
    return number >= 1 && number <= EQInfo::NumBands;
}

bool IsFinite(const EQInfo& band) {
    return std::isfinite(band.freq) && std::isfinite(band.gain) && std::isfinite(band.q);
}

}  // namespace

EQWindow::EQWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxTAB_TRAVERSAL, "panel") {
    update_timer.SetOwner(this);
    SetBackgroundColour(*wxWHITE);

    spectrum = new Spectrum(this, this, wxID_ANY, wxPoint(PlotLeft, PlotTop), SpectrumSize(GetClientSize()));
    spectrum->Disable();
    Bind(wxEVT_TIMER, &EQWindow::OnUpdateTimer, this, update_timer.GetId());

    for (int i = 0; i < EQInfo::NumBands; ++i) {
        auto* drop = new EQDrop(&spectrum->Band(i), this, this, i, spectrum, wxID_ANY,
                                wxPoint(20 * i, 20 * i), wxSize(HandleSize, HandleSize));
        drop->Hide();
        drop->SetBackgroundColour(*wxBLACK);
        drops[static_cast<std::size_t>(i)] = drop;
    }

    const int bottom = PlotTop + spectrum->GetSize().y;
    param_panel = new wxPanel(this, wxID_ANY, wxPoint(10, bottom + 20), wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    param_panel->SetSizer(new wxGridSizer(1, EQInfo::NumBands, 0, 10));

    no_speaker_text = new wxStaticText(this, wxID_ANY, UiStrings::NoSpeakerSelected,
                                       wxPoint(PlotLeft, bottom + 30), wxSize(GetSize().x, 22),
                                       wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "staticText");
    no_speaker_text->SetForegroundColour(wxColour(255, 0, 0));
    no_speaker_text->SetFont(wxFont(wxFontInfo(12).Family(wxFONTFAMILY_DEFAULT).FaceName("DIM")));

    Bind(wxEVT_PAINT, &EQWindow::OnPaint, this);
    Bind(wxEVT_SIZE, &EQWindow::OnSize, this);
    Bind(EQCleared, &EQWindow::OnEQCleared, this);
    Bind(EQMoved, &EQWindow::OnEQMoved, this);
    Bind(EQDragStart, &EQWindow::OnEQDragStart, this);

    ShowEditable(false, UiStrings::NoSpeakerSelected);
    LayoutChildren();
}

EQWindow::~EQWindow() {
    update_timer.Stop();
}

wxSize EQWindow::SpectrumSize(wxSize client) {
    return wxSize(std::max(480, client.x - PlotLeft), static_cast<int>(0.6 * client.y));
}

// ---------------------------------------------------------------- the attached speaker

void EQWindow::SetCurrentSpeaker(ISpeakerClient* speaker) {
    update_timer.Stop();
    if (speaker && speaker == client)
        SendPending();  // the same speaker again: its last edit must not be lost
    // A change made on the previous speaker must never reach this one.
    pending.clear();
    client = speaker;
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
        bands = client->GetSpeakerEQParameters(type, number);
        preset = number;
    } catch (...) {
        LoadBands(Bands{});
        ShowEditable(false, UiStrings::NoSpeakerSelected);
        throw;
    }
    LoadBands(bands);
    ShowEditable(true, UiStrings::NoSpeakerSelected);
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
    const Bands bands = client->GetSpeakerEQParameters(type, number);
    // Changes still pending stay with the preset they were made in.
    preset = number;
    LoadBands(bands);
    ShowEditable(true, UiStrings::NoSpeakerSelected);
}

void EQWindow::SetEQ(const Bands& bands) {
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->second.preset == preset)
            it = pending.erase(it);
        else
            ++it;
    }
    if (pending.empty())
        update_timer.Stop();
    LoadBands(bands);
}

void EQWindow::LoadBands(const Bands& bands) {
    // The rows report each band that differs from their copy; what comes from the speaker
    // must not be written back to it.
    loading = true;
    try {
        spectrum->SetEQ(bands);
        UpdateDrops(-1);
        UpdateParams(-1);
    } catch (...) {
        loading = false;
        throw;
    }
    loading = false;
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
    // Each row reports the plot's band as a change from its own default copy: that is what is
    // shown already, nothing to send.
    const bool was_loading = loading;
    loading = true;
    try {
        UpdateParams(-1);
    } catch (...) {
        loading = was_loading;
        throw;
    }
    loading = was_loading;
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
    wxLogDebug("Speaker reports preset %d, outside the user presets", reported);
    ShowEditable(false,
                 wxString::Format("The speaker reports preset %d, which is not a user preset (1 to 8). "
                                  "Its EQ cannot be edited.",
                                  reported));
}

// ---------------------------------------------------------------- band edits

void EQWindow::ItemChanged(int index, const EQInfo& given) {
    const EQInfo band = eqplot::FiniteBand(given);
    spectrum->SetEQ(index, band);
    PlaceDrop(index);
    UpdateParams(index);
    UpdateDrops(index);
    if (client && editable && !loading) {
        pending[index] = PendingChange{band, client, preset};
        update_timer.StartOnce(static_cast<int>(send_delay.count()));
    }
}

void EQWindow::ItemDropped(int index, EQType type, wxPoint pos) {
    SendBandNow(index, [&] { return spectrum->UpdateEQInfo(index, pos, type); });
}

void EQWindow::OnEQCleared(EQDropEvent& event) {
    const int index = event.GetIndex();
    SendBandNow(index, [&] { return spectrum->ClearEQ(index); });
}

void EQWindow::SendBandNow(int index, const std::function<EQInfo()>& change) {
    if (!client || !editable)
        return;
    try {
        const EQInfo band = change();
        client->SetSpeakerEQParameters(preset, index + 1, band);
        UpdateDrops(index);
        UpdateParams(index);
        PostChangeEvent(preset, index, band);
    } catch (...) {
        wxLogDebug("Exception setting EQ parameters.");
    }
}

void EQWindow::OnEQMoved(EQDropMoveEvent& event) {
    if (!editable)
        return;
    spectrum->UpdateEQInfo(event.GetIndex(), event.GetPos());
    // The row finds its band changed and reports it, which moves the handle and schedules
    // the send.
    UpdateParams(event.GetIndex());
}

void EQWindow::OnEQDragStart(EQDropDragStartEvent& event) {
    if (EQParamWindow* row = params[static_cast<std::size_t>(event.GetIndex())])
        row->SetDragging(event.IsDragging());
}

void EQWindow::OnUpdateTimer(wxTimerEvent&) {
    SendPending();
}

void EQWindow::SendPending() {
    std::map<int, PendingChange> sends;
    sends.swap(pending);
    if (!client)
        return;
    ISpeakerClient* const speaker = client;
    // One call for all bands: the first failure ends the run (the speaker is then lost).
    IgnoreEx([&] {
        for (const auto& [index, change] : sends) {
            if (change.client != speaker)
                continue;
            speaker->SetSpeakerEQParameters(change.preset, index + 1, change.band);
            PostChangeEvent(change.preset, index, change.band);
        }
    });
}

void EQWindow::PostChangeEvent(int preset_number, int index, const EQInfo& band) {
    wxASSERT(index >= 0 && index < EQInfo::NumBands);
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    auto* event = new EQChangeEvent(client, preset_number, index + 1, band);
    event->SetId(GetId());
    event->SetEventObject(this);
    wxQueueEvent(parent, event);
}

// ---------------------------------------------------------------- views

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
    // 110 pixels hold the rows with the slim text fields of some desktops; where fields are
    // taller (GTK) the rows get the height they need instead of clipping the Q field.
    const int rows_height = std::max(110, param_panel->GetSizer()->GetMinSize().y);
    param_panel->SetSize(10, bottom + 20, plot.x - 12, rows_height);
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
