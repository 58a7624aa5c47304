#pragma once
// The shared frame of every page of the USB EQ export: a small fixed-size modal dialog on the
// theme's window background. A page is built, shown once with ShowModal, read and destroyed
// by the export flow; the result code tells the flow what the user chose:
//
//   wxID_OK        "Next Step", "OK"
//   wxID_CANCEL    "Cancel", and the close box and Escape on a page that has "Cancel"
//   wxID_FORWARD   "Next", OVERWRITE after a successful erase, "Use another drive"
//   wxID_BACKWARD  "Go Back 1 Step", "Try again"
//
// Everything here runs on the GUI thread.
#include <wx/dialog.h>

class wxSizer;
class YButton;
class YStaticText;

class ExBase : public wxDialog {
public:
    ExBase(wxWindow* parent, wxWindowID id, const wxString& title);
    ~ExBase() override;

protected:
    // A page text: white, centred lines.
    YStaticText* MakeText(const wxString& text);
    // Adds a window centred with 40 pixels free on either side.
    void AddCentred(wxSizer* sizer, wxWindow* window);
    void AddCentred(wxSizer* sizer, wxSizer* row);
    // A button that ends the page with its own id (the ids the dialog handles by itself,
    // OK, Cancel and the affirmative id, need no binding but get one harmlessly too).
    YButton* MakeEndButton(wxWindowID id, const wxString& label);
    // The "Cancel" and "Next Step" row that ends the step pages, centred, with 20 pixels
    // below it; "Next Step" is the default button.
    void AddCancelNextStepRow(wxSizer* sizer, YButton*& cancel_button, YButton*& next_button);
    // At least 100 pixels wide, and never narrower than its label.
    static void SetMinButtonWidth(YButton* button);
    // Lays the page out in the framework's default dialog size, grown where the contents
    // need more: display names on Linux carry the mount point and can be long.
    void LayOutInDefaultSize(wxSizer* sizer);
};
