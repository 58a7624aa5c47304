#include "app/eqeditor/EQDrop.h"

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/eqeditor/Spectrum.h"
#include "app/eqeditor/math/SpectrumMath.h"

EQDrop::EQDrop(EQInfo* band, IEQChanged* listener, int index, Spectrum* parent, wxWindowID id,
               const wxPoint& pos, const wxSize& size)
    : eqinfo(band), eq_changed(listener), spectrum(parent), index(index) {
    Create(parent, id, pos, size, 0, "panel");
    Bind(wxEVT_PAINT, &EQDrop::OnPaint, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &EQDrop::OnCaptureLost, this);
    Bind(wxEVT_CONTEXT_MENU, &EQDrop::OnContextMenu, this);
    Bind(wxEVT_ERASE_BACKGROUND, &EQDrop::OnEraseBackground, this);
    Bind(wxEVT_LEFT_DOWN, &EQDrop::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &EQDrop::OnLeftUp, this);
    Bind(wxEVT_MOTION, &EQDrop::OnMotion, this);
    Bind(wxEVT_MOUSEWHEEL, &EQDrop::OnMouseWheel, this);
    Bind(wxEVT_MENU, &EQDrop::OnClear, this, IdClear);
    Bind(wxEVT_MENU, &EQDrop::OnChangeType, this, IdTypeFirst, IdTypeFirst + 15);
}

void EQDrop::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxColour& colour = eq_band_colours[static_cast<std::size_t>(index)];
    dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(colour, wxBRUSHSTYLE_SOLID));
    const wxSize size = GetClientSize();
    dc.DrawRectangle(0, 0, size.x, size.y);
}

void EQDrop::OnEraseBackground(wxEraseEvent&) {
    // The paint handler covers the whole handle; erasing first would only flicker.
}

void EQDrop::OnLeftDown(wxMouseEvent&) {
    dragging = true;
    if (!HasCapture())
        CaptureMouse();
    eq_changed->ItemDragging(index, true);
}

void EQDrop::OnMotion(wxMouseEvent&) {
    if (!dragging)
        return;
    // The pointer in plot coordinates, also outside the plot while the mouse is captured.
    // Taken from the screen, not from the event: the handle itself moves during the drag,
    // so a position relative to it may be relative to where it no longer is.
    wxPoint pos = spectrum->ScreenToClient(wxGetMousePosition());
    if (!EQInfo::HasGain(eqinfo->type))
        pos.y = static_cast<int>(spectrum->GainToY(0.0));  // such bands move only sideways
    eq_changed->ItemChanged(index, spectrum->BandAt(index, pos));
}

void EQDrop::OnLeftUp(wxMouseEvent&) {
    CancelDrag();  // a release ends the drag the same way; it sends nothing of its own
}

void EQDrop::CancelDrag() {
    if (!dragging)
        return;
    dragging = false;
    if (HasCapture())
        ReleaseMouse();
    eq_changed->ItemDragging(index, false);
}

void EQDrop::OnCaptureLost(wxMouseCaptureLostEvent&) {
    QVR_LOG_DEBUG("Mouse capture lost.");
    if (!dragging)
        return;
    dragging = false;
    eq_changed->ItemDragging(index, false);
}

void EQDrop::OnMouseWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL)
        return;
    const auto changed = eqplot::WheelQ(*eqinfo, event.GetWheelRotation(), event.GetWheelDelta());
    if (changed)
        eq_changed->ItemChanged(index, *changed);
}

void EQDrop::OnContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(IdClear, "Clear");
    auto* types = new wxMenu;
    const auto& rows = EQInfo::TypeNames();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int id = IdTypeFirst + static_cast<int>(i);
        types->AppendCheckItem(id, FromUtf8(rows[i].long_name));
        types->Check(id, rows[i].type == eqinfo->type);
    }
    menu.AppendSubMenu(types, "Change EQ");
    PopupMenu(&menu);
}

void EQDrop::OnClear(wxCommandEvent&) {
    // Reported once the menu has closed: clearing asks the speaker at once and may show a
    // message.
    CallAfter([this] { eq_changed->ItemCleared(index); });
}

void EQDrop::OnChangeType(wxCommandEvent& event) {
    const auto& rows = EQInfo::TypeNames();
    const std::size_t row = static_cast<std::size_t>(event.GetId() - IdTypeFirst);
    if (row >= rows.size())
        return;
    EQInfo copy = *eqinfo;
    copy.Type(rows[row].type);
    eq_changed->ItemChanged(index, copy);
}
