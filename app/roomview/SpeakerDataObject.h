#pragma once
// What the speaker list hands to the room view in a drag: the speaker's address text exactly
// as ISpeakerClient::GetIPAddress gives it. The room view's drop targets find the speaker by
// comparing that text with each listed speaker's address.
#include <wx/dataobj.h>

class SpeakerDataObject : public wxTextDataObject {
public:
    explicit SpeakerDataObject(const wxString& ip_address = wxString()) : wxTextDataObject(ip_address) {}
    ~SpeakerDataObject() override = default;
};
