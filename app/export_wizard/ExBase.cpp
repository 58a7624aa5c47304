/*
 * Supplies the dialog frame and the layout helpers that every export page builds on. A page
 * creates its controls with MakeText and the button helpers and adds them to one vertical sizer
 * through AddCentred. It then finishes with LayOutInDefaultSize or SetSizerAndFit.
 */
#include "app/export_wizard/ExBase.h"

#include <algorithm>

#include <wx/sizer.h>

#include "app/model/UiStrings.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

ExBase::ExBase(wxWindow* parent, wxWindowID id, const wxString& title)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    SetBackgroundColour(ThemeColours::WindowBackground);
}

ExBase::~ExBase() = default;

YStaticText* ExBase::MakeText(const wxString& text) {
    return new YStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
}

void ExBase::AddCentred(wxSizer* sizer, wxWindow* window) {
    sizer->Add(window, wxSizerFlags(0).CentreHorizontal().Border(wxLEFT | wxRIGHT, 40));
}

void ExBase::AddCentred(wxSizer* sizer, wxSizer* row) {
    sizer->Add(row, wxSizerFlags(0).CentreHorizontal().Border(wxLEFT | wxRIGHT, 40));
}

// Both pointers are written through the references, so the caller's own fields end up holding the
// new buttons.
void ExBase::AddCancelNextStepRow(wxSizer* sizer, YButton*& cancel_button, YButton*& next_button) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    cancel_button = new YButton(this, wxID_CANCEL, UiStrings::ButtonCancel);
    row->Add(cancel_button);
    row->AddSpacer(10);
    next_button = new YButton(this, wxID_OK, UiStrings::ButtonNextStep);
    row->Add(next_button);
    AddCentred(sizer, row);
    sizer->AddSpacer(20);
    next_button->SetDefault();
}

YButton* ExBase::MakeEndButton(wxWindowID id, const wxString& label) {
    auto* button = new YButton(this, id, label);
    // Ends the modal loop directly: a drawn button is no wxButton, and the dialog's own
    // handling only knows OK, Cancel and the affirmative id.
    button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) {
        if (IsModal())
            EndModal(id);
        else
            SetReturnCode(id);
    });
    return button;
}

void ExBase::SetMinButtonWidth(YButton* button) {
    // Example: a best width of 72 becomes 100, while one of 130 stays 130; a height of -1 keeps
    // the default height.
    button->SetMinSize(wxSize(std::max(100, button->GetBestSize().x), -1));
}

void ExBase::LayOutInDefaultSize(wxSizer* sizer) {
    SetSizer(sizer);
    const wxSize needed = GetBestSize();
    const wxSize now = GetSize();
    // Each side grows on its own: a current size of 400 by 300 with a needed size of 450 by 200
    // gives 450 by 300.
    SetSize(wxSize(std::max(now.x, needed.x), std::max(now.y, needed.y)));
    Layout();
}
