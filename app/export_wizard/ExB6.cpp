/*
 * The closing page of the export, with one message and an OK button at the lower right.
 */
#include "app/export_wizard/ExB6.h"

#include <wx/sizer.h>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

ExB6::ExB6(wxWindow* parent, wxWindowID id) : ExBase(parent, id, UiStrings::TitleEqExport) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    AddCentred(sizer, MakeText(FromUtf8("Congratulations! All speakers should be ready to go!")));
    sizer->AddStretchSpacer(1);
    // The dialog ends on wxID_OK by itself, so the drawn button needs no binding of its own.
    ok_button = new YButton(this, wxID_OK, UiStrings::ButtonOk);
    sizer->Add(ok_button, wxSizerFlags(0).Right().Border(wxRIGHT, 40));
    sizer->AddSpacer(20);
    ok_button->SetDefault();
    LayOutInDefaultSize(sizer);
}

ExB6::~ExB6() = default;
