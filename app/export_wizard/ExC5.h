#pragma once
// Export page: the drive of the previous location is not among the drives present. "Try
// again" (wxID_BACKWARD) looks for it once more; "Use another drive" (wxID_FORWARD) gives
// it up for this location.
#include <string>

#include "app/export_wizard/ExBase.h"

std::string ExC5Message(const std::string& drive_display_name);

class ExC5 : public ExBase {
public:
    ExC5(wxWindow* parent, wxWindowID id, const std::string& drive_display_name);
    ~ExC5() override;

    YStaticText* message_text = nullptr;
    YButton* cancel_button = nullptr;
    YButton* try_again_button = nullptr;
    YButton* other_drive_button = nullptr;
};
