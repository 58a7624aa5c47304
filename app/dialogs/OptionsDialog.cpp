/*
 * Lays out the options dialog in three parts: three check boxes; an address line with a Change...
 * button; and a button row with Set Defaults on the left and OK and Cancel on the right. Each
 * check box has a generic validator that points into the private copy `values`, so the ticks reach
 * the copy when the dialog transfers its data. The address is different: OnChangeIP writes it into
 * the copy directly, using what IPAddrDialog returns, and then refreshes the label. OnSetDefaults
 * changes only the boxes and records that it ran.
 */
#include "app/dialogs/OptionsDialog.h"

#include <exception>

#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/valgen.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/Utf8.h"
#include "app/dialogs/IPAddrDialog.h"
#include "app/model/UiStrings.h"
#include "app/widgets/CheckBoxStatic.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/ThemeColours.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"

// Both parts go through FromUtf8, so an address given as UTF-8 keeps its characters in the label.
wxString IPAddressLabel(const std::string& address) {
    return FromUtf8("IP Address: ") + FromUtf8(address);
}

OptionsDialog::OptionsDialog(wxWindow* parent, wxWindowID id, const OptionValues& initial,
                             AddressSource source)
    : wxDialog(parent, id, UiStrings::TitleOptions, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      values(initial),
      address_source(std::move(source)) {
    SetBackgroundColour(ThemeColours::WindowBackground);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    // The validators move each box into the copy when the dialog ends with OK.
    discover_box = new CheckBoxStatic(this, wxID_ANY, UiStrings::OptionDiscoverOnStartup, wxDefaultPosition,
                                      wxDefaultSize, 0, wxGenericValidator(&values.discover_on_start));
    load_last_box = new CheckBoxStatic(this, wxID_ANY, UiStrings::OptionLoadLastConfig, wxDefaultPosition,
                                       wxDefaultSize, 0, wxGenericValidator(&values.load_last_config));
    snap_box = new CheckBoxStatic(this, wxID_ANY, UiStrings::OptionSnapToGrid, wxDefaultPosition,
                                  wxDefaultSize, 0, wxGenericValidator(&values.snap_to_grid));
    // The three boxes share one layout: 20 pixels on each side and 10 below each. Another 10
    // follows before the address row.
    for (auto* box : {discover_box, load_last_box, snap_box}) {
        sizer->Add(box, wxSizerFlags(0).Border(wxLEFT | wxRIGHT, 20));
        sizer->AddSpacer(10);
    }
    sizer->AddSpacer(10);

    auto* ip_row = new wxBoxSizer(wxHORIZONTAL);
    ip_text = new YStaticText(this, wxID_ANY, IPAddressLabel(values.ip_addr));
    // With proportion 1 the label takes the row's spare width, which keeps Change... at the right
    // edge.
    ip_row->Add(ip_text, wxSizerFlags(1).CenterVertical());
    ip_row->AddSpacer(10);
    change_button = new YButton(this, wxID_ANY, FromUtf8("Change..."));
    ip_row->Add(change_button, wxSizerFlags(0));
    sizer->Add(ip_row, wxSizerFlags(0).Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer->AddSpacer(20);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    defaults_button = new YButton(this, wxID_ANY, UiStrings::ButtonSetDefaults);
    buttons->Add(defaults_button, wxSizerFlags(0));
    // The stretch spacer pushes OK and Cancel to the right edge while Set Defaults stays at the
    // left.
    buttons->AddStretchSpacer(1);
    buttons->AddSpacer(20);
    ok_button = new YButton(this, OkId, UiStrings::ButtonOk);
    ok_button->SetDefault();
    buttons->Add(ok_button, wxSizerFlags(0));
    buttons->AddSpacer(10);
    cancel_button = new YButton(this, CancelId, UiStrings::ButtonCancel);
    buttons->Add(cancel_button, wxSizerFlags(0));
    sizer->Add(buttons, wxSizerFlags(0).Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer->AddSpacer(20);

    change_button->Bind(wxEVT_BUTTON, &OptionsDialog::OnChangeIP, this);
    defaults_button->Bind(wxEVT_BUTTON, &OptionsDialog::OnSetDefaults, this);

    SetSizerAndFit(sizer);
    // The label is set again once the sizer is in place. UpdateIPText also calls Layout, so a
    // longer address re-spaces the row.
    UpdateIPText();
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::UpdateIPText() {
    ip_text->SetLabel(IPAddressLabel(values.ip_addr));
    Layout();
}

void OptionsDialog::OnChangeIP(wxCommandEvent&) {
    std::vector<std::string> addresses;
    try {
        // A source passed to the constructor takes precedence. Otherwise GetDiscoveryAddresses
        // builds the list, and it is given the current address.
        addresses = address_source ? address_source() : GetDiscoveryAddresses(values.ip_addr);
    } catch (const std::exception& e) {
        // An address table that cannot be read counts as no address at all.
        QVR_LOG_DEBUG(e.what());
    }
    // The dialog is built even from an empty list so that HasAddresses decides. An empty list, or
    // one whose read threw, ends in the error box and leaves the address unchanged.
    IPAddrDialog dialog(this, wxID_ANY, values.ip_addr, addresses);
    if (!dialog.HasAddresses()) {
        ShowMessageBox(UiStrings::MsgNoValidIpAddresses, wxOK | wxICON_ERROR, this);
        return;
    }
    // Only OK takes the chosen address. Cancel, Escape or the close box leave both the copy's
    // address and the label as they were.
    if (dialog.ShowModal() == IPAddrDialog::OkId) {
        values.ip_addr = dialog.GetAddress();
        UpdateIPText();
    }
}

void OptionsDialog::OnSetDefaults(wxCommandEvent&) {
    // Only the boxes: the copy takes them when the dialog ends with OK.
    discover_box->SetValue(false);
    load_last_box->SetValue(true);
    snap_box->SetValue(true);
    // The flag stays set for the rest of the dialog's life, even if the boxes are changed
    // afterwards.
    defaults_set = true;
}
