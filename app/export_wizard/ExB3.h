#pragma once
// Export page: the drive now holds the speaker's EQ file; the user ejects it and sets the
// speaker's DIP switches to the preset the file belongs to. Switches 1 to 3 carry the preset
// number - 1 in binary (switch 1 the lowest bit, UP for a 1); switch 4 is always UP.
// "Next Step" ends the page with wxID_OK.
#include <array>
#include <string>

#include "app/export_wizard/ExBase.h"

class wxStaticBitmap;

// "UP" or "DOWN" for switch 1 to 4 at a preset_num of 0 to 7.
std::string DipSwitchState(int preset_num, int switch_number);
// "images/Dip/dip<preset_num>.png"
std::string DipPicturePath(int preset_num);

class ExB3 : public ExBase {
public:
    ExB3(wxWindow* parent, wxWindowID id, int preset_num, const std::string& drive_display_name,
         const std::string& location_name);
    ~ExB3() override;

    wxStaticBitmap* dip_picture = nullptr;
    std::array<YStaticText*, 4> switch_texts{};
    YButton* cancel_button = nullptr;
    YButton* next_button = nullptr;
};
