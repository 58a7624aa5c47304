#pragma once
// The rename pop-up for speaker names ("Speaker Name") and preset names ("EQ Name"). It shows
// the current name and takes a new one of 1 to 12 characters that the speaker can carry; it
// talks to no speaker itself.
//
// Use (the opener):
//   SpeakerNameDialog dlg(client->Name(), this, wxID_ANY, "Speaker Name", start, 0, "frame");
//   dlg.AnimateOpening();
//   if (dlg.ShowModal() == wxID_OK) client->SetNameAndNotify(dlg.NewNameUtf8());
// The dialog ends with wxID_OK only for a name that passed every check, so the result is
// never empty.
#include <string>

#include <wx/string.h>
#include <wx/textctrl.h>

#include "app/popups/PopupMath.h"
#include "app/widgets/Flyout.h"

class YButton;

class SpeakerNameDialog : public Flyout {
public:
    static constexpr int Width = 388;
    static constexpr int Height = popup_math::RenamePopupHeight;

    // `current_name` is UTF-8. The style is not used: the pop-up is borderless.
    SpeakerNameDialog(const std::string& current_name, wxWindow* parent, wxWindowID id, const wxString& title,
                      const wxPoint& pos = wxDefaultPosition, long style = 0, const wxString& name = "frame",
                      popup_math::NameKind kind = popup_math::NameKind::Speaker);
    ~SpeakerNameDialog() override;

    // The accepted name (empty until OK passed), as typed and as UTF-8.
    const wxString& NewName() const { return new_name; }
    std::string NewNameUtf8() const;

    wxTextCtrl* NameText() const { return name_text; }
    YButton* OkButton() const { return ok_button; }

    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

private:
    wxTextCtrl* name_text = nullptr;
    YButton* ok_button = nullptr;
    wxString new_name;
};

// The message shown for a name the speaker cannot carry.
wxString NameWireTextMessage(popup_math::NameKind kind);
