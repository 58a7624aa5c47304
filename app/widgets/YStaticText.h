#pragma once
// A white static text for the dark window backgrounds.
//
// Built on the generic static text: a native GTK label has no window of its own, so it can
// neither take our colours reliably nor receive mouse events (CheckBoxStatic needs clicks on
// its label).

// The native static text first: the generic header, when it comes first, keeps the native
// declaration out of every file that includes this one.
#include <wx/stattext.h>

#include <wx/generic/stattextg.h>

class YStaticText : public wxGenericStaticText {
public:
    YStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                const wxString& name = "staticText");
    ~YStaticText() override;
};
