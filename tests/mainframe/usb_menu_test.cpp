// The File menu's "&Create USB Firmware Download..." item opens the USB firmware disk.
#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "app/delivery/NewFWUSB.h"
#include "app/model/UiStrings.h"
#include "support/fake_drive_system.h"
#include "support/mainframe_fixture.h"

namespace {

using vn2test::FakeDriveSystem;

// Each test sets up the fake drive list and commits it before MakeFrame builds the window, then
// chooses the menu item inside wxTEST_DIALOG, which answers the modal dialog the choice opens.
class UsbFirmwareMenuTest : public mftest::MainFrameTest {
protected:
    // The main window's File menu item, sent the way the framework sends a menu choice.
    void ChooseMenuItem() {
        wxMenuBar* bar = frame->GetMenuBar();
        ASSERT_TRUE(bar);
        wxMenuItem* item = nullptr;
        // Walks every top-level menu and takes the first item whose label equals the UI string;
        // when none matches, item stays null and the assertion below ends the method before an
        // event is sent.
        for (std::size_t i = 0; i < bar->GetMenuCount() && !item; ++i)
            for (wxMenuItem* candidate : bar->GetMenu(i)->GetMenuItems())
                if (candidate->GetItemLabel() == UiStrings::MenuCreateUsbFirmware)
                    item = candidate;
        ASSERT_TRUE(item) << "no USB firmware item in the menus";
        // The event carries the item's id, so whatever handler the frame bound to that id runs,
        // just as for a real menu choice.
        wxCommandEvent event(wxEVT_MENU, item->GetId());
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }
    FakeDriveSystem fake;
};

// Answers the message box wxTEST_DIALOG expects, checks its text and caption, and dismisses it
// with OK.
class ExpectNoDrivesMessage : public wxExpectModalBase<wxMessageDialog> {
protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(dlg->GetMessage(), "No USB drives found. Please insert one and try again.");
        EXPECT_EQ(dlg->GetCaption(), "Orvane Audio");
        return wxID_OK;
    }
};

// Notes the drives the dialog offers and closes it.
class ExpectFirmwareDisk : public wxExpectModalBase<NewFWUSB> {
public:
    explicit ExpectFirmwareDisk(wxWindow* parent) : parent(parent) {}

protected:
    // Cancel closes the dialog without a download; the one drive expected is the USB disk the
    // second test adds.
    int OnInvoked(NewFWUSB* dlg) const override {
        EXPECT_EQ(dlg->GetParent(), parent);
        EXPECT_EQ(dlg->GetDrives().size(), 1u);
        return wxID_CANCEL;
    }

private:
    wxWindow* parent;
};

TEST_F(UsbFirmwareMenuTest, WithoutDrivesTheUserIsToldSo) {
    fake.Commit();
    MakeFrame();
    wxTEST_DIALOG(ChooseMenuItem(), ExpectNoDrivesMessage());
}

TEST_F(UsbFirmwareMenuTest, WithADriveTheDialogOpensOverTheMainWindow) {
    // One removable USB disk with one partition, mounted as vfat at a drive folder of the fake;
    // the partition and the mount name the same pair of numbers, which ties the mount to sdb1.
    fake.AddDisk({"sdb", FakeDriveSystem::Bus::Usb, true, false}, 8, 16);
    fake.AddPartition("sdb", "sdb1", 8, 17);
    fake.AddMount(8, 17, fake.MakeDriveFolder("E").string(), "vfat", "/dev/sdb1");
    fake.Commit();
    MakeFrame();
    wxTEST_DIALOG(ChooseMenuItem(), ExpectFirmwareDisk(frame));
}

}  // namespace
