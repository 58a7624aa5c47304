#pragma once
// A check box with a white label on the dark window background: a label-less native check
// box and a YStaticText side by side; a click on the text acts like a click on the box.
//
// The window itself takes a fresh id: the caller's id, validator and name go to the box, so
// handlers bind wxEVT_CHECKBOX to that id exactly as for a plain check box.

#include <wx/checkbox.h>
#include <wx/validate.h>
#include <wx/window.h>

class CheckBoxStatic : public wxWindow {
public:
    CheckBoxStatic(wxWindow* parent, wxWindowID id, const wxString& label,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                   const wxValidator& validator = wxDefaultValidator,
                   const wxString& name = wxCheckBoxNameStr);
    ~CheckBoxStatic() override;

    wxCheckBox* GetCheckBox() const { return check_box; }
    bool GetValue() const { return check_box->GetValue(); }
    void SetValue(bool value) { check_box->SetValue(value); }

private:
    void OnStaticLeftUp(wxMouseEvent& event);

    wxCheckBox* check_box;
};
