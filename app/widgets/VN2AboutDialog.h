#pragma once
// The About box of the VN2 window: logo, program name, a link to the maker's web site, the
// maker's line, a wxWidgets credit with its link, and an OK button (wxID_OK, the default
// button, focused). Not resizable. Show it modally; Enter or OK give wxID_OK.
//
// Throws the reinstall message when the logo is missing from the image archive.

#include <wx/dialog.h>

class VN2AboutDialog : public wxDialog {
public:
    VN2AboutDialog(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~VN2AboutDialog() override;
};

// The logo's size in the About box: a sixth of each side, by integer division.
wxSize AboutLogoSize(const wxSize& logo);

// Addresses behind the two links.
extern const char* const kMakerWebSite;
extern const char* const kWxWidgetsWebSite;
