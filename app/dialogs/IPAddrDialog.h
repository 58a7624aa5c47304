#pragma once
// Picks the local IPv4 address the discovery uses: a list of the PC's private addresses
// (first number 10, 172 or 192, in the order GetLocalIPv4Addresses gives them; a loopback
// address the PC holds after them when it is the given one), with the given address
// selected when it is among them.
//
// The dialog only returns a value (GetAddress); it reads and writes no settings. It ends with
// OkId (OK, also Enter) or CancelId (Cancel, Escape, the close box).
#include <string>
#include <vector>

#include <wx/dialog.h>

class wxListBox;
class YButton;

class IPAddrDialog : public wxDialog {
public:
    static constexpr int OkId = 5100;
    static constexpr int CancelId = 5101;

    // Lists the PC's addresses (GetDiscoveryAddresses).
    IPAddrDialog(wxWindow* parent, wxWindowID id, const std::string& current_address);
    // Lists the given addresses (tests, and callers that already hold the list).
    IPAddrDialog(wxWindow* parent, wxWindowID id, const std::string& current_address,
                 const std::vector<std::string>& addresses);
    ~IPAddrDialog() override;

    // True when the list has at least one entry; the caller shows the dialog only then.
    bool HasAddresses() const;
    // The chosen address: the given one until the user selects an entry.
    const std::string& GetAddress() const { return address; }

    void OnSelectAddress(wxCommandEvent& event);

    wxListBox* address_list = nullptr;
    YButton* ok_button = nullptr;
    YButton* cancel_button = nullptr;

private:
    void Build(const std::vector<std::string>& addresses);

    std::string address;
};
