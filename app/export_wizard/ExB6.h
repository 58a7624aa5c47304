#pragma once
// Export page: every location is exported. "OK" ends the page (the flow does not look at
// the result).
#include "app/export_wizard/ExBase.h"

class ExB6 : public ExBase {
public:
    ExB6(wxWindow* parent, wxWindowID id);
    ~ExB6() override;

    YButton* ok_button = nullptr;
};
