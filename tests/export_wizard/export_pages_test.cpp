// The pages of the USB EQ export: texts, controls, pictures, result codes, the drive list of
// the drive-choice page, the root listing of the overwrite page and the erase behind
// OVERWRITE. Real windows under Xvfb; drives are folders of a made-up machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/animate.h>
#include <wx/generic/animate.h>
#include <wx/gifdecod.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include "QVRConnect/Utf8.h"
#include "app/delivery/fstype.h"
#include "app/export_wizard/ExA1.h"
#include "app/export_wizard/ExA1b.h"
#include "app/export_wizard/ExA2.h"
#include "app/export_wizard/ExA5.h"
#include "app/export_wizard/ExA6.h"
#include "app/export_wizard/ExB1.h"
#include "app/export_wizard/ExB2.h"
#include "app/export_wizard/ExB3.h"
#include "app/export_wizard/ExB4.h"
#include "app/export_wizard/ExB6.h"
#include "app/export_wizard/ExC5.h"
#include "app/widgets/ImageArchive.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"
#include "support/export_test_support.h"
#include "support/gui_test_support.h"
#include "support/modal_helpers.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using exporttest::CaptureLog;
using exporttest::TestDrives;

// Fixture for every test below: each test runs with an active event loop, and TearDown pumps
// pending events before dropping that loop, so pages ended with Destroy() are deleted while a loop
// still exists.
class PageTest : public ::testing::Test {
protected:
    // The loop exists before any page is built, so pages made in the test body already have one to
    // post events to.
    void SetUp() override { loop.emplace(); }
    // The order matters: events are pumped first, while the loop still exists, so top-level
    // windows queued for deletion by Destroy() are deleted before the loop goes.
    void TearDown() override {
        vn2test::PumpEvents(20);
        loop.reset();
    }
    // Every page of one test is made as a child of nothing and destroyed by the test.
    template <class Page, class... Args>
    std::unique_ptr<Page, void (*)(Page*)> Make(Args&&... args) {
        // The page gets a null parent and wxID_ANY, with the remaining arguments forwarded to its
        // constructor. The non-capturing lambda converts to the plain function pointer the deleter
        // type needs, and it calls Destroy() instead of delete, as wxWidgets expects for top-level
        // windows.
        return {new Page(nullptr, wxID_ANY, std::forward<Args>(args)...), [](Page* p) { p->Destroy(); }};
    }
    // Held in an optional so SetUp and TearDown decide exactly when the loop begins and ends.
    std::optional<vn2test::ActiveEventLoop> loop;
};

// Copies every entry of the list in display order, converted to UTF-8, so the results compare
// directly with std::string literals. An empty list gives an empty vector.
std::vector<std::string> Names(const wxListBox* list) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < list->GetCount(); ++i)
        out.push_back(ToUtf8(list->GetString(i)));
    return out;
}

// Returns any window's label as UTF-8. It is used both for static texts and buttons and as the
// trace label of a child.
std::string Text(const wxWindow* text) {
    return ToUtf8(text->GetLabel());
}

// Every child is as large as it needs and lies inside the page: no text or button clipped,
// however long the drive's display name.
void ExpectNothingClipped(wxWindow* page) {
    // Layout runs first, so the sizes measured below are the ones the sizers give and not the
    // sizes from construction.
    page->Layout();
    // A child's GetRect is relative to its parent's client area, so the reference rectangle starts
    // at 0,0 and has the client size.
    const wxRect client(wxPoint(0, 0), page->GetClientSize());
    for (wxWindow* child : page->GetChildren()) {
        // The child's label names the failing child in the failure output.
        SCOPED_TRACE(Text(child));
        // Only the width is compared with the best size, so a label or button narrower than its
        // text fails here.
        EXPECT_GE(child->GetSize().x, child->GetBestSize().x);
        // The whole rectangle must lie inside: a child that sticks out by even one pixel fails.
        EXPECT_TRUE(client.Contains(child->GetRect())) << "child outside the page";
    }
}

// ---------------------------------------------------------------------------------------
// Message pages

TEST_F(PageTest, MessagePagesShowTheirTextsWithCancelAndNext) {
    // One row per page: a name for the trace, a factory returning the common base so a single loop
    // can check every page, and the exact expected message.
    struct Row {
        const char* page;
        std::function<ExABase*()> make;
        std::string message;
    };
    // ExA1b appears with a short and a long display name. Both keep the same fixed line break
    // before "used for exporting", and ExpectNothingClipped must pass for each. ExA5 checks that a
    // name with non-ASCII letters and quotes is inserted as given, without escaping. ExA6 checks a
    // message with a bracketed text.
    const std::vector<Row> rows = {
        {"ExA1", [] { return new ExA1(nullptr, wxID_ANY); }, "Insert a USB drive into your computer."},
        {"ExA1b", [] { return new ExA1b(nullptr, wxID_ANY, "STICK (/media/s)"); },
         "Removable drive \"STICK (/media/s)\" will be\nused for exporting."},
        {"ExA1b long",
         [] {
             // The long label is the case that would clip the message or push a button outside the
             // page if the page did not grow with its text.
             return new ExA1b(nullptr, wxID_ANY,
                              "A RATHER LONG LABEL (/media/studio-user/A RATHER LONG LABEL)");
         },
         "Removable drive \"A RATHER LONG LABEL (/media/studio-user/A RATHER LONG LABEL)\" will be\nused for "
         "exporting."},
        {"ExA2", [] { return new ExA2(nullptr, wxID_ANY); },
         "No drive detected.\n\nInsert a USB drive into your computer."},
        {"ExA5", [] { return new ExA5(nullptr, wxID_ANY, "Ünï \"stick\""); },
         "Insert \"Ünï \"stick\"\" back into your computer."},
        {"ExA6", [] { return new ExA6(nullptr, wxID_ANY); },
         "Insert [NAME OF USB DRIVE] back into your computer."},
    };
    // EXPECT rather than ASSERT is used inside the loop, so one failing row still lets the
    // remaining rows run and each page still gets destroyed.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        ExABase* page = row.make();
        // Every message page is expected to share the same title, background colour (63, 65, 66)
        // and centred message.
        EXPECT_EQ(page->GetTitle(), "EQ Export");
        EXPECT_EQ(Text(page->message_text), row.message);
        EXPECT_TRUE(page->message_text->HasFlag(wxALIGN_CENTRE_HORIZONTAL));
        EXPECT_EQ(page->GetBackgroundColour(), wxColour(63, 65, 66));
        EXPECT_EQ(page->cancel_button->GetId(), wxID_CANCEL);
        EXPECT_EQ(page->next_button->GetId(), wxID_FORWARD);
        EXPECT_EQ(page->next_button->GetLabel(), "Next");
        // Next is both the default button and the dialog's affirmative id. wxID_FORWARD takes the
        // place of wxDialog's usual wxID_OK.
        EXPECT_TRUE(page->next_button->IsDefault());
        EXPECT_EQ(page->GetAffirmativeId(), wxID_FORWARD);
        // No resize border: the pages have a fixed size, which is why ExpectNothingClipped
        // matters.
        EXPECT_FALSE(page->HasFlag(wxRESIZE_BORDER));
        ExpectNothingClipped(page);
        // Rows are made with raw new, so each one is ended here with Destroy().
        page->Destroy();
    }
}

// ExB6 has a single OK button. ExC5 puts the drive's display name, in parentheses, inside its
// message and offers three buttons.
TEST_F(PageTest, EndPageAndMissingDrivePage) {
    auto done = Make<ExB6>();
    EXPECT_EQ(done->GetTitle(), "EQ Export");
    EXPECT_EQ(done->ok_button->GetId(), wxID_OK);
    EXPECT_EQ(done->ok_button->GetLabel(), "OK");

    // The display name is passed as a std::string, so the argument Make forwards already has
    // string type.
    auto missing = Make<ExC5>(std::string("OLD (/media/old)"));
    EXPECT_EQ(missing->GetTitle(), "EQ Export");
    EXPECT_EQ(
        Text(missing->message_text),
        "The previously used USB drive\n(OLD (/media/old)) was not found.\nPlease insert it and select \"Try "
        "again\",\nor select \"Use another drive\" to select another drive.");
    // "Try again" ends the page with wxID_BACKWARD and "Use another drive" with wxID_FORWARD.
    // These are the codes the click test below expects.
    EXPECT_EQ(missing->try_again_button->GetId(), wxID_BACKWARD);
    EXPECT_EQ(missing->other_drive_button->GetId(), wxID_FORWARD);
    // Each of the three buttons must be at least 100 pixels wide, whatever the length of its
    // label.
    for (YButton* b : {missing->cancel_button, missing->try_again_button, missing->other_drive_button})
        EXPECT_GE(b->GetSize().x, 100) << Text(b);
    ExpectNothingClipped(missing.get());
    ExpectNothingClipped(done.get());
}

// Real clicks through X on a page in its own modal loop: each button gives its code, and
// Escape and the close box give Cancel.
TEST_F(PageTest, ClickedButtonsEndThePagesWithTheirCodes) {
    {
        // Only this page is shown before RunModal; the other cases hand RunModal a page that is
        // not yet shown.
        ExA1 page(nullptr, wxID_ANY);
        page.Show();
        // Each RunModal call here gets a first step that does nothing, and the click comes in the
        // step after it. The value compared is the code the modal loop ended with.
        EXPECT_EQ(appshelltest::RunModal(page, {[] {}, [&] { appshelltest::ClickOn(page.next_button); }}),
                  wxID_FORWARD);
    }
    {
        ExA1b page(nullptr, wxID_ANY, "S (/m)");
        EXPECT_EQ(appshelltest::RunModal(page, {[] {}, [&] { appshelltest::ClickOn(page.cancel_button); }}),
                  wxID_CANCEL);
    }
    {
        ExC5 page(nullptr, wxID_ANY, "S (/m)");
        EXPECT_EQ(
            appshelltest::RunModal(page, {[] {}, [&] { appshelltest::ClickOn(page.try_again_button); }}),
            wxID_BACKWARD);
    }
    {
        ExC5 page(nullptr, wxID_ANY, "S (/m)");
        EXPECT_EQ(
            appshelltest::RunModal(page, {[] {}, [&] { appshelltest::ClickOn(page.other_drive_button); }}),
            wxID_FORWARD);
    }
    {
        // Escape is pressed with focus on the default Next button and still gives Cancel, not
        // Forward.
        ExA2 page(nullptr, wxID_ANY);
        EXPECT_EQ(appshelltest::RunModal(
                      page, {[] {}, [&] { appshelltest::PressKey(page.next_button, WXK_ESCAPE); }}),
                  wxID_CANCEL);
    }
    {
        ExC5 page(nullptr, wxID_ANY, "S (/m)");
        // Close() stands in for the close box and ends the page with wxID_CANCEL.
        EXPECT_EQ(appshelltest::RunModal(page, {[] {}, [&] { page.Close(); }}), wxID_CANCEL);
    }
    {
        ExB6 page(nullptr, wxID_ANY);
        EXPECT_EQ(appshelltest::RunModal(page, {[] {}, [&] { appshelltest::ClickOn(page.ok_button); }}),
                  wxID_OK);
    }
}

// ---------------------------------------------------------------------------------------
// Choosing a drive

TEST_F(PageTest, DriveChoiceWithoutDrivesOffersOnlyCancel) {
    // TestDrives is built before the page and no drive is added, so the page finds an empty
    // machine.
    TestDrives drives;
    auto page = Make<ExB1>();
    EXPECT_EQ(page->GetTitle(), "EQ Export");
    EXPECT_EQ(page->drive_list->GetCount(), 0u);
    // cur_sel is -1 when nothing is selected.
    EXPECT_EQ(page->cur_sel, -1);
    EXPECT_FALSE(page->next_button->IsEnabled());
    EXPECT_TRUE(page->next_button->IsDefault());
    // The click on the disabled Next must not end the loop. Only the second step, the Cancel
    // click, does, so a result of wxID_CANCEL shows that the first click had no effect.
    EXPECT_EQ(appshelltest::RunModal(*page, {[] {}, [&] { appshelltest::ClickOn(page->next_button); },
                                             [&] { appshelltest::ClickOn(page->cancel_button); }}),
              wxID_CANCEL)
        << "the disabled Next does nothing";
}

// The three drives are added before the page is built, and the list shows their display names in
// the order they were added.
TEST_F(PageTest, DriveChoicePreselectsTheFirstOfItsOwnScan) {
    TestDrives drives;
    drives.Add("ONE", "one");
    drives.Add("TWO", "two");
    drives.Add("THREE", "three");
    auto page = Make<ExB1>();
    EXPECT_EQ(Names(page->drive_list), (std::vector<std::string>{drives.DisplayName(0), drives.DisplayName(1),
                                                                 drives.DisplayName(2)}));
    EXPECT_EQ(page->cur_sel, 0);
    EXPECT_EQ(page->drive_list->GetSelection(), 0);
    EXPECT_TRUE(page->next_button->IsEnabled());
    ASSERT_EQ(page->drives.size(), 3u);
    // This compares pointers: the selected volume must be the very shared_ptr held in the page's
    // drives vector, not an equal copy.
    EXPECT_EQ(page->GetSelectedVolume(), page->drives[0]) << "the page's own drive object";

    // wxListBox::SetSelection sends no event, so the selection event is built and processed by
    // hand.
    page->drive_list->SetSelection(2);
    wxCommandEvent select(wxEVT_LISTBOX, page->drive_list->GetId());
    select.SetEventObject(page->drive_list);
    // The list's selection and the event's integer are both 2, so the handler sees index 2
    // whichever one it reads. cur_sel then follows to 2.
    select.SetInt(2);
    page->drive_list->GetEventHandler()->ProcessEvent(select);
    EXPECT_EQ(page->cur_sel, 2);
    // The selected volume's name is the folder path of the third test drive.
    EXPECT_EQ(page->GetSelectedVolume()->GetName(), drives.Get(2).folder.string());
}

// The first case ends with the first drive, which is preselected. The second ends with the drive
// picked in the list, and no Next click is involved.
TEST_F(PageTest, DriveChoiceEndsWithNextOnAClickAndADoubleClick) {
    TestDrives drives;
    drives.Add("ONE", "one");
    drives.Add("TWO", "two");
    {
        ExB1 page(nullptr, wxID_ANY);
        // Next is clicked without touching the list, so the result must be the drive at index 0.
        EXPECT_EQ(appshelltest::RunModal(page, {[] {}, [&] { appshelltest::ClickOn(page.next_button); }}),
                  wxID_FORWARD);
        EXPECT_EQ(page.GetSelectedVolume()->GetName(), drives.Get(0).folder.string());
    }
    {
        ExB1 page(nullptr, wxID_ANY);
        const int result = appshelltest::RunModal(
            page, {[] {},
                   [&] {
                       // A select event, then a double-click event on entry 1. Unlike the earlier
                       // test, no event object is set. The double-click alone must end the page
                       // with wxID_FORWARD.
                       page.drive_list->SetSelection(1);
                       wxCommandEvent select(wxEVT_LISTBOX, page.drive_list->GetId());
                       select.SetInt(1);
                       page.drive_list->GetEventHandler()->ProcessEvent(select);
                       wxCommandEvent twice(wxEVT_LISTBOX_DCLICK, page.drive_list->GetId());
                       twice.SetInt(1);
                       page.drive_list->GetEventHandler()->ProcessEvent(twice);
                   }});
        EXPECT_EQ(result, wxID_FORWARD);
        EXPECT_EQ(page.GetSelectedVolume()->GetName(), drives.Get(1).folder.string());
    }
}

// ---------------------------------------------------------------------------------------
// The overwrite page and its listing

std::shared_ptr<DriveVolume> Volume(const fs::path& folder, const std::string& display) {
    // Builds a volume whose name is the folder path and whose display name is given. It uses a
    // fixed device path and is marked as mounted, removable and of kind Disk, which is enough for
    // the overwrite page to list and erase that folder.
    return std::make_shared<DriveVolume>(folder.string(), display, "/dev/x",
                                         DriveVolumeMounted | DriveVolumeRemovable, DriveVolumeKind::Disk);
}

// An empty preset name leaves out the comma and the quoted preset. A non-empty one is added after
// the speaker name.
TEST_F(PageTest, OverwritePageMessageWithAndWithoutPresetName) {
    struct Row {
        std::string preset;
        std::string last_line;
    };
    const std::vector<Row> rows = {
        {"", "for speaker \"Left\"."},
        {"Mix", "for speaker \"Left\", \"Mix\"."},
        {"Preset 4", "for speaker \"Left\", \"Preset 4\"."},
    };
    // One folder serves every row, since the message depends only on the display name, the speaker
    // and the preset.
    vn2test::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.preset);
        auto page = Make<ExB2>(Volume(dir.path(), "STICK (/m)"), std::string("Left"), row.preset);
        EXPECT_EQ(Text(page->message_text),
                  "Orvane Control Panel will delete the contents of\nSTICK (/m), and "
                  "overwrite them with the .oveq file\n" +
                      row.last_line);
        EXPECT_EQ(page->GetTitle(), "EQ Export");
    }
}

// Names starting with a dot and the export file spelled exactly "orvane.oveq" are not listed. A
// file whose name differs only in case is listed.
TEST_F(PageTest, OverwritePageListsTheRootWithoutExportFileAndHiddenEntries) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "orvane.oveq", "old");
    vn2test::WriteFile(dir / ".hidden", "x");
    fs::create_directories(dir / ".Trashes/501");
    fs::create_directories(dir / ".fseventsd");
    {
        auto page = Make<ExB2>(Volume(dir.path(), "S"), std::string("L"), std::string());
        // The root holds only the export file and hidden entries, so the list is empty.
        EXPECT_EQ(page->GetItemCount(), 0) << "only the export file and hidden entries";
        // The page keeps the volume's folder path as its path.
        EXPECT_EQ(page->path, dir.path().string());
    }
    // The temp folder is case-sensitive, so this is a second file beside "orvane.oveq", and it is
    // listed.
    vn2test::WriteFile(dir / "ORVANE.OVEQ", "other case");
    fs::create_directories(dir / "Music");
    {
        auto page = Make<ExB2>(Volume(dir.path(), "S"), std::string("L"), std::string());
        // The names are sorted here, so the check does not depend on the order the page lists them
        // in.
        std::vector<std::string> names = Names(page->file_list);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Music", "ORVANE.OVEQ"}));
        EXPECT_EQ(page->cancel_button->GetId(), wxID_CANCEL);
        EXPECT_EQ(page->back_button->GetId(), wxID_BACKWARD);
        EXPECT_EQ(page->back_button->GetLabel(), "Go Back 1 Step");
        EXPECT_EQ(page->overwrite_button->GetLabel(), "OVERWRITE");
        for (YButton* b : {page->cancel_button, page->back_button, page->overwrite_button})
            EXPECT_GE(b->GetSize().x, 100) << Text(b);
    }
}

// The root holds 150 entries (100 files and 50 folders), but the list holds 101 items.
TEST_F(PageTest, OverwritePageListsAtMost101Names) {
    vn2test::TempDir dir;
    for (int i = 0; i < 100; ++i)
        vn2test::WriteFile(dir / ("file" + std::to_string(i)), "x");
    for (int i = 0; i < 50; ++i)
        fs::create_directories(dir / ("folder" + std::to_string(i)));
    auto page = Make<ExB2>(Volume(dir.path(), "S"), std::string("L"), std::string());
    EXPECT_EQ(page->GetItemCount(), 101);
}

// The folder "gone" is never created. The page is still built and lists nothing.
TEST_F(PageTest, OverwritePageOfADriveThatCannotBeOpenedListsNothing) {
    vn2test::TempDir dir;
    auto page = Make<ExB2>(Volume(dir / "gone", "S"), std::string("L"), std::string("P"));
    EXPECT_EQ(page->GetItemCount(), 0);
}

// A real click on OVERWRITE erases the root (hidden entries stay) and ends the page.
TEST_F(PageTest, OverwriteClickErasesTheRootAndEndsWithForward) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "song.wav", "x");
    vn2test::WriteFile(dir / "orvane.oveq", "old");
    fs::create_directories(dir / "Projects/2026/mixes");
    vn2test::WriteFile(dir / "Projects/2026/mixes/a.txt", "x");
    vn2test::WriteFile(dir / ".hidden", "kept");
    // The page is built on the stack here, so RunModal can drive it and the files can be checked
    // after the click.
    ExB2 page(nullptr, wxID_ANY, Volume(dir.path(), "S"), "L", "");
    EXPECT_EQ(appshelltest::RunModal(page, {[] {}, [&] { appshelltest::ClickOn(page.overwrite_button); }}),
              wxID_FORWARD);
    EXPECT_FALSE(fs::exists(dir / "song.wav"));
    EXPECT_FALSE(fs::exists(dir / "orvane.oveq"));
    EXPECT_FALSE(fs::exists(dir / "Projects"));
    EXPECT_TRUE(fs::exists(dir / ".hidden"));
    EXPECT_TRUE(fs::exists(dir.path())) << "the drive's root itself stays";
}

// Going back ends the page with wxID_BACKWARD and leaves the drive's contents as they were.
TEST_F(PageTest, GoBackClickEndsWithBackward) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "song.wav", "x");
    ExB2 page(nullptr, wxID_ANY, Volume(dir.path(), "S"), "L", "");
    EXPECT_EQ(appshelltest::RunModal(page, {[] {}, [&] { appshelltest::ClickOn(page.back_button); }}),
              wxID_BACKWARD);
    EXPECT_TRUE(fs::exists(dir / "song.wav"));
}

// ---------------------------------------------------------------------------------------
// The erase

// A file the erase cannot delete: the immutable flag (root on ext4 and the like), else a
// folder without write permission (anyone else). Undone when it goes.
class Undeletable {
public:
    // First it tries the immutable flag through FS_IOC_GETFLAGS and FS_IOC_SETFLAGS. A read-only
    // descriptor is enough for these ioctls, and `immutable` is set only when the set call
    // succeeds.
    explicit Undeletable(const fs::path& file) : file(file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            ::close(fd);
        }
        // Root ignores a folder's missing write permission, so this fallback is taken only for
        // other users. It removes owner write from the parent folder, which blocks deleting every
        // entry in that folder, not just this file.
        if (!immutable && ::geteuid() != 0) {
            fs::permissions(file.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
            read_only_folder = true;
        }
    }
    // The destructor undoes whichever method worked, so the temp folder can be removed afterwards.
    ~Undeletable() {
        if (immutable) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            // The flags are read again and only the immutable bit is cleared, so any other flags
            // on the file stay as they were.
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        if (read_only_folder)
            fs::permissions(file.parent_path(), fs::perms::owner_write, fs::perm_options::add);
    }
    // False when neither method worked; the test then skips.
    bool works() const { return immutable || read_only_folder; }

private:
    fs::path file;
    bool immutable = false;
    bool read_only_folder = false;
};

// Passing either value of the second argument, a missing folder makes RemDirRF return false, log
// one error per call and delete nothing beside it.
TEST_F(PageTest, EraseOfAMissingFolderFailsAndTouchesNothing) {
    CaptureLog log;
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "keep", "x");
    const std::string missing = (dir / "nothing").string();
    EXPECT_FALSE(RemDirRF(missing, false));
    EXPECT_FALSE(RemDirRF(missing, true));
    EXPECT_TRUE(fs::exists(dir / "keep"));
    // ASSERT, so the indexed checks below never read past the end.
    ASSERT_EQ(log.Errors().size(), 2u);
    EXPECT_EQ(log.Errors()[0], missing + " does not exist.  Could not remove directory.");
    // Each log line records the calling function and its source file, and the file name must
    // contain "ExB2".
    EXPECT_EQ(log.lines[0].func, "RemDirRF");
    EXPECT_NE(log.lines[0].file.find("ExB2"), std::string::npos) << log.lines[0].file;
}

// With the second argument true, the named folder itself goes along with everything under it.
TEST_F(PageTest, EraseRemovesAFolderWhenAsked) {
    CaptureLog log;
    vn2test::TempDir dir;
    fs::create_directories(dir / "sub/deeper");
    vn2test::WriteFile(dir / "sub/deeper/f", "x");
    EXPECT_TRUE(RemDirRF((dir / "sub").string(), true));
    EXPECT_FALSE(fs::exists(dir / "sub"));
    EXPECT_TRUE(log.Errors().empty());
}

// Four visible entries, one of them made undeletable. The erase must carry on past the failure and
// still return false.
TEST_F(PageTest, EraseGoesOnPastAFileItCannotDeleteAndReportsFailure) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "a.txt", "x");
    vn2test::WriteFile(dir / "stuck.bin", "x");
    fs::create_directories(dir / "Folder/Inner");
    vn2test::WriteFile(dir / "Folder/Inner/b.txt", "x");
    vn2test::WriteFile(dir / "z.txt", "x");
    // Held in an optional so it can be undone explicitly while the folder still exists.
    std::optional<Undeletable> stuck;
    stuck.emplace(dir / "stuck.bin");
    if (!stuck->works())
        GTEST_SKIP() << "no way to make an undeletable file here";
    // The log starts after the setup, so it holds only what the erase writes.
    CaptureLog log;
    // With false the root itself is kept. The result is false because one file stayed.
    EXPECT_FALSE(RemDirRF(dir.path().string(), false));
    EXPECT_TRUE(fs::exists(dir / "stuck.bin"));
    // If a.txt is gone, deletions work in the root and only the immutable flag blocks stuck.bin.
    // Every other entry must then be gone too, including z.txt and the nested Folder.
    if (!fs::exists(dir / "a.txt")) {
        EXPECT_FALSE(fs::exists(dir / "z.txt"));
        EXPECT_FALSE(fs::exists(dir / "Folder"));
    } else {
        // Without the immutable flag the whole root refuses deletions (read-only folder).
        EXPECT_TRUE(fs::exists(dir / "z.txt"));
    }
    const auto errors = log.Errors();
    // The exact error line expected for the file that stayed, with its full path in double quotes.
    const std::string line = "Could not remove file \"" + (dir.path() / "stuck.bin").string() + "\"";
    EXPECT_NE(std::find(errors.begin(), errors.end(), line), errors.end()) << "errors: " << errors.size();
    // The flag or the permission is restored here, before dir's destructor tries to delete the
    // folder.
    stuck.reset();
}

// The erase stays on the drive: links are removed as links, their targets stay.
TEST_F(PageTest, EraseNeverFollowsSymbolicLinksOutOfTheDrive) {
    vn2test::TempDir outside;
    vn2test::WriteFile(outside / "precious.txt", "keep me");
    fs::create_directories(outside / "folder");
    vn2test::WriteFile(outside / "folder/inner.txt", "keep me too");

    vn2test::TempDir drive;
    fs::create_symlink(outside / "precious.txt", drive / "file-link");
    fs::create_directory_symlink(outside / "folder", drive / "folder-link");
    fs::create_directories(drive / "sub");
    fs::create_directory_symlink(outside.path(), drive / "sub/up");
    // The dangling link's target does not exist. It still has to be removed as a link, or the
    // drive would not end up empty.
    fs::create_symlink(drive / "nowhere", drive / "dangling");

    CaptureLog log;
    // Success is expected and the drive must be empty, which shows each link was deleted itself
    // rather than followed.
    EXPECT_TRUE(RemDirRF(drive.path().string(), false));
    EXPECT_TRUE(fs::is_empty(drive.path()));
    EXPECT_EQ(vn2test::ReadFile(outside / "precious.txt"), "keep me");
    EXPECT_EQ(vn2test::ReadFile(outside / "folder/inner.txt"), "keep me too");

    // A drive path that is itself a link is refused.
    vn2test::TempDir other;
    // Here the path given to the erase is itself a link to a real folder. The call must fail and
    // leave the outside file unchanged.
    fs::create_directory_symlink(outside.path(), other / "link-to-outside");
    EXPECT_FALSE(RemDirRF((other / "link-to-outside").string(), false));
    EXPECT_EQ(vn2test::ReadFile(outside / "precious.txt"), "keep me");
}

// Another file system mounted inside the drive is not the drive's: the erase leaves it
// alone and reports the failure. Needs a private mount namespace (root), so it runs in a
// child process whose mounts vanish with it.
TEST_F(PageTest, EraseLeavesAFileSystemMountedInsideTheDriveAlone) {
    // unshare(CLONE_NEWNS) and mount both need root, so other users skip.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private mount needs root";
    vn2test::TempDir drive;
    fs::create_directories(drive / "inner/mnt");
    vn2test::WriteFile(drive / "a.txt", "x");
    CaptureLog log;
    // The mount is made in a forked child. It lives in the child's own mount namespace and ends
    // with it, while the parent shares the drive folder's files.
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string mount_point = (drive / "inner/mnt").string();
        // Marking "/" recursive-private stops the tmpfs mount from propagating back into the
        // parent's namespace through shared mounts. Exit code 77 means setup failed and makes the
        // parent skip.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        { std::ofstream(mount_point + "/other.txt") << "other"; }
        // Faults are ORed into bits: 1 means the erase reported success, 2 means the mounted file
        // was erased, 4 means a.txt stayed. For example, code 5 means both success was reported
        // and a.txt stayed.
        int code = 0;
        if (RemDirRF(drive.path().string(), false))
            code |= 1;
        if (!fs::exists(mount_point + "/other.txt"))
            code |= 2;
        if (fs::exists(drive / "a.txt"))
            code |= 4;
        ::umount(mount_point.c_str());
        ::_exit(code);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // The parent waits for exactly this child and requires a normal exit before reading its code.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 77 is the child's setup-failure code from above.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: reported success, 2: the other file system was erased, 4: a.txt stayed";
    // The parent sees what the child's erase did to the shared folder: a.txt is gone, and the
    // mount-point folder, which held another file system during the erase, is still there.
    EXPECT_FALSE(fs::exists(drive / "a.txt"));
    EXPECT_TRUE(fs::exists(drive / "inner/mnt"));
}

// ---------------------------------------------------------------------------------------
// DIP switches and the plug-in page

TEST_F(PageTest, DipSwitchStatesFollowThePresetBits) {
    struct Row {
        int preset_num;
        std::vector<std::string> states;
    };
    const std::vector<Row> rows = {
        {0, {"DOWN", "DOWN", "DOWN", "UP"}}, {1, {"UP", "DOWN", "DOWN", "UP"}},
        {2, {"DOWN", "UP", "DOWN", "UP"}},   {5, {"UP", "DOWN", "UP", "UP"}},
        {7, {"UP", "UP", "UP", "UP"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.preset_num);
        auto page = Make<ExB3>(row.preset_num, std::string("STICK (/m)"), std::string("Left"));
        EXPECT_EQ(page->GetTitle(), "Set DIP Switches");
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(Text(page->switch_texts[k]), "Switch " + std::to_string(k + 1) + ": " + row.states[k]);
        // Only the picture's size is compared with the archive image, not its pixels.
        const wxImage expected = LoadArchiveImage("images/Dip/dip" + std::to_string(row.preset_num) + ".png");
        EXPECT_EQ(page->dip_picture->GetBitmap().GetSize(), expected.GetSize());
        EXPECT_EQ(page->next_button->GetId(), wxID_OK);
        EXPECT_EQ(page->next_button->GetLabel(), "Next Step");
    }
    // The path pattern is fixed: preset 5 maps to "images/Dip/dip5.png".
    EXPECT_EQ(DipPicturePath(5), "images/Dip/dip5.png");
}

// The DIP page's "Next Step" button carries wxID_OK, so clicking it ends the modal loop with that
// code.
TEST_F(PageTest, DipPageNextStepEndsWithOk) {
    ExB3 page(nullptr, wxID_ANY, 2, "STICK (/m)", "Left");
    EXPECT_EQ(appshelltest::RunModal(page, {[] {}, [&] { appshelltest::ClickOn(page.next_button); }}),
              wxID_OK);
}

// The animation is loaded with at least one frame. It plays only while the page is shown and stops
// again on Hide.
TEST_F(PageTest, PlugInPagePlaysTheFrontPortAnimation) {
    auto page = Make<ExB4>(std::string("STICK (/m)"), std::string("Left"));
    EXPECT_EQ(page->GetTitle(), "Insert USB Drive into Speaker");
    ASSERT_NE(page->animation, nullptr);
    EXPECT_TRUE(page->animation->GetAnimation().IsOk());
    EXPECT_GT(page->animation->GetAnimation().GetFrameCount(), 0u);
    EXPECT_FALSE(page->animation->IsPlaying()) << "before the page is shown";
    page->Show();
    EXPECT_TRUE(page->animation->IsPlaying());
    page->Hide();
    EXPECT_FALSE(page->animation->IsPlaying());
    EXPECT_FALSE(page->animation->HasFlag(wxBORDER_SIMPLE));
    EXPECT_EQ(page->next_button->GetId(), wxID_OK);
    EXPECT_EQ(page->cancel_button->GetId(), wxID_CANCEL);
}

// The control shows the whole picture, and the picture shows the whole stick in every frame:
// nothing of the drawing touches the picture's edges, which are all one colour.
TEST_F(PageTest, PlugInPageShowsTheWholePictureInEveryFrame) {
    // First the control must be at least as large as the animation. Then every GIF frame is
    // decoded directly from the archive.
    auto page = Make<ExB4>(std::string("STICK (/m)"), std::string("Left"));
    const wxSize picture = page->animation->GetAnimation().GetSize();
    EXPECT_GE(page->animation->GetClientSize().x, picture.x);
    EXPECT_GE(page->animation->GetClientSize().y, picture.y);
    ExpectNothingClipped(page.get());

    auto stream = OpenArchiveImageStream(FrontUSBAnimationPath);
    wxGIFDecoder gif;
    ASSERT_EQ(gif.LoadGIF(*stream), wxGIF_OK);
    // The decoder's picture size must equal the size the control reports, so the edge checks below
    // use the same coordinates.
    ASSERT_EQ(gif.GetAnimationSize(), picture);
    wxImage first;
    ASSERT_TRUE(gif.ConvertToImage(0, &first));
    ASSERT_EQ(first.GetSize(), picture);
    // The top-left pixel of the first frame sets the colour every visible edge pixel must have in
    // each frame.
    const wxColour edge(first.GetRed(0, 0), first.GetGreen(0, 0), first.GetBlue(0, 0));
    for (unsigned i = 0; i < gif.GetFrameCount(); ++i) {
        wxImage frame;
        ASSERT_TRUE(gif.ConvertToImage(i, &frame));
        // GIF frames can be smaller rectangles placed at an offset, so each pixel's position in
        // the full picture is the frame position plus its own x and y.
        const wxPoint at = gif.GetFramePosition(i);
        int off_edge = 0;
        wxPoint first_off;
        for (int y = 0; y < frame.GetHeight(); ++y)
            for (int x = 0; x < frame.GetWidth(); ++x) {
                const wxPoint p = at + wxPoint(x, y);
                // Only the outer one-pixel ring counts. In a 100×80 picture that is x 0 or 99, or
                // y 0 or 79.
                const bool on_edge = p.x == 0 || p.y == 0 || p.x == picture.x - 1 || p.y == picture.y - 1;
                // Transparent pixels draw nothing, so they are skipped.
                if (!on_edge || (frame.HasMask() && frame.IsTransparent(x, y)))
                    continue;
                // The post-increment means only the first differing pixel sets first_off; later
                // ones are only counted.
                if (wxColour(frame.GetRed(x, y), frame.GetGreen(x, y), frame.GetBlue(x, y)) != edge &&
                    off_edge++ == 0)
                    first_off = p;
            }
        EXPECT_EQ(off_edge, 0) << "frame " << i << ": " << off_edge << " edge pixels drawn on, the first at "
                               << first_off.x << "," << first_off.y;
    }
}

// The animation draws on the page and nowhere else: not before the page is shown (when a
// control's drawing lands in the screen's top-left corner), nor while it plays.
TEST_F(PageTest, PlugInPageDrawsNothingOutsideItself) {
    // The test needs a tool that captures the whole screen, and it is skipped without one.
    if (!vn2test::ScreenshotToolInstalled())
        GTEST_SKIP() << "needs ImageMagick's import to read the screen";
    vn2test::TempDir dir;
    // Captures the whole screen to a PNG in the temp folder and loads it back.
    const auto screen = [&dir](const std::string& name) {
        const std::string path = (dir / (name + ".png")).string();
        EXPECT_TRUE(vn2test::SaveScreenshot(path));
        return wxImage(path, wxBITMAP_TYPE_PNG);
    };
    // Pixels that differ between two pictures of the screen, outside `left_out`.
    const auto changed = [](const wxImage& a, const wxImage& b, const wxRect& left_out) {
        std::string out;
        int count = 0;
        for (int y = 0; y < a.GetHeight(); ++y)
            for (int x = 0; x < a.GetWidth(); ++x) {
                if (left_out.Contains(x, y) ||
                    (a.GetRed(x, y) == b.GetRed(x, y) && a.GetGreen(x, y) == b.GetGreen(x, y) &&
                     a.GetBlue(x, y) == b.GetBlue(x, y)))
                    continue;
                if (count++ == 0)
                    out = std::to_string(x) + "," + std::to_string(y);
            }
        return count == 0 ? std::string() : std::to_string(count) + " pixels, the first at " + out;
    };

    // The baseline is captured before the page exists.
    const wxImage before = screen("before");
    ASSERT_TRUE(before.IsOk());
    auto page = Make<ExB4>(std::string("STICK (/m)"), std::string("Left"));
    // The animation control's steps to its next frame.
    int ticks = 0;
    // Counts timer events whose timer is owned by the animation control, which are the control's
    // steps to its next frame. The control pointer is captured by value.
    const vn2test::EventWatch watch([&ticks, animation = page->animation](wxEvent& event) {
        if (auto* tick = dynamic_cast<wxTimerEvent*>(&event);
            tick && tick->GetTimer().GetOwner() == animation)
            ++ticks;
    });
    // An animation that plays unshown draws its next frames, wherever they land.
    if (page->animation->IsPlaying())
        vn2test::PumpUntil([&] { return ticks >= 2; }, 30000);
    // Pending paints are handled before the second capture.
    vn2test::PumpEvents(50);
    const wxImage made = screen("made");
    ASSERT_EQ(made.GetSize(), before.GetSize());
    // With an empty rectangle the whole screen must match the baseline.
    EXPECT_EQ(changed(before, made, wxRect()), "") << "drawn on the screen before the page was shown";

    // The page shown until the animation has gone round once (every frame drawn).
    ticks = 0;
    page->Show();
    const int frames = static_cast<int>(page->animation->GetAnimation().GetFrameCount());
    // Waiting for more ticks than there are frames means every frame has been drawn at least once;
    // with 12 frames, 13 ticks.
    EXPECT_TRUE(vn2test::PumpUntil([&] { return ticks > frames; }, 30000)) << "the animation went round";
    // Everything outside the page's screen rectangle must match the baseline.
    const wxRect shown = page->GetScreenRect();
    const wxImage playing = screen("playing");
    ASSERT_EQ(playing.GetSize(), before.GetSize());
    EXPECT_EQ(changed(before, playing, shown), "") << "drawn outside the page";
}

// Checks nothing of what is drawn: pictures of four pages as a user sees them, left in the
// build's test output for a person to look at.
TEST_F(PageTest, OnlyMakesPicturesForAPersonToLookAt) {
    // Writes PNGs into the build folder. Only the saving of window pictures is checked.
    const fs::path out = vn2test::BinaryDir() / "test-pictures";
    fs::create_directories(out);
    {
        // Each page lives in its own block, so it is destroyed before the next one is shown. Show,
        // Raise and 300 pumped events let the page appear and paint before it is captured.
        ExB3 page(nullptr, wxID_ANY, 5, "VN2 USB (/media/studio/VN2 USB)", "Left");
        page.Show();
        page.Raise();
        vn2test::PumpEvents(300);
        EXPECT_TRUE(vn2test::SaveWindowPicture(&page, (out / "export_dip_switches.png").string()));
        // The full-screen capture's result is not checked, so this test does not fail when it
        // cannot be made.
        vn2test::SaveScreenshot((out / "export_dip_switches_screen.png").string());
    }
    {
        vn2test::TempDir dir;
        vn2test::WriteFile(dir / "song.wav", "x");
        fs::create_directories(dir / "Projects");
        // The folder holds a file and a folder, so the overwrite page shows a non-empty listing.
        ExB2 page(nullptr, wxID_ANY, Volume(dir.path(), "VN2 USB (/media/studio/VN2 USB)"), "Left", "Mix");
        page.Show();
        page.Raise();
        vn2test::PumpEvents(300);
        EXPECT_TRUE(vn2test::SaveWindowPicture(&page, (out / "export_overwrite.png").string()));
    }
    {
        // The missing-drive page is captured with the long display name.
        ExC5 page(nullptr, wxID_ANY, "VN2 USB (/media/studio/VN2 USB)");
        page.Show();
        page.Raise();
        vn2test::PumpEvents(300);
        EXPECT_TRUE(vn2test::SaveWindowPicture(&page, (out / "export_missing_drive.png").string()));
    }
    {
        // The one-drive message page is captured with the same long display name.
        ExA1b page(nullptr, wxID_ANY, "VN2 USB (/media/studio/VN2 USB)");
        page.Show();
        page.Raise();
        vn2test::PumpEvents(300);
        EXPECT_TRUE(vn2test::SaveWindowPicture(&page, (out / "export_one_drive.png").string()));
    }
}

}  // namespace
