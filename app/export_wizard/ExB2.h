#pragma once
// Export page: the chosen drive's root holds files or folders besides the export file; the
// user confirms that they are erased (OVERWRITE), goes back to choose again, or cancels.
//
// The page lists what it found in the drive's root when it is built (hidden entries and the
// export file "orvane.oveq" are left out; at most 101 names). The flow does not show the page
// when the list is empty.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/export_wizard/ExBase.h"

class DriveVolume;
class wxListBox;

// The file the speaker reads from the drive's root.
extern const char* const ExportFileName;  // "orvane.oveq"
// The most names ExB2 lists: enough to show that there is more than a screenful.
constexpr std::size_t ExB2MaxListed = 101;

// The page's message for a drive display name, location name and preset name (the preset
// part is left out when the name is empty).
std::string ExB2Message(const std::string& drive_display_name, const std::string& location_name,
                        const std::string& preset_name);

// EraseFolder (platform/drive_erase.h) with each failure as an error-level log line; true
// when everything visible went.
bool RemDirRF(const std::string& path, bool remove_folder);

class ExB2 : public ExBase {
public:
    ExB2(wxWindow* parent, wxWindowID id, std::shared_ptr<DriveVolume> drive,
         const std::string& location_name, const std::string& preset_name);
    ~ExB2() override;

    // The number of names listed.
    int GetItemCount() const;

    // OVERWRITE: erases the root; the page ends with wxID_FORWARD when everything went, or
    // stays open after telling the user to erase by hand.
    void OnOverwrite(wxCommandEvent& event);

    std::string path;  // the drive's root
    wxListBox* file_list = nullptr;
    YStaticText* message_text = nullptr;
    YButton* cancel_button = nullptr;
    YButton* back_button = nullptr;
    YButton* overwrite_button = nullptr;
};
