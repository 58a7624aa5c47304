#pragma once
// Export page: no removable drive is present yet; "Next" looks again.
#include <string>

#include "app/export_wizard/ExABase.h"

class ExA1 : public ExABase {
public:
    ExA1(wxWindow* parent, wxWindowID id);
    ~ExA1() override;
};
