#pragma once
// Asks for the title of a new configuration and the name of its first scene. It only collects
// the two texts (ASCII only: the validators refuse anything else as it is typed and again at
// OK); making the configuration is the main window's job.
//
// Ends with OkId (OK, also Enter in either box) or CancelId (Cancel, Escape, the close box); only
// OK copies the boxes into the names.
#include <string>

#include <wx/dialog.h>

class YButton;
class wxTextCtrl;

class NewConfigDialog : public wxDialog {
public:
    static constexpr int OkId = 5100;
    static constexpr int CancelId = 5101;

    NewConfigDialog(wxWindow* parent, wxWindowID id = wxID_ANY, bool read_only_title = false);
    ~NewConfigDialog() override;

    // UTF-8 (the boxes accept ASCII only).
    std::string GetConfigName() const;
    std::string GetSceneName() const;
    // Puts a title into the title box (before the dialog is shown).
    void SetConfigName(const std::string& name);

    wxTextCtrl* title_text = nullptr;
    wxTextCtrl* scene_text = nullptr;
    YButton* ok_button = nullptr;
    YButton* cancel_button = nullptr;

private:
    wxString config_name;
    wxString scene_name;
};
