#pragma once
// The EQ editor's response plot: owns the eight bands shown, draws their summed response over
// 10 Hz..24 kHz and -24..+18 dB, places new bands where the user clicks and sorts them.
// The band handles (EQDrop) are its children.
#include <array>
#include <optional>
#include <vector>

#include <wx/window.h>

#include "QVRConnect/EQInfo.h"
#include "app/eqeditor/IEQChanged.h"
#include "app/eqeditor/math/SpectrumMath.h"

class wxDC;

class Spectrum : public wxWindow {
public:
    Spectrum(IEQChanged* listener, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    // Band access. The handles hold pointers into the band array, which never moves.
    void SetEQ(int index, const EQInfo& band);  // ignored when equal after rounding
    void SetEQ(const eqplot::Bands& bands);
    EQInfo& ClearEQ(int index);
    EQInfo& UpdateEQInfo(int index, wxPoint pos, std::optional<EQType> type = std::nullopt);
    // What band `index` becomes when placed at plot point `pos` (UpdateEQInfo without the
    // change): frequency from x, gain from y, then the type when given.
    EQInfo BandAt(int index, wxPoint pos, std::optional<EQType> type = std::nullopt) const;
    EQInfo& Band(int index) { return eqi[static_cast<std::size_t>(index)]; }
    const EQInfo& Band(int index) const { return eqi[static_cast<std::size_t>(index)]; }
    const eqplot::Bands& Bands() const { return eqi; }

    // Mappings on this plot's current size (see eqplot for the rules).
    double FreqToX(int f) const { return eqplot::FreqToX(f); }
    double XToFreq(int x) const;
    float GainToY(double g) const;
    double YToGain(int y) const;

    // Places a new band of `type` at pos into the first free slot; false when there is none.
    bool DropEQ(EQType type, wxPoint pos);
    // What a left click or a "Drop EQ" choice does: DropEQ and, with no free slot, the message.
    void DropAt(EQType type, wxPoint pos);
    // Sorts the bands by frequency, active ones first, and reports each band.
    void SortBandsByFrequency();

    // The plot is worked with the mouse only: the keyboard passes it by.
    bool AcceptsFocus() const override { return false; }

    // Draws the whole plot (background, grid, curve) at the given size.
    void Draw(wxDC& dc, wxSize size);

    // Menu ids of the context menu: one per row of the type table, then the sort.
    static constexpr int IdDropFirst = wxID_HIGHEST + 500;
    static constexpr int IdSort = IdDropFirst + 16;

private:
    void OnPaint(wxPaintEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnContextMenuSelect(wxCommandEvent& event);
    void OnSortByFrequency(wxCommandEvent& event);
    void OnLeftClick(wxMouseEvent& event);

    IEQChanged* eq_changed;
    eqplot::Bands eqi{};
    wxPoint drop_pos{0, 0};
    std::vector<float> curve;  // reused between paints so a drag allocates nothing
};
