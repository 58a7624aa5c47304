// Where the single-instance lock goes: the first folder of the list that the program may write
// and where the framework can make the lock; a folder that is no folder, and one that holds
// someone else's file of the lock's name, are passed over without a word. (A read-only home, the
// case that matters most, is the program test's: it needs a mount namespace.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/snglinst.h>

#include "QVRConnect/Utf8.h"
#include "app/shell/InstanceLock.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Counts what the framework would show the user (errors and warnings).
class ShownMessages : public wxLog {
public:
    ShownMessages() : previous(wxLog::SetActiveTarget(this)) {}
    ~ShownMessages() override { wxLog::SetActiveTarget(previous); }
    int shown = 0;

protected:
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Message)
            ++shown;
    }

private:
    wxLog* previous;
};

TEST(InstanceLock, TheFirstFolderThatTakesTheLockHoldsIt) {
    wxInitializer framework;
    ASSERT_TRUE(framework.IsOk());
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "a-file", "not a folder");
    fs::create_directory(dir / "foreign");
    // A lock file of the right name that the framework will not touch (not private to the user).
    vn2test::WriteFile(dir / "foreign" / "orvane-test", "1");
    fs::permissions(dir / "foreign" / "orvane-test", fs::perms::owner_read | fs::perms::owner_write |
                                                         fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir / "free");
    fs::create_directory(dir / "later");
    const std::vector<std::string> folders = {(dir / "missing").string(), (dir / "a-file").string(),
                                              (dir / "foreign").string(), (dir / "free").string(),
                                              (dir / "later").string()};
    ShownMessages messages;
    std::unique_ptr<wxSingleInstanceChecker> checker = MakeInstanceChecker("orvane-test", folders);
    ASSERT_NE(checker, nullptr);
    EXPECT_FALSE(checker->IsAnotherRunning());
    EXPECT_TRUE(fs::exists(dir / "free" / "orvane-test"));
    EXPECT_FALSE(fs::exists(dir / "later" / "orvane-test"));
    EXPECT_EQ(messages.shown, 0) << "the framework spoke";

    // No folder at all: no checker, and still nothing shown.
    const std::vector<std::string> none = {(dir / "missing").string(), (dir / "a-file").string()};
    EXPECT_EQ(MakeInstanceChecker("orvane-test", none), nullptr);
    EXPECT_EQ(messages.shown, 0);
    const std::string text = NoInstanceLockText(none);
    for (const std::string& folder : none)
        EXPECT_NE(text.find("\n" + folder), std::string::npos) << text;
}

}  // namespace
