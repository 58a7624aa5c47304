#pragma once
// The handle of one EQ band on the response plot: a small square in the band's colour.
// Dragging moves the band in frequency and gain, the wheel changes its Q, the context menu
// clears it or changes its type. Each of these reaches the EQ panel as a report to its
// listener; the panel moves the handle.
#include <array>

#include <wx/colour.h>
#include <wx/window.h>

#include "QVRConnect/EQInfo.h"
#include "app/eqeditor/IEQChanged.h"

class Spectrum;

// One colour per band, also the colour of the band's type name in its parameter row.
inline const std::array<wxColour, 8> eq_band_colours{{
    {255, 123, 172},
    {255, 29, 37},
    {255, 147, 30},
    {122, 201, 67},
    {0, 146, 69},
    {65, 171, 157},
    {46, 49, 146},
    {158, 0, 93},
}};

class EQDrop : public wxWindow {
public:
    EQDrop(EQInfo* band, IEQChanged* listener, int index, Spectrum* parent, wxWindowID id, const wxPoint& pos,
           const wxSize& size);

    bool IsDragging() const { return dragging; }
    // Ends a drag in progress (the plot is being disabled): releases the mouse and tells
    // the listener, as a release would.
    void CancelDrag();
    int GetIndex() const { return index; }
    // A handle is worked with the mouse only: the keyboard passes it by.
    bool AcceptsFocus() const override { return false; }

    // Menu ids: "Clear", then one per row of the type table.
    static constexpr int IdClear = wxID_HIGHEST + 600;
    static constexpr int IdTypeFirst = IdClear + 1;

private:
    void OnPaint(wxPaintEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnClear(wxCommandEvent& event);
    void OnChangeType(wxCommandEvent& event);

    EQInfo* eqinfo;
    bool dragging = false;
    IEQChanged* eq_changed;
    Spectrum* spectrum;
    int index;
};
