/*
 * Shows the eject instruction and the DIP switch settings for a preset. The settings appear as a
 * picture chosen by DipPicturePath and four text lines built by DipSwitchState. The Cancel and
 * Next Step row ends the page with wxID_CANCEL or wxID_OK.
 */
#include "app/export_wizard/ExB3.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/ImageArchive.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

std::string DipSwitchState(int preset_num, int switch_number) {
    if (switch_number == 4)
        return "UP";
    // Switches 1 to 3 read bits 0 to 2 of preset_num. Example: preset_num 5 (binary 101) gives
    // switch 1 UP, switch 2 DOWN and switch 3 UP.
    return ((preset_num >> (switch_number - 1)) & 1) != 0 ? "UP" : "DOWN";
}

std::string DipPicturePath(int preset_num) {
    return "images/Dip/dip" + std::to_string(preset_num) + ".png";
}

ExB3::ExB3(wxWindow* parent, wxWindowID id, int preset_num, const std::string& drive_display_name,
           const std::string& location_name)
    : ExBase(parent, id, FromUtf8("Set DIP Switches")) {
    // Three bits on switches 1 to 3 give exactly the eight values 0 to 7.
    wxASSERT_MSG(preset_num >= 0 && preset_num < 8, "preset_num >= 0 && preset_num < 8");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    AddCentred(sizer, MakeText(FromUtf8("Eject \"" + drive_display_name + "\" from your computer.")));
    sizer->AddSpacer(20);
    AddCentred(sizer, MakeText(FromUtf8("Make sure \"" + location_name +
                                        "\"'s DIP switches are\nconfigured correctly:")));
    sizer->AddSpacer(20);
    // A missing picture throws out of the constructor: the archive is part of the program.
    dip_picture = new wxStaticBitmap(this, wxID_ANY, wxBitmap(LoadArchiveImage(DipPicturePath(preset_num))));
    AddCentred(sizer, dip_picture);
    sizer->AddSpacer(10);
    // k is the switch number from 1 to 4, and switch_texts is filled at index k - 1.
    for (int k = 1; k <= 4; ++k) {
        switch_texts[k - 1] =
            MakeText(FromUtf8("Switch " + std::to_string(k) + ": " + DipSwitchState(preset_num, k)));
        AddCentred(sizer, switch_texts[k - 1]);
    }
    sizer->AddSpacer(10);

    AddCancelNextStepRow(sizer, cancel_button, next_button);

    SetSizerAndFit(sizer);
}

ExB3::~ExB3() = default;
