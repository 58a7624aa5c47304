#pragma once
// A small modal dialog with four facts about one speaker: name, firmware version, speaker ID
// and IP address. It reads only what the client already holds and changes nothing.
//
// Use: SpeakerInfoDialog dlg(client, this, wxID_ANY); dlg.ShowModal();
#include <wx/dialog.h>

class ISpeakerClient;

class SpeakerInfoDialog : public wxDialog {
public:
    // Reads the client in the constructor; a request that fails throws from here.
    SpeakerInfoDialog(ISpeakerClient* client, wxWindow* parent, wxWindowID id);
    ~SpeakerInfoDialog() override;

    // The four lines as shown.
    wxString NameLine() const { return lines[0]; }
    wxString FirmwareLine() const { return lines[1]; }
    wxString SpeakerIdLine() const { return lines[2]; }
    wxString AddressLine() const { return lines[3]; }

private:
    wxString lines[4];
};
