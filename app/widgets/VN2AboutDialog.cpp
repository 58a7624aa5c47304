#include "app/widgets/VN2AboutDialog.h"

#include <wx/bitmap.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/model/UiStrings.h"
#include "app/widgets/ImageArchive.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"

const char* const kMakerWebSite = "https://www.orvaneaudio.com/";
const char* const kWxWidgetsWebSite = "https://www.wxwidgets.org/";

wxSize AboutLogoSize(const wxSize& logo) {
    return wxSize(logo.x / 6, logo.y / 6);
}

namespace {

// The generic link control: the native GTK one cannot show our link colour on this
// background.
wxGenericHyperlinkCtrl* MakeLink(wxWindow* parent, const wxString& label, const wxString& url,
                                 const wxColour& colour) {
    auto* link = new wxGenericHyperlinkCtrl(parent, wxID_ANY, label, url, wxDefaultPosition, wxDefaultSize,
                                            wxHL_DEFAULT_STYLE, "hyperlink");
    link->SetNormalColour(colour);
    link->SetVisitedColour(colour);
    link->SetHoverColour(colour);
    link->SetBackgroundColour(ThemeColours::PopupBackground);
    return link;
}

wxStaticText* MakeWhiteText(wxWindow* parent, const wxString& text) {
    auto* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    label->SetForegroundColour(ThemeColours::White);
    return label;
}

}  // namespace

VN2AboutDialog::VN2AboutDialog(wxWindow* parent, wxWindowID id)
    : wxDialog(parent, id, UiStrings::TitleAbout, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const wxColour link_colour(193, 227, 245);

    sizer->AddSpacer(20);

    wxBitmap logo(LoadArchiveImage("images/Other/orvanelogo.png"));
    wxBitmap::Rescale(logo, AboutLogoSize(logo.GetSize()));
    sizer->Add(new wxStaticBitmap(this, wxID_ANY, logo, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"),
               wxSizerFlags().CentreHorizontal());

    auto* name = MakeWhiteText(this, UiStrings::ProgramName);
    wxFont name_font = name->GetFont();
    name_font.SetPointSize(name_font.GetPointSize() + 4);
    name_font.SetWeight(wxFONTWEIGHT_BOLD);
    name->SetFont(name_font);
    // GTK measures the label with its old font until the new style is applied; size it from
    // the new font so the sizer gives it its whole width.
    name->SetMinSize(name->GetTextExtent(UiStrings::ProgramName));
    sizer->Add(name, wxSizerFlags().CentreHorizontal().Border(wxLEFT | wxRIGHT, 40));

    sizer->AddSpacer(20);
    sizer->Add(MakeLink(this, UiStrings::AboutWebLink, kMakerWebSite, link_colour),
               wxSizerFlags().CentreHorizontal());
    sizer->Add(MakeWhiteText(this, UiStrings::AboutLegalNotice), wxSizerFlags().CentreHorizontal());
    sizer->AddSpacer(40);

    auto* credit = new wxBoxSizer(wxHORIZONTAL);
    credit->AddStretchSpacer(1);
    credit->AddSpacer(20);
    credit->Add(MakeWhiteText(this, "This application uses code from "), wxSizerFlags().CentreVertical());
    credit->Add(MakeLink(this, "wxWidgets", kWxWidgetsWebSite, link_colour), wxSizerFlags().CentreVertical());
    credit->Add(MakeWhiteText(this, "."), wxSizerFlags().CentreVertical());
    credit->AddSpacer(20);
    credit->AddStretchSpacer(1);
    sizer->Add(credit, wxSizerFlags().Expand());

    sizer->AddSpacer(20);
    sizer->AddStretchSpacer(1);

    auto* ok = new YButton(this, wxID_OK, UiStrings::ButtonOk, wxDefaultPosition, wxDefaultSize, 0, true);
    sizer->Add(ok, wxSizerFlags().CentreHorizontal());
    ok->SetDefault();

    sizer->AddSpacer(20);

    SetSizer(sizer);
    Fit();
    SetBackgroundColour(ThemeColours::PopupBackground);
    ok->SetFocus();
    // Over the window that opens it, wherever the window manager would put a new window.
    CentreOnParent();

    // The toolkit measures text with the screen's font settings (hinting, resolution) only once
    // the dialog is on the screen, and may then need more room for the heading than it was
    // given above: it would be cut ("Orvane Audio Control"). Measured again then, and the
    // dialog fitted to it before it is first drawn.
    Bind(wxEVT_SHOW, [this, name](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown())
            return;
        name->InvalidateBestSize();
        wxSize needed = name->GetBestSize();
        if (needed.x <= name->GetSize().x && needed.y <= name->GetSize().y)
            return;
        needed.IncTo(name->GetMinSize());
        name->SetMinSize(needed);
        Fit();
        CentreOnParent();
    });
}

VN2AboutDialog::~VN2AboutDialog() = default;
