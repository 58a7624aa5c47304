#pragma once
// A message page of the USB EQ export: one text, "Cancel" and "Next". "Next" is the default
// button and the page's affirmative id (wxID_FORWARD); "Cancel", Escape and the close box end
// the page with wxID_CANCEL.
#include "app/export_wizard/ExBase.h"

class ExABase : public ExBase {
public:
    ExABase(wxWindow* parent, wxWindowID id, const wxString& message);
    ~ExABase() override;

    // The controls (tests read and press them).
    YStaticText* message_text = nullptr;
    YButton* cancel_button = nullptr;
    YButton* next_button = nullptr;
};
