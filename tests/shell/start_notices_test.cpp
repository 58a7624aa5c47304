// The unsaved changes that a run kept in recovery files when a termination signal ended it, as
// the next start offers them in the VN2 window: one question naming the files; Yes opens the
// newest (after the save question when the window has unsaved changes of its own), No leaves
// the window as it was; once answered, the files are never offered again; a question that a
// signal ended unanswered leaves them for the next start. Before, nothing was offered: the
// files were named only on standard error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"
#include "app/model/ConfigFile.h"
#include "app/model/MainFrameSettings.h"
#include "app/model/RecoveredConfigs.h"
#include "app/model/UiStrings.h"
#include "app/shell/StartNotices.h"
#include "app/shell/orvane_wx.h"
#include "shell_windows.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using appshelltest::MainWindows;

// One message box as it was shown, and the answer it got.
struct Shown {
    std::string caption;
    std::string text;
};

class AnswerBox : public wxExpectModalBase<wxMessageDialog, AnswerBox> {
public:
    AnswerBox(int answer, std::vector<Shown>* shown) : answer(answer), shown(shown) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        shown->push_back({ToUtf8(dialog->GetTitle()), ToUtf8(dialog->GetMessage())});
        return answer;
    }

private:
    int answer;
    std::vector<Shown>* shown;
};

ConfigInfo NamedConfig(const std::string& name) {
    ConfigInfo config;
    config.Name = name;
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "Scene 1";
    config.Scenes[0].Layout.ConfigName = "Stereo";
    return config;
}

class RecoveredChangesTest : public testing::Test {
protected:
    void SetUp() override {
        MainFrameSettings settings;
        settings.discover_on_start = false;
        WriteMainFrameSettings(settings);
        ForgetRecoveredConfigs(RecoveredConfigs());
        studio = (dir / "studio.orvane").string();
        SaveConfigFile(studio, NamedConfig("Studio"));
        frame = dynamic_cast<VN2MainFrame*>(MakeVN2MainWindow(wxPoint(40, 40), studio));
        ASSERT_NE(frame, nullptr);
        vn2test::PumpEvents(100);
        ASSERT_EQ(frame->GetConfigFile(), studio);
        // The places a recovery file goes are looked through too: here one of the test's own,
        // so no other run's file in the real temporary folder is offered.
        frame->SetRecoveryFolders({place.path().string()});
    }
    void TearDown() override {
        for (auto* f : MainWindows())
            f->Destroy();
        vn2test::PumpUntil([] { return MainWindows().empty(); }, 3000);
        ForgetRecoveredConfigs(RecoveredConfigs());
    }
    // A recovery file as a signal leaves it, remembered as a signal remembers it.
    std::string Kept(const std::string& name, const std::string& config_name) {
        const std::string path = (dir / (name + " (recovered 2024-03-07 09-05-02).orvane")).string();
        SaveConfigFile(path, NamedConfig(config_name));
        EXPECT_TRUE(RememberRecoveredConfig(path));
        return path;
    }
    // Answers the boxes in order; returns what they showed.
    std::vector<Shown> Offer(const std::vector<int>& answers, bool ending = false) {
        std::vector<Shown> shown;
        const auto ends = [ending] { return ending; };
        switch (answers.size()) {
            case 1:
                wxTEST_DIALOG(OfferRecoveredChanges(frame, ends), AnswerBox(answers[0], &shown));
                break;
            case 2:
                wxTEST_DIALOG(OfferRecoveredChanges(frame, ends), AnswerBox(answers[0], &shown),
                              AnswerBox(answers[1], &shown));
                break;
            default:
                ADD_FAILURE() << "one or two answers";
        }
        return shown;
    }
    // A second start asks nothing.
    void NothingMoreIsOffered() {
        std::vector<Shown> shown;
        class NoBox : public wxModalDialogHook {
        public:
            NoBox() { Register(); }
            ~NoBox() override { Unregister(); }

        protected:
            int Enter(wxDialog* dialog) override {
                ADD_FAILURE() << "asked again: " << ToUtf8(dialog->GetTitle());
                return wxID_NO;
            }
            void Exit(wxDialog*) override {}
        } no_box;
        OfferRecoveredChanges(frame, [] { return false; });
    }

    vn2test::TempDir dir;
    vn2test::TempDir place;
    std::string studio;
    VN2MainFrame* frame = nullptr;
};

TEST_F(RecoveredChangesTest, YesOpensTheFileAsTheWindowsConfigurationFile) {
    const std::string kept = Kept("studio", "Studio, unsaved");
    const auto shown = Offer({wxID_YES});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Orvane Audio");
    EXPECT_NE(shown[0].text.find("\n" + kept + "\n"), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find("Open it now?"), std::string::npos) << shown[0].text;
    EXPECT_EQ(frame->GetConfigFile(), kept);
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Studio, unsaved");
    EXPECT_FALSE(frame->IsConfigDirty());
    EXPECT_NE(ToUtf8(frame->GetTitle()).find("studio (recovered 2024-03-07 09-05-02)"), std::string::npos);
    EXPECT_EQ(LoadConfigFile(studio).Name, "Studio") << "the file that was open is untouched";
    EXPECT_TRUE(RecoveredConfigs().empty());
    NothingMoreIsOffered();
}

TEST_F(RecoveredChangesTest, NoLeavesTheWindowAsItWasAndTheFileWhereItIs) {
    const std::string kept = Kept("studio", "Studio, unsaved");
    const auto shown = Offer({wxID_NO});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(frame->GetConfigFile(), studio);
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Studio");
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(RecoveredConfigs().empty());
    NothingMoreIsOffered();
}

// Files kept by several runs (an earlier question that a signal ended): one question names
// every file that is still there, and Yes opens the most recent; one the user has moved away
// meanwhile is neither named nor kept on the list.
TEST_F(RecoveredChangesTest, SeveralFilesAreNamedInOneQuestionAndYesOpensTheNewest) {
    const std::string older = Kept("studio", "Morning");
    const std::string moved = Kept("live room", "Moved away");
    fs::remove(moved);
    const std::string newer = Kept("New Configuration", "Evening");
    const auto shown = Offer({wxID_YES});
    ASSERT_EQ(shown.size(), 1u);
    const std::string& text = shown[0].text;
    EXPECT_NE(text.find("these files, the most recent last:\n\n" + older + "\n" + newer + "\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(moved), std::string::npos) << text;
    EXPECT_NE(text.find("Open the most recent one now?"), std::string::npos) << text;
    EXPECT_EQ(frame->GetConfigFile(), newer);
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Evening");
    EXPECT_TRUE(RecoveredConfigs().empty());
    NothingMoreIsOffered();
}

// More files than a box can name: the newest eight are offered, the older ones wait for a later
// start rather than being forgotten unnamed.
TEST_F(RecoveredChangesTest, TheNewestEightAreOfferedAndTheOthersWait) {
    std::vector<std::string> kept;
    for (int i = 1; i <= 10; ++i)
        kept.push_back(Kept("run " + std::to_string(i), "Run " + std::to_string(i)));
    const auto shown = Offer({wxID_NO});
    ASSERT_EQ(shown.size(), 1u);
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(shown[0].text.find(kept[i]) != std::string::npos, i >= 2) << kept[i];
    EXPECT_EQ(RecoveredConfigs(), (std::vector<std::string>{kept[0], kept[1]}));
    const auto later = Offer({wxID_YES});
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(frame->GetConfigFile(), kept[1]);
    EXPECT_TRUE(RecoveredConfigs().empty());
}

// The window's own unsaved changes are not thrown away unasked: the save question comes first.
TEST_F(RecoveredChangesTest, TheWindowsOwnUnsavedChangesAreAskedAboutFirst) {
    const std::string kept = Kept("studio", "Studio, unsaved");
    frame->GetCurrentConfigForEdit().Name = "Changed since the start";
    ASSERT_TRUE(frame->IsConfigDirty());
    {
        const auto shown = Offer({wxID_YES, wxID_CANCEL});
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].text, ToUtf8(UiStrings::MsgConfigChangedReplacing));
        EXPECT_EQ(frame->GetCurrentConfig().Name, "Changed since the start") << "Cancel keeps the window's";
        EXPECT_EQ(frame->GetConfigFile(), studio);
    }
    Kept("studio", "Studio, unsaved");
    const auto shown = Offer({wxID_YES, wxID_NO});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(frame->GetConfigFile(), kept);
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Studio, unsaved");
}

// A termination signal during the question ends it unanswered (Cancel, as every box then): the
// files wait for the next start.
TEST_F(RecoveredChangesTest, AQuestionASignalEndedLeavesTheFilesForTheNextStart) {
    const std::string kept = Kept("studio", "Studio, unsaved");
    Offer({wxID_CANCEL}, true);
    EXPECT_EQ(RecoveredConfigs(), std::vector<std::string>{kept});
    EXPECT_EQ(frame->GetConfigFile(), studio);
}

// A file that no longer loads says why; the window keeps its configuration and its file (a
// failed load would otherwise forget the file to load at the next start).
TEST_F(RecoveredChangesTest, AFileThatDoesNotLoadLeavesTheWindowAsItWas) {
    const std::string kept = Kept("studio", "Studio, unsaved");
    vn2test::WriteFile(kept, "{ not a configuration");
    const auto shown = Offer({wxID_YES, wxID_OK});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].caption, ToUtf8(UiStrings::MsgUnableToLoadConfig));
    EXPECT_EQ(frame->GetConfigFile(), studio);
    EXPECT_EQ(frame->GetLastConfig(), studio);
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Studio");
    EXPECT_TRUE(RecoveredConfigs().empty());
}

// A run whose settings file could not be written (a home read-only or full at its end) left its
// recovery file in one of the places a recovery file goes without remembering it: the next
// start finds it there and offers it, once. Not offered: another user's file in the same place
// (the temporary folder is shared), a link, a file in a folder below, a file of another name.
TEST_F(RecoveredChangesTest, AFileLeftInARecoveryPlaceIsOfferedThoughNoSettingsRememberedIt) {
    const fs::path found = place / "studio (recovered 2024-03-07 09-05-02).orvane";
    SaveConfigFile(found.string(), NamedConfig("Studio, unsaved"));
    const fs::path others = place / "theirs (recovered 2024-03-07 09-05-03).orvane";
    SaveConfigFile(others.string(), NamedConfig("Another user's"));
    ASSERT_EQ(::chown(others.c_str(), 4242, 4242), 0);
    fs::create_symlink(found, place / "link (recovered 2024-03-07 09-05-04).orvane");
    fs::create_directory(place / "below");
    SaveConfigFile((place / "below" / "deep (recovered 2024-03-07 09-05-05).orvane").string(),
                   NamedConfig("Below"));
    SaveConfigFile((place / "studio (copy).orvane").string(), NamedConfig("Another name"));
    ASSERT_TRUE(RecoveredConfigs().empty());

    const auto shown = Offer({wxID_YES});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("this file:\n\n" + found.string() + "\n\nOpen it now?"), std::string::npos)
        << shown[0].text;
    EXPECT_EQ(frame->GetConfigFile(), found.string());
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Studio, unsaved");
    NothingMoreIsOffered();
}

// Found and remembered files are named together, oldest first, each once.
TEST_F(RecoveredChangesTest, FoundAndRememberedFilesAreNamedTogetherOldestFirst) {
    const std::string remembered = Kept("studio", "Remembered");
    const fs::path found = place / "live (recovered 2024-03-08 10-00-00).orvane";
    SaveConfigFile(found.string(), NamedConfig("Found"));
    fs::last_write_time(found, fs::last_write_time(remembered) + std::chrono::seconds(10));
    // The remembered file lies in a recovery place as well: it is not named twice.
    frame->SetRecoveryFolders({place.path().string(), dir.path().string()});
    const auto shown = Offer({wxID_YES});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find(":\n\n" + remembered + "\n" + found.string() + "\n\n"), std::string::npos)
        << shown[0].text;
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Found");
    NothingMoreIsOffered();
}

// The list survives paths that the settings file would otherwise change: variables, its own
// special characters, spaces at either end.
TEST(RecoveredConfigs, PathsComeBackAsTheyWereRemembered) {
    MainFrameSettings settings;
    WriteMainFrameSettings(settings);
    ForgetRecoveredConfigs(RecoveredConfigs());
    const std::vector<std::string> paths = {
        "/home/u/$HOME/a (recovered 2024-03-07 09-05-02).orvane",
        "/home/u/x=y;#z [1]/b.orvane",
        " /leading and trailing space.orvane ",
        "/home/u/R\xC3\xA9gie S\xC3\xBC"
        "d/c.orvane",
        "/home/u/back\\slash \"quoted\".orvane",
    };
    for (const std::string& p : paths)
        EXPECT_TRUE(RememberRecoveredConfig(p));
    EXPECT_TRUE(RememberRecoveredConfig(paths[0]));  // once only
    EXPECT_EQ(RecoveredConfigs(), paths);
    EXPECT_EQ(ReadMainFrameSettings().discover_on_start, settings.discover_on_start)
        << "other keys untouched";
    ForgetRecoveredConfigs({paths[1], paths[3]});
    EXPECT_EQ(RecoveredConfigs(), (std::vector<std::string>{paths[0], paths[2], paths[4]}));
    ForgetRecoveredConfigs(RecoveredConfigs());
    EXPECT_TRUE(RecoveredConfigs().empty());
}

}  // namespace
