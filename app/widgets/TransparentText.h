#pragma once
// A static text that draws only its letters: whatever its parent painted (a colour, the main
// window's gradient) shows around them, with no box of its own. It sets no colour or font:
// the creator does (usually a white foreground).
//
// Built on the generic static text because a native GTK label never sees our paint event.

// The native static text first: the generic header, when it comes first, keeps the native
// declaration out of every file that includes this one.
#include <wx/stattext.h>

#include <wx/generic/stattextg.h>

class TransparentText : public wxGenericStaticText {
public:
    TransparentText(wxWindow* parent, wxWindowID id, const wxString& label,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = 0, const wxString& name = "staticText");
    ~TransparentText() override;

    // Sets the label and has the parent repaint what the old, possibly longer, label covered.
    void SetLabel(const wxString& label) override;
    // Sets the label and shows it whole in the tooltip too, for a label the style may ellipsize
    // (no tooltip for an empty label).
    void SetLabelAndToolTip(const wxString& label);

    // The text as painted now (the label, ellipsized when the style asks for it).
    wxString TextToDraw() const;

protected:
    // The letters are ellipsized when they are painted (TextToDraw). The base class would
    // also keep a shortened copy of the label, remade (measuring the text) on every resize
    // and label change, that nothing here ever draws.
    wxString GetEllipsizedLabel() const override { return GetLabel(); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
};

// Where a TransparentText draws its text: centred when the style asks for it and the text is
// narrower than the client area, else at the left edge; always at the top.
// `client_origin` is the client-area origin, `client_width` its width, `text_width` the
// extent of the text in the control's font.
wxPoint TransparentTextPosition(long style, const wxPoint& client_origin, int client_width, int text_width);
