#pragma once
// Export page: the user plugs the drive into the speaker's front USB port; an animation of
// the port plays in a loop while the page is open. "Next Step" ends the page with wxID_OK.
#include <string>

#include "app/export_wizard/ExBase.h"

class wxGenericAnimationCtrl;

// The picture the page plays.
extern const char* const FrontUSBAnimationPath;  // "images/Other/FrontUSB.gif"

class ExB4 : public ExBase {
public:
    ExB4(wxWindow* parent, wxWindowID id, const std::string& drive_display_name,
         const std::string& location_name);
    ~ExB4() override;

    wxGenericAnimationCtrl* animation = nullptr;
    YButton* cancel_button = nullptr;
    YButton* next_button = nullptr;
};
