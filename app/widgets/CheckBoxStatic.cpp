#include "app/widgets/CheckBoxStatic.h"

#include <wx/sizer.h>

#include "QVRConnect/DebugLog.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YStaticText.h"

CheckBoxStatic::CheckBoxStatic(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                               const wxSize& size, long style, const wxValidator& validator,
                               const wxString& name)
    : wxWindow(parent, wxID_ANY, pos, size, style, "panel") {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    check_box = new wxCheckBox(this, id, wxString(), wxDefaultPosition, wxDefaultSize, 0, validator, name);
    sizer->Add(check_box, 0, 0, 0);
    auto* text = new YStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    sizer->Add(text, 0, 0, 0);
    text->Bind(wxEVT_LEFT_UP, &CheckBoxStatic::OnStaticLeftUp, this);
    SetSizer(sizer);
    Layout();
    SetBackgroundColour(ThemeColours::WindowBackground);
    // Without an explicit size the window is as big as the box and its label.
    if (size == wxDefaultSize)
        SetInitialSize(sizer->GetMinSize());
}

CheckBoxStatic::~CheckBoxStatic() = default;

void CheckBoxStatic::OnStaticLeftUp(wxMouseEvent& mouse) {
    // GTK hands the release to the window that saw the press, wherever the pointer is now;
    // a release away from the text is a change of mind.
    auto* text = dynamic_cast<wxWindow*>(mouse.GetEventObject());
    if (text && !wxRect(text->GetClientSize()).Contains(mouse.GetPosition()))
        return;
    QVR_LOG_DEBUG("Static clicked, moving focus to checkbox.");
    check_box->SetFocus();
    const bool ticked = !check_box->GetValue();
    wxCommandEvent event(wxEVT_CHECKBOX, check_box->GetId());
    event.SetInt(ticked ? 1 : 0);
    event.SetEventObject(check_box);
    // The GTK box's Command only processes the event; set the value first, as a click does.
    check_box->SetValue(ticked);
    check_box->Command(event);
}
