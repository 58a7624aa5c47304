#pragma once
// Export page: choose one of several removable drives. The page scans the drives itself when
// it is built and lists their display names; the first is preselected. "Next" (and a double
// click on an entry) ends the page with wxID_FORWARD; it stays disabled while the list is
// empty, so that only "Cancel" or the close box end such a page.
#include <memory>
#include <vector>

#include "app/export_wizard/ExBase.h"

class DriveVolume;
class wxListBox;

class ExB1 : public ExBase {
public:
    ExB1(wxWindow* parent, wxWindowID id);
    ~ExB1() override;

    // The drive of the selected entry. Valid only when the list is not empty.
    std::shared_ptr<DriveVolume> GetSelectedVolume() const;

    std::vector<std::shared_ptr<DriveVolume>> drives;
    int cur_sel = -1;
    wxListBox* drive_list = nullptr;
    YButton* next_button = nullptr;
    YButton* cancel_button = nullptr;

private:
    void OnSelect(wxCommandEvent& event);
    void OnDoubleClick(wxCommandEvent& event);
};
