#pragma once
// Export page: the one removable drive present will take the export; "Next" accepts it.
#include <string>

#include "app/export_wizard/ExABase.h"

// "Removable drive "<d>" will be\nused for exporting."
std::string ExA1bMessage(const std::string& display_name);

class ExA1b : public ExABase {
public:
    ExA1b(wxWindow* parent, wxWindowID id, const std::string& display_name);
    ~ExA1b() override;
};
