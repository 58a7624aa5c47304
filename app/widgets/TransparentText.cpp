#include "app/widgets/TransparentText.h"

#include <wx/dcclient.h>

#include "app/widgets/RefreshParentArea.h"

TransparentText::TransparentText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                                 const wxSize& size, long style, const wxString& name) {
    // Nothing erases the control: where it draws no letter, the parent's painting (the main
    // window's gradient) stays visible. GTK 3 composes every window of a top-level into one
    // picture, parent first, so what the parent painted under the control is already there.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, label, pos, size, style, name);
    Bind(wxEVT_ERASE_BACKGROUND, &TransparentText::OnEraseBackground, this);
    Bind(wxEVT_PAINT, &TransparentText::OnPaint, this);
}

TransparentText::~TransparentText() = default;

void TransparentText::SetLabel(const wxString& label) {
    wxGenericStaticText::SetLabel(label);
    RefreshParentArea(this);
}

void TransparentText::SetLabelAndToolTip(const wxString& label) {
    SetLabel(label);
    if (label.empty())
        UnsetToolTip();
    else
        SetToolTip(label);
}

wxString TransparentText::TextToDraw() const {
    const wxString label = GetLabel();
    wxEllipsizeMode mode;
    if (HasFlag(wxST_ELLIPSIZE_START))
        mode = wxELLIPSIZE_START;
    else if (HasFlag(wxST_ELLIPSIZE_MIDDLE))
        mode = wxELLIPSIZE_MIDDLE;
    else if (HasFlag(wxST_ELLIPSIZE_END))
        mode = wxELLIPSIZE_END;
    else
        return label;
    // The framework's static-text rule: no ellipsis while the control is (almost) empty.
    const wxSize client = GetClientSize();
    if (client.x < 2 || client.y < 2)
        return label;
    wxClientDC dc(const_cast<TransparentText*>(this));
    dc.SetFont(GetFont());
    return wxControl::Ellipsize(label, dc, mode, client.x);
}

wxPoint TransparentTextPosition(long style, const wxPoint& client_origin, int client_width, int text_width) {
    int x = 0;
    if (text_width < client_width && (style & wxALIGN_CENTRE_HORIZONTAL))
        x = client_origin.x + (client_width - text_width) / 2;
    return wxPoint(x, 0);
}

void TransparentText::OnPaint(wxPaintEvent&) {
    // Unbuffered: a buffer would have to be filled with some background first.
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

    const wxString text = TextToDraw();
    wxCoord tw = 0, th = 0;
    dc.GetTextExtent(text, &tw, &th);

    const wxSize client = GetClientSize();
    const wxPoint origin = GetClientAreaOrigin();
    dc.SetClippingRegion(origin.x, origin.y, client.x, client.y);
    dc.DrawText(text, TransparentTextPosition(GetWindowStyleFlag(), origin, client.x, tw));
}

void TransparentText::OnEraseBackground(wxEraseEvent&) {
    // Consumed without drawing: the parent's painting is the background.
}
