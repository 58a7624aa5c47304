/*
 * Builds the generic static text unchanged, then gives it the theme's white foreground; nothing
 * else differs from the base class.
 */
#include "app/widgets/YStaticText.h"

#include "app/widgets/ThemeColours.h"

YStaticText::YStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                         const wxSize& size, long style, const wxString& name)
    : wxGenericStaticText(parent, id, label, pos, size, style, name) {
    // Set after construction, so a caller's later SetForegroundColour still replaces it.
    SetForegroundColour(ThemeColours::White);
}

YStaticText::~YStaticText() = default;
