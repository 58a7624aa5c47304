#pragma once
// Export page between two locations: the drive must come back from the speaker to the computer.
#include <string>

#include "app/export_wizard/ExABase.h"

// "Insert "<d>" back into your computer."
std::string ExA5Message(const std::string& display_name);

class ExA5 : public ExABase {
public:
    ExA5(wxWindow* parent, wxWindowID id, const std::string& display_name);
    ~ExA5() override;
};
