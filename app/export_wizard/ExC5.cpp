/*
 * Tells the user that the previous location's drive is missing and offers three ways out. Cancel
 * ends the page through the dialog's own wxID_CANCEL, Try again ends it with wxID_BACKWARD, and
 * Use another drive ends it with wxID_FORWARD.
 */
#include "app/export_wizard/ExC5.h"

#include <wx/sizer.h>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

std::string ExC5Message(const std::string& drive_display_name) {
    // Example: for "E:", the second line reads (E:) was not found.
    return "The previously used USB drive\n(" + drive_display_name +
           ") was not found.\nPlease insert it and select \"Try again\",\nor select \"Use another drive\" to "
           "select "
           "another drive.";
}

ExC5::ExC5(wxWindow* parent, wxWindowID id, const std::string& drive_display_name)
    : ExBase(parent, id, UiStrings::TitleEqExport) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    message_text = MakeText(FromUtf8(ExC5Message(drive_display_name)));
    AddCentred(sizer, message_text);
    sizer->AddStretchSpacer(1);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The buttons have proportion 50 each against this spacer's 100, so the spacer takes the spare
    // width and keeps the pair at the right.
    row->AddStretchSpacer(100);
    cancel_button = new YButton(this, wxID_CANCEL, UiStrings::ButtonCancel);
    SetMinButtonWidth(cancel_button);
    row->Add(cancel_button, wxSizerFlags(50).Expand());
    row->AddSpacer(10);
    // Both buttons other than Cancel use MakeEndButton, because their ids are neither OK, Cancel
    // nor the affirmative id.
    try_again_button = MakeEndButton(wxID_BACKWARD, FromUtf8("Try again"));
    SetMinButtonWidth(try_again_button);
    row->Add(try_again_button, wxSizerFlags(50).Expand());
    sizer->Add(row, wxSizerFlags(0).Expand().Border(wxRIGHT, 20));
    sizer->AddSpacer(10);
    other_drive_button = MakeEndButton(wxID_FORWARD, FromUtf8("Use another drive"));
    SetMinButtonWidth(other_drive_button);
    sizer->Add(other_drive_button, wxSizerFlags(0).Right().Border(wxRIGHT, 20));
    sizer->AddSpacer(20);
    LayOutInDefaultSize(sizer);
}

ExC5::~ExC5() = default;
