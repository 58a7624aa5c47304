// Configurations in the window: save and load, the questions before replacing a changed
// configuration, layouts, offline mode with simulated speakers, scenes, room-view events.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "QVRConnect/Utf8.h"
#include "QVRConnect/VirtualClient.h"
#include "app/dialogs/NewConfigDialog.h"
#include "app/model/ConfigFile.h"
#include "app/model/StandardLayouts.h"
#include "app/roomview/VSpeakerAddedEvent.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/roomview/VisualizerChangedEvent.h"
#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/YButton.h"
#include "presets_answers.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"
#include "support/test_support.h"

namespace {

using mftest::MainFrameTest;
using mftest::SelectInCombo;

// Speaker IDs as a simulated speaker tells them.
constexpr const char* kId1 = "00000000-0000-0000-0000-000000000001";
constexpr const char* kId2 = "00000000-0000-0000-0000-000000000002";
constexpr const char* kId9 = "00000000-0000-0000-0000-000000000009";

// A speaker whose firmware-version request fails: it cannot tell its ID.
class SilentClient : public VirtualClient {
public:
    SilentClient() : VirtualClient(std::string(kId1)) {}
    FirmwareVersion GetFirmwareVersion() override { throw std::runtime_error("Timeout occurred."); }
};

// A speaker that has been lost (its Lost event not taken yet) and still tells its ID.
class LostClient : public VirtualClient {
public:
    explicit LostClient(const std::string& id) : VirtualClient(id) { MarkLost(); }
};

TEST_F(MainFrameTest, ALocationIsBoundToTheOneConnectedSpeakerThatTellsItsId) {
    MakeFrame();
    ASSERT_FALSE(frame->visualizer->GetSpeakers().empty());
    VisualizedSpeaker* icon = frame->visualizer->GetSpeakers().front();
    VirtualClient a{std::string(kId1)}, b{std::string(kId2)}, c{std::string(kId1)};
    SilentClient silent;
    LostClient lost{std::string(kId2)};
    struct BindCase {
        const char* name;
        std::vector<ISpeakerClient*> speakers;
        std::string id;
        ISpeakerClient* bound;  // null: the location keeps the saved ID it had
    };
    const std::vector<BindCase> cases = {
        {"the one speaker with the ID", {&a, &silent, &b}, kId2, &b},
        {"one that cannot tell it is passed over", {&silent, &a}, kId1, &a},
        {"a lost one before it is passed over", {&lost, &b}, kId2, &b},
        {"a lost one after it is passed over", {&b, &lost}, kId2, &b},
        {"a lost one alone binds nothing", {&a, &lost}, kId2, nullptr},
        {"two that tell it: neither", {&a, &b, &c}, kId1, nullptr},
        {"no speaker has the ID", {&a, &b}, kId9, nullptr},
        {"an empty ID binds nothing", {&a, &b}, "", nullptr},
    };
    for (const BindCase& k : cases) {
        SCOPED_TRACE(k.name);
        icon->SetSpeaker(nullptr);
        icon->SetSpeakerId("saved");
        EXPECT_EQ(BindLocationById(*icon, k.id, k.speakers), k.bound);
        EXPECT_EQ(icon->GetSpeaker(), k.bound);
        if (!k.bound) {
            EXPECT_EQ(icon->GetSpeakerId(), "saved");
        }
    }
    // A speaker already there gives way to the one with the ID.
    icon->SetSpeaker(&a);
    EXPECT_EQ(BindLocationById(*icon, kId2, {&a, &b}), &b);
    EXPECT_EQ(icon->GetSpeaker(), &b);
    icon->SetSpeaker(nullptr);  // before the speakers go
}

using vn2test::CaptureMessage;

int LayoutIndex(const std::string& name) {
    return static_cast<int>(*FindStandardLayout(name));
}

TEST_F(MainFrameTest, SaveAsThenLoadRoundTrip) {
    const std::string path = mftest::TempPath("round trip.orvane");
    std::remove(path.c_str());
    MakeFrame();
    SelectInCombo(frame->config_box, LayoutIndex("5.1"));
    vn2test::PumpEvents(30);
    mftest::RenameConfiguration(frame, "Mix Room");
    ASSERT_TRUE(frame->IsConfigDirty());
    std::vector<std::string> asked;
    frame->SetFileChooser([&](const FileRequest& r) {
        EXPECT_EQ(r.kind, FileKind::Configuration);
        asked.push_back((r.save ? "save:" : "open:") + r.folder + "|" + r.file);
        return std::optional<std::string>(path);
    });
    EXPECT_TRUE(frame->SaveConfiguration(false));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "save:|") << "no last file: no folder, no name";
    EXPECT_FALSE(frame->IsConfigDirty());
    EXPECT_EQ(frame->GetTitle(), "Orvane Audio VN2 Control Panel v0.9.24.0   Config file: round trip");
    EXPECT_EQ(frame->GetLastConfig(), path);

    const ConfigInfo written = LoadConfigFile(path);
    EXPECT_EQ(written.Name, "Mix Room");
    EXPECT_EQ(written.Scenes[0].Layout.ConfigName, "5.1");
    EXPECT_EQ(written.Scenes[0].Layout.Speakers.size(), configs[*FindStandardLayout("5.1")]->speakers.size());

    frame->NewConfiguration("Other", "Scene 1");
    EXPECT_EQ(frame->GetConfigFile(), "") << "a new configuration has no file";
    EXPECT_EQ(frame->GetLastConfig(), path) << "the last file stays the one the next start loads";
    ASSERT_TRUE(frame->LoadConfiguration(path));
    EXPECT_FALSE(frame->IsConfigDirty());
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Mix Room");
    EXPECT_EQ(frame->config_box->GetStringSelection(), "5.1");
    EXPECT_EQ(frame->visualizer->GetSpeakers().size(), written.Scenes[0].Layout.Speakers.size());
    EXPECT_EQ(frame->config_name_text->GetLabel(), "Mix Room");

    // "&Save" right after a load writes the loaded file without a dialog.
    mftest::RenameConfiguration(frame, "Mix Room 2");
    EXPECT_TRUE(frame->SaveConfiguration(true));
    EXPECT_EQ(asked.size(), 1u) << "no dialog for Save with a last file";
    EXPECT_EQ(LoadConfigFile(path).Name, "Mix Room 2");
    // "Save As" presets the loaded file's folder and name.
    EXPECT_TRUE(frame->SaveConfiguration(false));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], "save:" + path.substr(0, path.rfind('/')) + "|round trip.orvane");
}

TEST_F(MainFrameTest, ALoadThatFailsKeepsTheConfigurationAndForgetsTheFile) {
    MakeFrame();
    frame->SetLastConfig("/somewhere/else.orvane");
    mftest::RenameConfiguration(frame, "Kept");
    bool ok = true;
    wxTEST_DIALOG(ok = frame->LoadConfiguration("/nonexistent/missing.orvane"),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Describe("load error"));
    EXPECT_FALSE(ok);
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Kept");
    EXPECT_EQ(frame->GetLastConfig(), "");
    EXPECT_EQ(frame->GetConfigFile(), "");
    EXPECT_EQ(frame->GetTitle(), "Orvane Audio VN2 Control Panel v0.9.24.0   Config file: (None)");
}

TEST_F(MainFrameTest, SaveDialogCancelledChangesNothing) {
    MakeFrame();
    mftest::RenameConfiguration(frame, "Changed");
    frame->SetFileChooser([](const FileRequest&) { return std::optional<std::string>(); });
    EXPECT_FALSE(frame->SaveConfiguration(false));
    EXPECT_TRUE(frame->IsConfigDirty());
}

TEST_F(MainFrameTest, NewAndLoadAskBeforeDroppingChanges) {
    MakeFrame();
    mftest::RenameConfiguration(frame, "Unsaved");
    wxTEST_DIALOG(frame->AskNewConfiguration(), wxExpectModal<wxMessageDialog>(wxID_CANCEL).Describe("new"));
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Unsaved");
    wxTEST_DIALOG(frame->AskLoadConfiguration(),
                  wxExpectModal<wxMessageDialog>(wxID_CANCEL).Describe("load"));
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Unsaved");
    EXPECT_TRUE(frame->IsConfigDirty());
}

TEST_F(MainFrameTest, LayoutChangeAsksBeforeDroppingChanges) {
    MakeFrame();
    mftest::RenameConfiguration(frame, "Unsaved");
    const auto icons = frame->visualizer->GetSpeakers().size();
    wxTEST_DIALOG(SelectInCombo(frame->config_box, LayoutIndex("7.1")),
                  wxExpectModal<wxMessageDialog>(wxID_CANCEL));
    EXPECT_EQ(frame->config_box->GetStringSelection(), "Stereo");
    EXPECT_EQ(frame->visualizer->GetSpeakers().size(), icons);
    EXPECT_EQ(frame->GetCurrentConfig().Scenes[0].Layout.ConfigName, "Stereo");

    wxTEST_DIALOG(SelectInCombo(frame->config_box, LayoutIndex("7.1")),
                  wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_EQ(frame->GetCurrentConfig().Scenes[0].Layout.ConfigName, "7.1");
    EXPECT_EQ(frame->visualizer->GetSpeakers().size(), configs[*FindStandardLayout("7.1")]->speakers.size());
}

TEST_F(MainFrameTest, EveryStandardLayoutBuildsItsLocations) {
    MakeFrame();
    for (const wxString& name : GetConfigNames()) {
        const std::string n = ToUtf8(name);
        SCOPED_TRACE(n);
        SelectInCombo(frame->config_box, LayoutIndex(n));
        const auto& scene = frame->GetCurrentConfig().Scenes[0];
        EXPECT_EQ(scene.Layout.ConfigName, n);
        // "Custom" keeps the locations the scene has; every other layout brings its own.
        if (n != "Custom") {
            EXPECT_EQ(frame->visualizer->GetSpeakers().size(),
                      configs[*FindStandardLayout(n)]->speakers.size());
        }
        EXPECT_EQ(scene.Layout.Speakers.size(), frame->visualizer->GetSpeakers().size());
        EXPECT_EQ(scene.Layout.AllowAdd, n == "Custom");
        frame->NewConfiguration("New Configuration", "Scene 1");  // unchanged again
    }
}

TEST_F(MainFrameTest, OfflineGivesEveryLocationASimulatedSpeaker) {
    MakeFrame();
    SelectInCombo(frame->config_box, LayoutIndex("5.1"));
    frame->NewConfiguration("x", "Scene 1");
    SelectInCombo(frame->online_box, 1);
    EXPECT_FALSE(frame->IsOnline());
    EXPECT_FALSE(frame->discover_button->IsEnabled());
    EXPECT_FALSE(frame->speaker_list->IsEnabled());
    EXPECT_EQ(frame->GetCurrentConfig().Name, "New Config");
    EXPECT_FALSE(frame->GetCurrentConfig().Online);
    const auto& icons = frame->visualizer->GetSpeakers();
    EXPECT_EQ(frame->GetClients().size(), icons.size());
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
    for (VisualizedSpeaker* icon : icons) {
        ASSERT_NE(icon->GetSpeaker(), nullptr);
        EXPECT_FALSE(icon->GetSpeaker()->IsOnline());
    }
    // Each record carries its simulated speaker's ID.
    for (const SpeakerInfo& r : frame->GetCurrentConfig().Scenes[0].Layout.Speakers)
        EXPECT_FALSE(r.SpeakerId.empty());
    vn2test::PumpEvents(100);
    EXPECT_FALSE(frame->IsConfigDirty()) << "the rebuild after the change events finds nothing new";

    SelectInCombo(frame->online_box, 0);
    EXPECT_TRUE(frame->IsOnline());
    EXPECT_TRUE(frame->GetClients().empty());
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
}

TEST_F(MainFrameTest, OfflineConfigurationLoadsItsTuningIntoSimulatedSpeakers) {
    const std::string path = mftest::TempPath("offline custom.orvane");
    ConfigInfo config;
    config.Name = "Offline";
    config.Online = false;
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "Main";
    config.Scenes[0].Layout.AllowAdd = true;
    config.Scenes[0].Layout.ConfigName = "Custom";
    const char* ids[] = {"0b5e1bb4-8fd1-4d6b-a2b5-4c1bc1f0b001", "0b5e1bb4-8fd1-4d6b-a2b5-4c1bc1f0b002",
                         "0b5e1bb4-8fd1-4d6b-a2b5-4c1bc1f0b003"};
    for (int i = 0; i < 3; ++i) {
        SpeakerInfo r;
        r.Name = "S" + std::to_string(i + 1);
        r.WidthOffset = 0.2 + 0.3 * i;
        r.HeightOffset = 0.5;
        r.SpeakerId = ids[i];
        r.SelectedEQ = i == 2 ? 0 : i + 2;
        r.Delay = 1.5 * i;
        r.Trim = -1.0 * i;
        r.Presets[1].Name = "P2 of " + r.Name;
        r.Presets[1].Bands[3] = EQInfo(EQType::LSH, 120, 0.7, -4 - i);
        config.Scenes[0].Layout.Speakers.push_back(r);
    }
    SaveConfigFile(path, config);

    MakeFrame();
    // Preset 0 is none of the eight: the user is told it became preset 1.
    std::string told;
    bool loaded = false;
    wxTEST_DIALOG(loaded = frame->LoadConfiguration(path), CaptureMessage(&told));
    ASSERT_TRUE(loaded);
    EXPECT_NE(told.find("location \"S3\": selected preset 0 (now 1)"), std::string::npos) << told;
    EXPECT_EQ(told.find("\"S1\""), std::string::npos) << told;
    EXPECT_FALSE(frame->IsOnline());
    const auto& icons = frame->visualizer->GetSpeakers();
    ASSERT_EQ(icons.size(), 3u);
    ASSERT_EQ(frame->GetClients().size(), 3u);
    int i = 0;
    for (VisualizedSpeaker* icon : icons) {
        SCOPED_TRACE(i);
        ISpeakerClient* s = icon->GetSpeaker();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetFirmwareVersion().speaker_id, ids[i]);
        EXPECT_EQ(s->GetSpeakerEQName(PresetType::User, 2), "P2 of S" + std::to_string(i + 1));
        EXPECT_EQ(s->GetSpeakerEQParameters(PresetType::User, 2, 4), EQInfo(EQType::LSH, 120, 0.7, -4 - i));
        EXPECT_EQ(s->GetCurrentPreset().first, i == 2 ? 1 : i + 2) << "preset 0 becomes 1";
        EXPECT_DOUBLE_EQ(s->GetDelay(), 1.5 * i);
        EXPECT_DOUBLE_EQ(s->GetTrimLevel(), -1.0 * i);
        ++i;
    }
    vn2test::PumpEvents(100);
    EXPECT_EQ(frame->GetCurrentConfig().Scenes[0].Layout.Speakers[2].SelectedEQ, 1);
}

// A file whose values were brought into range is not what the window holds: it loads as
// changed, so the user can save it and is asked before it goes, and once saved it loads
// without a word; a new configuration in its place is unchanged. An infinite angle is one of
// them: it is drawn unturned.
TEST_F(MainFrameTest, AFileBroughtIntoRangeLoadsAsChangedUntilSaved) {
    const std::string path = mftest::TempPath("wild values.orvane");
    ConfigInfo config;
    config.Name = "Wild";
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "Main";
    config.Scenes[0].Layout.AllowAdd = true;
    config.Scenes[0].Layout.ConfigName = "Custom";
    SpeakerInfo turned;
    turned.Name = "Turned";
    turned.WidthOffset = 0.3;
    turned.HeightOffset = 0.5;
    turned.Angle = -std::numeric_limits<double>::infinity();
    SpeakerInfo late = turned;
    late.Name = "Late";
    late.WidthOffset = 0.7;
    late.Angle = 10;
    late.Delay = 55.5;
    config.Scenes[0].Layout.Speakers = {turned, late};
    SaveConfigFile(path, config);
    ASSERT_NE(mftest::ReadAll(path).find(R"("Angle":-1e99999)"), std::string::npos);

    MakeFrame();
    const auto save_enabled = [this] {
        wxMenuEvent open(wxEVT_MENU_OPEN, 0, frame->config_menu);
        frame->OnMenuOpen(open);
        return frame->config_menu->IsEnabled(frame->save_menu_id);
    };
    ASSERT_FALSE(save_enabled());
    std::string told;
    bool loaded = false;
    wxTEST_DIALOG(loaded = frame->LoadConfiguration(path), CaptureMessage(&told));
    ASSERT_TRUE(loaded);
    EXPECT_NE(told.find("location \"Turned\": angle minus infinity degrees (now 0 degrees)\n"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("location \"Late\": delay 55.5 ms (now 12 ms)\n"), std::string::npos) << told;
    const auto icons = frame->visualizer->GetSpeakers();
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons.front()->GetAngle(), 0.0);
    EXPECT_EQ(icons.back()->GetAngle(), 10.0);

    EXPECT_TRUE(frame->IsConfigDirty());
    EXPECT_TRUE(save_enabled());
    // Closing asks; Cancel keeps the window.
    wxTEST_DIALOG(frame->Close(), wxExpectModal<wxMessageDialog>(wxID_CANCEL).Describe("save before exit"));
    vn2test::PumpEvents(50);
    ASSERT_TRUE(mftest::IsAlive(frame));
    // A scene rebuild from the room view leaves the file as wild as it was.
    frame->RefreshCurrentScene();
    EXPECT_TRUE(frame->IsConfigDirty());

    // "&Save" writes the file the configuration came from, and it holds what the window shows.
    frame->SetFileChooser([](const FileRequest&) -> std::optional<std::string> {
        ADD_FAILURE() << "no dialog for the configuration's own file";
        return std::nullopt;
    });
    wxCommandEvent save(wxEVT_MENU, frame->save_menu_id);
    frame->ProcessWindowEvent(save);
    EXPECT_FALSE(frame->IsConfigDirty());
    EXPECT_FALSE(save_enabled());
    std::vector<OutOfRangeLocation> out_of_range;
    const ConfigInfo written = LoadConfigFile(path, &out_of_range);
    EXPECT_TRUE(out_of_range.empty());
    ASSERT_EQ(written.Scenes[0].Layout.Speakers.size(), 2u);
    EXPECT_EQ(written.Scenes[0].Layout.Speakers[0].Angle, 0.0);
    EXPECT_EQ(written.Scenes[0].Layout.Speakers[1].Delay, 12.0);
    EXPECT_NO_DIALOG(loaded = frame->LoadConfiguration(path));
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(frame->IsConfigDirty());

    // Loaded as wild once more and replaced by a new configuration (what New does once its save
    // question is answered No): the new one holds nothing to save.
    SaveConfigFile(path, config);
    wxTEST_DIALOG(loaded = frame->LoadConfiguration(path), CaptureMessage(&told));
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(frame->IsConfigDirty());
    frame->NewConfiguration("Tame", "Main");
    EXPECT_FALSE(frame->IsConfigDirty());
    EXPECT_FALSE(save_enabled());
}

// A file from a newer version, with keys this version does not read: opening it says what a save
// would not keep; saving over it asks first (No leaves the file as it was), Save As elsewhere
// does not ask, and once saved over with Yes the file asks nothing more. The version numbers
// stay as the file had them.
TEST_F(MainFrameTest, ANewerFileIsToldOfWhenOpenedAndNotReplacedUnasked) {
    const std::string path = mftest::TempPath("newer.orvane");
    const std::string elsewhere = mftest::TempPath("newer copy.orvane");
    ConfigInfo config;
    config.Name = "Newer";
    config.MajorVersion = 2;
    config.MinorVersion = 4;
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "Main";
    config.Scenes[0].Layout.ConfigName = "Stereo";
    std::string text = ConfigToJson(config);
    text.insert(text.find(R"("Name")"), R"("Rooms":["Hall"],)");
    vn2test::WriteFile(path, text);
    const UnkeptContent unkept{2, 4, {"\"Rooms\" (at the top level)"}};

    MakeFrame();
    std::string told;
    bool loaded = false;
    wxTEST_DIALOG(loaded = frame->LoadConfiguration(path), CaptureMessage(&told));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(told, UnkeptContentNotice(path, unkept));

    bool saved = true;
    wxTEST_DIALOG(saved = frame->SaveConfiguration(true),
                  vn2test::ExpectMessage(wxString::FromUTF8(SaveOverUnkeptQuestion(path, unkept)), wxID_NO));
    EXPECT_FALSE(saved);
    EXPECT_EQ(mftest::ReadAll(path), text) << "replaced without Yes";

    frame->SetFileChooser([&](const FileRequest&) { return std::optional(elsewhere); });
    EXPECT_NO_DIALOG(saved = frame->SaveConfiguration(false));
    EXPECT_TRUE(saved);
    EXPECT_EQ(LoadConfigFile(elsewhere).MajorVersion, 2);

    wxTEST_DIALOG(loaded = frame->LoadConfiguration(path), CaptureMessage(&told));
    wxTEST_DIALOG(saved = frame->SaveConfiguration(true),
                  vn2test::ExpectMessage(wxString::FromUTF8(SaveOverUnkeptQuestion(path, unkept)), wxID_YES));
    EXPECT_TRUE(saved);
    UnkeptContent now;
    EXPECT_EQ(LoadConfigFile(path, nullptr, &now).MajorVersion, 2);
    EXPECT_TRUE(now.unread_keys.empty());
    EXPECT_NO_DIALOG(saved = frame->SaveConfiguration(true));
    EXPECT_TRUE(saved);
}

// No one value costs the user the configuration: a value that is no number, whatever way it
// reached a record (another kind of speaker, an edit), is brought into range by Save, which
// says so, and by the recovery file a termination writes. Before, Save refused the whole file
// and the recovery file could not be written anywhere.
TEST_F(MainFrameTest, AValueThatIsNoNumberIsBroughtIntoRangeBySaveAndTheRecoveryFile) {
    const std::string path = mftest::TempPath("no number.orvane");
    MakeFrame();
    frame->SetFileChooser([&](const FileRequest&) { return std::optional(path); });
    const auto spoil = [&] {
        SpeakerInfo& record = frame->GetCurrentConfigForEdit().Scenes[0].Layout.Speakers.at(1);
        record.Delay = std::numeric_limits<double>::quiet_NaN();
        record.Presets[2].Bands[4].gain = std::numeric_limits<double>::infinity();
    };
    spoil();
    ASSERT_TRUE(frame->IsConfigDirty());
    std::string told;
    bool saved = false;
    wxTEST_DIALOG(saved = frame->SaveConfiguration(false), CaptureMessage(&told));
    ASSERT_TRUE(saved);
    EXPECT_EQ(told,
              "Some values of this configuration lay outside what the panel can set. They were brought into "
              "range as it was saved, and these are what the file and the speakers get:\n\n"
              "Scene 1 \"Scene 1\", location \"R\": delay not a number (now 0 ms), preset 3 band 5 gain "
              "infinity dB (now 0 dB)\n\nThe configuration was saved with the new values.");
    EXPECT_FALSE(frame->IsConfigDirty());
    const SpeakerInfo written = LoadConfigFile(path).Scenes[0].Layout.Speakers.at(1);
    EXPECT_EQ(written.Delay, 0.0);
    EXPECT_EQ(written.Presets[2].Bands[4], EQInfo());
    EXPECT_TRUE(LoadConfigFile(path) == frame->GetCurrentConfig());

    // At a termination nothing can be asked: the recovery file is written all the same.
    spoil();
    const std::string folder = mftest::TempPath("recovered");
    frame->SetRecoveryFolders({folder});
    std::string recovered;
    EXPECT_NO_DIALOG(recovered = frame->SaveRecoveryFile());
    ASSERT_FALSE(recovered.empty());
    EXPECT_EQ(std::filesystem::path(recovered).parent_path(), std::filesystem::path(folder));
    EXPECT_EQ(LoadConfigFile(recovered).Scenes[0].Layout.Speakers.at(1).Delay, 0.0);
}

// The next start opens the file opened or saved last, also after a run that never reached its
// normal end (a crash, a kill): the settings file learns it at once.
TEST_F(MainFrameTest, OpeningOrSavingAFileNamesItInTheSettingsAtOnce) {
    const std::string opened = mftest::TempPath("opened.orvane");
    const std::string saved = mftest::TempPath("saved.orvane");
    MakeFrame();
    SaveConfigFile(opened, frame->GetCurrentConfig());
    ASSERT_TRUE(frame->LoadConfiguration(opened));
    EXPECT_EQ(mftest::SettingsFileValue("last_config"), std::optional<std::string>(opened));
    frame->SetFileChooser([&](const FileRequest&) { return std::optional<std::string>(saved); });
    ASSERT_TRUE(frame->SaveConfiguration(false));
    EXPECT_EQ(mftest::SettingsFileValue("last_config"), std::optional<std::string>(saved));
    // Nothing else of the settings is written before the window closes.
    EXPECT_EQ(mftest::SettingsFileValue("load_last_config"), std::nullopt);
}

TEST_F(MainFrameTest, DropOfflineAddsALocationWithASimulatedSpeaker) {
    MakeFrame();
    SelectInCombo(frame->config_box, LayoutIndex("Custom"));
    frame->NewConfiguration("c", "Scene 1");
    SelectInCombo(frame->online_box, 1);
    SelectInCombo(frame->config_box, LayoutIndex("Custom"));
    const auto before = frame->GetClients().size();
    VSpeakerAddedEvent event(frame->visualizer->GetId(), 0.25, 0.75, nullptr);
    frame->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(frame->GetClients().size(), before + 1);
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
    const auto& records = frame->GetCurrentConfig().Scenes[0].Layout.Speakers;
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().Name, "New 1");
    EXPECT_NEAR(records.back().WidthOffset, 0.75, 0.02);
    EXPECT_NEAR(records.back().HeightOffset, 0.25, 0.02);
    EXPECT_FALSE(records.back().SpeakerId.empty());
}

TEST_F(MainFrameTest, DropOnlineWithoutSpeakerAddsAnEmptyLocation) {
    MakeFrame();
    SelectInCombo(frame->config_box, LayoutIndex("Custom"));
    VSpeakerAddedEvent event(frame->visualizer->GetId(), 0.5, 0.5, nullptr);
    frame->GetEventHandler()->ProcessEvent(event);
    const auto& records = frame->GetCurrentConfig().Scenes[0].Layout.Speakers;
    ASSERT_EQ(records.size(), configs[0]->speakers.size() + 1)
        << "the stereo locations stay in the custom scene";
    EXPECT_EQ(records.back().Name, "New 1");
    EXPECT_TRUE(records.back().SpeakerId.empty());
    EXPECT_TRUE(frame->GetClients().empty());
}

TEST_F(MainFrameTest, ABurstOfRoomViewChangesRebuildsTheSceneOnce) {
    MakeFrame();
    vn2test::PumpEvents(50);
    const int before = frame->GetSceneRefreshCount();
    for (int i = 0; i < 3; ++i)
        wxQueueEvent(frame, new VisualizerChangedEvent(frame->visualizer->GetId()));
    vn2test::PumpUntil([&] { return VisualizerChangedEvent::PendingCount() == 0; }, 2000);
    vn2test::PumpEvents(30);
    EXPECT_EQ(frame->GetSceneRefreshCount(), before + 1);
}

TEST_F(MainFrameTest, QueuedEventsForSpeakersThatAreGoneAreDropped) {
    MakeFrame();
    SelectInCombo(frame->online_box, 1);
    ASSERT_FALSE(frame->GetClients().empty());
    VirtualClient stranger{std::string()};
    for (auto m : {SpeakerInitiatedEvent::Message::Lost, SpeakerInitiatedEvent::Message::Disconnect,
                   SpeakerInitiatedEvent::Message::AmpFault}) {
        wxQueueEvent(frame,
                     new SpeakerInitiatedEvent(&stranger, m, m == SpeakerInitiatedEvent::Message::AmpFault));
    }
    const auto count = frame->GetClients().size();
    vn2test::PumpEvents(50);
    EXPECT_EQ(frame->GetClients().size(), count);

    // A lost simulated speaker is removed once; a second report of it is dropped.
    ISpeakerClient* first = frame->GetClients().front();
    wxQueueEvent(frame, new SpeakerInitiatedEvent(first, SpeakerInitiatedEvent::Message::Lost));
    wxQueueEvent(frame, new SpeakerInitiatedEvent(first, SpeakerInitiatedEvent::Message::Lost));
    vn2test::PumpEvents(80);
    EXPECT_EQ(frame->GetClients().size(), count - 1);
}

TEST_F(MainFrameTest, ClickingAnIconMakesItsSpeakerActive) {
    MakeFrame();
    SelectInCombo(frame->online_box, 1);
    VisualizedSpeaker* icon = frame->visualizer->GetSpeakers().front();
    VSpeakerSelectedEvent click(icon->GetSpeaker());
    frame->OnVisualizedSpeakerSelected(click);
    EXPECT_EQ(frame->GetActiveClient(), icon->GetSpeaker());
    EXPECT_EQ(frame->eq_preset_box->GetCount(), 8u) << "the speaker's eight presets";

    VSpeakerSelectedEvent empty;
    frame->OnVisualizedSpeakerSelected(empty);
    EXPECT_EQ(frame->GetActiveClient(), nullptr);
    EXPECT_EQ(frame->speaker_list->GetSelection(), wxNOT_FOUND);
}

TEST_F(MainFrameTest, SwitchingToAnUnusedSceneActivatesIt) {
    MakeFrame();
    wxCommandEvent select(wxEVT_RADIOBUTTON, frame->scene_buttons[3]->GetId());
    frame->scene_buttons[3]->SetValue(true);
    frame->OnSelectScene(select);
    const ConfigInfo& c = frame->GetCurrentConfig();
    EXPECT_EQ(c.CurrentScene, 3);
    EXPECT_TRUE(c.Scenes[3].Active);
    EXPECT_EQ(c.Scenes[3].Title, "Scene 4");
    EXPECT_EQ(c.Scenes[3].Layout.ConfigName, "Stereo");
    EXPECT_EQ(c.Scenes[3].Layout.Speakers.size(), frame->visualizer->GetSpeakers().size())
        << "a record for each location the window shows";
    EXPECT_EQ(frame->scene_buttons_text[3]->GetLabel(), "4 Scene 4");
    EXPECT_TRUE(frame->scene_buttons[3]->GetValue());
    EXPECT_FALSE(frame->IsConfigDirty());
}

TEST_F(MainFrameTest, SceneSwitchCancelledAfterAnEditKeepsTheOldScene) {
    MakeFrame();
    wxCommandEvent rename(EVT_EDITABLE_TEXT_CHANGED, frame->scene_name_text->GetId());
    rename.SetString("Edited");
    frame->GetEventHandler()->ProcessEvent(rename);
    frame->scene_buttons[2]->SetValue(true);
    wxCommandEvent select(wxEVT_RADIOBUTTON, frame->scene_buttons[2]->GetId());
    wxTEST_DIALOG(frame->OnSelectScene(select), wxExpectModal<wxMessageDialog>(wxID_CANCEL));
    EXPECT_EQ(frame->GetCurrentConfig().CurrentScene, 0);
    EXPECT_TRUE(frame->scene_buttons[0]->GetValue());
    EXPECT_EQ(frame->GetCurrentConfig().Scenes[0].Title, "Edited");
}

TEST_F(MainFrameTest, SaveCurrentSceneStoresItsSnapshotOnYesOnly) {
    MakeFrame();
    wxCommandEvent rename(EVT_EDITABLE_TEXT_CHANGED, frame->scene_name_text->GetId());
    rename.SetString("Drums");
    frame->GetEventHandler()->ProcessEvent(rename);
    wxCommandEvent press(wxEVT_BUTTON, frame->save_scene_button->GetId());
    wxTEST_DIALOG(frame->OnSaveCurrentScene(press), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_EQ(frame->GetSavedScenes()[0].Title, "Scene 1");
    wxTEST_DIALOG(frame->OnSaveCurrentScene(press), wxExpectModal<wxMessageDialog>(wxID_YES));
    EXPECT_EQ(frame->GetSavedScenes()[0].Title, "Drums");
    EXPECT_EQ(frame->GetSavedScenes()[1].Title, "") << "only the current slot";
}

void SwitchScene(VN2MainFrame* frame, int index) {
    frame->scene_buttons[static_cast<std::size_t>(index)]->SetValue(true);
    wxCommandEvent select(wxEVT_RADIOBUTTON, frame->scene_buttons[static_cast<std::size_t>(index)]->GetId());
    frame->OnSelectScene(select);
}

void RenameScene(VN2MainFrame* frame, const std::string& title) {
    wxCommandEvent event(EVT_EDITABLE_TEXT_CHANGED, frame->scene_name_text->GetId());
    event.SetString(FromUtf8(title));
    frame->GetEventHandler()->ProcessEvent(event);
}

// A configuration as the window holds it, with scene slot 1 inactive but titled and without a
// layout: what a file may hold.
void LoadWithTitledInactiveSlot(VN2MainFrame* frame) {
    ConfigInfo config = frame->GetCurrentConfig();
    config.Scenes[1] = SceneInfo{};
    config.Scenes[1].Title = "Later";
    const std::string path = mftest::TempPath("titled slot.orvane");
    SaveConfigFile(path, config);
    ASSERT_TRUE(frame->LoadConfiguration(path));
}

struct RoundTripCase {
    std::string what;
    std::function<void(VN2MainFrame*)> reach;  // from a new configuration to the state
};

// Every state a user can bring a configuration into is written so that it reads back and is
// written again to the same bytes: new configurations of every layout, activated and titled
// scenes, stored scenes, a dropped location and a titled slot activated later, online and
// offline.
TEST_F(MainFrameTest, EverySceneStateSavesLoadsAndSavesAgainToTheSameBytes) {
    std::vector<RoundTripCase> cases;
    for (const wxString& name : GetConfigNames()) {
        const std::string n = ToUtf8(name);
        cases.push_back({"new " + n, [n](VN2MainFrame* f) {
                             SelectInCombo(f->config_box, LayoutIndex(n));
                             f->NewConfiguration("Studio " + n, "Scene 1");
                         }});
    }
    cases.push_back({"activated slot", [](VN2MainFrame* f) { SwitchScene(f, 3); }});
    cases.push_back({"activated slot with another layout", [](VN2MainFrame* f) {
                         SwitchScene(f, 5);
                         SelectInCombo(f->config_box, LayoutIndex("7.1.4"));
                     }});
    cases.push_back({"titled configuration and scene", [](VN2MainFrame* f) {
                         mftest::RenameConfiguration(f, "Mix Room");
                         RenameScene(f, "Drums");
                     }});
    cases.push_back({"scene stored with Save Current", [](VN2MainFrame* f) {
                         RenameScene(f, "Stored");
                         wxCommandEvent press(wxEVT_BUTTON, f->save_scene_button->GetId());
                         wxTEST_DIALOG(f->OnSaveCurrentScene(press),
                                       wxExpectModal<wxMessageDialog>(wxID_YES));
                         wxCommandEvent press_new(wxEVT_BUTTON, f->save_new_scene_button->GetId());
                         f->OnSaveNewScene(press_new);
                     }});
    cases.push_back({"location dropped on the custom layout", [](VN2MainFrame* f) {
                         SelectInCombo(f->config_box, LayoutIndex("Custom"));
                         f->NewConfiguration("Free", "Scene 1");
                         VSpeakerAddedEvent drop(f->visualizer->GetId(), 0.3, 0.7, nullptr);
                         f->GetEventHandler()->ProcessEvent(drop);
                     }});
    cases.push_back({"titled slot without a layout activated", [](VN2MainFrame* f) {
                         LoadWithTitledInactiveSlot(f);
                         SwitchScene(f, 1);
                     }});

    MakeFrame();
    const std::string first = mftest::TempPath("round trip 1.orvane");
    const std::string second = mftest::TempPath("round trip 2.orvane");
    std::string target;
    frame->SetFileChooser([&](const FileRequest&) { return std::optional(target); });
    for (const bool online : {true, false}) {
        SelectInCombo(frame->online_box, online ? 0 : 1);
        for (const RoundTripCase& c : cases) {
            SCOPED_TRACE(std::string(online ? "online, " : "offline, ") + c.what);
            SelectInCombo(frame->config_box, 0);
            frame->NewConfiguration("New Configuration", "Scene 1");
            c.reach(frame);
            vn2test::PumpEvents(60);
            target = first;
            ASSERT_TRUE(frame->SaveConfiguration(false));
            const std::string bytes = mftest::ReadAll(first);
            std::string load_error;
            bool loaded = false;
            wxTEST_DIALOG(loaded = frame->LoadConfiguration(first), CaptureMessage(&load_error).Optional());
            ASSERT_TRUE(loaded) << load_error;
            EXPECT_EQ(frame->GetCurrentConfig().Online, online);
            vn2test::PumpEvents(60);
            target = second;
            ASSERT_TRUE(frame->SaveConfiguration(false));
            EXPECT_EQ(mftest::ReadAll(second), bytes);
        }
    }
}

TEST_F(MainFrameTest, ActivatingATitledSlotWithoutALayoutGivesItTheFirstLayout) {
    MakeFrame();
    SelectInCombo(frame->config_box, LayoutIndex("5.1"));
    frame->NewConfiguration("Slots", "Scene 1");
    LoadWithTitledInactiveSlot(frame);
    SwitchScene(frame, 1);
    const SceneInfo& scene = frame->GetCurrentConfig().Scenes[1];
    EXPECT_TRUE(scene.Active);
    EXPECT_EQ(scene.Title, "Later") << "a titled slot keeps its title";
    EXPECT_EQ(scene.Layout.ConfigName, "Stereo");
    EXPECT_EQ(frame->config_box->GetStringSelection(), "Stereo");
    EXPECT_EQ(frame->visualizer->GetSpeakers().size(), configs[0]->speakers.size());
}

TEST_F(MainFrameTest, ASceneWhoseLayoutIsNoneOfTheTenLoadsAndKeepsTheRoomView) {
    MakeFrame();
    SelectInCombo(frame->config_box, LayoutIndex("5.1"));
    frame->NewConfiguration("Before", "Scene 1");
    const auto icons = frame->visualizer->GetSpeakers();
    ConfigInfo config;
    config.Name = "Odd";
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "Old";
    config.Scenes[0].Layout.ConfigName = "Sterio";
    SpeakerInfo left;
    left.Name = "L";
    left.WidthOffset = 0.2;
    left.HeightOffset = 0.1;
    config.Scenes[0].Layout.Speakers.push_back(left);
    const std::string path = mftest::TempPath("odd layout.orvane");
    SaveConfigFile(path, config);

    std::string load_error;
    bool loaded = false;
    wxTEST_DIALOG(loaded = frame->LoadConfiguration(path), CaptureMessage(&load_error).Optional());
    ASSERT_TRUE(loaded) << load_error;
    EXPECT_EQ(frame->config_box->GetStringSelection(), "Stereo");
    EXPECT_EQ(frame->visualizer->GetSpeakers(), icons) << "the room view keeps the icons it had";
    EXPECT_EQ(frame->GetCurrentConfig().Name, "Odd");
    EXPECT_EQ(frame->GetConfigFile(), path);
}

// What the window shows is what the configuration holds, whatever a file's scene lists: the
// layout decides the locations, each keeps the scene's record of it (its values), a location
// the file has no record of gets one, and a record of a location the layout does not have is
// told of once and not kept. A file the panel itself wrote with a location added to a fixed
// layout loaded as eight icons over nine records, and Save kept the ninth unseen.
struct HeldRecordsCase {
    const char* name;
    const char* layout;
    std::vector<std::string> held;      // the file's records, in its order
    std::vector<std::size_t> unplaced;  // those of `held` the user is told are not kept
};

class HeldRecordsTest : public MainFrameTest, public ::testing::WithParamInterface<HeldRecordsCase> {};

TEST_P(HeldRecordsTest, EveryLocationShownKeepsItsRecordAndNoOtherIsKept) {
    const HeldRecordsCase& row = GetParam();
    const StandardLayout& layout = *configs[*FindStandardLayout(row.layout)];
    ConfigInfo config;
    config.Name = "Held";
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "Main";
    config.Scenes[0].Layout.ConfigName = row.layout;
    config.Scenes[0].Layout.AllowAdd = layout.AllowAdd;
    for (std::size_t i = 0; i < row.held.size(); ++i) {
        SpeakerInfo record;
        record.Name = row.held[i];
        record.WidthOffset = 0.1 + 0.05 * static_cast<double>(i);
        record.HeightOffset = 0.5;
        record.Delay = 1.0 + static_cast<double>(i);  // which record a location kept
        config.Scenes[0].Layout.Speakers.push_back(record);
    }
    const std::string path = mftest::TempPath(std::string(row.name) + ".orvane");
    SaveConfigFile(path, config);

    MakeFrame();
    std::string told;
    wxTEST_DIALOG(
        {
            ASSERT_TRUE(frame->LoadConfiguration(path));
            vn2test::PumpEvents(200);
        },
        CaptureMessage(&told).Optional());

    std::vector<SpeakerInfo> unplaced;
    for (const std::size_t i : row.unplaced)
        unplaced.push_back(config.Scenes[0].Layout.Speakers[i]);
    if (row.unplaced.empty())
        EXPECT_EQ(told, "");
    else
        EXPECT_EQ(told, UnplacedRecordsMessage(frame->GetCurrentConfig().Scenes[0], unplaced));

    const auto& icons = frame->visualizer->GetSpeakers();
    const std::vector<SpeakerInfo>& records = frame->GetCurrentConfig().Scenes[0].Layout.Speakers;
    ASSERT_EQ(records.size(), icons.size()) << "one record for each location shown";
    std::vector<bool> used(row.held.size(), false);
    std::size_t n = 0;
    for (const VisualizedSpeaker* icon : icons) {
        const SpeakerInfo& record = records[n++];
        SCOPED_TRACE(icon->GetLocationName());
        EXPECT_EQ(record.Name, icon->GetLocationName());
        double delay = 0.0;  // a location the file has no record of: the default
        for (std::size_t i = 0; i < row.held.size(); ++i)
            if (!used[i] && row.held[i] == record.Name) {
                used[i] = true;
                delay = 1.0 + static_cast<double>(i);
                break;
            }
        EXPECT_EQ(record.Delay, delay);
    }
    EXPECT_FALSE(frame->IsConfigDirty()) << "opening changes nothing the user did";

    // Save holds what the window shows.
    frame->GetCurrentConfigForEdit().Name = "Held again";
    ASSERT_TRUE(frame->SaveConfiguration(true));
    EXPECT_TRUE(LoadConfigFile(path) == frame->GetCurrentConfig());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HeldRecordsTest,
    ::testing::Values(HeldRecordsCase{"added_to_a_fixed_layout",
                                      "5.1.2",
                                      {"L", "C", "R", "LS", "RS", "LTF", "RTF", "LFE", "New 1"},
                                      {8}},
                      HeldRecordsCase{"some_locations_missing", "5.1.2", {"RS", "L"}, {}},
                      HeldRecordsCase{"another_order", "Stereo", {"R", "L"}, {}},
                      HeldRecordsCase{"a_location_twice", "Stereo", {"L", "R", "L"}, {2}},
                      HeldRecordsCase{"custom_keeps_its_own", "Custom", {"New", "Booth", "New"}, {}}),
    [](const ::testing::TestParamInfo<HeldRecordsCase>& info) { return std::string(info.param.name); });

// "Add" in the custom layout delivers its location once the click's handlers are done; a layout
// chosen in between has fixed locations, and the location is not added to it.
TEST_F(MainFrameTest, ALocationAskedForBeforeAFixedLayoutTookTheRoomIsNotAdded) {
    MakeFrame();
    SelectInCombo(frame->config_box, LayoutIndex("Custom"));
    frame->NewConfiguration("c", "Scene 1");
    YButton* add = frame->visualizer->GetAddButton();
    wxCommandEvent click(wxEVT_BUTTON, add->GetId());
    click.SetEventObject(add);
    add->GetEventHandler()->ProcessEvent(click);
    SelectInCombo(frame->config_box, LayoutIndex("5.1.2"));
    vn2test::PumpEvents(200);
    const std::size_t locations = configs[*FindStandardLayout("5.1.2")]->speakers.size();
    EXPECT_EQ(frame->visualizer->GetSpeakers().size(), locations);
    EXPECT_EQ(frame->GetCurrentConfig().Scenes[0].Layout.Speakers.size(), locations);
}

// The new-configuration dialog answered with OK and its fields as they are.
class AcceptNewConfiguration : public wxExpectModalBase<NewConfigDialog> {
protected:
    int OnInvoked(NewConfigDialog*) const override { return NewConfigDialog::OkId; }
};

// The three ways to a new configuration, as a user takes them: the toolbar's New button (a
// real click), the File menu's "&New..." item and the Online/Offline box.
struct NewWay {
    std::string what;
    std::function<void(VN2MainFrame*, wxUIActionSimulator&)> make_new;
};

// A configuration made new has no file until it is saved: the title names none, and "Yes" at
// close and "&Save" ask for a name instead of writing over the file that was open before.
TEST_F(MainFrameTest, ANewConfigurationHasNoFileUntilItIsSaved) {
    const std::vector<NewWay> ways = {
        {"the toolbar's New",
         [](VN2MainFrame* f, wxUIActionSimulator& sim) {
             wxTEST_DIALOG(mftest::ClickMiddle(sim, f, f->new_config_button, 300), AcceptNewConfiguration());
         }},
        {"the File menu's New",
         [](VN2MainFrame* f, wxUIActionSimulator&) {
             wxCommandEvent item(wxEVT_MENU, f->new_menu_id);
             wxTEST_DIALOG(f->ProcessWindowEvent(item), AcceptNewConfiguration());
         }},
        {"the switch to offline",
         [](VN2MainFrame* f, wxUIActionSimulator&) { SelectInCombo(f->online_box, 1); }},
    };
    MakeFrame();
    wxUIActionSimulator sim;
    const std::string studio = mftest::TempPath("studio.orvane");
    std::vector<std::string> asked;
    std::optional<std::string> answer;
    frame->SetFileChooser([&](const FileRequest& r) {
        EXPECT_EQ(r.kind, FileKind::Configuration);
        asked.push_back((r.save ? "save:" : "open:") + r.folder + "|" + r.file);
        return answer;
    });
    for (const NewWay& way : ways) {
        SCOPED_TRACE(way.what);
        SelectInCombo(frame->online_box, 0);
        SelectInCombo(frame->config_box, LayoutIndex("Stereo"));
        frame->NewConfiguration("Studio", "Scene 1");
        SaveConfigFile(studio, frame->GetCurrentConfig());
        ASSERT_TRUE(frame->LoadConfiguration(studio));
        const std::string bytes = mftest::ReadAll(studio);
        ASSERT_EQ(frame->GetTitle(), "Orvane Audio VN2 Control Panel v0.9.24.0   Config file: studio");

        way.make_new(frame, sim);
        EXPECT_EQ(frame->GetTitle(), "Orvane Audio VN2 Control Panel v0.9.24.0   Config file: (None)");
        EXPECT_EQ(frame->GetConfigFile(), "");
        EXPECT_EQ(frame->GetLastConfig(), studio) << "the next start still loads the last file";
        SelectInCombo(frame->config_box, LayoutIndex("5.1"));
        ASSERT_TRUE(frame->IsConfigDirty());

        // Closing, "Yes" to the save question: a file dialog, started in the last file's
        // folder with no name. Cancelled, the window stays.
        asked.clear();
        answer.reset();
        wxTEST_DIALOG(frame->Close(), wxExpectModal<wxMessageDialog>(wxID_YES).Describe("save before exit"));
        vn2test::PumpEvents(50);
        ASSERT_TRUE(mftest::IsAlive(frame));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], "save:" + studio.substr(0, studio.rfind('/')) + "|");
        EXPECT_EQ(mftest::ReadAll(studio), bytes);

        // "&Save" asks as well.
        wxCommandEvent save(wxEVT_MENU, frame->save_menu_id);
        frame->ProcessWindowEvent(save);
        EXPECT_EQ(asked.size(), 2u);
        EXPECT_EQ(mftest::ReadAll(studio), bytes);
        EXPECT_TRUE(frame->IsConfigDirty());

        // Saved under a name of its own, it has that file from now on; "&Save" writes it.
        const std::string other = mftest::TempPath("other room.orvane");
        answer = other;
        frame->ProcessWindowEvent(save);
        EXPECT_EQ(frame->GetConfigFile(), other);
        EXPECT_EQ(frame->GetTitle(), "Orvane Audio VN2 Control Panel v0.9.24.0   Config file: other room");
        EXPECT_EQ(mftest::ReadAll(studio), bytes);
        mftest::RenameConfiguration(frame, "Renamed");
        answer.reset();
        frame->ProcessWindowEvent(save);
        EXPECT_EQ(asked.size(), 3u) << "no dialog for the configuration's own file";
        EXPECT_EQ(LoadConfigFile(other).Name, "Renamed");
        EXPECT_FALSE(frame->IsConfigDirty());
    }
}

// A name typed without an extension gets ".orvane", the only files the Load dialog lists; a
// file of that name already there is replaced only after the user said so.
TEST_F(MainFrameTest, ASavedNameGetsTheExtensionAndAnExistingFileIsReplacedOnlyOnYes) {
    MakeFrame();
    const std::string typed = mftest::TempPath("studio");
    const std::string path = typed + ".orvane";
    std::remove(typed.c_str());
    std::remove(path.c_str());
    frame->SetFileChooser([&](const FileRequest&) { return std::optional(typed); });
    mftest::RenameConfiguration(frame, "First");
    EXPECT_NO_DIALOG(EXPECT_TRUE(frame->SaveConfiguration(false)));
    EXPECT_EQ(LoadConfigFile(path).Name, "First");
    EXPECT_FALSE(std::filesystem::exists(typed));
    EXPECT_EQ(frame->GetConfigFile(), path);
    EXPECT_EQ(frame->GetTitle(), "Orvane Audio VN2 Control Panel v0.9.24.0   Config file: studio");

    // "Save As", the same name typed again: the file with the extension is there.
    mftest::RenameConfiguration(frame, "Second");
    std::vector<std::string> seen;
    bool saved = true;
    wxTEST_DIALOG(saved = frame->SaveConfiguration(false), mftest::NoteMessageBox(&seen, wxID_NO));
    EXPECT_FALSE(saved);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0],
              "A file named \"studio.orvane\" already exists. Do you want to replace it?|Orvane Audio");
    EXPECT_EQ(LoadConfigFile(path).Name, "First");
    EXPECT_TRUE(frame->IsConfigDirty());

    wxTEST_DIALOG(saved = frame->SaveConfiguration(false), mftest::NoteMessageBox(&seen, wxID_YES));
    EXPECT_TRUE(saved);
    EXPECT_EQ(LoadConfigFile(path).Name, "Second");
    EXPECT_FALSE(std::filesystem::exists(typed));
    EXPECT_FALSE(frame->IsConfigDirty());
}

}  // namespace

namespace {

// Pictures of the whole screen for every standard layout, online and offline, written to the
// test's HOME for a person to look at; the test checks only that the window kept its size.
TEST_F(MainFrameTest, PicturesOfEveryLayoutOnlineAndOffline) {
    MakeFrame();
    frame->Move(0, 0);
    const wxSize size = frame->GetSize();
    for (int offline = 0; offline < 2; ++offline) {
        SelectInCombo(frame->online_box, offline);
        for (const wxString& name : GetConfigNames()) {
            const std::string n = ToUtf8(name);
            SelectInCombo(frame->config_box, LayoutIndex(n));
            frame->NewConfiguration("Studio " + n, "Scene 1");
            vn2test::PumpEvents(60);
            vn2test::SaveScreenshot(
                mftest::TempPath(std::string(offline ? "offline-" : "online-") + n + ".png"));
            EXPECT_EQ(frame->GetSize(), size) << n;
        }
    }
}

}  // namespace
