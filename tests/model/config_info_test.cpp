/*
 * Checks the plain configuration records: the values a new ConfigInfo and SpeakerInfo start with,
 * that equality looks at every field at every level, that copies are independent, and that a
 * record is found by its location name. The equality table starts from TwoSpeakerConfig, copies
 * it, changes one thing per row and expects ==, != and the reversed == to agree. Band frequency,
 * gain and Q are compared after rounding, so tiny differences still count as equal. First and
 * Band1 reach into the first speaker of scene 0 so each row stays one short lambda. The NaN cases
 * show that a NaN field makes a record unequal even to itself.
 */
#include "app/model/ConfigInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <type_traits>
#include <utility>

namespace {

// The scene tasks copy and destroy records on worker threads: a location's colours are plain
// numbers, not framework objects sharing a reference count.
static_assert(std::is_trivially_copyable_v<SpeakerColours>);

// Each scene starts inactive and empty. Each speaker starts with eight presets of eight flat
// peaking bands at 1000 Hz, Q 1 and 0 dB, so a changed default must be changed here too.
TEST(ConfigInfo, DefaultsAreTheDocumentedOnes) {
    const ConfigInfo config;
    EXPECT_EQ(config.MajorVersion, 1);
    EXPECT_EQ(config.MinorVersion, 1);
    EXPECT_EQ(config.Name, "");
    EXPECT_TRUE(config.Online);
    EXPECT_EQ(config.CurrentScene, 0);
    ASSERT_EQ(config.Scenes.size(), 8u);
    for (const SceneInfo& scene : config.Scenes) {
        EXPECT_FALSE(scene.Active);
        EXPECT_EQ(scene.Title, "");
        EXPECT_FALSE(scene.Layout.AllowAdd);
        EXPECT_EQ(scene.Layout.ConfigName, "");
        EXPECT_TRUE(scene.Layout.Speakers.empty());
    }
    // Both operators are checked on two default objects, the base case before the table of changed
    // fields.
    EXPECT_TRUE(config == ConfigInfo());
    EXPECT_FALSE(config != ConfigInfo());

    const SpeakerInfo speaker;
    EXPECT_EQ(speaker.Name, "");
    EXPECT_EQ(speaker.WidthOffset, 0.0);
    EXPECT_EQ(speaker.HeightOffset, 0.0);
    EXPECT_EQ(speaker.Angle, 0.0);
    // Colors is indexed by FgColor and BgColor; the fourth component is the alpha that the fill
    // alpha row below changes.
    EXPECT_EQ(speaker.Colors[FgColor], (RgbColour{83, 186, 235, 255}));
    EXPECT_EQ(speaker.Colors[BgColor], (RgbColour{0, 0, 0, 255}));
    EXPECT_EQ(speaker.Shape, 1);
    EXPECT_EQ(speaker.Type, SpeakerType::Normal);
    EXPECT_EQ(speaker.SpeakerId, "");
    EXPECT_EQ(speaker.Delay, 0.0);
    EXPECT_EQ(speaker.Trim, 0.0);
    // SelectedEQ counts from 1, as the loader keeps it within 1..NumPresets, so the default picks
    // the first preset.
    EXPECT_EQ(speaker.SelectedEQ, 1);
    EXPECT_EQ(speaker.SelectedBank, PresetType::User);
    ASSERT_EQ(speaker.Presets.size(), 8u);
    for (const EQPresetInfo& preset : speaker.Presets) {
        EXPECT_EQ(preset.Name, "");
        ASSERT_EQ(preset.Bands.size(), 8u);
        for (const EQInfo& band : preset.Bands) {
            EXPECT_EQ(band.type, EQType::PEQ);
            EXPECT_EQ(band.freq, 1000.0);
            EXPECT_EQ(band.q, 1.0);
            EXPECT_EQ(band.gain, 0.0);
        }
    }
}

// A configuration with one active scene of two speakers, the base every row below changes.
ConfigInfo TwoSpeakerConfig() {
    ConfigInfo config;
    config.Name = "Mix room";
    SceneInfo& scene = config.Scenes[0];
    scene.Active = true;
    scene.Title = "Scene 1";
    scene.Layout.ConfigName = "Stereo";
    SpeakerInfo left;
    left.Name = "L";
    left.WidthOffset = 0.2;
    left.HeightOffset = 0.2;
    left.SpeakerId = "id-left";
    // right starts as a copy of left, so the two differ only in name, width offset and id;
    // swapping them is then a change the table can see.
    SpeakerInfo right = left;
    right.Name = "R";
    right.WidthOffset = 0.8;
    right.SpeakerId = "id-right";
    // Only scene 0 gets speakers; the other seven scenes keep their defaults.
    scene.Layout.Speakers = {left, right};
    return config;
}

// One table row: a label gtest prints, a change applied to a copy of the base, and whether the
// changed copy must still compare equal.
struct ChangeCase {
    const char* what;
    std::function<void(ConfigInfo&)> change;
    bool still_equal;
};

// Lets gtest print a failing row by its label instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const ChangeCase& c) {
    return os << c.what;
}

class ConfigInfoEquality : public testing::TestWithParam<ChangeCase> {};

// The copy is first checked to be equal, so a failing row blames the change and not the copy. Then
// ==, != and the reversed == are checked so both operators agree and the comparison is symmetric.
TEST_P(ConfigInfoEquality, EveryFieldCountsBandsAfterRounding) {
    const ConfigInfo base = TwoSpeakerConfig();
    ConfigInfo changed = base;
    ASSERT_TRUE(changed == base) << "a copy equals its original";
    GetParam().change(changed);
    EXPECT_EQ(changed == base, GetParam().still_equal);
    EXPECT_EQ(changed != base, !GetParam().still_equal);
    EXPECT_EQ(base == changed, GetParam().still_equal);
}

// Both helpers return references into the config passed in, so a row's lambda changes the copy in
// place; they rely on scene 0 holding a speaker, which TwoSpeakerConfig provides.
SpeakerInfo& First(ConfigInfo& c) {
    return c.Scenes[0].Layout.Speakers[0];
}

EQInfo& Band1(ConfigInfo& c) {
    return First(c).Presets[0].Bands[0];
}

// The rows reach every level, from the version numbers to the last band of the last preset. The
// band rows bracket the rounding: frequency and Q off by 0.04 stay equal but off by 0.06 do not,
// and gain off by 0.02 dB stays equal but off by 0.03 does not. A delay off by only 0.001 ms
// already counts as a change.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigInfoEquality,
    testing::Values(
        ChangeCase{"major version", [](ConfigInfo& c) { c.MajorVersion = 2; }, false},
        ChangeCase{"minor version", [](ConfigInfo& c) { c.MinorVersion = 0; }, false},
        ChangeCase{"name", [](ConfigInfo& c) { c.Name += " "; }, false},
        ChangeCase{"online", [](ConfigInfo& c) { c.Online = false; }, false},
        ChangeCase{"current scene", [](ConfigInfo& c) { c.CurrentScene = 3; }, false},
        ChangeCase{"last scene active", [](ConfigInfo& c) { c.Scenes[7].Active = true; }, false},
        ChangeCase{"scene title", [](ConfigInfo& c) { c.Scenes[0].Title = "Scene 2"; }, false},
        ChangeCase{"allow add", [](ConfigInfo& c) { c.Scenes[0].Layout.AllowAdd = true; }, false},
        ChangeCase{"layout name", [](ConfigInfo& c) { c.Scenes[0].Layout.ConfigName = "5.1"; }, false},
        ChangeCase{"one more location",
                   [](ConfigInfo& c) { c.Scenes[0].Layout.Speakers.push_back(SpeakerInfo()); }, false},
        ChangeCase{"locations swapped",
                   [](ConfigInfo& c) {
                       // Speakers compare in order, so the same two records swapped make the
                       // layouts unequal.
                       auto& s = c.Scenes[0].Layout.Speakers;
                       std::swap(s[0], s[1]);
                   },
                   false},
        ChangeCase{"delay by 0.001 ms", [](ConfigInfo& c) { First(c).Delay += 0.001; }, false},
        ChangeCase{"trim", [](ConfigInfo& c) { First(c).Trim = -1; }, false},
        ChangeCase{"angle", [](ConfigInfo& c) { First(c).Angle = 90; }, false},
        ChangeCase{"width offset", [](ConfigInfo& c) { First(c).WidthOffset = 0.21; }, false},
        ChangeCase{"height offset", [](ConfigInfo& c) { First(c).HeightOffset = 0.21; }, false},
        ChangeCase{"fill alpha", [](ConfigInfo& c) { First(c).Colors[FgColor].alpha = 254; }, false},
        ChangeCase{"label colour",
                   [](ConfigInfo& c) {
                       First(c).Colors[BgColor] = RgbColour{255, 255, 255};
                   },
                   false},
        ChangeCase{"shape", [](ConfigInfo& c) { First(c).Shape = 0; }, false},
        ChangeCase{"speaker type", [](ConfigInfo& c) { First(c).Type = SpeakerType::LFE; }, false},
        ChangeCase{"speaker id", [](ConfigInfo& c) { First(c).SpeakerId = "other"; }, false},
        ChangeCase{"selected preset", [](ConfigInfo& c) { First(c).SelectedEQ = 2; }, false},
        ChangeCase{"selected bank", [](ConfigInfo& c) { First(c).SelectedBank = PresetType::F; }, false},
        ChangeCase{"preset name", [](ConfigInfo& c) { First(c).Presets[7].Name = "Vocals"; }, false},
        ChangeCase{"band 1000.04 Hz", [](ConfigInfo& c) { Band1(c).freq = 1000.04; }, true},
        ChangeCase{"band 1000.06 Hz", [](ConfigInfo& c) { Band1(c).freq = 1000.06; }, false},
        ChangeCase{"band gain 0.02 dB", [](ConfigInfo& c) { Band1(c).gain = 0.02; }, true},
        ChangeCase{"band gain 0.03 dB", [](ConfigInfo& c) { Band1(c).gain = 0.03; }, false},
        ChangeCase{"band Q 1.04", [](ConfigInfo& c) { Band1(c).q = 1.04; }, true},
        ChangeCase{"band Q 1.06", [](ConfigInfo& c) { Band1(c).q = 1.06; }, false},
        ChangeCase{"band type", [](ConfigInfo& c) { Band1(c).type = EQType::LSH; }, false},
        ChangeCase{"last band of last preset", [](ConfigInfo& c) { First(c).Presets[7].Bands[7].freq = 20; },
                   false},
        ChangeCase{"NaN delay equals nothing",
                   [](ConfigInfo& c) { First(c).Delay = std::numeric_limits<double>::quiet_NaN(); }, false}));

// Equality does not treat two NaNs as the same, so a record with a NaN field fails even a
// comparison with itself; the last table row shows the same for a copy.
TEST(ConfigInfo, NaNFieldMakesARecordUnequalToItself) {
    SpeakerInfo speaker;
    speaker.Trim = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(speaker == speaker);
}

// A preset name changed deep in the copy leaves the original's name empty, so the nested scenes,
// speakers and presets are not shared between copies.
TEST(ConfigInfo, CopiesAreDeep) {
    const ConfigInfo original = TwoSpeakerConfig();
    ConfigInfo copy = original;
    copy.Scenes[0].Layout.Speakers[0].Presets[0].Name = "changed";
    EXPECT_EQ(original.Scenes[0].Layout.Speakers[0].Presets[0].Name, "");
    // After the move only moved is read; copy is not used again.
    ConfigInfo moved = std::move(copy);
    EXPECT_EQ(moved.Scenes[0].Layout.Speakers[0].Presets[0].Name, "changed");
}

// FindRecordByLocation returns the address of the first record whose Name matches exactly, or
// nullptr when none does. Called through a const reference, it still gives the address of the
// element in the same vector.
TEST(ConfigInfo, FindsARecordByItsLocationName) {
    std::vector<SpeakerInfo> records(3);
    records[0].Name = "Left";
    records[1].Name = "Right";
    records[2].Name = "Right";  // a later duplicate is never the answer
    EXPECT_EQ(FindRecordByLocation(records, "Right"), &records[1]);
    EXPECT_EQ(FindRecordByLocation(records, "right"), nullptr);  // names match exactly
    EXPECT_EQ(FindRecordByLocation(records, ""), nullptr);
    const std::vector<SpeakerInfo>& fixed = records;
    EXPECT_EQ(FindRecordByLocation(fixed, "Left"), &records[0]);
}

}  // namespace
