#include "app/export_wizard/ExB4.h"

#include <stdexcept>

#include <wx/animate.h>
#include <wx/generic/animate.h>
#include <wx/sizer.h>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/ImageArchive.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

const char* const FrontUSBAnimationPath = "images/Other/FrontUSB.gif";

ExB4::ExB4(wxWindow* parent, wxWindowID id, const std::string& drive_display_name,
           const std::string& location_name)
    : ExBase(parent, id, FromUtf8("Insert USB Drive into Speaker")) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    AddCentred(sizer, MakeText(FromUtf8("Plug \"" + drive_display_name +
                                        "\" into the USB port\non the front of \"" + location_name + "\".")));
    sizer->AddSpacer(20);
    AddCentred(
        sizer,
        MakeText(FromUtf8("The LED will flash cyan (light blue) to show that\nthe tuning has been saved.")));
    sizer->AddSpacer(20);

    // The generic control plays GIF frames itself and loops on request, whatever loop count
    // the file carries.
    auto stream = OpenArchiveImageStream(FrontUSBAnimationPath);
    animation = new wxGenericAnimationCtrl(this, wxID_ANY, wxNullAnimation, wxDefaultPosition, wxDefaultSize,
                                           wxAC_DEFAULT_STYLE | wxBORDER_NONE);
    animation->Load(*stream, wxANIMATION_TYPE_GIF);
    AddCentred(sizer, animation);
    sizer->AddSpacer(20);

    AddCancelNextStepRow(sizer, cancel_button, next_button);

    SetSizerAndFit(sizer);
    // The control draws each new frame straight onto the screen: before the page is on the
    // screen that lands wherever the toolkit puts an unshown window's drawing (the screen's
    // top-left corner), so it plays only while the page is shown.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            animation->Play(true);
        else
            animation->Stop();
    });
}

ExB4::~ExB4() {
    if (animation)
        animation->Stop();
}
