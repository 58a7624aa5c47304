// Pushing scenes to several emulated speakers at once through the window: every placed speaker
// gets its location's settings, a refused setting is told once and leaves the speaker listed,
// a lost connection removes only that speaker, a swapped unit gets the tuning stored for its
// place, and an online configuration with placed speakers reads back as it was written.
// The speakers are emulated on loopback and announce themselves to the window's own server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <wx/checklst.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/testing.h>

#include "QVRConnect/SpeakerWaits.h"
#include "QVRConnect/Utf8.h"
#include "app/eqeditor/EQPresetComboBox.h"
#include "app/mainframe/LocationTasks.h"
#include "app/model/ConfigFile.h"
#include "app/model/StandardLayouts.h"
#include "app/popups/SpeakerTrim.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/YButton.h"
#include "online_fixture.h"
#include "presets_answers.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using ScenePushTest = mftest::OnlineFrameTest;

std::string IdOf(vn2emu::EmulatedSpeaker& s) {
    return s.State().speaker_id;
}

const StandardLayout& Layout(const std::string& name) {
    return *configs[*FindStandardLayout(name)];
}

// A location of a standard layout holding a speaker and a tuning in which every band, the
// preset, the delay and the trim differ from a new speaker's (and from every other seed's).
SpeakerInfo TunedLocation(const SpeakerPosInfo& place, const std::string& id, int seed) {
    SpeakerInfo r;
    static_cast<SpeakerPosInfo&>(r) = place;
    r.Type = SpeakerType::Normal;  // not kept in files
    r.SpeakerId = id;
    for (int p = 0; p < NumPresets; ++p) {
        r.Presets[static_cast<std::size_t>(p)].Name =
            "P" + std::to_string(p + 1) + "-" + std::to_string(seed);
        for (int b = 0; b < EQInfo::NumBands; ++b)
            r.Presets[static_cast<std::size_t>(p)].Bands[static_cast<std::size_t>(b)] =
                EQInfo(EQType::PEQ, 100.0 * (b + 1) + 10 * seed + p, 1 + 0.1 * p, -3 + 0.5 * seed);
    }
    r.SelectedEQ = 1 + (seed + 2) % NumPresets;
    r.Delay = 0.25 * (seed + 1);
    r.Trim = -0.5 * (seed + 1);
    return r;
}

ConfigInfo OneScene(const std::string& layout, std::vector<SpeakerInfo> records) {
    ConfigInfo config;
    config.Name = "Push";
    config.Scenes[0].Active = true;
    config.Scenes[0].Title = "A";
    config.Scenes[0].Layout.ConfigName = layout;
    config.Scenes[0].Layout.AllowAdd = layout == "Custom";
    config.Scenes[0].Layout.Speakers = std::move(records);
    return config;
}

// The speaker holds the record's bands, preset names, preset, delay and trim.
void ExpectHolds(const vn2emu::SpeakerState& s, const SpeakerInfo& r) {
    SCOPED_TRACE("location " + r.Name);
    for (int p = 1; p <= NumPresets; ++p) {
        EXPECT_EQ(s.PresetName('U', p), r.Presets[static_cast<std::size_t>(p - 1)].Name) << p;
        for (int b = 1; b <= EQInfo::NumBands; ++b) {
            const EQInfo& want =
                r.Presets[static_cast<std::size_t>(p - 1)].Bands[static_cast<std::size_t>(b - 1)];
            const vn2emu::EmuBand& got = s.Band('U', p, b);
            EXPECT_EQ(got.type, EQInfo::ShortName(want.type)) << p << "/" << b;
            EXPECT_NEAR(got.freq, want.freq, 0.051) << p << "/" << b;
            EXPECT_NEAR(got.q, want.q, 0.051) << p << "/" << b;
            EXPECT_NEAR(got.gain, want.gain, 0.026) << p << "/" << b;
        }
    }
    EXPECT_EQ(s.preset, r.SelectedEQ);
    EXPECT_NEAR(s.delay_ms, r.Delay, 1e-6);
    EXPECT_NEAR(s.trim_db, r.Trim, 1e-6);
}

VisualizedSpeaker* Icon(VN2MainFrame* frame, std::size_t index) {
    const auto& icons = frame->visualizer->GetSpeakers();
    return index < icons.size() ? *std::next(icons.begin(), static_cast<std::ptrdiff_t>(index)) : nullptr;
}

void SwitchScene(VN2MainFrame* frame, int index) {
    frame->scene_buttons[static_cast<std::size_t>(index)]->SetValue(true);
    wxCommandEvent select(wxEVT_RADIOBUTTON, frame->scene_buttons[static_cast<std::size_t>(index)]->GetId());
    frame->OnSelectScene(select);
}

using vn2test::CaptureMessage;

// What the panel tells while it takes in `change` (of the room view): its message, and a second
// one, which should not come (empty when none came).
struct Told {
    std::string message, another;
};
Told ToldOn(const std::function<void()>& change) {
    Told told;
    wxTEST_DIALOG(
        {
            change();
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !told.message.empty(); }, 5000));
            vn2test::PumpEvents(300);
        },
        CaptureMessage(&told.message), CaptureMessage(&told.another).Optional());
    return told;
}

TEST_F(ScenePushTest, EveryPlacedSpeakerGetsItsLocationOnEachSceneSwitch) {
    const StandardLayout& layout = Layout("5.1");
    std::vector<vn2emu::EmulatedSpeaker*> speakers;
    for (std::size_t i = 0; i < layout.speakers.size(); ++i)
        speakers.push_back(&Announce());
    ConfigInfo config;
    config.Name = "Two scenes";
    for (int scene = 0; scene < 2; ++scene) {
        std::vector<SpeakerInfo> records;
        for (std::size_t i = 0; i < speakers.size(); ++i)
            records.push_back(
                TunedLocation(layout.speakers[i], IdOf(*speakers[i]), static_cast<int>(i) + 10 * scene));
        config.Scenes[static_cast<std::size_t>(scene)] = OneScene("5.1", records).Scenes[0];
        config.Scenes[static_cast<std::size_t>(scene)].Title = "S" + std::to_string(scene + 1);
    }
    const std::string path = mftest::TempPath("two scenes.orvane");
    SaveConfigFile(path, config);

    const auto expect_scene = [&](int scene) {
        vn2test::PumpEvents(100);  // the rebuild after the binding pushes once more
        ASSERT_EQ(frame->GetClients().size(), speakers.size()) << "nobody is lost";
        EXPECT_EQ(frame->GetCurrentConfig().CurrentScene, scene);
        const auto& records = config.Scenes[static_cast<std::size_t>(scene)].Layout.Speakers;
        for (std::size_t i = 0; i < speakers.size(); ++i)
            ExpectHolds(speakers[i]->State(), records[i]);
        EXPECT_FALSE(frame->IsConfigDirty());
    };
    ASSERT_TRUE(frame->LoadConfiguration(path));
    expect_scene(0);
    for (int round = 0; round < 3; ++round) {
        for (int scene : {1, 0}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", scene index " + std::to_string(scene));
            SwitchScene(frame, scene);
            expect_scene(scene);
        }
    }
}

// A hand-edited file with a delay and a trim beyond the panel's range: the speaker gets the
// nearest values the panel can set, never the file's, the user is told once where, and the
// delay and trim pop-up shows what the speaker holds.
TEST_F(ScenePushTest, ValuesOutOfRangeInAFileNeverReachTheSpeaker) {
    auto& speaker = Announce();
    SpeakerInfo wild = TunedLocation(Layout("Stereo").speakers[0], IdOf(speaker), 1);
    wild.Delay = 55.5;
    wild.Trim = -500;
    wild.Presets[1].Bands[3] = EQInfo(EQType::PEQ, 2000, 1, 30);  // gain beyond +18 dB
    const std::string path = mftest::TempPath("wild.orvane");
    SaveConfigFile(path, OneScene("Stereo", {wild}));

    std::string message, another;
    wxTEST_DIALOG(
        {
            EXPECT_TRUE(frame->LoadConfiguration(path));
            vn2test::PumpEvents(300);  // the rebuild after the binding pushes once more
        },
        CaptureMessage(&message), CaptureMessage(&another).Optional());
    EXPECT_EQ(message, OutOfRangeMessage({{0,
                                           "A",
                                           "L",
                                           {"delay 55.5 ms (now 12 ms)", "trim -500 dB (now -12 dB)",
                                            "preset 2 band 4 gain 30 dB (now 0 dB)"},
                                           {}}}));
    EXPECT_EQ(another, "") << "told once";

    const auto delays = speaker.Commands("SPKDELAY_SET");
    const auto trims = speaker.Commands("SPKTRIMLEVEL_SET");
    ASSERT_FALSE(delays.empty());
    ASSERT_FALSE(trims.empty());
    for (const auto& c : delays)
        EXPECT_EQ(c.data, "12.00");
    for (const auto& c : trims)
        EXPECT_EQ(c.data, "-12.00");
    for (const auto& c : speaker.Commands("SPKEQPARAMS_SET"))
        EXPECT_EQ(c.data.find(",30"), std::string::npos) << c.data;
    EXPECT_EQ(speaker.State().Band('U', 2, 4), (vn2emu::EmuBand{"PEQ", 2000, 0, 1})) << "the gain's default";
    const SpeakerInfo& record = frame->GetCurrentConfig().Scenes[0].Layout.Speakers.at(0);
    EXPECT_EQ(record.Delay, 12.0);
    EXPECT_EQ(record.Trim, -12.0);

    mftest::SelectAndWait(frame, frame->GetClients().at(0));
    frame->ShowSpeakerTrim(frame->speaker_trim_button);
    ASSERT_TRUE(mftest::WaitForErrands(frame));  // its values, read beside the window
    auto* popup = dynamic_cast<SpeakerTrim*>(frame->GetSpeakerTrim());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(ToUtf8(popup->MsBox()->GetValue()), "12.00 ms");
    EXPECT_EQ(ToUtf8(popup->TrimBox()->GetValue()), "-12.0 dB");
}

TEST_F(ScenePushTest, ARefusedSettingIsToldOnceAndTheSpeakerStaysConnected) {
    frame->SetSpeakerDelays({100, 200, 100});  // a lost report would show at once
    const StandardLayout& layout = Layout("Quadraphonic");
    auto& first = Announce();
    auto& refusing = Announce();
    auto& third = Announce();
    refusing.AddFault(vn2emu::Fault::NackTo("SPKDELAY_SET", "RANGE", -1));
    refusing.AddFault(vn2emu::Fault::NackTo("SPKEQPARAMS_SET"));  // the first band write only
    const std::vector<SpeakerInfo> records = {TunedLocation(layout.speakers[0], IdOf(first), 1),
                                              TunedLocation(layout.speakers[1], IdOf(refusing), 2),
                                              TunedLocation(layout.speakers[2], IdOf(third), 3)};
    const std::string path = mftest::TempPath("refusal.orvane");
    SaveConfigFile(path, OneScene("Quadraphonic", records));

    std::string message, another;
    wxTEST_DIALOG(
        {
            EXPECT_TRUE(frame->LoadConfiguration(path));
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !message.empty(); }, 5000));
            vn2test::PumpEvents(500);  // the rebuild pushes again; refusals there are only logged
        },
        CaptureMessage(&message), CaptureMessage(&another).Optional());
    EXPECT_EQ(another, "") << "one message for the whole push, and no lost report";

    EXPECT_EQ(message,
              SceneRefusalsMessage({{"127.0.0.2", "VN2 Speaker", "R", {"preset 1 band 1", "delay"}}}))
        << "only the refusing speaker is named";

    ASSERT_EQ(frame->GetClients().size(), 3u) << "a refusal is no lost connection";
    EXPECT_EQ(frame->speaker_list->GetCount(), 3u);
    ISpeakerClient* client = frame->GetClients()[1];
    EXPECT_FALSE(client->IsLost());
    EXPECT_TRUE(refusing.HasCommandConnection());
    EXPECT_TRUE(refusing.Commands("DISCONNECT").empty());
    EXPECT_EQ(Icon(frame, 1)->GetSpeaker(), client);
    // The push went on after each refusal: the preset and the trim arrived.
    const auto state = refusing.State();
    EXPECT_EQ(state.preset, records[1].SelectedEQ);
    EXPECT_NEAR(state.trim_db, records[1].Trim, 1e-6);
    ExpectHolds(first.State(), records[0]);
    ExpectHolds(third.State(), records[2]);
}

TEST_F(ScenePushTest, ASpeakerLostDuringAPushLeavesAndTheOthersFinish) {
    const StandardLayout& layout = Layout("Quadraphonic");
    auto& first = Announce();
    auto& silent = Announce();
    auto& third = Announce();
    silent.AddFault(vn2emu::Fault::NoReplyTo("SPKDELAY_SET", -1));
    const std::vector<SpeakerInfo> records = {TunedLocation(layout.speakers[0], IdOf(first), 1),
                                              TunedLocation(layout.speakers[1], IdOf(silent), 2),
                                              TunedLocation(layout.speakers[2], IdOf(third), 3)};
    const std::string path = mftest::TempPath("lost.orvane");
    SaveConfigFile(path, OneScene("Quadraphonic", records));

    ASSERT_TRUE(frame->LoadConfiguration(path));
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 2; }, 5000));
    vn2test::PumpEvents(200);
    EXPECT_EQ(frame->speaker_list->GetCount(), 2u);
    EXPECT_TRUE(silent.Commands("SPKTRIMLEVEL_SET").empty()) << "the push ended at the lost request";
    ExpectHolds(first.State(), records[0]);
    ExpectHolds(third.State(), records[2]);
    EXPECT_EQ(Icon(frame, 1)->GetSpeakerId(), IdOf(silent)) << "its place keeps its ID";
}

struct PlacementCase {
    const char* what;
    bool location_holds_an_id;
};

// A speaker placed on a location: a location that stores a speaker ID keeps the tuning stored
// for that place and hands it to whichever unit stands there; a location without one takes
// the placed speaker's own tuning.
TEST_F(ScenePushTest, APlacedSpeakerGetsTheStoredTuningOnlyWhereThereIsOne) {
    const std::vector<PlacementCase> cases = {{"location of another unit", true},
                                              {"location without a speaker", false}};
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        vn2emu::SpeakerState own;
        own.Band('U', 1, 1) = {"LSH", 80, 4, 0.7};
        own.preset = 7;
        own.delay_ms = 3.5;
        own.trim_db = -6;
        auto& swapped = Announce(own);
        const SpeakerInfo stored =
            TunedLocation(Layout("Stereo").speakers[0], "b2d1f0aa-0000-4000-8000-00000000a001", 4);
        SpeakerInfo location = stored;
        if (!c.location_holds_an_id)
            location = TunedLocation(Layout("Stereo").speakers[0], "", 4);
        const std::string path = mftest::TempPath("placed.orvane");
        SaveConfigFile(path, OneScene("Stereo", {location}));
        ASSERT_TRUE(frame->LoadConfiguration(path));
        vn2test::PumpEvents(100);
        VisualizedSpeaker* icon = Icon(frame, 0);
        ASSERT_EQ(icon->GetSpeaker(), nullptr);

        ISpeakerClient* client = frame->GetClients().back();
        icon->SetSpeaker(client);  // what a drop from the speaker list does
        vn2test::PumpEvents(200);

        const SpeakerInfo& record = frame->GetCurrentConfig().Scenes[0].Layout.Speakers[0];
        EXPECT_EQ(record.SpeakerId, IdOf(swapped));
        if (c.location_holds_an_id) {
            ExpectHolds(swapped.State(), stored);
            EXPECT_TRUE(record.Presets == stored.Presets);
            EXPECT_EQ(record.SelectedEQ, stored.SelectedEQ);
            EXPECT_DOUBLE_EQ(record.Delay, stored.Delay);
            EXPECT_DOUBLE_EQ(record.Trim, stored.Trim);
        } else {
            EXPECT_TRUE(swapped.Commands("SPKEQPARAMS_SET").empty()) << "the speaker keeps its tuning";
            EXPECT_EQ(swapped.State().preset, 7);
            EXPECT_EQ(record.Presets[0].Bands[0], EQInfo(EQType::LSH, 80, 0.7, 4));
            EXPECT_EQ(record.SelectedEQ, 7);
            EXPECT_DOUBLE_EQ(record.Delay, 3.5);
            EXPECT_DOUBLE_EQ(record.Trim, -6);
        }
        // What Save writes is what the location now holds.
        const std::string saved = mftest::TempPath("placed saved.orvane");
        frame->SetFileChooser([&](const FileRequest&) { return std::optional(saved); });
        ASSERT_TRUE(frame->SaveConfiguration(false));
        EXPECT_TRUE(LoadConfigFile(saved).Scenes[0].Layout.Speakers[0] == record);
        frame->NewConfiguration("Next", "Scene 1");
    }
}

// What a placed speaker reports of its own tuning is read as a file's values are. A delay that
// is no number (or a trim that is an infinity) is no value: the location keeps the speaker and
// its own delay and trim, the user is told once which speaker and what, and the file holds the
// placement. Values beyond the panel's ranges are brought into range where they enter, told
// once, kept by the location, saved as the location holds them and sent back to the speaker
// within range.
TEST_F(ScenePushTest, ASpeakersValuesAreReadByTheRulesOfAFilesValues) {
    auto& speaker = Announce();
    speaker.AddFault(vn2emu::Fault::ReplyTo("SPKDELAY_GET", "ACK", "nan", -1));
    speaker.AddFault(vn2emu::Fault::ReplyTo("SPKTRIMLEVEL_GET", "ACK", "inf", -1));
    frame->NewConfiguration("Studio", "Scene 1");
    vn2test::PumpEvents(100);
    ISpeakerClient* client = frame->GetClients()[0];
    const auto record = [&]() -> const SpeakerInfo& {
        return frame->GetCurrentConfig().Scenes[0].Layout.Speakers[0];
    };
    const std::string saved = mftest::TempPath("reported.orvane");
    frame->SetFileChooser([&](const FileRequest&) { return std::optional(saved); });

    const Told placed = ToldOn([&] { Icon(frame, 0)->SetSpeaker(client); });  // what a drop does
    EXPECT_EQ(
        placed.message,
        "The speaker \"VN2 Speaker\" (127.0.0.1) reported its delay as \"nan\", which is not a number the "
        "panel can read.\nThe speaker \"VN2 Speaker\" (127.0.0.1) reported its trim as \"inf\", which is not "
        "a number the panel can read.\nThe location \"L\" keeps the speaker, with its own value of what was "
        "not read (its delay, its trim) for the file; that value is not sent to the speaker unless you set "
        "it, and the next change of the room view asks the speaker again.");
    EXPECT_EQ(placed.another, "");
    EXPECT_EQ(record().SpeakerId, IdOf(speaker)) << "what the room view shows placed is placed";
    EXPECT_DOUBLE_EQ(record().Delay, 0);
    EXPECT_DOUBLE_EQ(record().Trim, 0);
    EXPECT_FALSE(client->IsLost());
    EXPECT_NO_DIALOG(EXPECT_TRUE(frame->SaveConfiguration(false)));
    EXPECT_EQ(LoadConfigFile(saved).Scenes[0].Layout.Speakers[0].SpeakerId, IdOf(speaker));

    // Beyond the ranges: brought into range, told once.
    speaker.ClearFaults();
    speaker.UpdateState([](vn2emu::SpeakerState& s) {
        s.delay_ms = 5000;
        s.trim_db = -90;
    });
    // Placed on the location of a new configuration (which has no tuning yet). Brought into range
    // where they entered, so every reader sees them in range: told once, for the speaker, with
    // what the panel took.
    frame->NewConfiguration("Studio", "Scene 1");
    vn2test::PumpEvents(100);
    const Told refreshed = ToldOn([&] { Icon(frame, 0)->SetSpeaker(client); });
    EXPECT_EQ(
        refreshed.message,
        "The speaker \"VN2 Speaker\" (127.0.0.1) reported its delay as 5000 ms, beyond what the panel can "
        "set; the panel takes 12 ms in its place.\nIt reported its trim as -90 dB, beyond what the panel "
        "can set; the panel takes -12 dB in its place.");
    EXPECT_EQ(refreshed.another, "");
    EXPECT_EQ(record().SpeakerId, IdOf(speaker));
    EXPECT_DOUBLE_EQ(record().Delay, 12);
    EXPECT_DOUBLE_EQ(record().Trim, -12);
    EXPECT_NO_DIALOG({
        EXPECT_TRUE(frame->SaveConfiguration(false));
        frame->RefreshCurrentScene();
        vn2test::PumpEvents(300);
    });
    const SpeakerInfo file = LoadConfigFile(saved).Scenes[0].Layout.Speakers[0];
    EXPECT_DOUBLE_EQ(file.Delay, 12);
    EXPECT_DOUBLE_EQ(file.Trim, -12);
    EXPECT_NEAR(speaker.State().delay_ms, 12, 1e-6) << "sent within range";
    EXPECT_NEAR(speaker.State().trim_db, -12, 1e-6);
}

// A speaker that refuses one getter of its tuning ("NACK" without a value) placed on a
// location of a new configuration: the location takes the speaker, its ID and the rest of its
// tuning, and keeps its own delay for the file, marked as not read; the user is told once (the
// speaker and what it refused), and the file holds the placement. That delay is nobody's choice
// for the speaker: neither the placement nor the changes of the room view that follow (another
// speaker placed, a layout switch) send it, and the speaker keeps its own. Each change asks the
// speaker again; once it answers, its delay is taken. (Before, the next change sent the
// location's 0.00 ms over the speaker's own.)
TEST_F(ScenePushTest, ASpeakerThatRefusesAValueStaysPlacedAndIsSentNothingItDidNotGive) {
    vn2emu::SpeakerState own;
    own.Band('U', 1, 1) = {"LSH", 80, 4, 0.7};
    own.Band('U', 3, 2) = {"PEQ", 2500, -6, 2};
    own.preset = 3;
    own.delay_ms = 4.5;
    own.trim_db = -6;
    auto& refusing = Announce(own);
    refusing.AddFault(vn2emu::Fault::NackTo("SPKDELAY_GET", "", -1));
    auto& other = Announce();
    frame->NewConfiguration("Studio", "Scene 1");
    vn2test::PumpEvents(100);
    ISpeakerClient* client = frame->GetClients()[0];
    const auto setters = [&] {
        std::vector<std::string> sent;
        for (const char* word : {"SPKEQPARAMS_SET", "SPKDELAY_SET", "SPKTRIMLEVEL_SET", "SPKPRESET_SET"})
            for (const auto& command : refusing.Commands(word))
                sent.push_back(command.word + ";" + command.data);
        return sent;
    };
    const auto record = [&]() -> const SpeakerInfo& {
        return frame->GetCurrentConfig().Scenes[0].Layout.Speakers[0];
    };
    const auto keeps_its_own = [&] {
        const auto state = refusing.State();
        EXPECT_EQ(state.preset, 3);
        EXPECT_NEAR(state.delay_ms, 4.5, 1e-6);
        EXPECT_NEAR(state.trim_db, -6, 1e-6);
        EXPECT_EQ(state.Band('U', 1, 1).type, "LSH");
    };

    const Told placed = ToldOn([&] { Icon(frame, 0)->SetSpeaker(client); });  // what a drop does
    EXPECT_EQ(placed.message,
              "The speaker \"VN2 Speaker\" (127.0.0.1) refused to report its delay.\n"
              "The location \"L\" keeps the speaker, with its own value of what was not read (its delay) "
              "for the file; that value is not sent to the speaker unless you set it, and the next change of "
              "the room view asks the speaker again.");
    EXPECT_EQ(placed.another, "");
    EXPECT_EQ(record().SpeakerId, IdOf(refusing));
    EXPECT_EQ(record().Presets[0].Bands[0], EQInfo(EQType::LSH, 80, 0.7, 4));
    EXPECT_EQ(record().Presets[2].Bands[1], EQInfo(EQType::PEQ, 2500, 2, -6));
    EXPECT_EQ(record().SelectedEQ, 3);
    EXPECT_DOUBLE_EQ(record().Delay, 0) << "the location's own";
    EXPECT_TRUE(record().NotRead.delay);
    EXPECT_FALSE(record().NotRead.trim);
    EXPECT_DOUBLE_EQ(record().Trim, -6);
    EXPECT_EQ(setters(), std::vector<std::string>{}) << "nothing is pushed on the placement";
    EXPECT_FALSE(client->IsLost());
    SaveConfigFile(mftest::TempPath("unread.orvane"), frame->GetCurrentConfig());
    EXPECT_EQ(LoadConfigFile(mftest::TempPath("unread.orvane")).Scenes[0].Layout.Speakers[0].SpeakerId,
              IdOf(refusing));

    // Another speaker placed, then another layout (answering No to saving): nothing new is told,
    // and nothing but what the speaker gave reaches it; each change asks it again.
    const std::size_t asked = refusing.Commands("SPKDELAY_GET").size();
    EXPECT_NO_DIALOG({
        Icon(frame, 1)->SetSpeaker(frame->GetClients()[1]);
        EXPECT_TRUE(vn2test::PumpUntil(
            [&] { return frame->GetCurrentConfig().Scenes[0].Layout.Speakers[1].SpeakerId == IdOf(other); },
            5000));
        vn2test::PumpEvents(300);
    });
    wxTEST_DIALOG(mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout("5.1"))),
                  wxExpectModal<wxMessageDialog>(wxID_NO));
    vn2test::PumpEvents(300);
    ASSERT_EQ(record().Name, "L");
    EXPECT_EQ(record().SpeakerId, IdOf(refusing));
    EXPECT_TRUE(record().NotRead.delay);
    EXPECT_GE(refusing.Commands("SPKDELAY_GET").size(), asked + 2) << "asked again at each change";
    EXPECT_TRUE(refusing.Commands("SPKDELAY_SET").empty()) << "the location's delay was sent";
    for (const std::string& sent : setters())
        EXPECT_TRUE(sent == "SPKPRESET_SET;U,3" || sent == "SPKTRIMLEVEL_SET;-6.00") << sent;
    keeps_its_own();

    // Once the speaker gives its delay, the next change takes it.
    refusing.ClearFaults();
    EXPECT_NO_DIALOG({
        frame->RefreshCurrentScene();
        vn2test::PumpEvents(300);
    });
    EXPECT_DOUBLE_EQ(record().Delay, 4.5);
    EXPECT_FALSE(record().NotRead.delay);
    for (const auto& command : refusing.Commands("SPKDELAY_SET"))
        EXPECT_EQ(command.data, "4.50") << "what it gave, and nothing else";
    keeps_its_own();
}

// A file's preset names reach the speaker on their location when the file is opened, where the
// speaker's own differ: the preset box shows them, and the speaker placed again on a location
// without tuning (the custom layout of another scene) gives them to it, so the next save still
// holds them. A preset the file leaves unnamed keeps the speaker's name.
TEST_F(ScenePushTest, OpeningAFileGivesThePlacedSpeakerItsPresetNames) {
    vn2emu::SpeakerState own;
    own.PresetName('U', 2) = "Bright";
    own.PresetName('U', 5) = "Own Five";
    auto& speaker = Announce(own);
    SpeakerInfo stored = TunedLocation(Layout("Stereo").speakers[0], IdOf(speaker), 1);
    for (EQPresetInfo& preset : stored.Presets)
        preset.Name.clear();
    stored.Presets[1].Name = "Vocal Air";
    stored.Presets[2].Name = "Mix Ref";
    const std::string path = mftest::TempPath("names.orvane");
    SaveConfigFile(path, OneScene("Stereo", {stored}));

    ASSERT_TRUE(frame->LoadConfiguration(path));
    vn2test::PumpEvents(300);  // the rebuild after the binding pushes once more
    std::vector<std::string> sent;
    for (const auto& c : speaker.Commands("SPKEQNAME_SET"))
        sent.push_back(c.data);
    EXPECT_EQ(sent, (std::vector<std::string>{"U,2,Vocal Air", "U,3,Mix Ref"}))
        << "each name that differs, once";
    const vn2emu::SpeakerState held = speaker.State();
    EXPECT_EQ(held.PresetName('U', 2), "Vocal Air");
    EXPECT_EQ(held.PresetName('U', 3), "Mix Ref");
    EXPECT_EQ(held.PresetName('U', 5), "Own Five");

    ISpeakerClient* client = frame->GetClients().at(0);
    mftest::SelectAndWait(frame, client);  // what choosing it in the list does
    EQPresetComboBox* box = frame->GetPresetBox();
    ASSERT_EQ(box->GetCount(), 8u);
    EXPECT_EQ(ToUtf8(box->GetString(0)), "Preset 1");
    EXPECT_EQ(ToUtf8(box->GetString(1)), "Vocal Air");
    EXPECT_EQ(ToUtf8(box->GetString(2)), "Mix Ref");
    EXPECT_EQ(ToUtf8(box->GetString(4)), "Own Five");

    // Placed again: a location added to the custom layout of the second scene reads the
    // speaker's tuning, its names with it.
    SwitchScene(frame, 1);
    vn2test::PumpEvents(100);
    wxTEST_DIALOG(mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout("Custom"))),
                  wxExpectModal<wxMessageDialog>(wxID_NO).Optional());
    frame->visualizer->GetAddButton()->Click();
    vn2test::PumpEvents(100);
    const auto& icons = frame->visualizer->GetSpeakers();
    ASSERT_FALSE(icons.empty());
    Icon(frame, icons.size() - 1)->SetSpeaker(client);  // what a drop from the speaker list does
    const auto placed = [&]() -> const SpeakerInfo& {
        return frame->GetCurrentConfig().Scenes[1].Layout.Speakers.back();
    };
    ASSERT_TRUE(vn2test::PumpUntil([&] { return placed().SpeakerId == IdOf(speaker); }, 5000));
    vn2test::PumpEvents(100);

    const std::string saved = mftest::TempPath("names saved.orvane");
    frame->SetFileChooser([&](const FileRequest&) { return std::optional(saved); });
    ASSERT_TRUE(frame->SaveConfiguration(false));
    const ConfigInfo file = LoadConfigFile(saved);
    for (const SpeakerInfo* location :
         {&file.Scenes[0].Layout.Speakers.at(0), &file.Scenes[1].Layout.Speakers.back()}) {
        SCOPED_TRACE("location " + location->Name);
        EXPECT_EQ(location->Presets[1].Name, "Vocal Air");
        EXPECT_EQ(location->Presets[2].Name, "Mix Ref");
    }
    EXPECT_EQ(file.Scenes[1].Layout.Speakers.back().Presets[4].Name, "Own Five");
}

// A speaker playing a factory preset placed on a location of a new configuration: the
// location keeps the bank it plays, so no push (a room-view change, another layout, another
// location) moves it onto the user preset of the same number. The bank changes only where the
// user chose one: a preset picked in the preset box, or a file opened (a file names a user
// preset).
TEST_F(ScenePushTest, APushKeepsTheBankASpeakerPlaysUntilTheUserPicksOne) {
    vn2emu::SpeakerState own;
    own.preset_bank = 'F';
    own.preset = 3;
    auto& speaker = Announce(own);
    frame->NewConfiguration("Studio", "Scene 1");
    vn2test::PumpEvents(100);
    ISpeakerClient* client = frame->GetClients().at(0);
    const auto record = [&]() -> const SpeakerInfo& {
        return frame->GetCurrentConfig().Scenes[0].Layout.Speakers.at(0);
    };
    // Every preset selection the speaker received since the last look, then forgets them.
    const auto selections = [&] {
        std::vector<std::string> data;
        for (const auto& c : speaker.Commands("SPKPRESET_SET"))
            data.push_back(c.data);
        speaker.ClearCommands();
        return data;
    };
    const auto plays = [&] {
        return std::string(1, speaker.State().preset_bank) + "," + std::to_string(speaker.State().preset);
    };

    Icon(frame, 0)->SetSpeaker(client);  // what a drop from the speaker list does
    vn2test::PumpEvents(300);
    ASSERT_EQ(record().SpeakerId, IdOf(speaker));
    EXPECT_EQ(record().SelectedBank, PresetType::F);
    EXPECT_EQ(record().SelectedEQ, 3);
    EXPECT_EQ(plays(), "F,3");
    selections();

    struct Step {
        const char* what;
        std::function<void()> act;
        std::string plays;  // what the speaker plays afterwards; every selection sent names it
    };
    const std::vector<Step> steps = {
        {"a room-view change", [&] { frame->RefreshCurrentScene(); }, "F,3"},
        {"another layout, answering No to saving",
         [&] {
             wxTEST_DIALOG(
                 mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout("5.1"))),
                 wxExpectModal<wxMessageDialog>(wxID_NO));
         },
         "F,3"},
        {"the custom layout and a location added",
         [&] {
             wxTEST_DIALOG(
                 mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout("Custom"))),
                 wxExpectModal<wxMessageDialog>(wxID_NO));
             frame->visualizer->GetAddButton()->Click();
         },
         "F,3"},
        // Retuned at the speaker before the next push: the location keeps the user's pick.
        {"a user preset picked in the preset box, the speaker set to another before a push",
         [&] {
             mftest::SelectAndWait(frame, client);
             mftest::SelectInCombo(frame->GetPresetBox(), 1);
             speaker.UpdateState([](vn2emu::SpeakerState& s) {
                 s.preset_bank = 'F';
                 s.preset = 3;
             });
             frame->RefreshCurrentScene();
         },
         "U,2"},
        {"a file opened",
         [&] {
             speaker.UpdateState([](vn2emu::SpeakerState& s) {
                 s.preset_bank = 'F';
                 s.preset = 3;
             });
             SpeakerInfo stored = record();
             stored.SelectedEQ = 4;
             const std::string path = mftest::TempPath("factory.orvane");
             SaveConfigFile(path, OneScene("Custom", {stored}));
             ASSERT_TRUE(frame->LoadConfiguration(path));
         },
         "U,4"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        vn2test::PumpEvents(300);
        EXPECT_EQ(plays(), step.plays);
        // A factory preset is never selected: the speaker is left on it.
        for (const std::string& sent : selections())
            EXPECT_TRUE(sent == step.plays && sent.rfind("U,", 0) == 0) << sent;
        EXPECT_EQ(Icon(frame, 0)->GetSpeaker(), client);
    }
}

// A speaker on a factory preset whose number the panel cannot hold (outside 1 to 8, or not a
// number at all) stays on it too: its location keeps the factory bank and no push selects
// anything, where the location used to be recorded as user preset 1 and the next push sent it
// "U,1". The location's number is one a file holds, so the configuration still saves.
struct FactoryPresetCase {
    const char* what;
    int preset;         // what the speaker plays, in the factory bank
    const char* reply;  // the speaker's answer to the preset query; null: its own
    const char* plays;  // what it plays throughout
};

TEST_F(ScenePushTest, ASpeakerOnAFactoryPresetOutsideOneToEightStaysOnIt) {
    const FactoryPresetCase rows[] = {
        {"factory preset 0", 0, nullptr, "F,0"},
        {"factory preset 12", 12, nullptr, "F,12"},
        {"an unreadable factory preset", 3, "F,x", "F,3"},
    };
    for (const FactoryPresetCase& row : rows) {
        SCOPED_TRACE(row.what);
        vn2emu::SpeakerState own;
        own.preset_bank = 'F';
        own.preset = row.preset;
        auto& speaker = Announce(own);
        if (row.reply)
            speaker.AddFault(vn2emu::Fault::ReplyTo("SPKPRESET_GET", "ACK", row.reply, -1));
        frame->NewConfiguration("Studio", "Scene 1");
        vn2test::PumpEvents(100);
        ISpeakerClient* client = frame->GetClients().back();
        const auto plays = [&] {
            return std::string(1, speaker.State().preset_bank) + "," + std::to_string(speaker.State().preset);
        };

        Icon(frame, 0)->SetSpeaker(client);  // what a drop from the speaker list does
        vn2test::PumpEvents(300);
        const SpeakerInfo& record = frame->GetCurrentConfig().Scenes[0].Layout.Speakers.at(0);
        ASSERT_EQ(record.SpeakerId, IdOf(speaker));
        EXPECT_EQ(record.SelectedBank, PresetType::F);
        EXPECT_EQ(record.SelectedEQ, 1);
        frame->RefreshCurrentScene();  // a room-view change pushes the location again
        vn2test::PumpEvents(300);
        EXPECT_EQ(plays(), row.plays);
        EXPECT_TRUE(speaker.Commands("SPKPRESET_SET").empty());

        const std::string path = mftest::TempPath("factory-outside.orvane");
        SaveConfigFile(path, frame->GetCurrentConfig());
        EXPECT_EQ(LoadConfigFile(path).Scenes[0].Layout.Speakers.at(0).SelectedEQ, 1);
    }
}

TEST_F(ScenePushTest, AnOnlineSceneWithPlacedSpeakersReadsBackByteForByte) {
    const StandardLayout& layout = Layout("7.1");
    std::vector<SpeakerInfo> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(TunedLocation(layout.speakers[static_cast<std::size_t>(i)], IdOf(Announce()), i));
    // One location with the ID of a speaker that is not here.
    records.push_back(TunedLocation(layout.speakers[3], "b2d1f0aa-0000-4000-8000-00000000a002", 3));
    const std::string first = mftest::TempPath("online rt 1.orvane");
    const std::string second = mftest::TempPath("online rt 2.orvane");
    SaveConfigFile(first, OneScene("7.1", records));
    ASSERT_TRUE(frame->LoadConfiguration(first));
    vn2test::PumpEvents(200);
    std::string target = first;
    frame->SetFileChooser([&](const FileRequest&) { return std::optional(target); });
    ASSERT_TRUE(frame->SaveConfiguration(false));
    const std::string bytes = mftest::ReadAll(first);
    ASSERT_TRUE(frame->LoadConfiguration(first));
    vn2test::PumpEvents(200);
    target = second;
    ASSERT_TRUE(frame->SaveConfiguration(false));
    EXPECT_EQ(mftest::ReadAll(second), bytes);
}

// A speaker that answers each command late, placed on a location of a configuration just
// opened: the window takes the change at once (the read of its tuning goes on beside it), the
// location takes the speaker's ID at once and keeps its values until the read arrives.
struct LatePlacement {
    vn2emu::EmulatedSpeaker* slow = nullptr;
    vn2emu::SpeakerState own;  // the slow speaker's tuning
};

class LateOutcomeTest : public ScenePushTest {
protected:
    // How long the window took to take a change of the room view made by `change`.
    std::chrono::milliseconds TakeChange(const std::function<void()>& change) {
        const int before = frame->GetSceneRefreshCount();
        change();
        const auto start = std::chrono::steady_clock::now();
        wxTheApp->ProcessPendingEvents();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(frame->GetSceneRefreshCount(), before + 1) << "the room view was rebuilt";
        return took;
    }

    LatePlacement PlaceSlowSpeaker() {
        LatePlacement placed;
        placed.own.Band('U', 1, 1) = {"LSH", 80, 4, 0.7};
        placed.own.preset = 7;
        placed.own.delay_ms = 3.5;
        placed.own.trim_db = -6;
        placed.slow = &Announce(placed.own);
        const std::string path = mftest::TempPath("late.orvane");
        SaveConfigFile(path, OneScene("Stereo", {}));
        EXPECT_TRUE(frame->LoadConfiguration(path));
        vn2test::PumpEvents(100);
        // About 19 requests read a new location's tuning: three seconds at this pace.
        placed.slow->SetLatency(std::chrono::milliseconds(160));
        ISpeakerClient* client = frame->GetClients().back();
        const auto took = TakeChange([&] { Icon(frame, 0)->SetSpeaker(client); });
        EXPECT_LT(took.count(), 1500) << "the window waits for the read no longer than its bound";
        EXPECT_TRUE(frame->location_tasks->Pending()) << "the read goes on beside the window";
        const SpeakerInfo& record = frame->GetCurrentConfig().Scenes[0].Layout.Speakers.at(0);
        EXPECT_EQ(record.SpeakerId, IdOf(*placed.slow)) << "the placement is taken at once";
        EXPECT_TRUE(frame->IsConfigDirty()) << "the placement is a change";
        EXPECT_NE(record.SelectedEQ, 7) << "the location keeps its values until the read arrives";
        return placed;
    }

    void WaitForTasks() {
        EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame->location_tasks->Pending(); }, 15000));
        vn2test::PumpEvents(100);
    }
};

TEST_F(LateOutcomeTest, ALateReadLandsOnItsLocationAfterAnotherChangeOfTheRoomView) {
    auto& fast = Announce();
    const LatePlacement placed = PlaceSlowSpeaker();
    // Another speaker placed meanwhile: its location takes its speaker at once.
    ISpeakerClient* other = frame->GetClients().front();
    const auto took = TakeChange([&] { Icon(frame, 1)->SetSpeaker(other); });
    EXPECT_LT(took.count(), 1500);
    EXPECT_EQ(frame->GetCurrentConfig().Scenes[0].Layout.Speakers.at(1).SpeakerId, IdOf(fast));

    WaitForTasks();
    const auto& records = frame->GetCurrentConfig().Scenes[0].Layout.Speakers;
    const SpeakerInfo& slow = records.at(0);
    EXPECT_EQ(slow.SpeakerId, IdOf(*placed.slow));
    EXPECT_EQ(slow.Presets[0].Bands[0], EQInfo(EQType::LSH, 80, 0.7, 4));
    EXPECT_EQ(slow.SelectedEQ, 7);
    EXPECT_DOUBLE_EQ(slow.Delay, 3.5);
    EXPECT_DOUBLE_EQ(slow.Trim, -6);
    EXPECT_EQ(records.at(1).SpeakerId, IdOf(fast));
    EXPECT_TRUE(placed.slow->Commands("SPKEQPARAMS_SET").empty()) << "the slow speaker keeps its tuning";
    // What Save writes is what the window shows.
    const std::string saved = mftest::TempPath("late saved.orvane");
    frame->SetFileChooser([&](const FileRequest&) { return std::optional(saved); });
    ASSERT_TRUE(frame->SaveConfiguration(false));
    EXPECT_TRUE(LoadConfigFile(saved).Scenes[0].Layout.Speakers == records);
}

TEST_F(LateOutcomeTest, ALateReadForARoomViewChangedSinceIsDropped) {
    const LatePlacement placed = PlaceSlowSpeaker();
    // The speaker moved to the other location before its read has arrived: that location reads
    // it (after the first read, in turn), the first one takes nothing of it.
    ISpeakerClient* client = frame->GetClients().back();
    const auto took = TakeChange([&] {
        Icon(frame, 0)->SetSpeaker(nullptr);
        Icon(frame, 1)->SetSpeaker(client);
    });
    EXPECT_LT(took.count(), 1500);
    WaitForTasks();
    const auto& records = frame->GetCurrentConfig().Scenes[0].Layout.Speakers;
    const SpeakerInfo& left = records.at(0);
    EXPECT_EQ(left.SpeakerId, "");
    EXPECT_NE(left.SelectedEQ, 7) << "the location left holds nothing of the speaker";
    EXPECT_NE(left.Presets[0].Bands[0], EQInfo(EQType::LSH, 80, 0.7, 4));
    const SpeakerInfo& now = records.at(1);
    EXPECT_EQ(now.SpeakerId, IdOf(*placed.slow));
    EXPECT_EQ(now.SelectedEQ, 7);
    EXPECT_EQ(placed.slow->Commands("SPKTRIMLEVEL_GET").size(), 2u) << "each read went to its end";
}

// A placement whose read has not arrived is kept wherever the configuration is kept: a save
// or the recovery file holds the speaker on its location, as the room view shows it, with the
// location's values; the read then lands on the location all the same, a change again.
TEST_F(LateOutcomeTest, APlacementWhoseReadComesLateIsKeptByASaveAndByTheRecoveryFile) {
    struct Row {
        const char* name;
        std::function<std::string(VN2MainFrame*)> keep;  // the file written
        bool saved;                                      // the configuration counts as saved
    };
    const std::vector<Row> rows = {
        {"Save",
         [](VN2MainFrame* f) {
             const std::string path = mftest::TempPath("late placement.orvane");
             f->SetFileChooser([path](const FileRequest&) { return std::optional(path); });
             EXPECT_TRUE(f->SaveConfiguration(false));
             return path;
         },
         true},
        {"the recovery file",
         [](VN2MainFrame* f) {
             f->SetRecoveryFolders({mftest::TempPath("late recovered")});
             return f->SaveRecoveryFile();
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LatePlacement placed = PlaceSlowSpeaker();
        ASSERT_TRUE(frame->location_tasks->Pending());
        const std::string path = row.keep(frame);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(frame->IsConfigDirty(), !row.saved);
        const ConfigInfo kept = LoadConfigFile(path);
        EXPECT_EQ(kept.Scenes[0].Layout.Speakers.at(0).SpeakerId, IdOf(*placed.slow));
        EXPECT_TRUE(kept.Scenes[0].Layout.Speakers == frame->GetCurrentConfig().Scenes[0].Layout.Speakers);

        WaitForTasks();
        const SpeakerInfo& now = frame->GetCurrentConfig().Scenes[0].Layout.Speakers.at(0);
        EXPECT_EQ(now.SpeakerId, IdOf(*placed.slow));
        EXPECT_EQ(now.SelectedEQ, 7) << "the read landed";
        EXPECT_DOUBLE_EQ(now.Delay, 3.5);
        EXPECT_TRUE(frame->IsConfigDirty()) << "the values read are a change the file does not hold";
        EXPECT_TRUE(placed.slow->Commands("SPKEQPARAMS_SET").empty()) << "the speaker keeps its tuning";
        EXPECT_TRUE(placed.slow->Commands("SPKDELAY_SET").empty());
    }
}

// The ending cuts short the read under way and abandons the rest of it: the speaker is asked
// nothing more, is not counted lost, and still hears its DISCONNECT.
TEST_F(LateOutcomeTest, TheEndingAbandonsALocationsReadAndTheSpeakerStillHearsDisconnect) {
    const LatePlacement placed = PlaceSlowSpeaker();
    const auto start = std::chrono::steady_clock::now();
    CutShortSpeakerWaits();
    frame->DisconnectAllClients();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame->location_tasks->Pending(); }, 1000))
        << "the read asks nothing more";
    const std::size_t asked = placed.slow->Commands().size();
    vn2test::PumpEvents(500);
    EXPECT_EQ(placed.slow->Commands().size(), asked);
    EXPECT_EQ(placed.slow->Commands("DISCONNECT").size(), 1u);
    EXPECT_TRUE(placed.slow->Commands("SPKTRIMLEVEL_GET").empty()) << "the read did not go to its end";
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->RetiredClientCount() == 0; }, 2000));
}

}  // namespace
