#pragma once
// A small confirmation naming one speaker and one removable volume, with the single button
// "Export Tuning". It does no work itself: it shows the texts it is given and returns
// wxID_OK when the button is clicked (wxID_CANCEL when closed from the title bar).
#include <string>

#include <wx/dialog.h>

class YButton;
class YStaticText;

class FindUSB : public wxDialog {
public:
    // The id of the "Export Tuning" button.
    static constexpr wxWindowID ExportTuningId = 0;

    // `speaker` as the caller designates it, the speaker's `speaker_name` and the removable
    // `volume`, each as UTF-8 (other bytes are shown as Latin-1).
    FindUSB(wxWindow* parent, wxWindowID id, const std::string& speaker, const std::string& speaker_name,
            const std::string& volume);
    ~FindUSB() override;

    YStaticText* speaker_text = nullptr;
    YStaticText* volume_text = nullptr;
    YButton* export_button = nullptr;

    // Handler (public so that tests can drive it the way the framework does).
    void OnExportTuning(wxCommandEvent& event);
};

// The two lines of the dialog.
wxString FindUSBSpeakerLine(const std::string& speaker, const std::string& speaker_name);
wxString FindUSBVolumeLine(const std::string& volume);
