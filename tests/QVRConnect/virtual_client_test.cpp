// The simulated speaker.
#include <gtest/gtest.h>

#include <set>

#include <boost/uuid/uuid_io.hpp>

#include <wx/debug.h>

#include "QVRConnect/VirtualClient.h"

namespace {

// Checks that a band holds the values every band is expected to have before anything sets it: type
// PEQ, freq 1000, q 1 and gain 0; `where` goes into each failure message so a failing band names
// its preset and band.
void ExpectDefaultBand(const EQInfo& band, const std::string& where) {
    EXPECT_EQ(band.type, EQType::PEQ) << where;
    EXPECT_EQ(band.freq, 1000.0) << where;
    EXPECT_EQ(band.q, 1.0) << where;
    EXPECT_EQ(band.gain, 0.0) << where;
}

// A speaker made from empty text must hold these values before any setter runs. The EQ is read two
// ways, as a whole preset and one band at a time, for presets 1 to 8 and bands 1 to 8, so both
// getters must agree.
TEST(VirtualClientTest, StartsWithTheDefaults) {
    VirtualClient speaker("");
    EXPECT_EQ(speaker.GetName(), "Speaker");
    EXPECT_EQ(speaker.GetStandbyDelay(), 5);
    EXPECT_FALSE(speaker.GetStandbyEnable());
    EXPECT_FALSE(speaker.GetSolo());
    EXPECT_FALSE(speaker.GetMute());
    EXPECT_FALSE(speaker.GetSoloMute());
    EXPECT_FALSE(speaker.GetDim());
    EXPECT_EQ(speaker.DoGetAESEBUMode(), AESEBUMode::Both);
    EXPECT_EQ(speaker.GetCurrentPreset(), (ISpeakerClient::CurrentPreset{1, PresetType::User}));
    EXPECT_EQ(speaker.GetDelay(), 0.0);
    EXPECT_EQ(speaker.GetTrimLevel(), 0.0);
    EXPECT_EQ(speaker.GetIPAddress(), "169.254.0.0");
    EXPECT_FALSE(speaker.IsOnline());
    EXPECT_FALSE(speaker.IsAmpFault());
    EXPECT_FALSE(speaker.IsLimiterEngaged());
    for (int preset = 1; preset <= 8; ++preset) {
        EXPECT_EQ(speaker.GetSpeakerEQName(PresetType::User, preset), "") << "preset " << preset;
        const auto bands = speaker.GetSpeakerEQParameters(PresetType::User, preset);
        for (int band = 1; band <= 8; ++band) {
            const std::string where = "preset " + std::to_string(preset) + " band " + std::to_string(band);
            // The whole-preset array starts at index 0, while band numbers start at 1, so band 8
            // is read at index 7.
            ExpectDefaultBand(bands[band - 1], where);
            ExpectDefaultBand(speaker.GetSpeakerEQParameters(PresetType::User, preset, band), where);
        }
    }
}

// Each setter is followed by its getter.
TEST(VirtualClientTest, KeepsEveryValueItIsGiven) {
    VirtualClient speaker("");
    speaker.SetSolo(true);
    speaker.SetMute(true);
    speaker.SetSoloMute(true);
    speaker.SetDim(true);
    speaker.SetName("Left");
    speaker.SetStandbyDelay(30);
    speaker.SetStandbyEnable(true);
    speaker.DoSetAESEBUMode(AESEBUMode::Channel2);
    speaker.SetTrimLevel(-3.5);
    speaker.SetDelay(12.25);
    speaker.SetSpeakerEQName(PresetType::User, 4, "Mix");
    const EQInfo band(EQType::HSH, 8000, 0.7, -2.5);
    // SetSpeakerEQParameters takes no preset type, and the value is read back below as User preset
    // 4.
    speaker.SetSpeakerEQParameters(4, 6, band);
    EXPECT_TRUE(speaker.GetSolo());
    EXPECT_TRUE(speaker.GetMute());
    EXPECT_TRUE(speaker.GetSoloMute());
    EXPECT_TRUE(speaker.GetDim());
    EXPECT_EQ(speaker.GetName(), "Left");
    EXPECT_EQ(speaker.GetStandbyDelay(), 30);
    EXPECT_TRUE(speaker.GetStandbyEnable());
    EXPECT_EQ(speaker.DoGetAESEBUMode(), AESEBUMode::Channel2);
    EXPECT_EQ(speaker.GetTrimLevel(), -3.5);
    EXPECT_EQ(speaker.GetDelay(), 12.25);
    EXPECT_EQ(speaker.GetSpeakerEQName(PresetType::User, 4), "Mix");
    const EQInfo stored = speaker.GetSpeakerEQParameters(PresetType::User, 4, 6);
    EXPECT_EQ(stored.type, EQType::HSH);
    EXPECT_EQ(stored.freq, 8000);
    EXPECT_EQ(stored.q, 0.7);
    EXPECT_EQ(stored.gain, -2.5);
    // Index 5 of the whole-preset array is band 6, the band written above.
    EXPECT_EQ(speaker.GetSpeakerEQParameters(PresetType::User, 4)[5].freq, 8000);
    // A band in another preset is still at its defaults, so the write touched only preset 4, band
    // 6.
    ExpectDefaultBand(speaker.GetSpeakerEQParameters(PresetType::User, 6, 4), "preset 6 band 4");
}

// Preset 12 of type F is accepted and returned as given, although EQ presets run only from 1 to 8.
TEST(VirtualClientTest, CurrentPresetIsStoredUnchecked) {
    VirtualClient speaker("");
    speaker.SetCurrentPreset(PresetType::F, 12);
    EXPECT_EQ(speaker.GetCurrentPreset(), (ISpeakerClient::CurrentPreset{12, PresetType::F}));
}

// Presets 2, 3 and 4 are filled with LSH bands, then only preset 3 is cleared. Its eight bands
// must be back at the defaults, while presets 2 and 4 keep LSH.
TEST(VirtualClientTest, ClearEQResetsOnlyThatPreset) {
    VirtualClient speaker("");
    const EQInfo band(EQType::LSH, 120, 1, 4);
    for (int preset : {2, 3, 4})
        for (int b = 1; b <= 8; ++b)
            speaker.SetSpeakerEQParameters(preset, b, band);
    speaker.ClearEQ(3);
    for (int b = 1; b <= 8; ++b) {
        ExpectDefaultBand(speaker.GetSpeakerEQParameters(PresetType::User, 3, b),
                          "preset 3 band " + std::to_string(b));
        EXPECT_EQ(speaker.GetSpeakerEQParameters(PresetType::User, 2, b).type, EQType::LSH);
        EXPECT_EQ(speaker.GetSpeakerEQParameters(PresetType::User, 4, b).type, EQType::LSH);
    }
}

// Disconnect, with either argument, and Locate must leave the mute, the name and the identity as
// they were.
TEST(VirtualClientTest, DisconnectAndLocateChangeNothing) {
    VirtualClient speaker("");
    speaker.SetMute(true);
    speaker.SetName("Centre");
    const auto id = speaker.GetFirmwareVersion();
    speaker.Disconnect(false);
    speaker.Disconnect(true);
    speaker.Locate();
    EXPECT_TRUE(speaker.GetMute());
    EXPECT_EQ(speaker.GetName(), "Centre");
    EXPECT_EQ(speaker.GetFirmwareVersion(), id);
}

// A null handler switches wx assertions off, so the bad preset reaches the std::out_of_range throw
// without stopping at an assertion first. The old handler is restored at the end, since a failed
// EXPECT does not return early. The cases cover one past the range (9), one below it (0) and a
// negative number, through both getters and both setters.
TEST(VirtualClientTest, PresetOutsideOneToEightIsRefusedNotReadOutOfRange) {
    // As in the delivered program, where assertions are off.
    const wxAssertHandler_t old = wxSetAssertHandler(nullptr);
    VirtualClient speaker("");
    EXPECT_THROW(speaker.GetSpeakerEQParameters(PresetType::User, 9), std::out_of_range);
    EXPECT_THROW(speaker.GetSpeakerEQParameters(PresetType::User, 0, 1), std::out_of_range);
    EXPECT_THROW(speaker.SetSpeakerEQParameters(1, 9, EQInfo()), std::out_of_range);
    EXPECT_THROW(speaker.SetSpeakerEQName(PresetType::User, -1, "x"), std::out_of_range);
    wxSetAssertHandler(old);
}

// Identity text in mixed case is reported in lower case, and the hardware and firmware fields are
// fixed strings.
TEST(VirtualClientTest, FirmwareVersionNamesTheIdentity) {
    VirtualClient speaker("0123ABCD-4567-89ef-ABCD-0123456789AB");
    const auto version = speaker.GetFirmwareVersion();
    EXPECT_EQ(version.hardware, "J2Q");
    EXPECT_EQ(version.firmware_version, "1.0");
    EXPECT_EQ(version.speaker_id, "0123abcd-4567-89ef-abcd-0123456789ab");
}

// Empty text gives a random version-4 UUID. Index 14 holds the version digit '4', and index 19
// holds the variant digit, one of 8, 9, a or b. Twenty speakers must also give twenty different
// identities.
TEST(VirtualClientTest, AnEmptyTextGivesANewRandomVersion4Identity) {
    std::set<std::string> ids;
    for (int i = 0; i < 20; ++i) {
        const std::string id = VirtualClient("").GetFirmwareVersion().speaker_id;
        ASSERT_EQ(id.size(), 36u) << id;
        EXPECT_EQ(id[14], '4') << id;                                          // position 15 counting from 1
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // position 20
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 20u);
}

// The reported identity text parses back to the same identity.
TEST(VirtualClientTest, ASpeakerMadeFromAReportedIdReportsItAgain) {
    VirtualClient first("");
    VirtualClient second(first.GetFirmwareVersion().speaker_id);
    EXPECT_EQ(second.GetFirmwareVersion().speaker_id, first.GetFirmwareVersion().speaker_id);
}

// Bytes 0x10 to 0x1f give the text checked below. SetId replaces the identity, and setting byte 0
// to 0xff changes only the first two digits.
TEST(VirtualClientTest, IdentityFromAUuidValueAndReplaced) {
    boost::uuids::uuid value{};
    for (std::size_t i = 0; i < value.size(); ++i)
        value.data[i] = static_cast<std::uint8_t>(0x10 + i);
    VirtualClient speaker(value);
    EXPECT_EQ(speaker.GetFirmwareVersion().speaker_id, "10111213-1415-1617-1819-1a1b1c1d1e1f");
    value.data[0] = 0xff;
    speaker.SetId(value);
    EXPECT_EQ(speaker.GetFirmwareVersion().speaker_id, "ff111213-1415-1617-1819-1a1b1c1d1e1f");
}

// A text to parse and the lower-case UUID text it must give.
struct IdRow {
    const char* text;
    const char* expected;
};

class LenientIdTest : public testing::TestWithParam<IdRow> {};

// The parser and the constructor that takes a string must read each text the same way.
TEST_P(LenientIdTest, Reads) {
    const auto& row = GetParam();
    EXPECT_EQ(boost::uuids::to_string(ParseSpeakerIdLeniently(row.text)), row.expected)
        << "text \"" << row.text << "\"";
    EXPECT_EQ(VirtualClient(std::string(row.text)).GetFirmwareVersion().speaker_id, row.expected)
        << "text \"" << row.text << "\"";
}

// Upper case is lowered, leading white space is skipped and text after the 36 characters is
// ignored. Anything that does not start with hex digits, including the braced form, gives all
// zeros. Otherwise reading stops at the first unexpected character, keeping the whole bytes read
// so far.
INSTANTIATE_TEST_SUITE_P(
    Table, LenientIdTest,
    testing::Values(IdRow{"0123abcd-4567-89ef-abcd-0123456789ab", "0123abcd-4567-89ef-abcd-0123456789ab"},
                    IdRow{"0123ABCD-4567-89EF-ABCD-0123456789AB", "0123abcd-4567-89ef-abcd-0123456789ab"},
                    IdRow{"  \t0123abcd-4567-89ef-abcd-0123456789ab", "0123abcd-4567-89ef-abcd-0123456789ab"},
                    IdRow{"0123abcd-4567-89ef-abcd-0123456789abEXTRA",
                          "0123abcd-4567-89ef-abcd-0123456789ab"},
                    IdRow{"Speaker", "00000000-0000-0000-0000-000000000000"},
                    IdRow{" ", "00000000-0000-0000-0000-000000000000"},
                    // 10 digits with the hyphen after the 8th, then a non-digit: 5 bytes, the rest zero.
                    IdRow{"0123abcd-45x7-89ef-abcd-0123456789ab", "0123abcd-4500-0000-0000-000000000000"},
                    // A missing hyphen ends the reading where it was expected.
                    IdRow{"0123abcd4567-89ef-abcd-0123456789ab", "0123abcd-0000-0000-0000-000000000000"},
                    // Half a byte counts for nothing.
                    IdRow{"0123abcd-4", "0123abcd-0000-0000-0000-000000000000"},
                    // White space ends the reading.
                    IdRow{"0123abcd-4567 89ef-abcd-0123456789ab", "0123abcd-4567-0000-0000-000000000000"},
                    IdRow{"{0123abcd-4567-89ef-abcd-0123456789ab}", "00000000-0000-0000-0000-000000000000"}));

// Counts ClientGone calls and records every changed parm in order. It unsubscribes itself inside
// ClientGone, so the client must cope with an observer detaching during that callback.
class Recorder : public IChangedParmEvent {
public:
    void ClientGone(ISpeakerClient* client) override {
        ++gone;
        client->Unsubscribe(this);
    }
    void ParmChanged(const ParmChangedInfo& info) override { parms.push_back(info.parm); }
    int gone = 0;
    std::vector<SpeakerParm> parms;
};

// Both observers must see Dim and then Name, in the order of the notifying setters. Leaving the
// inner scope destroys the speaker, which must call ClientGone exactly once on each observer.
TEST(VirtualClientTest, NotifiesThroughTheBaseAndDetachesObserversOnDestruction) {
    Recorder a, b;
    {
        VirtualClient speaker("");
        speaker.Subscribe(&a);
        speaker.Subscribe(&b);
        speaker.SetDimAndNotify(true);
        EXPECT_TRUE(speaker.GetDim());
        speaker.SetNameAndNotify("Rear");
        EXPECT_EQ(speaker.Name(), "Rear");
    }
    for (const Recorder* r : {&a, &b}) {
        EXPECT_EQ(r->gone, 1);
        EXPECT_EQ(r->parms, (std::vector<SpeakerParm>{SpeakerParm::Dim, SpeakerParm::Name}));
    }
}

}  // namespace
