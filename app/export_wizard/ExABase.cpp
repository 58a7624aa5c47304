/*
 * Builds a message page with the text near the top, a stretch spacer, and then a centred row of
 * Cancel and Next. Next is a plain YButton with no handler of its own; the page ends on it through
 * the affirmative id.
 */
#include "app/export_wizard/ExABase.h"

#include <wx/sizer.h>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

ExABase::ExABase(wxWindow* parent, wxWindowID id, const wxString& message)
    : ExBase(parent, id, UiStrings::TitleEqExport) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    message_text = MakeText(message);
    AddCentred(sizer, message_text);
    sizer->AddStretchSpacer(1);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    cancel_button = new YButton(this, wxID_CANCEL, FromUtf8("Cancel"));
    row->Add(cancel_button);
    row->AddSpacer(20);
    next_button = new YButton(this, wxID_FORWARD, FromUtf8("Next"));
    row->Add(next_button);
    AddCentred(sizer, row);
    sizer->AddSpacer(20);

    // Without this the dialog would not end on Next, since that button is not bound to anything.
    SetAffirmativeId(wxID_FORWARD);
    next_button->SetDefault();
    next_button->SetFocus();
    // The framework's default dialog size, with the contents laid out in it.
    LayOutInDefaultSize(sizer);
}

ExABase::~ExABase() = default;
