#pragma once
// The "Options" dialog of the Settings menu item. It edits a copy of the values it is given
// (OptionValues) and hands them back through GetValues when it ended with OK (OkId); Cancel
// (CancelId) leaves the caller's values untouched. It reads and writes no settings file: the main
// window owns the settings and decides what an OK means (the defaults flag, the address
// question).
//
// "Change..." opens IPAddrDialog on the copy's address; "Set Defaults" ticks the defaults into
// the boxes and sets DefaultsSet(), which tells the caller to switch the confirmation
// questions back on. Values reach the copy only when the dialog ends with OK.
#include <functional>
#include <string>
#include <vector>

#include <wx/dialog.h>

class CheckBoxStatic;
class YButton;
class YStaticText;

// What the options dialog edits.
struct OptionValues {
    bool discover_on_start = false;
    bool load_last_config = true;
    bool snap_to_grid = true;
    std::string ip_addr;

    bool operator==(const OptionValues&) const = default;
};

class OptionsDialog : public wxDialog {
public:
    static constexpr int OkId = 5100;
    static constexpr int CancelId = 5101;

    // Where "Change..." takes the PC's addresses from; empty: GetDiscoveryAddresses.
    using AddressSource = std::function<std::vector<std::string>()>;

    OptionsDialog(wxWindow* parent, wxWindowID id, const OptionValues& values,
                  AddressSource address_source = {});
    ~OptionsDialog() override;

    // The edited copy (after OK: what the user chose).
    const OptionValues& GetValues() const { return values; }
    // "Set Defaults" was pressed.
    bool DefaultsSet() const { return defaults_set; }

    // "IP Address: " and the copy's address.
    void UpdateIPText();
    void OnChangeIP(wxCommandEvent& event);
    void OnSetDefaults(wxCommandEvent& event);

    // Controls (tests drive them).
    CheckBoxStatic* discover_box = nullptr;
    CheckBoxStatic* load_last_box = nullptr;
    CheckBoxStatic* snap_box = nullptr;
    YStaticText* ip_text = nullptr;
    YButton* change_button = nullptr;
    YButton* defaults_button = nullptr;
    YButton* ok_button = nullptr;
    YButton* cancel_button = nullptr;

private:
    OptionValues values;
    bool defaults_set = false;
    AddressSource address_source;
};

// The text of the IP line: "IP Address: " followed by the address.
wxString IPAddressLabel(const std::string& address);
