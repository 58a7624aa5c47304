#pragma once
// Export page asking for the drive back without naming it (the export flow names the drive with ExA5
// instead).
#include <string>

#include "app/export_wizard/ExABase.h"

class ExA6 : public ExABase {
public:
    ExA6(wxWindow* parent, wxWindowID id);
    ~ExA6() override;
};
