#include "app/delivery/FindUSB.h"

#include <wx/sizer.h>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

namespace {

// The texts come from 8-bit strings; text that is no UTF-8 is still shown, byte for byte.
wxString FromBytes(const std::string& bytes) {
    wxString text = FromUtf8(bytes);
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return text;
}

}  // namespace

wxString FindUSBSpeakerLine(const std::string& speaker, const std::string& speaker_name) {
    return FromUtf8("Export file for speaker \"") + FromBytes(speaker) + FromUtf8("\". (Speaker name is \"") +
           FromBytes(speaker_name) + FromUtf8("\").");
}

wxString FindUSBVolumeLine(const std::string& volume) {
    return FromUtf8("Using removable volume \"") + FromBytes(volume) + FromUtf8("\".");
}

FindUSB::FindUSB(wxWindow* parent, wxWindowID id, const std::string& speaker, const std::string& speaker_name,
                 const std::string& volume)
    : wxDialog(parent, id, UiStrings::TitleExportTuningFile, wxDefaultPosition, wxSize(366, 212),
               wxDEFAULT_DIALOG_STYLE) {
    SetBackgroundColour(ThemeColours::WindowBackground);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    speaker_text = new YStaticText(this, wxID_ANY, FindUSBSpeakerLine(speaker, speaker_name),
                                   wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    sizer->Add(speaker_text, wxSizerFlags(0).CentreHorizontal());
    sizer->AddSpacer(15);
    volume_text = new YStaticText(this, wxID_ANY, FindUSBVolumeLine(volume), wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL);
    sizer->Add(volume_text, wxSizerFlags(0).CentreHorizontal());
    sizer->AddStretchSpacer(1);
    export_button = new YButton(this, ExportTuningId, FromUtf8("Export Tuning"));
    sizer->Add(export_button, wxSizerFlags(0).CentreHorizontal());
    sizer->AddSpacer(20);
    // The dialog keeps its fixed size; the sizer only places the controls in it. A line
    // wider than the dialog (long names, a large system font) wraps instead of being cut.
    const int width = GetClientSize().x - 20;
    speaker_text->Wrap(width);
    volume_text->Wrap(width);
    SetSizer(sizer);
    Layout();

    export_button->Bind(wxEVT_BUTTON, &FindUSB::OnExportTuning, this);
}

FindUSB::~FindUSB() = default;

void FindUSB::OnExportTuning(wxCommandEvent&) {
    EndModal(wxID_OK);
}
