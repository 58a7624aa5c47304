#pragma once
// Export page: the last look found no removable drive either; "Next" looks again.
#include <string>

#include "app/export_wizard/ExABase.h"

class ExA2 : public ExABase {
public:
    ExA2(wxWindow* parent, wxWindowID id);
    ~ExA2() override;
};
