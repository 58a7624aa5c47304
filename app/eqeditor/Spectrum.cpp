/*
 * Plot window of the EQ editor: it holds the eight bands in eqi, paints the grid and their summed
 * response, and turns left clicks and context-menu choices into new bands. The setters (SetEQ,
 * ClearEQ, UpdateEQInfo) change eqi in place and only schedule a repaint. Drops and the sort
 * change nothing here; they report through the IEQChanged listener, which applies them and calls
 * the setters back. OnContextMenu must store drop_pos before OnContextMenuSelect reads it.
 */
#include "app/eqeditor/Spectrum.h"

#include <memory>

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ThemeColours.h"

Spectrum::Spectrum(IEQChanged* listener, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                   const wxSize& size)
    : eq_changed(listener) {
    // The paint handler covers every pixel; the system must not erase first (no flicker
    // while a handle is dragged).
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, wxCLIP_CHILDREN, "Spectrum");
    Bind(wxEVT_PAINT, &Spectrum::OnPaint, this);
    Bind(wxEVT_CONTEXT_MENU, &Spectrum::OnContextMenu, this);
    Bind(wxEVT_LEFT_DOWN, &Spectrum::OnLeftClick, this);
    // Sixteen ids, IdDropFirst..IdDropFirst+15, one per type row; IdSort is the next id and is
    // bound on its own.
    Bind(wxEVT_MENU, &Spectrum::OnContextMenuSelect, this, IdDropFirst, IdDropFirst + 15);
    Bind(wxEVT_MENU, &Spectrum::OnSortByFrequency, this, IdSort);
}

void Spectrum::SetEQ(int index, const EQInfo& given) {
    // Cleaned first, because a NaN field never compares equal, so every call would store the band
    // again and repaint.
    const EQInfo band = eqplot::FiniteBand(given);
    EQInfo& mine = Band(index);
    if (band == mine)
        return;
    mine = band;
    Refresh(false);
}

void Spectrum::SetEQ(const eqplot::Bands& bands) {
    for (std::size_t i = 0; i < bands.size(); ++i)
        eqi[i] = eqplot::FiniteBand(bands[i]);
    Refresh(false);
}

EQInfo& Spectrum::ClearEQ(int index) {
    EQInfo& band = Band(index);
    band = EQInfo{};
    Refresh(false);
    return band;
}

EQInfo& Spectrum::UpdateEQInfo(int index, wxPoint pos, std::optional<EQType> type) {
    EQInfo& band = Band(index);
    // BandAt starts from the slot's current band, so Q carries over, as does a frequency or gain
    // the point cannot give; the slot is overwritten in place, so the handles' pointers stay
    // valid.
    band = BandAt(index, pos, type);
    Refresh(false);
    return band;
}

EQInfo Spectrum::BandAt(int index, wxPoint pos, std::optional<EQType> type) const {
    const wxSize size = GetClientSize();
    return eqplot::BandFromPoint(Band(index), pos.x, pos.y, size.x, size.y, type);
}

double Spectrum::XToFreq(int x) const {
    return eqplot::XToFreq(x, GetClientSize().x);
}

float Spectrum::GainToY(double g) const {
    return eqplot::GainToY(g, GetClientSize().y);
}

double Spectrum::YToGain(int y) const {
    return eqplot::YToGain(y, GetClientSize().y);
}

bool Spectrum::DropEQ(EQType type, wxPoint pos) {
    // The band is not stored here: the listener's ItemDropped places it, so the slot stays free
    // until the listener does.
    const auto slot = eqplot::FirstFreeSlot(eqi);
    if (!slot)
        return false;
    eq_changed->ItemDropped(*slot, type, pos);
    return true;
}

void Spectrum::DropAt(EQType type, wxPoint pos) {
    if (!DropEQ(type, pos))
        ShowMessageBox(UiStrings::MsgNoFreeEqSlots, wxOK | wxICON_INFORMATION, this);
}

void Spectrum::SortBandsByFrequency() {
    wxBusyCursor busy;
    // Works on a copy because each ItemChanged may write back into eqi through SetEQ, and the
    // later reports must still come from the order before the sort.
    const eqplot::Bands sorted = eqplot::SortByFrequency(eqi);
    for (int i = 0; i < EQInfo::NumBands; ++i)
        eq_changed->ItemChanged(i, sorted[static_cast<std::size_t>(i)]);
}

void Spectrum::OnLeftClick(wxMouseEvent& event) {
    drop_pos = event.GetPosition();
    QVR_LOG_DEBUG("Mouse pos " + std::to_string(drop_pos.x) + " " + std::to_string(drop_pos.y));
    DropAt(EQType::PEQ, drop_pos);
}

void Spectrum::OnContextMenu(wxContextMenuEvent& event) {
    // A menu asked for by keyboard has no position: use the pointer's.
    const wxPoint screen =
        event.GetPosition() == wxDefaultPosition ? wxGetMousePosition() : event.GetPosition();
    // The event's position is in screen coordinates; the choice arrives later in
    // OnContextMenuSelect, which reads this point.
    drop_pos = ScreenToClient(screen);
    wxMenu menu;
    auto* drop = new wxMenu;
    const auto& rows = EQInfo::TypeNames();
    for (std::size_t i = 0; i < rows.size(); ++i)
        drop->Append(IdDropFirst + static_cast<int>(i), FromUtf8(rows[i].long_name));
    menu.AppendSubMenu(drop, UiStrings::DropEq);
    menu.Append(IdSort, UiStrings::SortByFrequency);
    PopupMenu(&menu);
}

void Spectrum::OnContextMenuSelect(wxCommandEvent& event) {
    const auto& rows = EQInfo::TypeNames();
    // An id below IdDropFirst wraps to a huge size_t, so this one test rejects both ends.
    const std::size_t row = static_cast<std::size_t>(event.GetId() - IdDropFirst);
    if (row >= rows.size())
        return;
    QVR_LOG_DEBUG("Drop location is " + std::to_string(drop_pos.x) + " " + std::to_string(drop_pos.y));
    DropAt(rows[row].type, drop_pos);
}

void Spectrum::OnSortByFrequency(wxCommandEvent&) {
    SortBandsByFrequency();
}

void Spectrum::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc, GetClientSize());
}

void Spectrum::Draw(wxDC& dc, wxSize size) {
    const int w = size.x, h = size.y;
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (w <= 0 || h <= 0)
        return;
    // Antialiased drawing needs a graphics context; when none can be made, only the white
    // background is left.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (!gc)
        return;
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);

    // Frequency grid: decades in black, the lines between them in light grey.
    gc->SetPen(*wxBLACK_PEN);
    for (int f : {100, 1000, 10000}) {
        // FreqToX gives a fraction of the width: for 1000 Hz it gives 2 / 3.3802 = 0.5917, which
        // is column 355 of a 600-pixel plot.
        const double x = eqplot::FreqToX(f) * w;
        gc->StrokeLine(x, 0, x, h);
    }
    gc->SetPen(*wxLIGHT_GREY_PEN);
    wxGraphicsPath minor = gc->CreatePath();
    for (int x : eqplot::MinorFrequencyLines(w)) {
        minor.MoveToPoint(x, 0);
        minor.AddLineToPoint(x, h);
    }
    gc->StrokePath(minor);

    // Gain grid, one line per 6 dB; 0 dB in black.
    const auto rows = eqplot::GainLines(h);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        gc->SetPen(i == 3 ? *wxBLACK_PEN : *wxLIGHT_GREY_PEN);
        gc->StrokeLine(0, rows[i], w, rows[i]);
    }

    // The summed response, filled from the bottom edge.
    eqplot::ResponseCurve(eqplot::MakeSections(eqi), w, h, curve);
    wxGraphicsPath path = gc->CreatePath();
    path.MoveToPoint(0, h);
    for (int x = 0; x < w; ++x)
        path.AddLineToPoint(x, curve[static_cast<std::size_t>(x)]);
    path.AddLineToPoint(w, h);
    path.CloseSubpath();
    gc->SetPen(*wxTRANSPARENT_PEN);
    // Half-transparent, so the grid shows through: accent at the bottom, light accent on top.
    const auto half = [](const wxColour& c) { return wxColour(c.Red(), c.Green(), c.Blue(), 128); };
    gc->SetBrush(gc->CreateLinearGradientBrush(w, h, w, 0, half(ThemeColours::Accent),
                                               half(ThemeColours::LightAccent)));
    gc->FillPath(path, wxWINDING_RULE);
}
