// The main window's plain rules: title text, scene labels, pushing a scene record to a
// speaker (only bands that differ after rounding), reading a speaker's tuning, settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/VirtualClient.h"
#include "app/mainframe/main_frame.h"
#include "app/widgets/MessageBoxes.h"
#include "support/mainframe_fixture.h"

namespace {

struct TitleCase {
    std::string path;
    std::string expected_end;
};

TEST(MainFrameRules, TitleNamesTheFileBaseName) {
    const std::string start = "Orvane Audio VN2 Control Panel v0.9.24.0   Config file: ";
    const std::vector<TitleCase> cases = {
        {"", "(None)"},
        {"/home/u/room a.orvane", "room a"},
        {"/a.b/c.d.orvane", "c.d"},
        {"plain", "plain"},
        {"/studio/.hidden", ""},
        {"/studio/mix.", "mix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("path: " + c.path);
        EXPECT_EQ(MakeMainWindowTitle(c.path), start + c.expected_end);
    }
}

TEST(MainFrameRules, SceneLabelsAndDefaultTitles) {
    EXPECT_EQ(SceneLabelText(0, "Drums"), "1 Drums");
    EXPECT_EQ(SceneLabelText(7, ""), "8 ");
    EXPECT_EQ(DefaultSceneTitle(3), "Scene 4");
    EXPECT_EQ(DefaultSceneTitle(0), "Scene 1");
}

TEST(MainFrameRules, TheLostReportNamesEachSpeakerOnALineOfItsOwn) {
    EXPECT_EQ(LostSpeakersReport({{"10.0.0.5", ""}}),
              "Speakers Disconnected.\n\nThe application has lost contact with:\n\n"
              "IP: 10.0.0.5, Name: (Unknown)\n\nThis speaker has been removed from the GUI.");
    EXPECT_EQ(LostSpeakersReport({{"10.0.0.5", "A\nB"}, {"10.0.0.6", std::string(50, 'x')}}),
              "Speakers Disconnected.\n\nThe application has lost contact with:\n\n"
              "IP: 10.0.0.5, Name: \"A B\"\nIP: 10.0.0.6, Name: \"" +
                  std::string(37, 'x') + "...\"\n\nThese speakers have been removed from the GUI.");
}

struct LostCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> lost;
    std::vector<std::string> listed;  // the lines naming speakers, in order
    std::string more;                 // the line after them, "" for none
    const char* ending;
};

// {address, name} of the n-th of many speakers.
std::pair<std::string, std::string> Nth(int n) {
    return {"10.0.1." + std::to_string(n), "S" + std::to_string(n)};
}

std::vector<std::pair<std::string, std::string>> Many(int count, int rounds) {
    std::vector<std::pair<std::string, std::string>> lost;
    for (int r = 0; r < rounds; ++r)
        for (int n = 1; n <= count; ++n)
            lost.push_back(Nth(n));
    return lost;
}

std::vector<std::string> Listed(int count) {
    std::vector<std::string> lines;
    for (int n = 1; n <= count; ++n)
        lines.push_back("IP: 10.0.1." + std::to_string(n) + ", Name: \"S" + std::to_string(n) + "\"");
    return lines;
}

// However often speakers are lost before the report is shown, each is named once, where it
// was first lost, and no more than ten are listed: the box stays smaller than a laptop's
// screen, its OK within reach.
TEST(MainFrameRules, TheLostReportNamesEachSpeakerOnceAndAtMostTen) {
    const std::string these = "These speakers have been removed from the GUI.";
    const std::vector<LostCase> cases = {
        {"one speaker lost three times", Many(1, 3), Listed(1), "",
         "This speaker has been removed from the GUI."},
        {"same address, another name",
         {{"10.0.1.1", "A"}, {"10.0.1.1", "B"}, {"10.0.1.1", "A"}},
         {"IP: 10.0.1.1, Name: \"A\"", "IP: 10.0.1.1, Name: \"B\""},
         "",
         these.c_str()},
        {"ten speakers, twice", Many(10, 2), Listed(10), "", these.c_str()},
        {"eleven speakers", Many(11, 1), Listed(10), "... and 1 more speaker", these.c_str()},
        {"64 losses of 32 speakers", Many(32, 2), Listed(10), "... and 22 more speakers", these.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string report = LostSpeakersReport(c.lost);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at <= report.size();) {
            const std::size_t end = std::min(report.find('\n', at), report.size());
            lines.push_back(report.substr(at, end - at));
            at = end + 1;
        }
        std::vector<std::string> listed;
        std::string after;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("IP: ", 0) == 0)
                listed.push_back(lines[i]);
            else if (!listed.empty() && after.empty() && i > 0 && lines[i - 1].rfind("IP: ", 0) == 0)
                after = lines[i];
        }
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(after, c.more);
        EXPECT_EQ(lines.back(), c.ending);
        EXPECT_LE(lines.size(), 17u);
    }
}

// A simulated speaker that counts what is written to it.
class CountingClient : public VirtualClient {
public:
    CountingClient() : VirtualClient(std::string()) {}
    void SetSpeakerEQParameters(int preset, int band, const EQInfo& info) override {
        writes.push_back({preset, band});
        VirtualClient::SetSpeakerEQParameters(preset, band, info);
    }
    std::vector<std::pair<int, int>> writes;
};

struct BandCase {
    const char* what;
    EQInfo on_speaker;
    bool written;
};

TEST(MainFrameRules, SceneWritesOnlyBandsThatDifferAfterRounding) {
    const EQInfo record_band(EQType::PEQ, 1000, 1, 0);
    const std::vector<BandCase> cases = {
        {"within rounding", EQInfo(EQType::PEQ, 1000.04, 1.04, 0.02), false},
        {"frequency 1000.06", EQInfo(EQType::PEQ, 1000.06, 1, 0), true},
        {"gain 0.03", EQInfo(EQType::PEQ, 1000, 1, 0.03), true},
        {"Q 1.06", EQInfo(EQType::PEQ, 1000, 1.06, 0), true},
        {"another type", EQInfo(EQType::LSH, 1000, 1, 0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingClient speaker;
        speaker.SetSpeakerEQParameters(3, 5, c.on_speaker);
        speaker.writes.clear();
        SpeakerInfo record;
        record.Presets[2].Bands[4] = record_band;
        record.SelectedEQ = 4;
        record.Delay = 2.5;
        record.Trim = -3;
        const ScenePushResult result = SetSpeakerFromScene(&speaker, record);
        EXPECT_FALSE(result.lost);
        EXPECT_TRUE(result.refused.empty());
        if (c.written) {
            ASSERT_EQ(speaker.writes.size(), 1u);
            EXPECT_EQ(speaker.writes[0], (std::pair<int, int>{3, 5}));
        } else {
            EXPECT_TRUE(speaker.writes.empty());
        }
        EXPECT_EQ(speaker.GetCurrentPreset().first, 4);
        EXPECT_DOUBLE_EQ(speaker.GetDelay(), 2.5);
        EXPECT_DOUBLE_EQ(speaker.GetTrimLevel(), -3);
    }
}

// Whatever made a record (a file is brought into range as it is read; a speaker may report
// values of its own beyond the panel's), a push sends only values the panel could set.
TEST(MainFrameRules, APushSendsOnlyValuesWithinThePanelsRange) {
    CountingClient speaker;
    speaker.writes.clear();
    SpeakerInfo record;
    record.Delay = 55.5;
    record.Trim = -500;
    record.SelectedEQ = 12;
    record.Presets[1].Bands[3] = EQInfo(EQType::PEQ, 20, 1, 30);    // a gain beyond +18 dB
    record.Presets[1].Bands[4] = EQInfo(EQType::PEQ, 50000, 1, 2);  // a frequency beyond 40 kHz
    const ScenePushResult result = SetSpeakerFromScene(&speaker, record);
    EXPECT_TRUE(result.refused.empty());
    EXPECT_DOUBLE_EQ(speaker.GetDelay(), 12.0);
    EXPECT_DOUBLE_EQ(speaker.GetTrimLevel(), -12.0);
    EXPECT_EQ(speaker.GetCurrentPreset().first, 1);
    ASSERT_EQ(speaker.writes.size(), 2u);
    EXPECT_EQ(speaker.GetSpeakerEQParameters(PresetType::User, 2, 4), EQInfo(EQType::PEQ, 20, 1, 0));
    EXPECT_EQ(speaker.GetSpeakerEQParameters(PresetType::User, 2, 5), EQInfo(EQType::PEQ, 1000, 1, 2));
}

// A simulated speaker that refuses the settings it is told to, as a networked speaker does
// with "NACK", or loses its connection at one of them, as a networked speaker marks itself
// lost when a request times out.
class ObjectingClient : public VirtualClient {
public:
    ObjectingClient() : VirtualClient(std::string()) {}
    std::vector<std::pair<int, int>> refused_bands;  // {preset, band}
    bool refuse_bands_of_preset_3 = false;
    bool refuse_preset = false;
    bool refuse_delay = false;
    bool lose_at_delay = false;
    int trims = 0;

    PresetBands GetSpeakerEQParameters(PresetType type, int preset) override {
        if (refuse_bands_of_preset_3 && preset == 3)
            throw SpeakerRefusedError("The speaker refused SPKEQPARAMSBULK_GET.");
        return VirtualClient::GetSpeakerEQParameters(type, preset);
    }
    using VirtualClient::GetSpeakerEQParameters;
    void SetSpeakerEQParameters(int preset, int band, const EQInfo& info) override {
        for (const auto& pb : refused_bands)
            if (pb == std::pair<int, int>{preset, band})
                throw SpeakerRefusedError("The speaker refused SPKEQPARAMS_SET.");
        VirtualClient::SetSpeakerEQParameters(preset, band, info);
    }
    void SetCurrentPreset(PresetType type, int preset) override {
        if (refuse_preset)
            throw SpeakerRefusedError("The speaker refused SPKPRESET_SET.");
        VirtualClient::SetCurrentPreset(type, preset);
    }
    void SetDelay(double ms) override {
        if (lose_at_delay) {
            MarkLost();
            throw std::runtime_error("Timeout occurred. See message log for the final message.");
        }
        if (refuse_delay)
            throw SpeakerRefusedError("The speaker refused SPKDELAY_SET.");
        VirtualClient::SetDelay(ms);
    }
    void SetTrimLevel(double db) override {
        ++trims;
        VirtualClient::SetTrimLevel(db);
    }
};

struct ObjectionCase {
    const char* what;
    std::function<void(ObjectingClient&)> arrange;
    bool lost;
    std::vector<std::string> refused;
    bool trim_set;
};

TEST(MainFrameRules, ARefusalIsNotedAndThePushGoesOnALossEndsIt) {
    const std::vector<ObjectionCase> cases = {
        {"nothing refused", [](ObjectingClient&) {}, false, {}, true},
        {"two bands, the preset and the delay refused",
         [](ObjectingClient& s) {
             s.refused_bands = {{2, 4}, {5, 8}};
             s.refuse_preset = true;
             s.refuse_delay = true;
         },
         false,
         {"preset 2 band 4", "preset 5 band 8", "current preset 4", "delay"},
         true},
        {"the bands of one preset cannot be read",
         [](ObjectingClient& s) { s.refuse_bands_of_preset_3 = true; },
         false,
         {"the bands of preset 3"},
         true},
        {"the connection is lost at the delay",
         [](ObjectingClient& s) { s.lose_at_delay = true; },
         true,
         {},
         false},
        {"refusals before the loss are still told",
         [](ObjectingClient& s) {
             s.refused_bands = {{2, 4}};
             s.lose_at_delay = true;
         },
         true,
         {"preset 2 band 4"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectingClient speaker;
        c.arrange(speaker);
        SpeakerInfo record;
        for (int p : {2, 3, 5, 7})
            for (int b = 0; b < EQInfo::NumBands; ++b)
                record.Presets[static_cast<std::size_t>(p - 1)].Bands[static_cast<std::size_t>(b)] =
                    EQInfo(EQType::PEQ, 200.0 * (b + 1), 2, -1);
        record.SelectedEQ = 4;
        record.Delay = 2.5;
        record.Trim = -3;
        const ScenePushResult result = SetSpeakerFromScene(&speaker, record);
        EXPECT_EQ(result.lost, c.lost);
        EXPECT_EQ(result.refused, c.refused);
        EXPECT_EQ(speaker.trims, c.trim_set ? 1 : 0) << "the push goes on after a refusal, not after a loss";
        // What was not refused arrived.
        const EQInfo want(EQType::PEQ, 1400, 2, -1);
        EXPECT_EQ(speaker.GetSpeakerEQParameters(PresetType::User, 7, 7), want);
        EXPECT_EQ(speaker.GetSpeakerEQParameters(PresetType::User, 3, 7) == want,
                  !speaker.refuse_bands_of_preset_3);
    }
}

// A simulated speaker whose preset-name requests can be refused or lose the connection, and
// that notes each name written ("2,Vocal Air").
class NamingClient : public VirtualClient {
public:
    NamingClient() : VirtualClient(std::string()) {}
    std::vector<std::string> written;
    bool refuse_reads = false;
    bool refuse_writes = false;
    bool lose_at_write = false;
    int trims = 0;

    std::string GetSpeakerEQName(PresetType type, int preset) override {
        if (refuse_reads)
            throw SpeakerRefusedError("The speaker refused SPKEQNAME_GET.");
        return VirtualClient::GetSpeakerEQName(type, preset);
    }
    void SetSpeakerEQName(PresetType type, int preset, const std::string& name) override {
        if (lose_at_write) {
            MarkLost();
            throw std::runtime_error("Timeout occurred. See message log for the final message.");
        }
        if (refuse_writes)
            throw SpeakerRefusedError("The speaker refused SPKEQNAME_SET.");
        written.push_back(std::to_string(preset) + "," + name);
        VirtualClient::SetSpeakerEQName(type, preset, name);
    }
    void SetTrimLevel(double db) override {
        ++trims;
        VirtualClient::SetTrimLevel(db);
    }
};

struct PresetNameCase {
    const char* what;
    std::string in_location;  // preset 2's name as the location holds it
    std::string on_speaker;   // and as the speaker has it
    std::function<void(NamingClient&)> arrange;
    std::vector<std::string> written;
    std::vector<std::string> refused;
    bool lost = false;
};

// A push gives a speaker the preset names of its location where its own differ; a name that
// is none (empty, or the number the box shows for an unnamed preset) or one the user could not
// have typed is never sent.
TEST(MainFrameRules, APushWritesEachPresetNameThatDiffers) {
    const auto none = [](NamingClient&) {};
    const std::vector<PresetNameCase> cases = {
        {"a name that differs", "Vocal Air", "Bright", none, {"2,Vocal Air"}, {}},
        {"a name the speaker has already", "Vocal Air", "Vocal Air", none, {}, {}},
        {"twelve characters, one of them two bytes",
         "Caf\xC3\xA9 mix ref",
         "",
         none,
         {"2,Caf\xC3\xA9 mix ref"},
         {}},
        {"an empty name", "", "Bright", none, {}, {}},
        {"the number the box shows in place of a name", "Preset 2", "", none, {}, {}},
        {"thirteen characters", "Vocal Air Mix", "", none, {}, {}},
        {"a comma", "Vocal,Air", "", none, {}, {}},
        {"a semicolon", "Vocal;Air", "", none, {}, {}},
        {"the protocol's keyword", "QVR Air", "", none, {}, {}},
        {"a refused read: nothing to compare with",
         "Vocal Air",
         "Bright",
         [](NamingClient& s) { s.refuse_reads = true; },
         {},
         {"the name of preset 2"}},
        {"a refused write: the push goes on",
         "Vocal Air",
         "Bright",
         [](NamingClient& s) { s.refuse_writes = true; },
         {},
         {"the name of preset 2"}},
        {"the connection lost at the write ends the push",
         "Vocal Air",
         "Bright",
         [](NamingClient& s) { s.lose_at_write = true; },
         {},
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NamingClient speaker;
        speaker.SetSpeakerEQName(PresetType::User, 2, c.on_speaker);
        speaker.SetSpeakerEQName(PresetType::User, 5, "Own Five");
        speaker.written.clear();
        c.arrange(speaker);
        SpeakerInfo record;
        record.Presets[1].Name = c.in_location;
        record.Trim = -3;
        const ScenePushResult result = SetSpeakerFromScene(&speaker, record);
        EXPECT_EQ(speaker.written, c.written);
        EXPECT_EQ(result.refused, c.refused);
        EXPECT_EQ(result.lost, c.lost);
        EXPECT_EQ(speaker.trims, c.lost ? 0 : 1);
        EXPECT_EQ(speaker.VirtualClient::GetSpeakerEQName(PresetType::User, 5), "Own Five")
            << "an unnamed preset of the location leaves the speaker's name";
    }
}

TEST(MainFrameRules, OneMessageNamesEachRefusingSpeakerAndWhatItRefused) {
    std::vector<SceneRefusal> refusals = {{"127.0.0.2", "Left", "L", {"delay"}}};
    EXPECT_EQ(SceneRefusalsMessage(refusals),
              "Not every speaker took the settings of this scene.\n\n"
              "IP: 127.0.0.2, Name: \"Left\", location L, refused: delay\n\n"
              "This speaker stays connected and keeps its own values for what it refused.");
    std::vector<std::string> bands;
    for (int b = 1; b <= 8; ++b)
        bands.push_back("preset 1 band " + std::to_string(b));
    refusals.push_back({"127.0.0.3", "", "RS", bands});
    EXPECT_EQ(SceneRefusalsMessage(refusals),
              "Not every speaker took the settings of this scene.\n\n"
              "IP: 127.0.0.2, Name: \"Left\", location L, refused: delay\n"
              "IP: 127.0.0.3, Name: (Unknown), location RS, refused: preset 1 band 1, preset 1 band 2, "
              "preset 1 band 3, preset 1 band 4, preset 1 band 5, preset 1 band 6 and 2 more\n\n"
              "These speakers stay connected and keep their own values for what they refused.");
}

// Records a scene holds beside the one of each location shown: a second record of a location
// the layout has is told as such, apart from those of locations it does not have.
struct UnplacedCase {
    const char* name;
    std::vector<std::string> unplaced;
    std::string told;
};

TEST(MainFrameRules, RecordsNotKeptAreToldAsSecondRecordsOrAsLocationsTheLayoutDoesNotHave) {
    SceneInfo scene;
    scene.Title = "Main";
    scene.Layout.ConfigName = "Stereo";
    for (const char* location : {"L", "R"}) {
        SpeakerInfo record;
        record.Name = location;
        scene.Layout.Speakers.push_back(record);
    }
    const std::vector<UnplacedCase> cases = {
        {"a second L",
         {"L"},
         "The scene \"Main\" holds a second record for the location \"L\" of its layout \"Stereo\".\n\n"
         "The room view shows the first record of the location, and saving the configuration keeps only "
         "that one."},
        {"a third L, a second R",
         {"L", "R", "L"},
         "The scene \"Main\" holds second records for the locations \"L\", \"R\" of its layout "
         "\"Stereo\".\n\n"
         "The room view shows the first record of each location, and saving the configuration keeps only "
         "that one."},
        {"a location Stereo lacks",
         {"C"},
         "The scene \"Main\" holds settings for a location that its layout \"Stereo\" does not have: "
         "\"C\".\n\nThe room view does not show it, and saving the configuration does not keep it."},
        {"both",
         {"C", "L", "LS"},
         "The scene \"Main\" holds settings for locations that its layout \"Stereo\" does not have: "
         "\"C\", \"LS\", and a second record for the location \"L\".\n\n"
         "The room view does not show them, and saving the configuration does not keep them. The room "
         "view shows the first record of the location, and saving the configuration keeps only that one."},
    };
    for (const UnplacedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SpeakerInfo> unplaced;
        for (const std::string& location : c.unplaced) {
            SpeakerInfo record;
            record.Name = location;
            unplaced.push_back(record);
        }
        EXPECT_EQ(UnplacedRecordsMessage(scene, unplaced), c.told);
    }
}

TEST(MainFrameRules, TryReadSpeakerTuningTakesPresetsPresetDelayAndTrim) {
    VirtualClient speaker{std::string()};
    speaker.SetSpeakerEQName(PresetType::User, 2, "Vocal");
    speaker.SetSpeakerEQParameters(2, 1, EQInfo(EQType::HSH, 8000, 0.7, 3));
    speaker.SetCurrentPreset(PresetType::User, 2);
    speaker.SetDelay(1.25);
    speaker.SetTrimLevel(-6);
    SpeakerInfo record;
    const TuningRead read = TryReadSpeakerTuning(&speaker, record);
    ASSERT_TRUE(read.read);
    EXPECT_TRUE(read.not_read.empty());
    EXPECT_EQ(record.Presets[1].Name, "Vocal");
    EXPECT_EQ(record.Presets[1].Bands[0], EQInfo(EQType::HSH, 8000, 0.7, 3));
    EXPECT_EQ(record.SelectedEQ, 2);
    EXPECT_DOUBLE_EQ(record.Delay, 1.25);
    EXPECT_DOUBLE_EQ(record.Trim, -6);
}

// A simulated speaker that refuses the getters a test names, as a networked speaker refuses
// with a bare "NACK", and notes what it is asked and sent.
class GetterRefusingClient : public VirtualClient {
public:
    GetterRefusingClient() : VirtualClient(std::string()) {}
    bool refuse_delay = false;
    int refuse_bands_of = 0;
    std::vector<std::string> asked;  // "delay", "bands 2"
    std::vector<std::string> sent;   // "delay", "trim", "preset", "band 2.3"

    double GetDelay() override {
        asked.push_back("delay");
        if (refuse_delay)
            throw SpeakerRefusedError("The speaker refused SPKDELAY_GET.");
        return VirtualClient::GetDelay();
    }
    PresetBands GetSpeakerEQParameters(PresetType type, int preset) override {
        asked.push_back("bands " + std::to_string(preset));
        if (preset == refuse_bands_of)
            throw SpeakerRefusedError("The speaker refused SPKEQPARAMSBULK_GET.");
        return VirtualClient::GetSpeakerEQParameters(type, preset);
    }
    using VirtualClient::GetSpeakerEQParameters;
    void SetSpeakerEQParameters(int preset, int band, const EQInfo& info) override {
        sent.push_back("band " + std::to_string(preset) + "." + std::to_string(band));
        VirtualClient::SetSpeakerEQParameters(preset, band, info);
    }
    void SetSpeakerEQName(PresetType type, int preset, const std::string& name) override {
        sent.push_back("name " + std::to_string(preset));
        VirtualClient::SetSpeakerEQName(type, preset, name);
    }
    void SetCurrentPreset(PresetType type, int preset) override {
        sent.push_back("preset");
        VirtualClient::SetCurrentPreset(type, preset);
    }
    void SetDelay(double ms) override {
        sent.push_back("delay");
        VirtualClient::SetDelay(ms);
    }
    void SetTrimLevel(double db) override {
        sent.push_back("trim");
        VirtualClient::SetTrimLevel(db);
    }
};

// What a location could not read of its speaker is marked so, keeps the location's own value,
// and is sent by no push (a preset whose bands are all unread is not even asked for). A read of
// what is marked asks for nothing else, takes what the speaker now gives and unmarks it; a band
// the user has set meanwhile stays the user's.
TEST(MainFrameRules, WhatALocationDidNotReadOfItsSpeakerIsNotSentAndIsReadAgain) {
    const EQInfo own_band(EQType::HSH, 9000, 0.7, 3);
    GetterRefusingClient speaker;
    speaker.SetSpeakerEQParameters(2, 3, own_band);
    speaker.SetCurrentPreset(PresetType::User, 2);
    speaker.SetDelay(4.5);
    speaker.SetTrimLevel(-3);
    speaker.refuse_delay = true;
    speaker.refuse_bands_of = 2;
    SpeakerInfo record;
    ASSERT_TRUE(TryReadSpeakerTuning(&speaker, record).read);
    EXPECT_TRUE(record.NotRead.delay);
    EXPECT_EQ(record.NotRead.bands[1],
              (std::array<bool, EQInfo::NumBands>{true, true, true, true, true, true, true, true}));
    EXPECT_FALSE(record.NotRead.trim || record.NotRead.preset || record.NotRead.AnyBandOf(1) ||
                 record.NotRead.names[1]);
    EXPECT_DOUBLE_EQ(record.Delay, 0) << "the location's own";
    EXPECT_DOUBLE_EQ(record.Trim, -3);

    // A push: the location's own delay, bands of preset 2 and name of preset 3 differ from the
    // speaker's, and go nowhere; a changed band of preset 1 and name of preset 4 are sent as ever.
    record.Presets[1].Bands[2] = EQInfo(EQType::PEQ, 100, 1, -6);
    record.Presets[0].Bands[0] = EQInfo(EQType::PEQ, 200, 1, 2);
    record.Presets[2].Name = "Mix Ref";
    record.NotRead.names[2] = true;
    record.Presets[3].Name = "Vocal Air";
    speaker.asked.clear();
    speaker.sent.clear();
    const ScenePushResult pushed = SetSpeakerFromScene(&speaker, record);
    EXPECT_TRUE(pushed.refused.empty());
    EXPECT_EQ(speaker.sent, (std::vector<std::string>{"band 1.1", "name 4", "preset", "trim"}));
    record.NotRead.names[2] = false;
    EXPECT_EQ(std::count(speaker.asked.begin(), speaker.asked.end(), "bands 2"), 0);
    EXPECT_DOUBLE_EQ(speaker.VirtualClient::GetDelay(), 4.5);

    // The user sets band 4 of preset 2; then the speaker answers, and the next read takes the
    // rest.
    record.Presets[1].Bands[3] = EQInfo(EQType::LSH, 120, 0.7, 2);
    record.NotRead.bands[1][3] = false;
    speaker.refuse_delay = false;
    speaker.refuse_bands_of = 0;
    speaker.asked.clear();
    const TuningRead again = TryReadSpeakerTuning(&speaker, record, TuningReadScope::NotRead);
    ASSERT_TRUE(again.read);
    EXPECT_TRUE(again.not_read.empty());
    EXPECT_EQ(speaker.asked, (std::vector<std::string>{"bands 2", "delay"}));
    EXPECT_FALSE(record.NotRead.Any());
    EXPECT_DOUBLE_EQ(record.Delay, 4.5);
    EXPECT_EQ(record.Presets[1].Bands[2], own_band);
    EXPECT_EQ(record.Presets[1].Bands[3], EQInfo(EQType::LSH, 120, 0.7, 2)) << "the user's";
    EXPECT_EQ(record.Presets[0].Bands[0], EQInfo(EQType::PEQ, 200, 1, 2)) << "not asked again";
}

// A simulated speaker that reports what a test gives it, as a networked speaker reads it:
// values that are no numbers fail to read.
class ReportingClient : public VirtualClient {
public:
    ReportingClient() : VirtualClient(std::string()) {}
    std::string unreadable_delay;  // what the speaker sent for its delay, when it was no number
    int unreadable_bands_of = 0;   // the preset whose bands hold a value that is no number

    double GetDelay() override {
        if (!unreadable_delay.empty())
            throw SpeakerValueError("its delay", unreadable_delay);
        return VirtualClient::GetDelay();
    }
    PresetBands GetSpeakerEQParameters(PresetType type, int preset) override {
        if (preset == unreadable_bands_of)
            throw SpeakerValueError("the frequency of band 3 of its preset " + std::to_string(preset),
                                    "1e308");
        return VirtualClient::GetSpeakerEQParameters(type, preset);
    }
    using VirtualClient::GetSpeakerEQParameters;
};

struct ReportedCase {
    const char* what;
    std::function<void(ReportingClient&)> arrange;
    std::string not_read;    // what the speaker did not give readably ("" for all of it)
    std::string unreadable;  // what it reported instead
    std::vector<std::string> brought_into_range;
    double delay, trim;
    int preset;
};

// What a speaker reports of its tuning passes the rules of a file's values: a value that is no
// number leaves that value as the location had it, the rest is read, and the reader says which;
// what lies beyond the panel's ranges is brought into range, in the words of a file's notice.
TEST(MainFrameRules, ASpeakersTuningIsReadByTheRulesOfAFilesValues) {
    const std::string nan_text = "reported its delay as \"nan\", which is not a number the panel can read";
    const std::vector<ReportedCase> cases = {
        {"within range", [](ReportingClient&) {}, "", "", {}, 2.5, -3, 4},
        {"delay, trim and preset beyond the ranges",
         [](ReportingClient& s) {
             s.SetDelay(5000);
             s.SetTrimLevel(-90);
             s.SetCurrentPreset(PresetType::User, 12);
         },
         "",
         "",
         {"delay 5000 ms (now 12 ms)", "trim -90 dB (now -12 dB)", "selected preset 12 (now 1)"},
         12,
         -12,
         1},
        {"a band beyond its limits",
         [](ReportingClient& s) { s.SetSpeakerEQParameters(2, 4, EQInfo(EQType::PEQ, 50000, 1, 30)); },
         "",
         "",
         {"preset 2 band 4 frequency 50000 Hz (now 1000 Hz)", "preset 2 band 4 gain 30 dB (now 0 dB)"},
         2.5,
         -3,
         4},
        {"a delay that is no number",
         [](ReportingClient& s) { s.unreadable_delay = "nan"; },
         "its delay",
         nan_text,
         {},
         7,
         -3,
         4},
        {"bands that are no numbers",
         [](ReportingClient& s) { s.unreadable_bands_of = 2; },
         "the bands of its preset 2",
         "reported the frequency of band 3 of its preset 2 as \"1e308\", which is not a number the panel can "
         "read",
         {},
         2.5,
         -3,
         4},
        // Another kind of speaker may hand over what a networked one never reads.
        {"a NaN handed over",
         [](ReportingClient& s) { s.SetDelay(std::numeric_limits<double>::quiet_NaN()); },
         "",
         "",
         {"delay not a number (now 0 ms)"},
         0,
         -3,
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportingClient speaker;
        speaker.SetDelay(2.5);
        speaker.SetTrimLevel(-3);
        speaker.SetCurrentPreset(PresetType::User, 4);
        c.arrange(speaker);
        SpeakerInfo record;  // what the location had
        record.Delay = 7;
        record.Trim = 1;
        record.SelectedEQ = 3;
        record.Presets[1].Bands[2] = EQInfo(EQType::LSH, 90, 0.7, 2);
        const TuningRead read = TryReadSpeakerTuning(&speaker, record);
        EXPECT_TRUE(read.read);
        ASSERT_EQ(read.not_read.size(), c.not_read.empty() ? 0u : 1u);
        if (!c.not_read.empty()) {
            EXPECT_EQ(read.not_read[0].what, c.not_read);
            EXPECT_EQ(read.not_read[0].unreadable, c.unreadable);
        }
        // The bands of preset 2 as the location had them when the speaker's could not be read.
        EXPECT_EQ(record.Presets[1].Bands[2] == EQInfo(EQType::LSH, 90, 0.7, 2),
                  c.not_read == "the bands of its preset 2");
        EXPECT_EQ(read.brought_into_range, c.brought_into_range);
        EXPECT_DOUBLE_EQ(record.Delay, c.delay);
        EXPECT_DOUBLE_EQ(record.Trim, c.trim);
        EXPECT_EQ(record.SelectedEQ, c.preset);
        for (const EQPresetInfo& preset : record.Presets)
            for (const EQInfo& band : preset.Bands)
                EXPECT_FALSE(EQInfo(band).KeepWithinLimits().Any()) << band.ToSpeakerText();
    }
}

TEST(MainFrameRules, SettingsDefaultsWhenTheFileIsEmpty) {
    mftest::ResetSettingsFile();
    const MainFrameSettings s = ReadMainFrameSettings();
    EXPECT_FALSE(s.discover_on_start);
    EXPECT_TRUE(s.load_last_config);
    EXPECT_EQ(s.last_config, "");
    EXPECT_EQ(s.ip_addr, "");
    EXPECT_TRUE(s.confirm_clear_eq);
    EXPECT_TRUE(s.confirm_export_missing_speakers);
    EXPECT_TRUE(s.snap_to_grid);
}

// Every key comes back as written, each with a value other than its default. Discovery at
// start stays off in every test: its key is written off and read back off.
TEST(MainFrameRules, SettingsRoundTrip) {
    mftest::ResetSettingsFile();
    const MainFrameSettings defaults;
    MainFrameSettings s;
    s.discover_on_start = false;
    s.load_last_config = !defaults.load_last_config;
    s.last_config = "/home/u/Räume/studio.orvane";
    s.ip_addr = "127.0.0.1";
    s.confirm_clear_eq = !defaults.confirm_clear_eq;
    s.confirm_export_missing_speakers = !defaults.confirm_export_missing_speakers;
    s.snap_to_grid = !defaults.snap_to_grid;
    ASSERT_NE(s.last_config, defaults.last_config);
    ASSERT_NE(s.ip_addr, defaults.ip_addr);
    WriteMainFrameSettings(s);
    EXPECT_EQ(mftest::SettingsFileValue("discover_on_start"), std::optional<std::string>("0"));
    const MainFrameSettings r = ReadMainFrameSettings();
    EXPECT_FALSE(r.discover_on_start);
    EXPECT_EQ(r.load_last_config, s.load_last_config);
    EXPECT_EQ(r.last_config, s.last_config);
    EXPECT_EQ(r.ip_addr, s.ip_addr);
    EXPECT_EQ(r.confirm_clear_eq, s.confirm_clear_eq);
    EXPECT_EQ(r.confirm_export_missing_speakers, s.confirm_export_missing_speakers);
    EXPECT_EQ(r.snap_to_grid, s.snap_to_grid);
    mftest::ResetSettingsFile();
}

}  // namespace

namespace {

struct FirmwareCase {
    const char* version;
    bool supported;
};

TEST(FirmwareVersionRule, AcceptsOneTwoEightAndLater) {
    const FirmwareCase cases[] = {
        {"1.2.8", true},  {"1.2.10", true},  {"1.3", true},        {"1.10.0", true},
        {"2.0", true},    {"1.2.8.1", true}, {"1.2.8-beta", true}, {"1.2.7", false},
        {"1.2", false},   {"1", false},      {"0.9.9", false},     {"", false},
        {"x.2.8", false}, {"1..8", false},   {"-1.3", false},      {"99999999999.0", false},
    };
    for (const FirmwareCase& c : cases)
        EXPECT_EQ(IsSupportedFirmware(c.version), c.supported) << c.version;
}

}  // namespace
