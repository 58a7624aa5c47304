/*
 * Shows a list of addresses with OK and Cancel and keeps address as the user's answer. address
 * starts as the current address, which is preselected when it is listed, and each selection
 * replaces it.
 */
#include "app/dialogs/IPAddrDialog.h"

#include <wx/listbox.h>
#include <wx/sizer.h>

#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/Utf8.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"

// Delegates to the second constructor with the list returned by GetDiscoveryAddresses for the
// current address; tests can call the second constructor with their own list.
IPAddrDialog::IPAddrDialog(wxWindow* parent, wxWindowID id, const std::string& current_address)
    : IPAddrDialog(parent, id, current_address, GetDiscoveryAddresses(current_address)) {}

IPAddrDialog::IPAddrDialog(wxWindow* parent, wxWindowID id, const std::string& current_address,
                           const std::vector<std::string>& addresses)
    : wxDialog(parent, id, FromUtf8("Select IP Address"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog"),
      address(current_address) {
    Build(addresses);
}

IPAddrDialog::~IPAddrDialog() = default;

void IPAddrDialog::Build(const std::vector<std::string>& addresses) {
    SetBackgroundColour(ThemeColours::WindowBackground);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    address_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(220, 120), 0, nullptr, wxLB_SINGLE,
                                 wxDefaultValidator, "listBox");
    for (const auto& a : addresses) {
        const int index = address_list->Append(FromUtf8(a));
        // If an address appears twice, the later row ends up selected, since a single-selection
        // list keeps only the last SetSelection.
        if (a == address)
            address_list->SetSelection(index);
    }
    address_list->Bind(wxEVT_LISTBOX, &IPAddrDialog::OnSelectAddress, this);
    sizer->Add(address_list, wxSizerFlags(1).Expand().Border(wxALL, 20));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer(1);
    ok_button = new YButton(this, OkId, FromUtf8("OK"));
    ok_button->SetDefault();
    buttons->Add(ok_button, wxSizerFlags(0));
    buttons->AddSpacer(10);
    cancel_button = new YButton(this, CancelId, FromUtf8("Cancel"));
    buttons->Add(cancel_button, wxSizerFlags(0));
    sizer->Add(buttons, wxSizerFlags(0).Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 20));

    SetSizerAndFit(sizer);
}

// Lets the caller decide not to show an empty list.
bool IPAddrDialog::HasAddresses() const {
    return address_list->GetCount() > 0;
}

void IPAddrDialog::OnSelectAddress(wxCommandEvent&) {
    const int selection = address_list->GetSelection();
    // A cleared selection leaves address unchanged, so Cancel handling elsewhere is the only way
    // to discard it.
    if (selection != wxNOT_FOUND)
        address = ToUtf8(address_list->GetString(static_cast<unsigned>(selection)));
}
