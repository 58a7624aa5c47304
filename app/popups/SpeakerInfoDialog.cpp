/*
 * Reads a speaker's name, firmware version, speaker ID and IP address from the client once, in the
 * constructor, and keeps the four formatted lines for the accessors. Each line goes into a column
 * between stretching spaces, with an OK button at the bottom right. The dialog then fits itself to
 * that column, at a client size of at least 380 by 260.
 */
#include "app/popups/SpeakerInfoDialog.h"

#include <algorithm>

#include <wx/sizer.h>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

SpeakerInfoDialog::SpeakerInfoDialog(ISpeakerClient* client, wxWindow* parent, wxWindowID id)
    : wxDialog(parent, id, UiStrings::SpeakerInformation, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog") {
    wxASSERT_MSG(client, "client");
    SetBackgroundColour(ThemeColours::WindowBackground);

    // Speaker texts travel as UTF-8.
    const std::string name = client->DisplayName();
    const ISpeakerClient::FirmwareVersion version = client->GetFirmwareVersion();
    lines[0] = "Name: " + FromUtf8(name);
    // The speaker's own texts, each kept on its line.
    lines[1] = "Firmware Version: " + FromUtf8(SpeakerTextInline(version.firmware_version));
    lines[2] = "Speaker ID: " + FromUtf8(SpeakerTextInline(version.speaker_id));
    lines[3] = "IP Address: " + FromUtf8(client->GetIPAddress());

    auto* column = new wxBoxSizer(wxVERTICAL);
    // Spare height is split 30 to 100 with the stretch spacer at the bottom, so the lines sit
    // high: 130 spare pixels give 30 above, 100 below.
    column->AddStretchSpacer(30);
    column->Add(new YStaticText(this, wxID_ANY, lines[0]), 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
    column->AddSpacer(30);
    column->Add(new YStaticText(this, wxID_ANY, lines[1]), 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
    column->AddSpacer(10);
    column->Add(new YStaticText(this, wxID_ANY, lines[2]), 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
    column->AddSpacer(10);
    column->Add(new YStaticText(this, wxID_ANY, lines[3]), 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
    column->AddStretchSpacer(100);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer(1);
    auto* ok = new YButton(this, wxID_OK, UiStrings::ButtonOk, wxDefaultPosition, wxSize(80, 21));
    // As the default button with wxID_OK, Enter closes the dialog and ShowModal returns wxID_OK.
    ok->SetDefault();
    buttons->Add(ok);
    buttons->AddSpacer(30);
    column->Add(buttons, 0, wxEXPAND | wxTOP, 20);
    column->AddSpacer(30);
    SetSizer(column);
    // Room around the lines, so the stretching spaces above and below have something to share.
    SetMinClientSize(wxSize(std::max(column->CalcMin().x, 380), std::max(column->CalcMin().y, 260)));
    // Sizes the window to the sizer's minimum, which is now at least the client size set above.
    Fit();
}

SpeakerInfoDialog::~SpeakerInfoDialog() = default;
