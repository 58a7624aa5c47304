// The settings file as a user or another program may have left it: values that are not what
// the window writes give their defaults quietly, and texts come back as they were written.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <wx/file.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "QVRConnect/Utf8.h"
#include "app/model/MainFrameSettings.h"
#include "app/model/SettingsFile.h"
#include "app/model/UiStrings.h"
#include "support/test_support.h"

namespace {

// Collects what the framework would show the user (warnings and errors).
class ShownMessages : public wxLog {
public:
    ShownMessages() : previous(wxLog::SetActiveTarget(this)) {}
    ~ShownMessages() override { wxLog::SetActiveTarget(previous); }
    std::vector<std::string> shown;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Warning)
            shown.push_back(ToUtf8(msg));
    }

private:
    wxLog* previous;
};

MainFrameSettings ReadText(const std::string& text) {
    wxMemoryInputStream in(text.data(), text.size());
    wxFileConfig file(in, wxConvUTF8);
    return ReadMainFrameSettings(file);
}

// The settings file itself, in the test's own home folder (the framework finds the folder
// through its application object); each test leaves none behind, also when it fails.
class SettingsFileOnDisk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(application.IsOk());
        ASSERT_NE(ToUtf8(path).find("test-home"), std::string::npos) << ToUtf8(path);
        wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    void TearDown() override {
        // A link too, also one that leads nowhere.
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(ToUtf8(path)), ignored);
    }

    wxInitializer application;
    const wxString path = wxFileConfig::GetLocalFileName(UiStrings::SettingsAppName, wxCONFIG_USE_LOCAL_FILE);
};

TEST(SettingsFile, YesOrNoKeysTakeOnlyZeroOrOne) {
    struct Row {
        const char* name;
        std::string file;
        bool discover_on_start;
        bool confirm_clear_eq;
    };
    const Row rows[] = {
        {"written by the window", "discover_on_start=1\nconfirm_clear_eq=0\n", true, false},
        {"blanks around", "discover_on_start= 1 \nconfirm_clear_eq=\t0\n", true, false},
        {"two", "discover_on_start=2\nconfirm_clear_eq=2\n", false, true},
        {"minus one", "discover_on_start=-1\nconfirm_clear_eq=-1\n", false, true},
        {"a word", "discover_on_start=yes\nconfirm_clear_eq=false\n", false, true},
        {"empty", "discover_on_start=\nconfirm_clear_eq=\n", false, true},
        {"huge", "discover_on_start=99999999999999999999\nconfirm_clear_eq=0x0\n", false, true},
        {"missing", "", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShownMessages messages;
        const MainFrameSettings s = ReadText(row.file);
        EXPECT_EQ(s.discover_on_start, row.discover_on_start);
        EXPECT_EQ(s.confirm_clear_eq, row.confirm_clear_eq);
        // The keys the row does not name keep their defaults.
        EXPECT_TRUE(s.load_last_config);
        EXPECT_TRUE(s.snap_to_grid);
        EXPECT_TRUE(s.confirm_export_missing_speakers);
        EXPECT_EQ(messages.shown, std::vector<std::string>{});
    }
}

TEST(SettingsFile, AddressesAndPathsAreReadAsWritten) {
    struct Row {
        const char* name;
        std::string file;
        std::string ip_addr;
        std::string last_config;
    };
    const Row rows[] = {
        {"garbage address", "ip_addr=not an address\n", "not an address", ""},
        {"address with a variable", "ip_addr=$HOME\n", "$HOME", ""},
        {"path with variables", "last_config=/data/${USER}/$x.vn2\n", "", "/data/${USER}/$x.vn2"},
        {"quoted", "ip_addr=\" 10.0.0.1 \"\n", " 10.0.0.1 ", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MainFrameSettings s = ReadText(row.file);
        EXPECT_EQ(s.ip_addr, row.ip_addr);
        EXPECT_EQ(s.last_config, row.last_config);
    }
}

TEST_F(SettingsFileOnDisk, OddTextsSurviveTheFile) {
    MainFrameSettings written;
    written.discover_on_start = true;
    written.load_last_config = false;
    written.last_config = "/home/u/$WORK/caf\xC3\xA9 \"one\"\\two;#three.vn2 ";
    written.ip_addr = "  $HOME\t1.2.3.4\n";
    written.confirm_clear_eq = false;
    written.confirm_export_missing_speakers = false;
    written.snap_to_grid = false;
    // Through the settings file in the test's own home folder, as the window writes and reads it.
    WriteMainFrameSettings(written);
    const MainFrameSettings read = ReadMainFrameSettings();
    EXPECT_EQ(read.discover_on_start, written.discover_on_start);
    EXPECT_EQ(read.load_last_config, written.load_last_config);
    EXPECT_EQ(read.last_config, written.last_config);
    EXPECT_EQ(read.ip_addr, written.ip_addr);
    EXPECT_EQ(read.confirm_clear_eq, written.confirm_clear_eq);
    EXPECT_EQ(read.confirm_export_missing_speakers, written.confirm_export_missing_speakers);
    EXPECT_EQ(read.snap_to_grid, written.snap_to_grid);
}

// A line the framework cannot read costs only what it would have set, and no error box.
TEST_F(SettingsFileOnDisk, AnUnreadableLineShowsNothing) {
    {
        wxFile file(path, wxFile::write);
        const std::string text = "snap_to_grid=0\n\xC6[/]\ngarbage\nip_addr=10.1.2.3\n";
        ASSERT_TRUE(file.Write(text.data(), text.size()));
    }
    ShownMessages messages;
    const MainFrameSettings s = ReadMainFrameSettings();
    EXPECT_FALSE(s.snap_to_grid);
    EXPECT_EQ(s.ip_addr, "10.1.2.3");
    EXPECT_EQ(messages.shown, std::vector<std::string>{});
}

// A settings file that another program saved as UTF-16 with its byte-order mark is read, and
// what the window writes into it can be read at the next start.
TEST_F(SettingsFileOnDisk, AUtf16FileKeepsItsSettingsOverAWrite) {
    {
        wxFile file(path, wxFile::write);
        const std::u16string text =
            u"\uFEFFip_addr=10.1.2.3\nlast_config=/home/\u00E9/a.vn2\nsnap_to_grid=0\n";
        ASSERT_TRUE(file.Write(text.data(), text.size() * 2));
    }
    MainFrameSettings s = ReadMainFrameSettings();
    EXPECT_EQ(s.ip_addr, "10.1.2.3");
    EXPECT_EQ(s.last_config, "/home/\xC3\xA9/a.vn2");
    EXPECT_FALSE(s.snap_to_grid);
    s.discover_on_start = true;
    {
        ShownMessages messages;
        WriteMainFrameSettings(s);
        const MainFrameSettings again = ReadMainFrameSettings();
        EXPECT_EQ(again.ip_addr, "10.1.2.3");
        EXPECT_EQ(again.last_config, "/home/\xC3\xA9/a.vn2");
        EXPECT_FALSE(again.snap_to_grid);
        EXPECT_TRUE(again.discover_on_start);
        EXPECT_EQ(messages.shown, std::vector<std::string>{});
    }
}

// Another start of the program, or a crash, in the middle of a write finds the old settings or
// the new ones, never no file: the folder never sees the file removed, only replaced.
TEST_F(SettingsFileOnDisk, AWriteReplacesTheFileWithoutRemovingItFirst) {
    const wxString folder = wxFileName(path).GetPath();
    {
        wxFile file(path, wxFile::write);
        ASSERT_TRUE(file.Write(wxString("ip_addr=10.1.2.3\nsnap_to_grid=0\n")));
    }
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ToUtf8(folder).c_str(), IN_DELETE | IN_MOVED_TO), 0);

    MainFrameSettings s = ReadMainFrameSettings();
    s.discover_on_start = true;
    WriteMainFrameSettings(s);

    std::vector<std::string> removed, replaced;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = event->len ? event->name : "";
            if (event->mask & IN_DELETE)
                removed.push_back(name);
            if (event->mask & IN_MOVED_TO)
                replaced.push_back(name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    const std::string name = ToUtf8(wxFileName(path).GetFullName());
    EXPECT_EQ(std::count(removed.begin(), removed.end(), name), 0);
    EXPECT_EQ(std::count(replaced.begin(), replaced.end(), name), 1);
    const MainFrameSettings again = ReadMainFrameSettings();
    EXPECT_TRUE(again.discover_on_start);
    EXPECT_EQ(again.ip_addr, "10.1.2.3");
    EXPECT_FALSE(again.snap_to_grid);
}

// A damaged file (a crash can leave zero bytes in it) keeps its lines apart when a change is
// written: the framework would end a line at its first zero byte, the line's end with it, and
// the next key would be glued to it and lost.
TEST_F(SettingsFileOnDisk, AZeroByteInALineDoesNotGlueTheNextLineToIt) {
    {
        wxFile file(path, wxFile::write);
        const std::string text("last_config=/home/u/a.vn2\0\0\nsnap_to_grid=0\nconfirm_clear_eq=0\n", 62);
        ASSERT_TRUE(file.Write(text.data(), text.size()));
    }
    MainFrameSettings s = ReadMainFrameSettings();
    EXPECT_FALSE(s.snap_to_grid);
    EXPECT_FALSE(s.confirm_clear_eq);
    s.discover_on_start = true;
    WriteMainFrameSettings(s);
    const MainFrameSettings again = ReadMainFrameSettings();
    EXPECT_TRUE(again.discover_on_start);
    EXPECT_FALSE(again.snap_to_grid);
    EXPECT_FALSE(again.confirm_clear_eq);
    EXPECT_EQ(again.last_config, "/home/u/a.vn2");
}

// Writing what the file already says leaves the file itself in place, an odd line of another
// program's included.
TEST_F(SettingsFileOnDisk, WritingTheSameSettingsLeavesTheFileAlone) {
    MainFrameSettings s;
    s.ip_addr = "127.0.0.1";
    WriteMainFrameSettings(s);
    {
        wxFile file(path, wxFile::write_append);
        ASSERT_TRUE(file.Write(wxString("note = kept  as is\n")));
    }
    struct stat before {};
    ASSERT_EQ(stat(ToUtf8(path).c_str(), &before), 0);

    WriteMainFrameSettings(ReadMainFrameSettings());
    struct stat after {};
    ASSERT_EQ(stat(ToUtf8(path).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(after.st_size, before.st_size);

    // A change replaces it, the odd line kept.
    s.snap_to_grid = false;
    WriteMainFrameSettings(s);
    ASSERT_EQ(stat(ToUtf8(path).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    wxFile file(path);
    wxString text;
    ASSERT_TRUE(file.ReadAll(&text));
    EXPECT_NE(ToUtf8(text).find("note = kept  as is\n"), std::string::npos) << ToUtf8(text);
    EXPECT_FALSE(ReadMainFrameSettings().snap_to_grid);
}

// A settings file kept elsewhere through a symbolic link (a dotfiles folder) stays a link when
// the settings are written, also while the file it names does not exist yet: the settings go to
// that file. Before, a dangling link was replaced by a regular file.
TEST_F(SettingsFileOnDisk, ALinkAsTheSettingsFileIsWrittenThrough) {
    for (const bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to an existing file");
        vn2test::TempDir elsewhere;
        const std::filesystem::path real = elsewhere / "VN2.ini";
        if (!dangling)
            vn2test::WriteFile(real, "ip_addr=10.1.2.3\n");
        const std::filesystem::path link = std::filesystem::path(ToUtf8(path));
        std::filesystem::remove(link);
        std::filesystem::create_symlink(real, link);

        MainFrameSettings s = ReadMainFrameSettings();
        s.discover_on_start = true;
        WriteMainFrameSettings(s);

        EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced by a file";
        EXPECT_EQ(std::filesystem::read_symlink(link), real);
        ASSERT_TRUE(std::filesystem::is_regular_file(real));
        EXPECT_NE(vn2test::ReadFile(real).find("discover_on_start=1"), std::string::npos)
            << vn2test::ReadFile(real);
        EXPECT_EQ(ReadMainFrameSettings().ip_addr, dangling ? MainFrameSettings().ip_addr : "10.1.2.3");
        EXPECT_EQ(UnwritableSettingsFolder(), "");
        std::filesystem::remove(link);
    }
}

// What a write that ended between writing and renaming left beside the settings file goes at
// the next start; another program's files stay.
TEST_F(SettingsFileOnDisk, LeftoversOfAnUnfinishedWriteAreRemoved) {
    const std::filesystem::path folder = std::filesystem::path(ToUtf8(wxFileName(path).GetPath()));
    vn2test::WriteFile(folder / "..VN2.tmp-Ab12Cd", "discover_on_start=1\n");
    vn2test::WriteFile(folder / "..VN2.tmp-notours", "keep");
    RemoveSettingsFileLeftovers();
    EXPECT_FALSE(std::filesystem::exists(folder / "..VN2.tmp-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(folder / "..VN2.tmp-notours"));
    std::filesystem::remove(folder / "..VN2.tmp-notours");
}

}  // namespace
