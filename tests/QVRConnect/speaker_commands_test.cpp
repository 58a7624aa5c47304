// The command set of the networked speaker: every operation's frame, how its reply is read,
// its caches and refusals; and the network firmware download.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "client_harness.h"
#include "fake_speaker.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using vn2emu::Fault;
using vn2emu::FaultKind;
using vn2emu::SpeakerState;
using Message = SpeakerInitiatedEvent::Message;

namespace {

std::string Str(bool b) {
    return b ? "true" : "false";
}
std::string Str(double d) {
    std::ostringstream os;
    // The classic locale keeps the decimal point a '.', whatever the global locale is. With the
    // stream's default of six significant digits, -3.5 prints as "-3.5" and 11.25 as "11.25",
    // which is the form the expected results are written in.
    os.imbue(std::locale::classic());
    os << d;
    return os.str();
}
// Uses the band's own speaker text, so a band compares as "type,frequency,gain,Q", for example
// "PEQ,2500,4.5,2".
std::string Str(const EQInfo& e) {
    return e.ToSpeakerText();
}

// One row of the command table. setup runs on the emulator's state before the harness is built.
// call runs one client operation and turns its result into text. after, when it is set, checks the
// state that the command left behind.
struct CommandCase {
    const char* name;
    std::function<void(SpeakerState&)> setup;  // the speaker's state before the call
    std::function<std::string(SpeakerClient&)> call;
    std::string frame;                                         // worked by hand: what the speaker receives
    std::string result;                                        // the call's result as text ("" for setters)
    std::function<bool(const SpeakerState&)> after = nullptr;  // the speaker's state afterwards
};

// Lets the test runner print a failing row by its name rather than as the bytes of its functions.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds one row per client operation. The trailing field of each frame is the value worked by
// hand that the emulator also checks. A row with no after check tests only the frame and the
// result.
std::vector<CommandCase> Commands() {
    // Rows whose reply does not depend on the state use this no-op setup, so they meet the
    // emulator's default state.
    auto none = [](SpeakerState&) {};
    return {
        {"GetSolo", [](SpeakerState& s) { s.solo = true; }, [](SpeakerClient& c) { return Str(c.GetSolo()); },
         "QVR;SPKSOLO_GET;158", "true"},
        {"SetSolo", none,
         [](SpeakerClient& c) {
             // true goes out as the word ON.
             c.SetSolo(true);
             return std::string();
         },
         "QVR;SPKSOLO_SET;ON;130", "", [](const SpeakerState& s) { return s.solo; }},
        {"GetMute", [](SpeakerState& s) { s.mute = false; },
         [](SpeakerClient& c) { return Str(c.GetMute()); }, "QVR;SPKMUTE_GET;156", "false"},
        {"SetMute", [](SpeakerState& s) { s.mute = true; },
         [](SpeakerClient& c) {
             // false goes out as OFF. The setup turns mute on first, so the after check proves
             // that the setter changed the state.
             c.SetMute(false);
             return std::string();
         },
         "QVR;SPKMUTE_SET;OFF;190", "", [](const SpeakerState& s) { return !s.mute; }},
        {"GetSoloMute", [](SpeakerState& s) { s.solo_mute = true; },
         [](SpeakerClient& c) { return Str(c.GetSoloMute()); }, "QVR;SPKSOLOMUTE_GET;217", "true"},
        {"SetSoloMute", none,
         [](SpeakerClient& c) {
             c.SetSoloMute(true);
             return std::string();
         },
         "QVR;SPKSOLOMUTE_SET;ON;189", "", [](const SpeakerState& s) { return s.solo_mute; }},
        {"GetDim", [](SpeakerState& s) { s.dim = true; }, [](SpeakerClient& c) { return Str(c.GetDim()); },
         "QVR;SPKDIM_GET;59", "true"},
        {"SetDim", none,
         [](SpeakerClient& c) {
             c.SetDim(true);
             return std::string();
         },
         "QVR;SPKDIM_SET;ON;31", "", [](const SpeakerState& s) { return s.dim; }},
        {"SetName", none,
         [](SpeakerClient& c) {
             // The name travels as the bare data field of the frame.
             c.SetName("Left");
             return std::string();
         },
         "QVR;SPKNAME_SET;Left;84", "", [](const SpeakerState& s) { return s.name == "Left"; }},
        {"GetStandbyDelay", [](SpeakerState& s) { s.standby_delay = 15; },
         [](SpeakerClient& c) { return std::to_string(c.GetStandbyDelay()); }, "QVR;SPKSTANDBYDLY_GET;95",
         "15"},
        {"SetStandbyDelay", none,
         [](SpeakerClient& c) {
             // The standby delay is written as a bare integer.
             c.SetStandbyDelay(15);
             return std::string();
         },
         "QVR;SPKSTANDBYDLY_SET;15;12", "", [](const SpeakerState& s) { return s.standby_delay == 15; }},
        {"GetStandbyEnable", [](SpeakerState& s) { s.standby_enable = true; },
         [](SpeakerClient& c) { return Str(c.GetStandbyEnable()); }, "QVR;SPKSTANDBYENABLE_GET;29", "true"},
        {"SetStandbyEnable", [](SpeakerState& s) { s.standby_enable = true; },
         [](SpeakerClient& c) {
             // The setup starts from enabled, so finding it disabled afterwards proves that OFF
             // was applied.
             c.SetStandbyEnable(false);
             return std::string();
         },
         "QVR;SPKSTANDBYENABLE_SET;OFF;63", "", [](const SpeakerState& s) { return !s.standby_enable; }},
        {"GetName", [](SpeakerState& s) { s.name = "Studio A"; },
         [](SpeakerClient& c) { return c.GetName(); }, "QVR;SPKNAME_GET;130", "Studio A"},
        {"GetEmptyName", [](SpeakerState& s) { s.name = ""; }, [](SpeakerClient& c) { return c.GetName(); },
         "QVR;SPKNAME_GET;130", ""},
        {"DoGetAESEBUMode", [](SpeakerState& s) { s.aes_ebu = "R"; },
         [](SpeakerClient& c) { return std::to_string(static_cast<int>(c.DoGetAESEBUMode())); },
         "QVR;SPKAESEBUCFG_GET;230", "1"},
        {"DoSetAESEBUMode", [](SpeakerState& s) { s.aes_ebu = "L"; },
         [](SpeakerClient& c) {
             // Both is written as "L+R". The setup starts from "L", so the after check sees a
             // change. The getter row above reads "R" as mode 1.
             c.DoSetAESEBUMode(AESEBUMode::Both);
             return std::string();
         },
         "QVR;SPKAESEBUCFG_SET;L+R;246", "", [](const SpeakerState& s) { return s.aes_ebu == "L+R"; }},
        {"GetFirmwareVersion",
         [](SpeakerState& s) {
             s.firmware_model = "A";
             s.speaker_id = "ID7";
         },
         [](SpeakerClient& c) {
             // Joins the three parts with '|' so that one string checks all of them. The "1.2.8"
             // in the result comes from the emulator's default, because the setup sets only the
             // model and the ID.
             const auto v = c.GetFirmwareVersion();
             return v.hardware + "|" + v.firmware_version + "|" + v.speaker_id;
         },
         "QVR;SPKFIRMWAREVER_GET;171", "A|1.2.8|ID7"},
        {"SendAlive", none,
         [](SpeakerClient& c) {
             c.SendAlive();
             return std::string();
         },
         "QVR;ALIVE;165", ""},
        {"GetPresetBands",
         [](SpeakerState& s) {
             // Only bands 1 and 8 of user preset 3 are set. Band 2 keeps the emulator's default,
             // which reads back as "PEQ,1000,0,1".
             s.Band('U', 3, 1) = {"LSH", 120, -3, 0.7};
             s.Band('U', 3, 8) = {"HPF2", 40, 0, 0.5};
         },
         [](SpeakerClient& c) {
             // The result is indexed from 0 while the speaker numbers bands from 1, so bands[7] is
             // band 8.
             const auto bands = c.GetSpeakerEQParameters(PresetType::User, 3);
             return Str(bands[0]) + "|" + Str(bands[1]) + "|" + Str(bands[7]);
         },
         "QVR;SPKEQPARAMSBULK_GET;U,3;216", "LSH,120,-3,0.7|PEQ,1000,0,1|HPF2,40,0,0.5"},
        {"GetOneBand",
         [](SpeakerState& s) {
             // Band 7 of factory preset 2. The one-band frame names bank, preset and band, as in
             // "F,2,7".
             s.Band('F', 2, 7) = {"PEQ", 2500, 4.5, 2};
         },
         [](SpeakerClient& c) { return Str(c.GetSpeakerEQParameters(PresetType::F, 2, 7)); },
         "QVR;SPKEQPARAMS_GET;F,2,7;253", "PEQ,2500,4.5,2"},
        {"SetBand",
         [](SpeakerState& s) {
             // The band starts away from the default, so the after check can only pass if the
             // write landed.
             s.Band('U', 2, 5) = {"LSH", 100, 3, 2};
         },
         [](SpeakerClient& c) {
             // The set frame carries preset and band with no bank letter ("2,5,..."), and the
             // after check finds the write in the user bank. A default EQInfo goes out as
             // "PEQ,1000,0,1", which equals the emulator's default band.
             c.SetSpeakerEQParameters(2, 5, EQInfo());
             return std::string();
         },
         "QVR;SPKEQPARAMS_SET;2,5,PEQ,1000,0,1;77", "",
         [](const SpeakerState& s) { return s.Band('U', 2, 5) == vn2emu::EmuBand{}; }},
        {"GetCurrentPreset",
         [](SpeakerState& s) {
             // User bank, preset 5 reads back as "5,U": the number first, then the letter of the
             // bank.
             s.preset_bank = 'U';
             s.preset = 5;
         },
         [](SpeakerClient& c) {
             const auto p = c.GetCurrentPreset();
             return std::to_string(p.first) + "," + PresetTypeLetter(p.second);
         },
         "QVR;SPKPRESET_GET;52", "5,U"},
        {"SetCurrentPreset", none,
         [](SpeakerClient& c) {
             // The client takes the bank first and the number second, and the frame keeps that
             // order: "U,4".
             c.SetCurrentPreset(PresetType::User, 4);
             return std::string();
         },
         "QVR;SPKPRESET_SET;U,4;48", "",
         [](const SpeakerState& s) { return s.preset == 4 && s.preset_bank == 'U'; }},
        {"GetPresetName", [](SpeakerState& s) { s.PresetName('U', 3) = "Vocal"; },
         [](SpeakerClient& c) { return c.GetSpeakerEQName(PresetType::User, 3); }, "QVR;SPKEQNAME_GET;U,3;7",
         "Vocal"},
        {"GetEmptyPresetName", none, [](SpeakerClient& c) { return c.GetSpeakerEQName(PresetType::User, 3); },
         "QVR;SPKEQNAME_GET;U,3;7", ""},
        {"SetPresetName", none,
         [](SpeakerClient& c) {
             // The name follows the bank and the preset number, separated by commas. This is why a
             // comma is refused in preset names further down.
             c.SetSpeakerEQName(PresetType::User, 3, "Mix");
             return std::string();
         },
         "QVR;SPKEQNAME_SET;U,3,Mix;109", "",
         [](const SpeakerState& s) { return s.PresetName('U', 3) == "Mix"; }},
        {"GetTrimLevel", [](SpeakerState& s) { s.trim_db = -3.5; },
         [](SpeakerClient& c) { return Str(c.GetTrimLevel()); }, "QVR;SPKTRIMLEVEL_GET;21", "-3.5"},
        {"SetTrimLevel", none,
         [](SpeakerClient& c) {
             // Trim is written with two decimals, so -3 goes out as "-3.00".
             c.SetTrimLevel(-3);
             return std::string();
         },
         "QVR;SPKTRIMLEVEL_SET;-3.00;74", "", [](const SpeakerState& s) { return s.trim_db == -3.0; }},
        {"GetDelay", [](SpeakerState& s) { s.delay_ms = 11.25; },
         [](SpeakerClient& c) { return Str(c.GetDelay()); }, "QVR;SPKDELAY_GET;208", "11.25"},
        {"SetDelay", none,
         [](SpeakerClient& c) {
             // Delay is written the same way, so 2.5 goes out as "2.50".
             c.SetDelay(2.5);
             return std::string();
         },
         "QVR;SPKDELAY_SET;2.50;220", "", [](const SpeakerState& s) { return s.delay_ms == 2.5; }},
        {"Locate", none,
         [](SpeakerClient& c) {
             // Locate has no data field. The emulator counts locates, so the after check expects
             // exactly 1.
             c.Locate();
             return std::string();
         },
         "QVR;SPKLOCATE;218", "", [](const SpeakerState& s) { return s.locate_count == 1; }},
    };
}

// The fixture holds no shared state; each row builds its own harness.
class CommandSetTest : public testing::TestWithParam<CommandCase> {};

}  // namespace

// Each row runs on a fresh emulator and client. Expecting exactly one recorded command means that
// connecting leaves nothing in the speaker's command record, and that the call sent a single
// frame.
TEST_P(CommandSetTest, SendsTheFrameAndReadsTheReply) {
    const auto& c = GetParam();
    vn2emu::SpeakerConfig config;
    // The setup edits the configuration before the harness starts the emulator, so the state is in
    // place before the first command arrives.
    c.setup(config.state);
    ClientHarness h(config);
    h.Connect();
    EXPECT_EQ(c.call(*h.client), c.result);
    const auto commands = h.speaker.Commands();
    ASSERT_EQ(commands.size(), 1u);
    // raw is the whole frame as it was received, checksum field included. A wrong word, separator,
    // number format or checksum each fails here.
    EXPECT_EQ(commands[0].raw, c.frame);
    // checksum_ok is the emulator's own check of the trailing field, made apart from the
    // hand-worked expected frame.
    EXPECT_TRUE(commands[0].checksum_ok);
    if (c.after) {
        EXPECT_TRUE(c.after(h.speaker.State()));
    }
}

// Each row's name becomes its test name, so the names in the table must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandSetTest, testing::ValuesIn(Commands()),
                         [](const testing::TestParamInfo<CommandCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CommandCaches, SoloMuteAndDimAreAskedOnceAndFollowTheirSetters) {
    ClientHarness h;
    h.Connect();
    // Pairs a getter's command word with the getter and its setter, so one loop checks the same
    // caching rule for solo, mute and dim on one connection.
    struct Cached {
        const char* get_word;
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    std::vector<Cached> cached = {
        {"SPKSOLO_GET", [&] { return h.client->GetSolo(); }, [&](bool on) { h.client->SetSolo(on); }},
        {"SPKMUTE_GET", [&] { return h.client->GetMute(); }, [&](bool on) { h.client->SetMute(on); }},
        {"SPKDIM_GET", [&] { return h.client->GetDim(); }, [&](bool on) { h.client->SetDim(on); }},
    };
    for (const auto& c : cached) {
        SCOPED_TRACE(c.get_word);
        // The emulator's defaults are off. The second get must come from the cache, so only one
        // get frame is recorded.
        EXPECT_FALSE(c.get());
        EXPECT_FALSE(c.get());
        EXPECT_EQ(h.speaker.Commands(c.get_word).size(), 1u);
        // The setter updates the cache: the next get returns true without asking, and the count
        // stays at 1.
        c.set(true);
        EXPECT_TRUE(c.get());
        EXPECT_EQ(h.speaker.Commands(c.get_word).size(), 1u);
    }
    // Solo-mute and standby enable are asked every time.
    h.client->GetSoloMute();
    h.client->GetSoloMute();
    h.client->GetStandbyEnable();
    h.client->GetStandbyEnable();
    // Two calls give two frames each, so these two getters keep no cache.
    EXPECT_EQ(h.speaker.Commands("SPKSOLOMUTE_GET").size(), 2u);
    EXPECT_EQ(h.speaker.Commands("SPKSTANDBYENABLE_GET").size(), 2u);
}

TEST(CommandCaches, ASetterThatTimesOutLeavesItsCache) {
    ClientHarness::Timeouts t;
    // A short request timeout keeps the NoReply fault from stalling the test.
    t.request = 300ms;
    ClientHarness h({}, t);
    h.Connect();
    // Fills the mute cache with false before the setter that will fail.
    EXPECT_FALSE(h.client->GetMute());
    h.speaker.AddFault({.kind = FaultKind::NoReply, .command = "SPKMUTE_SET"});
    EXPECT_THROW(h.client->SetMute(true), std::runtime_error);
    // Still false: the failed SetMute(true) did not write its value into the cache.
    EXPECT_FALSE(h.client->GetMute());
}

TEST(CommandRefusals, ANackToASetterRaisesKeepsTheCacheAndIsNoLoss) {
    ClientHarness h;
    h.Connect();
    EXPECT_FALSE(h.client->GetMute());
    // The Nack carries "RANGE" as the speaker's error text, which the refusal message quotes.
    h.speaker.AddFault({.kind = FaultKind::Nack, .command = "SPKMUTE_SET", .text = "RANGE"});
    try {
        h.client->SetMute(true);
        ADD_FAILURE() << "a refusal passed as success";
    } catch (const SpeakerRefusedError& e) {
        // The message takes the form "The speaker refused <command word>: <text>.".
        EXPECT_STREQ(e.what(), "The speaker refused SPKMUTE_SET: RANGE.");
    }
    EXPECT_FALSE(h.client->GetMute());
    // Still one get frame: the refusal neither changed the cache nor dropped it.
    EXPECT_EQ(h.speaker.Commands("SPKMUTE_GET").size(), 1u);
    EXPECT_FALSE(h.client->IsLost());
    // Pumps events for a while, so any speaker-initiated message, such as a loss, would reach the
    // sink. None may arrive.
    h.PumpFor(20ms);
    EXPECT_TRUE(h.sink.initiated.empty());
}

TEST(CommandRefusals, ANackOrAMissingValueToAGetterRaises) {
    ClientHarness h;
    h.Connect();
    // A Nack with no text, so there is no field 3 to read as a value.
    h.speaker.AddFault({.kind = FaultKind::Nack, .command = "SPKSTANDBYDLY_GET"});
    EXPECT_THROW(h.client->GetStandbyDelay(), SpeakerRefusedError);
    // "QVR;ACK;" and a checksum: field 3 would be the checksum.
    h.speaker.AddFault({.kind = FaultKind::CustomReply, .command = "SPKDIM_GET", .text = ""});
    // An ACK without a value is a reply error, a different exception from SpeakerRefusedError.
    EXPECT_THROW(h.client->GetDim(), SpeakerReplyError);
    // Only two comma items, where the version needs three: hardware, version and ID.
    h.speaker.AddFault({.kind = FaultKind::CustomReply, .command = "SPKFIRMWAREVER_GET", .text = "A,1.2.8"});
    EXPECT_THROW(h.client->GetFirmwareVersion(), SpeakerReplyError);
    // Malformed replies do not mark the speaker as lost.
    EXPECT_FALSE(h.client->IsLost());
    // Nothing was cached by the failures.
    EXPECT_FALSE(h.client->GetDim());
}

// A getter reads field 3 of a "NACK" as it reads an "ACK": only a "NACK" without a value is a
// refusal.
struct GetterCase {
    const char* name;
    const char* command;
    std::string value;  // what a "NACK" carries as field 3
    // Runs the getter and renders its result as text.
    std::function<std::string(SpeakerClient&)> call;
    std::string result;
};

// Prints a failing row by its name.
void PrintTo(const GetterCase& c, std::ostream* os) {
    *os << c.name;
}

// One row per getter. Each value is one that an ACK would carry, and reading it must give the same
// result when a NACK carries it.
std::vector<GetterCase> Getters() {
    return {
        {"GetSolo", "SPKSOLO_GET", "ON", [](SpeakerClient& c) { return Str(c.GetSolo()); }, "true"},
        {"GetMute", "SPKMUTE_GET", "ON", [](SpeakerClient& c) { return Str(c.GetMute()); }, "true"},
        {"GetSoloMute", "SPKSOLOMUTE_GET", "ON", [](SpeakerClient& c) { return Str(c.GetSoloMute()); },
         "true"},
        {"GetDim", "SPKDIM_GET", "ON", [](SpeakerClient& c) { return Str(c.GetDim()); }, "true"},
        {"GetStandbyDelay", "SPKSTANDBYDLY_GET", "20",
         [](SpeakerClient& c) { return std::to_string(c.GetStandbyDelay()); }, "20"},
        {"GetStandbyEnable", "SPKSTANDBYENABLE_GET", "ON",
         [](SpeakerClient& c) { return Str(c.GetStandbyEnable()); }, "true"},
        {"GetName", "SPKNAME_GET", "Sub", [](SpeakerClient& c) { return c.GetName(); }, "Sub"},
        {"GetFirmwareVersion", "SPKFIRMWAREVER_GET", "A,1.2.8,ID7",
         [](SpeakerClient& c) {
             const auto v = c.GetFirmwareVersion();
             return v.hardware + "|" + v.firmware_version + "|" + v.speaker_id;
         },
         "A|1.2.8|ID7"},
        {"GetPresetBands", "SPKEQPARAMSBULK_GET", "LSH,120,-3,0.7",
         [](SpeakerClient& c) { return Str(c.GetSpeakerEQParameters(PresetType::User, 1)[0]); },
         "LSH,120,-3,0.7"},
        {"GetOneBand", "SPKEQPARAMS_GET", "HSH,8000,-2,1",
         [](SpeakerClient& c) { return Str(c.GetSpeakerEQParameters(PresetType::User, 1, 8)); },
         "HSH,8000,-2,1"},
        {"GetCurrentPreset", "SPKPRESET_GET", "U,4",
         [](SpeakerClient& c) { return std::to_string(c.GetCurrentPreset().first); }, "4"},
        {"GetTrimLevel", "SPKTRIMLEVEL_GET", "-1.5", [](SpeakerClient& c) { return Str(c.GetTrimLevel()); },
         "-1.5"},
        {"GetDelay", "SPKDELAY_GET", "3.25", [](SpeakerClient& c) { return Str(c.GetDelay()); }, "3.25"},
    };
}

class NackToAGetterTest : public testing::TestWithParam<GetterCase> {};

// A NACK that carries a value is read as the answer, not as a refusal, and the speaker stays
// connected.
TEST_P(NackToAGetterTest, WithAValueGivesTheValue) {
    const auto& c = GetParam();
    ClientHarness h;
    h.Connect();
    // reply_word replaces the usual "ACK" with "NACK", while the text stays field 3.
    h.speaker.AddFault(
        {.kind = FaultKind::CustomReply, .command = c.command, .text = c.value, .reply_word = "NACK"});
    EXPECT_EQ(c.call(*h.client), c.result);
    EXPECT_FALSE(h.client->IsLost());
}

TEST_P(NackToAGetterTest, WithoutAValueIsARefusalAndNoLoss) {
    const auto& c = GetParam();
    ClientHarness h;
    h.Connect();
    // A plain Nack has no field 3, so it is a refusal.
    h.speaker.AddFault({.kind = FaultKind::Nack, .command = c.command});
    EXPECT_THROW(c.call(*h.client), SpeakerRefusedError);
    EXPECT_FALSE(h.client->IsLost());
    // Gives any speaker-initiated message time to arrive. The refusal must raise none.
    h.PumpFor(20ms);
    EXPECT_TRUE(h.sink.initiated.empty());
    // The speaker stays usable.
    EXPECT_NO_THROW(h.client->Locate());
}

INSTANTIATE_TEST_SUITE_P(EveryGetter, NackToAGetterTest, testing::ValuesIn(Getters()),
                         [](const testing::TestParamInfo<GetterCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CommandRefusals, ASpeakerThatRefusesItsNameIsListedAsUnknownAndStaysUsable) {
    vn2emu::SpeakerConfig config;
    config.state.solo = true;
    ClientHarness h(config);
    h.Connect();
    // count -1 makes the fault apply to every SPKNAME_GET, so any later ask for the name is
    // refused too.
    h.speaker.AddFault({.kind = FaultKind::Nack, .command = "SPKNAME_GET", .count = -1});
    // Name() is empty after the refusal, while both display names fall back to "(Unknown)".
    EXPECT_EQ(h.client->Name(), "");
    EXPECT_EQ(h.client->DisplayName(), "(Unknown)");
    EXPECT_EQ(h.client->CachedDisplayName(), "(Unknown)");
    // Other commands keep working: the solo set in the configuration reads true.
    EXPECT_TRUE(h.client->GetSolo());
    EXPECT_FALSE(h.client->IsLost());
    // Confirming the shown name sends nothing.
    h.client->SetNameAndNotify("(Unknown)");
    // The shown name equals the fallback, so SetNameAndNotify treats it as unchanged and sends no
    // SPKNAME_SET.
    EXPECT_TRUE(h.speaker.Commands("SPKNAME_SET").empty());
}

// Texts a speaker sends are UTF-8 when they are, Latin-1 otherwise, so a configuration that
// holds them can always be saved.
TEST(CommandTexts, SpeakerTextsThatAreNotUtf8AreReadAsLatin1) {
    // Each of the three texts carries a byte that is not valid UTF-8 on its own. The expectations
    // give each such byte as its two-byte UTF-8 form.
    vn2emu::SpeakerConfig config;
    config.state.name = "Caf\xE9";
    config.state.speaker_id = "ID\xB5";
    config.state.PresetName('U', 2) = "Mix \xC0";
    ClientHarness h(config);
    h.Connect();
    // The converted text is what both GetName and the cached Name() hold.
    EXPECT_EQ(h.client->GetName(), "Caf\xC3\xA9");
    EXPECT_EQ(h.client->Name(), "Caf\xC3\xA9");
    EXPECT_EQ(h.client->GetSpeakerEQName(PresetType::User, 2), "Mix \xC3\x80");
    // The speaker ID inside the firmware version reply is converted the same way.
    EXPECT_EQ(h.client->GetFirmwareVersion().speaker_id, "ID\xC2\xB5");
    // UTF-8 stays as it is.
    h.speaker.UpdateState([](SpeakerState& s) {
        s.name =
            "K\xC3\xBC"
            "che";
    });
    // Valid UTF-8 passes unchanged. The new name is also seen at once, so GetName asks the speaker
    // each time.
    EXPECT_EQ(h.client->GetName(),
              "K\xC3\xBC"
              "che");
}

TEST(CommandRefusals, TheSpeakersErrorTextIsCutInTheRefusal) {
    ClientHarness h;
    h.Connect();
    // 900 characters of error text, far more than the message keeps.
    h.speaker.AddFault({.kind = FaultKind::Nack, .command = "SPKMUTE_SET", .text = std::string(900, 'E')});
    try {
        h.client->SetMute(true);
        ADD_FAILURE() << "no refusal";
    } catch (const SpeakerRefusedError& e) {
        const std::string what = e.what();
        // The message still starts with the usual prefix and the start of the speaker's text.
        EXPECT_EQ(what.rfind("The speaker refused SPKMUTE_SET: EEEE", 0), 0u) << what;
        // Under 300 bytes in all, with the ellipsis marking where it was cut.
        EXPECT_LT(what.size(), 300u);
        EXPECT_NE(what.find("\xE2\x80\xA6"), std::string::npos) << "no ellipsis";
    }
}

struct ValueCase {
    const char* name;
    const char* command;
    std::string value;  // what the speaker answers as field 3
    // Runs the getter and renders its result as text.
    std::function<std::string(SpeakerClient&)> call;
    std::string result;  // or the exception text, after "throws "
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyReadingTest : public testing::TestWithParam<ValueCase> {};

// Each row answers one getter with an ACK that carries the given value. Results and exception
// messages are both compared as text, so one table holds both outcomes.
TEST_P(ReplyReadingTest, ReadsTheValueAsTheCommandDefines) {
    const auto& c = GetParam();
    ClientHarness h;
    h.Connect();
    // A CustomReply with no reply_word answers ACK, with the value as field 3.
    h.speaker.AddFault({.kind = FaultKind::CustomReply, .command = c.command, .text = c.value});
    std::string got;
    try {
        got = c.call(*h.client);
    } catch (const std::exception& e) {
        got = std::string("throws ") + e.what();
    }
    EXPECT_EQ(got, c.result) << c.value;
    EXPECT_FALSE(h.client->IsLost()) << "the speaker answered: whatever it said, it stays connected";
}

// What makes a value unreadable, as the message names it.
std::string Unreadable(const std::string& value, const std::string& sent) {
    // For example, Unreadable("its delay", "nan") gives: throws The speaker reported its delay as
    // "nan", which is not a number the panel can read.
    return "throws The speaker reported " + value + " as \"" + sent +
           "\", which is not a number the panel can read.";
}

// The bands of preset 1 as one value, `first` as band 1 and default bands after it.
std::string BulkBands(const std::string& first) {
    // For "PEQ,nan,0,1" this returns 32 comma items: four for band 1 and four defaults for each of
    // bands 2 to 8.
    std::string value = first;
    for (int band = 2; band <= 8; ++band)
        value += ",PEQ,1000,0,1";
    return value;
}

// Reads user preset 1 in bulk and renders band 1 only, the band and preset that the Unreadable
// messages below name.
std::string Band1(SpeakerClient& c) {
    return Str(c.GetSpeakerEQParameters(PresetType::User, 1)[0]);
}

// Words match exactly: "on" and "ON " both read as off. For AES, "L+R" and "0" read as mode 2, "2"
// reads as mode 1, and an unknown code throws. A number is taken from the leading part of the
// value: " -7min" gives -7 and "1.5ms" gives 1.5. NaN, infinities, values beyond their type
// (99999999999 for the standby time, 1e400 for a double, 1e308 for a band) and an empty field are
// unreadable. An out-of-range trim or delay is brought into range (-90 to -12, 5000 to 12), while
// bands are kept as sent.
INSTANTIATE_TEST_SUITE_P(
    Values, ReplyReadingTest,
    testing::Values(
        ValueCase{"LowerCaseOn", "SPKSOLOMUTE_GET", "on",
                  [](SpeakerClient& c) { return Str(c.GetSoloMute()); }, "false"},
        ValueCase{"OnWithBlank", "SPKSOLOMUTE_GET", "ON ",
                  [](SpeakerClient& c) { return Str(c.GetSoloMute()); }, "false"},
        ValueCase{"PresetF", "SPKPRESET_GET", "F,3",
                  [](SpeakerClient& c) {
                      // "F,3" reads as factory preset 3, rendered as "3F".
                      auto p = c.GetCurrentPreset();
                      return std::to_string(p.first) + PresetTypeLetter(p.second);
                  },
                  "3F"},
        ValueCase{"PresetN", "SPKPRESET_GET", "N,2",
                  [](SpeakerClient& c) {
                      // The bank letter N is not rejected; it reads as the user bank, so "N,2"
                      // renders as "2U". The next two rows show that a non-numeric or missing
                      // preset number reads as 0.
                      auto p = c.GetCurrentPreset();
                      return std::to_string(p.first) + PresetTypeLetter(p.second);
                  },
                  "2U"},
        ValueCase{"PresetNoNumber", "SPKPRESET_GET", "U,x",
                  [](SpeakerClient& c) { return std::to_string(c.GetCurrentPreset().first); }, "0"},
        ValueCase{"PresetOneItem", "SPKPRESET_GET", "U",
                  [](SpeakerClient& c) { return std::to_string(c.GetCurrentPreset().first); }, "0"},
        ValueCase{"AesBoth", "SPKAESEBUCFG_GET", "L+R",
                  [](SpeakerClient& c) { return std::to_string(int(c.DoGetAESEBUMode())); }, "2"},
        ValueCase{"AesCode0", "SPKAESEBUCFG_GET", "0",
                  [](SpeakerClient& c) { return std::to_string(int(c.DoGetAESEBUMode())); }, "2"},
        ValueCase{"AesCode2", "SPKAESEBUCFG_GET", "2",
                  [](SpeakerClient& c) { return std::to_string(int(c.DoGetAESEBUMode())); }, "1"},
        ValueCase{"AesUnknown", "SPKAESEBUCFG_GET", "X",
                  [](SpeakerClient& c) { return std::to_string(int(c.DoGetAESEBUMode())); },
                  "throws Invalid AES/EBU configuration."},
        ValueCase{"VersionFiveItems", "SPKFIRMWAREVER_GET", "a,b,c,d,e",
                  [](SpeakerClient& c) {
                      // With five items, the ID takes items three to five joined by dots, so
                      // "a,b,c,d,e" gives "c.d.e".
                      auto v = c.GetFirmwareVersion();
                      return v.hardware + "|" + v.firmware_version + "|" + v.speaker_id;
                  },
                  "a|b|c.d.e"},
        ValueCase{"VersionExtraItems", "SPKFIRMWAREVER_GET", "a,b,c,d",
                  [](SpeakerClient& c) {
                      // With four items, only the third is the ID and the fourth is dropped,
                      // giving "a|b|c".
                      auto v = c.GetFirmwareVersion();
                      return v.hardware + "|" + v.firmware_version + "|" + v.speaker_id;
                  },
                  "a|b|c"},
        ValueCase{"StandbyDelaySigned", "SPKSTANDBYDLY_GET", " -7min",
                  [](SpeakerClient& c) { return std::to_string(c.GetStandbyDelay()); }, "-7"},
        ValueCase{"StandbyDelayNotANumber", "SPKSTANDBYDLY_GET", "soon",
                  [](SpeakerClient& c) { return std::to_string(c.GetStandbyDelay()); },
                  Unreadable("its standby time", "soon")},
        ValueCase{"StandbyDelayTooBig", "SPKSTANDBYDLY_GET", "99999999999",
                  [](SpeakerClient& c) { return std::to_string(c.GetStandbyDelay()); },
                  Unreadable("its standby time", "99999999999")},
        ValueCase{"StandbyDelayNaN", "SPKSTANDBYDLY_GET", "nan",
                  [](SpeakerClient& c) { return std::to_string(c.GetStandbyDelay()); },
                  Unreadable("its standby time", "nan")},
        ValueCase{"TrimNotANumber", "SPKTRIMLEVEL_GET", "loud",
                  [](SpeakerClient& c) { return Str(c.GetTrimLevel()); }, Unreadable("its trim", "loud")},
        ValueCase{"TrimInfinity", "SPKTRIMLEVEL_GET", "inf",
                  [](SpeakerClient& c) { return Str(c.GetTrimLevel()); }, Unreadable("its trim", "inf")},
        ValueCase{"TrimMinusInfinity", "SPKTRIMLEVEL_GET", "-Infinity",
                  [](SpeakerClient& c) { return Str(c.GetTrimLevel()); },
                  Unreadable("its trim", "-Infinity")},
        ValueCase{"TrimBelowRangeIntoIt", "SPKTRIMLEVEL_GET", "-90",
                  [](SpeakerClient& c) { return Str(c.GetTrimLevel()); }, "-12"},
        ValueCase{"TrimAboveRangeIntoIt", "SPKTRIMLEVEL_GET", "1e300",
                  [](SpeakerClient& c) { return Str(c.GetTrimLevel()); }, "6"},
        ValueCase{"DelayNaN", "SPKDELAY_GET", "nan", [](SpeakerClient& c) { return Str(c.GetDelay()); },
                  Unreadable("its delay", "nan")},
        ValueCase{"DelayNegativeNaN", "SPKDELAY_GET", "-nan(0x1)",
                  [](SpeakerClient& c) { return Str(c.GetDelay()); }, Unreadable("its delay", "-nan(0x1)")},
        ValueCase{"DelayBeyondADouble", "SPKDELAY_GET", "1e400",
                  [](SpeakerClient& c) { return Str(c.GetDelay()); }, Unreadable("its delay", "1e400")},
        ValueCase{"DelayAboveRangeIntoIt", "SPKDELAY_GET", "5000",
                  [](SpeakerClient& c) { return Str(c.GetDelay()); }, "12"},
        ValueCase{"DelayBelowRangeIntoIt", "SPKDELAY_GET", "-1e19",
                  [](SpeakerClient& c) { return Str(c.GetDelay()); }, "0"},
        ValueCase{"DelayNotANumberShownOnOneLine", "SPKDELAY_GET", "x\ny",
                  [](SpeakerClient& c) { return Str(c.GetDelay()); }, Unreadable("its delay", "x y")},
        ValueCase{"DelayLeadingNumber", "SPKDELAY_GET", "1.5ms",
                  [](SpeakerClient& c) { return Str(c.GetDelay()); }, "1.5"},
        ValueCase{"BandNaN", "SPKEQPARAMSBULK_GET", BulkBands("PEQ,nan,0,1"), Band1,
                  Unreadable("the frequency of band 1 of its preset 1", "nan")},
        ValueCase{"BandBeyondSinglePrecision", "SPKEQPARAMSBULK_GET", BulkBands("PEQ,1e308,0,1"), Band1,
                  Unreadable("the frequency of band 1 of its preset 1", "1e308")},
        ValueCase{"BandInfiniteGain", "SPKEQPARAMSBULK_GET", BulkBands("LSH,100,-inf,1"), Band1,
                  Unreadable("the gain of band 1 of its preset 1", "-inf")},
        ValueCase{"BandNoQ", "SPKEQPARAMSBULK_GET", BulkBands("HSH,100,1,"), Band1,
                  Unreadable("the Q of band 1 of its preset 1", "")},
        ValueCase{"BandBeyondLimitsAsItIs", "SPKEQPARAMSBULK_GET", BulkBands("PEQ,50000,30,20"), Band1,
                  "PEQ,50000,30,20"},
        ValueCase{"BandOfAFactoryPreset", "SPKEQPARAMS_GET", "PEQ,1000,0,nan",
                  [](SpeakerClient& c) { return Str(c.GetSpeakerEQParameters(PresetType::F, 2, 7)); },
                  Unreadable("the Q of band 7 of its factory preset 2", "nan")},
        ValueCase{"VersionAsUtf8", "SPKFIRMWAREVER_GET", "VN2,1.2.8,ID\xE9",
                  [](SpeakerClient& c) { return c.GetFirmwareVersion().speaker_id; }, "ID\xC3\xA9"},
        ValueCase{"SevenBands", "SPKEQPARAMSBULK_GET",
                  "LSH,100,2,1,PEQ,200,1,1,PEQ,300,1,1,PEQ,400,1,1,PEQ,500,1,1,PEQ,600,1,1,HSH,8000,-2,1",
                  [](SpeakerClient& c) {
                      // Seven bands are given, so band 8 is filled with the default
                      // "PEQ,1000,0,1", while band 7 is the seventh band sent.
                      auto b = c.GetSpeakerEQParameters(PresetType::User, 1);
                      return Str(b[0]) + "|" + Str(b[6]) + "|" + Str(b[7]);
                  },
                  "LSH,100,2,1|HSH,8000,-2,1|PEQ,1000,0,1"}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

struct RangeCase {
    // sent is field 3 of the ACK, read calls the getter, taken is the value the panel keeps, and
    // told is the window's message after "The speaker ".
    const char* command;
    std::string sent;
    std::function<double(SpeakerClient&)> read;
    double taken;
    std::string told;  // after "The speaker "
};

// A delay or trim beyond what the panel can set is brought into range where it enters, so that
// every reader (a pop-up, the EQ export, a location's record) sees the same value in range;
// the window is told once of each kind of value of a speaker.
TEST(CommandReplies, ADelayOrTrimBeyondThePanelsRangeIsBroughtIntoRangeWhereItEnters) {
    const auto delay = [](SpeakerClient& c) { return c.GetDelay(); };
    const auto trim = [](SpeakerClient& c) { return c.GetTrimLevel(); };
    // The rows show the ranges: trim from -12 to 6 dB, delay from 0 to 12 ms. The message prints
    // the sent value as a double, so "-1e300" appears as "-1e+300".
    const std::vector<RangeCase> cases = {
        {"SPKTRIMLEVEL_GET", "-1e300", trim, -12,
         "reported its trim as -1e+300 dB, beyond what the panel can set; the panel takes -12 dB in its "
         "place"},
        {"SPKTRIMLEVEL_GET", "1e19", trim, 6,
         "reported its trim as 1e+19 dB, beyond what the panel can set; the panel takes 6 dB in its place"},
        {"SPKDELAY_GET", "1e300", delay, 12,
         "reported its delay as 1e+300 ms, beyond what the panel can set; the panel takes 12 ms in its "
         "place"},
        {"SPKDELAY_GET", "-0.5", delay, 0,
         "reported its delay as -0.5 ms, beyond what the panel can set; the panel takes 0 ms in its place"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.command + (" " + c.sent));
        ClientHarness h;
        h.Connect();
        // With count -1, every ask is answered with the out-of-range value, so the second read
        // meets it too.
        h.speaker.AddFault(Fault::ReplyTo(c.command, "ACK", c.sent, -1));
        EXPECT_EQ(c.read(*h.client), c.taken);
        // A second read gives the same value in range, and the check below still finds only one
        // message to the window.
        EXPECT_EQ(c.read(*h.client), c.taken) << "read again";
        // The message arrives asynchronously, so the test pumps until it appears, then pumps 50 ms
        // more to catch any second one.
        ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::ValueBroughtIntoRange) > 0; }));
        h.PumpFor(50ms);
        ASSERT_EQ(h.sink.initiated.size(), 1u) << "told once";
        EXPECT_EQ(h.sink.initiated[0].text, c.told);
        EXPECT_FALSE(h.client->IsLost());
    }
}

TEST(CommandReplies, AesNackIsUnsupported) {
    ClientHarness h;
    h.Connect();
    // A NACK to the AES getter gives the fixed "does not support" message below rather than the
    // refusal text.
    h.speaker.AddFault({.kind = FaultKind::Nack, .command = "SPKAESEBUCFG_GET"});
    try {
        h.client->DoGetAESEBUMode();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Speaker does not support AES/EBU mode.");
    }
}

// Who a speaker is stays what it told first: whatever its reply holds (an empty hardware code
// too), the version is asked once per connection, and a host that would name another ID later
// is never asked again. A request that failed is not made again either.
TEST(CommandReplies, VersionIsAskedOncePerConnectionWhateverItHolds) {
    vn2emu::SpeakerConfig config;
    // An empty hardware code still counts as an answer and is cached.
    config.state.firmware_model = "";
    config.state.speaker_id = "ID1";
    ClientHarness h(config);
    h.Connect();
    // Before the first ask nothing is cached. CachedFirmwareVersion reads the cache without
    // sending anything.
    EXPECT_FALSE(h.client->CachedFirmwareVersion());
    const ISpeakerClient::FirmwareVersion first = h.client->GetFirmwareVersion();
    EXPECT_EQ(first.hardware, "");
    EXPECT_EQ(first.speaker_id, "ID1");
    // Changing the emulator's identity afterwards is not seen: the first version comes back, and
    // the ask count stays at 1.
    h.speaker.UpdateState([](SpeakerState& s) {
        s.firmware_model = "VN2";
        s.speaker_id = "ID2";
    });
    EXPECT_EQ(h.client->GetFirmwareVersion(), first);
    EXPECT_EQ(h.client->CachedFirmwareVersion(), first);
    EXPECT_EQ(h.speaker.Commands("SPKFIRMWAREVER_GET").size(), 1u);

    // A second harness checks the case of a refused ask.
    ClientHarness refused;
    refused.Connect();
    refused.speaker.AddFault({.kind = FaultKind::Nack, .command = "SPKFIRMWAREVER_GET"});
    EXPECT_THROW(refused.client->GetFirmwareVersion(), SpeakerRefusedError);
    // The second call throws the same refusal without asking again; the failure itself is
    // remembered, and no version is cached.
    EXPECT_THROW(refused.client->GetFirmwareVersion(), SpeakerRefusedError);
    EXPECT_FALSE(refused.client->CachedFirmwareVersion());
    EXPECT_EQ(refused.speaker.Commands("SPKFIRMWAREVER_GET").size(), 1u);
    EXPECT_FALSE(refused.client->IsLost());
}

TEST(CommandReplies, RefusedPresetNameReadsAsPresetNumberAndAsksForTheLog) {
    ClientHarness h;
    h.Connect();
    // The log dump flag is global. It is cleared first, so the check sees that this refusal set
    // it, and cleared at the end, so other tests start clean.
    SetLogDumpFlag(false);
    h.speaker.AddFault({.kind = FaultKind::Nack, .command = "SPKEQNAME_GET", .text = "RANGE"});
    const auto before = h.Mark();
    // A refused preset name reads as "Preset " and its number instead of throwing.
    EXPECT_EQ(h.client->GetSpeakerEQName(PresetType::User, 3), "Preset 3");
    EXPECT_TRUE(GetLogDumpFlag());
    bool noted = false;
    // The client's log records the NACK together with the speaker's error text.
    for (const auto& e : h.ClientLog(before))
        noted |= e.response == "GetSpeakerEQName returned NACK, error RANGE\n";
    EXPECT_TRUE(noted);
    EXPECT_FALSE(h.client->IsLost());
    SetLogDumpFlag(false);
}

TEST(CommandReplies, ABandWriteTellsNoSubscriber) {
    // The EQ editor reports each band it sent to its window; the speaker's observers hear
    // nothing of it (one report per change).
    ClientHarness h;
    h.Connect();
    RecordingObserver observer;
    h.client->Subscribe(&observer);
    h.client->SetSpeakerEQParameters(4, 6, EQInfo(EQType::HSH, 8000, 0.7, -2));
    // The write went out once, and the observer saw no change.
    EXPECT_EQ(h.speaker.Commands("SPKEQPARAMS_SET").size(), 1u);
    EXPECT_TRUE(observer.changes.empty());
    h.client->Unsubscribe(&observer);
}

TEST(CommandReplies, ClearEQGoesThroughTheBandWrites) {
    ClientHarness h;
    h.Connect();
    // skip = 3 lets three SPKEQPARAMS_SET writes through and refuses the fourth.
    h.speaker.AddFault({.kind = FaultKind::Nack, .command = "SPKEQPARAMS_SET", .skip = 3});
    // ClearEQ stops at the first refusal and passes it on.
    EXPECT_THROW(h.client->ClearEQ(2), SpeakerRefusedError);
    const auto writes = h.speaker.Commands("SPKEQPARAMS_SET");
    ASSERT_EQ(writes.size(), 4u);
    // Each write sets one band of preset 2 to the default band, starting at band 1. The fourth
    // write, band 4, is the refused one and the last one sent.
    EXPECT_EQ(writes[0].data, "2,1,PEQ,1000,0,1");
    EXPECT_EQ(writes[3].data, "2,4,PEQ,1000,0,1");
}

TEST(CommandTexts, TextsThatWouldBreakTheFrameAreRefusedBeforeSending) {
    ClientHarness h;
    h.Connect();
    using namespace std::string_literals;
    // A ';' would split the frame, "MyQVRBox" contains QVR, the word every frame starts with, and
    // an embedded NUL is refused too. The s suffix keeps the NUL inside the string.
    for (const std::string& bad : {"a;b"s, "MyQVRBox"s, "nul\0inside"s}) {
        EXPECT_THROW(h.client->SetName(bad), SpeakerTextError) << bad;
        EXPECT_THROW(h.client->SetSpeakerEQName(PresetType::User, 1, bad), SpeakerTextError) << bad;
    }
    // A comma is refused in a preset name, whose frame separates bank, number and name with
    // commas.
    EXPECT_THROW(h.client->SetSpeakerEQName(PresetType::User, 1, "Mix,2"), SpeakerTextError);
    // Every refusal comes before sending: nothing reached the speaker.
    EXPECT_EQ(h.speaker.CommandCount(), 0u);
    h.client->SetName("Left, front");  // a comma is fine in a speaker name
    EXPECT_EQ(h.speaker.State().name, "Left, front");
}

// --------------------------------------------------------------------------------------
// Firmware

TEST(FirmwareCrc, WorkedExamples) {
    // CRC-32/MPEG-2 of "dcba" (each 4-byte group fed most significant byte first).
    EXPECT_EQ(FirmwareBlockCrc("abcd", 4), 2788105270u);
    EXPECT_EQ(FirmwareBlockCrc("abcde", 5), 2788105270u);  // a tail of 1 to 3 bytes is not covered
    const std::uint32_t word = 0x64636261;                 // "abcd" read little-endian
    // FirmwareCrc32 takes 32-bit words. The word read little-endian from "abcd" gives the same CRC
    // as the block function gives for those four bytes.
    EXPECT_EQ(FirmwareCrc32(&word, 1), 2788105270u);
    // With no bytes fed, the result is the all-ones initial value, since CRC-32/MPEG-2 applies no
    // final XOR.
    EXPECT_EQ(FirmwareBlockCrc("", 0), 0xFFFFFFFFu);
}

namespace {

// Builds an n-byte test image in which byte i is (7*i + i/251) mod 256; bytes 0, 1 and 251 are 0,
// 7 and 222. The i/251 term keeps one 1024-byte block from repeating the previous one (byte 1024
// is 4, byte 0 is 0), and the zero bytes make every block carry binary data.
std::string Image(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Holds a temporary directory with fw.bin of the given size and a connected harness. dir is
// declared before h, so it is built first and outlives the harness.
struct Download {
    // The file is written before Connect, so it exists before the client talks to the speaker.
    explicit Download(std::size_t size, ClientHarness::Timeouts t = {}) : h({}, t) {
        vn2test::WriteFile(dir / "fw.bin", Image(size));
        h.Connect();
    }
    std::string Path() const { return (dir / "fw.bin").string(); }
    // Pumps for 30 ms with a predicate that never holds, so progress events posted to the window
    // are delivered before the sink is read.
    std::vector<RecordingSink::Firmware> Events() {
        h.PumpUntil([] { return false; }, 30ms);
        return h.sink.firmware;
    }
    vn2test::TempDir dir;
    ClientHarness h;
};

}  // namespace

struct BlockCountCase {
    std::size_t size;
    // Each block's byte count in order; every block but the last is 1024 bytes.
    std::vector<int> lengths;
    std::string start_frame;
};

void PrintTo(const BlockCountCase& c, std::ostream* os) {
    *os << c.size << " bytes";
}

class FirmwareBlocksTest : public testing::TestWithParam<BlockCountCase> {};

TEST_P(FirmwareBlocksTest, CutsTheFileIntoBlocksAndReportsEachOne) {
    const auto& c = GetParam();
    Download d(c.size);
    d.h.client->DownloadFirmware(d.Path(), d.h.sink_link.Link());
    const int blocks = static_cast<int>(c.lengths.size());
    // Expected events: stage 0 carrying the block count, stage 1 with each block's index, then
    // stage 2 with -1. Each event names the client.
    std::vector<RecordingSink::Firmware> expected{{0, blocks, d.h.client.get()}};
    for (int i = 0; i < blocks; ++i)
        expected.push_back({1, i, d.h.client.get()});
    expected.push_back({2, -1, d.h.client.get()});
    EXPECT_EQ(d.Events(), expected);

    const auto commands = d.h.speaker.Commands();
    // One start frame, one frame per block, one completion.
    ASSERT_EQ(commands.size(), c.lengths.size() + 2);
    EXPECT_EQ(commands.front().raw, c.start_frame);
    const std::string image = Image(c.size);
    for (int i = 0; i < blocks; ++i) {
        const auto& block = commands[1 + i];
        // Block i begins at byte 1024*i. For 3000 bytes, block 2 covers bytes 2048 to 2999, which
        // is 952 bytes.
        const std::string bytes = image.substr(1024 * static_cast<std::size_t>(i), c.lengths[i]);
        // A block frame is "QVR;FWDATA;", then the index, the length and the block's CRC, then ';'
        // and the raw bytes, with no trailing checksum field.
        EXPECT_EQ(block.raw, "QVR;FWDATA;" + std::to_string(i) + "," + std::to_string(c.lengths[i]) + "," +
                                 std::to_string(FirmwareBlockCrc(bytes.data(), bytes.size())) + ";" + bytes)
            << "block " << i;
        EXPECT_TRUE(block.checksum_ok) << "block " << i;  // the emulator's own CRC check
    }
    // The completion with PGM follows the last block.
    EXPECT_EQ(commands.back().raw, "QVR;SPKFWCOMPLETE;PGM;55");
    // The emulator reassembled every byte in order.
    EXPECT_EQ(d.h.speaker.State().firmware_image, image);
}

// For example, 1025 bytes need 2 blocks (1024 + 1) and 4100 bytes need 5 (4*1024 + 4). The last
// field of the start frame steps up by one as the count steps up by one.
INSTANTIATE_TEST_SUITE_P(Sizes, FirmwareBlocksTest,
                         testing::Values(BlockCountCase{4, {4}, "QVR;SPKFWSTART;1;185"},
                                         BlockCountCase{1024, {1024}, "QVR;SPKFWSTART;1;185"},
                                         BlockCountCase{1025, {1024, 1}, "QVR;SPKFWSTART;2;186"},
                                         BlockCountCase{3000, {1024, 1024, 952}, "QVR;SPKFWSTART;3;187"},
                                         BlockCountCase{
                                             4100, {1024, 1024, 1024, 1024, 4}, "QVR;SPKFWSTART;5;189"}));

TEST(FirmwareDownload, TwoBlockFileSendsStartBlocksAndCompletionInOrder) {
    Download d(2000);
    d.h.client->DownloadFirmware(d.Path(), WindowLink());  // no sink: the same commands
    const auto commands = d.h.speaker.Commands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].raw, "QVR;SPKFWSTART;2;186");
    // The second block holds the remaining 2000 - 1024 = 976 bytes.
    EXPECT_EQ(commands[1].data.rfind("0,1024,", 0), 0u);
    EXPECT_EQ(commands[2].data.rfind("1,976,", 0), 0u);
    EXPECT_EQ(commands[3].raw, "QVR;SPKFWCOMPLETE;PGM;55");
    // No window link, so no progress events.
    EXPECT_TRUE(d.Events().empty());
}

TEST(FirmwareDownload, AnEmptyFileIsRefusedBeforeAnythingIsSent) {
    // A zero-length file throws runtime_error before the start frame goes out.
    Download d(0);
    EXPECT_THROW(d.h.client->DownloadFirmware(d.Path(), d.h.sink_link.Link()), std::runtime_error);
    EXPECT_EQ(d.h.speaker.CommandCount(), 0u);
    EXPECT_TRUE(d.Events().empty());
}

TEST(FirmwareDownload, AMissingFileFailsBeforeAnyEvent) {
    // The image exists, but a path with no file is asked for.
    Download d(10);
    EXPECT_THROW(d.h.client->DownloadFirmware((d.dir / "missing.bin").string(), d.h.sink_link.Link()),
                 std::runtime_error);
    EXPECT_EQ(d.h.speaker.CommandCount(), 0u);
    EXPECT_TRUE(d.Events().empty());
}

// A download announces its block count in 16 bits: a file of 65535 blocks goes (its start
// announces them all), one of 65536 blocks, whole or with its last one partial, is refused
// before anything is sent.
TEST(FirmwareDownload, SixtyFiveThousandFiveHundredThirtyFiveBlocksGoAndOneMoreDoesNot) {
    // A file size, and whether the download's start frame goes out for it.
    struct Row {
        std::size_t bytes;
        bool sent;
    };
    // 65535*1024 = 67,107,840 bytes is 65535 full blocks. One byte more needs a 65536th, partial
    // block. 65536*1024 is 65536 full blocks.
    const Row rows[] = {
        {65535u * 1024u, true},
        {65535u * 1024u + 1u, false},
        {65536u * 1024u, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.bytes) + " bytes");
        Download d(4);
        std::filesystem::resize_file(d.Path(), row.bytes);  // sparse: nothing is written
        // Each block is answered late, so the run is stopped after its first block.
        d.h.speaker.AddFault({.kind = FaultKind::LateReply, .command = "FWDATA", .count = -1, .delay = 40ms});
        // ThreadToWindow carries progress from the worker thread to the sink. Closing it is what
        // stops a run that is under way.
        ThreadToWindow progress(&d.h.sink);
        std::atomic<bool> threw{false}, done{false};
        // The download runs on its own thread, so the test thread can close the link once the
        // first block is out.
        std::thread worker([&] {
            try {
                d.h.client->DownloadFirmware(d.Path(), progress.Link());
            } catch (const std::runtime_error&) {
                threw = true;
            }
            done = true;
        });
        // Refused at once, or under way: either shows within the wait.
        EXPECT_TRUE(vn2test::WaitUntil([&] { return done || d.h.speaker.CommandCount("FWDATA") > 0; }, 10s));
        // Closing the link ends a running download before its next block. A refused file has
        // already thrown by this point.
        progress.Close();
        worker.join();
        // Every row throws: a refused file at once, a sent one when the link closes.
        EXPECT_TRUE(threw);
        const auto commands = d.h.speaker.Commands();
        if (!row.sent) {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.front().word, "SPKFWSTART");
        // The start frame announces all 65535 blocks.
        EXPECT_EQ(commands.front().data, "65535");
    }
}

struct RefusalCase {
    const char* name;
    // The single fault placed on the download.
    Fault fault;
    std::string completion;  // the last command the speaker receives
    int accepted;            // stage-1 events before the failure
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class FirmwareRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(FirmwareRefusalTest, IsAFailureNotAFinish) {
    const auto& c = GetParam();
    Download d(2000);
    d.h.speaker.AddFault(c.fault);
    // Every case here throws SpeakerRefusedError.
    EXPECT_THROW(d.h.client->DownloadFirmware(d.Path(), d.h.sink_link.Link()), SpeakerRefusedError);
    const auto events = d.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().stage, 0);
    // One stage-0 event plus one stage-1 event per accepted block, and never a stage 2.
    EXPECT_EQ(static_cast<int>(events.size()), 1 + c.accepted);
    for (const auto& e : events)
        EXPECT_NE(e.stage, 2);
    // The last frame shows how the download ended: nothing after a refused start, NPGM after a
    // refused block, and the PGM completion itself when that is what was refused.
    EXPECT_EQ(d.h.speaker.Commands().back().raw, c.completion);
    // A refusal does not mark the speaker as lost.
    EXPECT_FALSE(d.h.client->IsLost());
}

// The 2000-byte image has two blocks. In AckWithAValue the first block is answered normally and
// the second gets an ACK carrying "1", which is a refusal after one accepted block.
INSTANTIATE_TEST_SUITE_P(
    Refusals, FirmwareRefusalTest,
    testing::Values(RefusalCase{"StartRefused",
                                {.kind = FaultKind::Nack, .command = "SPKFWSTART"},
                                "QVR;SPKFWSTART;2;186",
                                0},
                    RefusalCase{"FirstBlockRefused",
                                {.kind = FaultKind::Nack, .command = "FWDATA"},
                                "QVR;SPKFWCOMPLETE;NPGM;133",
                                0},
                    RefusalCase{"AckWithAValue",
                                {.kind = FaultKind::CustomReply, .command = "FWDATA", .skip = 1, .text = "1"},
                                "QVR;SPKFWCOMPLETE;NPGM;133",
                                1},
                    RefusalCase{"CompletionRefused",
                                {.kind = FaultKind::Nack, .command = "SPKFWCOMPLETE"},
                                "QVR;SPKFWCOMPLETE;PGM;55",
                                2}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(FirmwareDownload, StopsBeforeTheNextBlockOnceItsWindowHasClosedTheLink) {
    // 20 blocks of 1024 bytes, so the link can close well before the end.
    Download d(20 * 1024);
    // Each block is answered late: the window goes while the download runs.
    d.h.speaker.AddFault({.kind = FaultKind::LateReply, .command = "FWDATA", .count = -1, .delay = 40ms});
    ThreadToWindow progress(&d.h.sink);
    // threw is written by the worker and read only after join, which orders the two accesses.
    bool threw = false;
    std::thread worker([&] {
        try {
            d.h.client->DownloadFirmware(d.Path(), progress.Link());
        } catch (const std::runtime_error&) {
            threw = true;
        }
    });
    // Waits for the first block, so the link closes mid-download rather than before the start.
    ASSERT_TRUE(d.h.speaker.WaitForCommand("FWDATA", 5s));
    progress.Close();
    worker.join();
    EXPECT_TRUE(threw);
    // The block under way was the last: the speaker is told to program nothing, and the
    // connection stays as it was.
    const auto commands = d.h.speaker.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().raw, "QVR;SPKFWCOMPLETE;NPGM;133");
    // Fewer than all 20 blocks were sent.
    EXPECT_LT(d.h.speaker.CommandCount("FWDATA"), 20u);
    // Nothing was programmed, matching the NPGM completion.
    EXPECT_EQ(d.h.speaker.State().firmware_programmed, 0);
    EXPECT_FALSE(d.h.client->IsLost());
}

TEST(FirmwareDownload, AMissingBlockReplyTimesOutAndLosesTheSpeaker) {
    ClientHarness::Timeouts t;
    // The firmware_block timeout bounds each block's reply; 300 ms keeps the test short.
    t.firmware_block = 300ms;
    Download d(2000, t);
    // skip = 1: block 0 is answered, block 1 gets no reply.
    d.h.speaker.AddFault({.kind = FaultKind::NoReply, .command = "FWDATA", .skip = 1});
    try {
        d.h.client->DownloadFirmware(d.Path(), d.h.sink_link.Link());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The timeout's message refers the user to the log.
        EXPECT_STREQ(e.what(), "Timeout occurred. See message log for final message.");
    }
    const auto events = d.Events();
    ASSERT_EQ(events.size(), 2u);                             // start, block 0
    EXPECT_EQ(d.h.speaker.Commands().back().word, "FWDATA");  // no completion is sent
    bool logged = false;
    // Looks for a client log entry for a firmware-block message whose response is "Timeout".
    for (const auto& e : d.h.ClientLog())
        logged |= e.message.find(") Firmware block") != std::string::npos && e.response == "Timeout";
    EXPECT_TRUE(logged);
    // One silent speaker costs one time-out: what comes next fails at once.
    EXPECT_TRUE(d.h.client->IsLost());
    // Exactly one Lost message reaches the sink.
    EXPECT_EQ(d.h.sink.Count(SpeakerInitiatedEvent::Message::Lost), 1);
}

TEST(FirmwareDownload, KeepAlivePausesDuringADownload) {
    ClientHarness::Timeouts t;
    // A 20 ms keep-alive period against 20 blocks answered 40 ms late: about 800 ms of download
    // spans about 40 periods.
    t.alive = 20ms;
    Download d(20 * 1024, t);
    // Each block is answered late, so the download spans many keep-alive periods; the GUI
    // thread keeps handling timers meanwhile.
    d.h.speaker.AddFault({.kind = FaultKind::LateReply, .command = "FWDATA", .count = -1, .delay = 40ms});
    std::atomic<bool> done{false};
    // failure is written by the worker and read only after join.
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            d.h.client->DownloadFirmware(d.Path(), d.h.sink_link.Link());
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    // The keep-alive timer starts only after the start frame is out, so any ALIVE it sent would
    // fall inside the download.
    ASSERT_TRUE(d.h.speaker.WaitForCommand("SPKFWSTART", 5s));
    d.h.client->StartAliveTimer();
    // The test thread handles events, timers included, until the worker ends, with a 20 s cap.
    d.h.PumpUntil([&] { return done.load(); }, 20s);
    worker.join();
    d.h.client->StopAliveTimer();
    EXPECT_FALSE(failure);
    // One programming: the run finished with PGM.
    EXPECT_EQ(d.h.speaker.State().firmware_programmed, 1);
    // Between the start and the completion the speaker heard nothing but blocks.
    bool between = false;
    // Walks the record in order. Between a start and a completion only FWDATA may appear, so a
    // keep-alive sent mid-download fails here.
    for (const auto& c : d.h.speaker.Commands()) {
        if (c.word == "SPKFWSTART") {
            between = true;
        } else if (c.word == "SPKFWCOMPLETE") {
            between = false;
        } else if (between) {
            EXPECT_EQ(c.word, "FWDATA");
        }
    }
}
