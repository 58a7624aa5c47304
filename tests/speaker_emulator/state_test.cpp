// Every command the speaker answers, without sockets: the reply and what it changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tools/speaker_emulator/EmulatorWire.h"
#include "tools/speaker_emulator/SpeakerState.h"

using namespace vn2emu;

namespace {

// One row of the command table. before prepares the state, the word and data are handled, and then
// the reply word, the optional value and the resulting state are checked.
struct CommandCase {
    const char* word;
    const char* data;
    std::function<void(SpeakerState&)> before;  // may be empty
    const char* reply_word;
    const char* value;                               // nullptr: no value field
    std::function<bool(const SpeakerState&)> after;  // may be empty
};

// The expected bulk reply for a preset nobody changed: eight bands in the default text form,
// joined by commas.
const std::string kBands8 =
    "PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1";

// Each row starts from a fresh SpeakerState. Values such as "OFF", "5", "L+R" or "U,1" in GET rows
// are therefore the defaults the state is expected to start with.
std::vector<CommandCase> Cases() {
    return {
        // On/off values: getters answer "ON"/"OFF", setters take exactly those.
        {"SPKSOLO_GET", "", nullptr, "ACK", "OFF", nullptr},
        {"SPKSOLO_SET", "ON", nullptr, "ACK", nullptr, [](auto& s) { return s.solo; }},
        {"SPKSOLO_GET", "", [](auto& s) { s.solo = true; }, "ACK", "ON", nullptr},
        {"SPKSOLO_SET", "on", nullptr, "NACK", "VALUE", [](auto& s) { return !s.solo; }},
        {"SPKMUTE_GET", "", [](auto& s) { s.mute = true; }, "ACK", "ON", nullptr},
        {"SPKMUTE_SET", "OFF", [](auto& s) { s.mute = true; }, "ACK", nullptr,
         [](auto& s) { return !s.mute; }},
        {"SPKSOLOMUTE_GET", "", nullptr, "ACK", "OFF", nullptr},
        {"SPKSOLOMUTE_SET", "ON", nullptr, "ACK", nullptr, [](auto& s) { return s.solo_mute; }},
        {"SPKDIM_GET", "", nullptr, "ACK", "OFF", nullptr},
        {"SPKDIM_SET", "ON", nullptr, "ACK", nullptr, [](auto& s) { return s.dim; }},
        {"SPKSTANDBYENABLE_GET", "", nullptr, "ACK", "OFF", nullptr},
        {"SPKSTANDBYENABLE_SET", "ON", nullptr, "ACK", nullptr, [](auto& s) { return s.standby_enable; }},
        // Name.
        {"SPKNAME_GET", "", nullptr, "ACK", "VN2 Speaker", nullptr},
        {"SPKNAME_SET", "Left Front", nullptr, "ACK", nullptr,
         [](auto& s) { return s.name == "Left Front"; }},
        {"SPKNAME_SET", "", nullptr, "ACK", nullptr, [](auto& s) { return s.name.empty(); }},
        // Standby delay in minutes.
        {"SPKSTANDBYDLY_GET", "", nullptr, "ACK", "5", nullptr},
        {"SPKSTANDBYDLY_SET", "15", nullptr, "ACK", nullptr, [](auto& s) { return s.standby_delay == 15; }},
        {"SPKSTANDBYDLY_SET", "x", nullptr, "NACK", "VALUE", [](auto& s) { return s.standby_delay == 5; }},
        // AES/EBU input.
        {"SPKAESEBUCFG_GET", "", nullptr, "ACK", "L+R", nullptr},
        {"SPKAESEBUCFG_SET", "R", nullptr, "ACK", nullptr, [](auto& s) { return s.aes_ebu == "R"; }},
        {"SPKAESEBUCFG_SET", "X", nullptr, "NACK", "VALUE", [](auto& s) { return s.aes_ebu == "L+R"; }},
        // Trim and delay: two decimals out, any number in.
        {"SPKTRIMLEVEL_GET", "", [](auto& s) { s.trim_db = -3.5; }, "ACK", "-3.50", nullptr},
        {"SPKTRIMLEVEL_SET", "-3.00", nullptr, "ACK", nullptr, [](auto& s) { return s.trim_db == -3.0; }},
        {"SPKDELAY_GET", "", [](auto& s) { s.delay_ms = 12; }, "ACK", "12.00", nullptr},
        {"SPKDELAY_SET", "2.50", nullptr, "ACK", nullptr, [](auto& s) { return s.delay_ms == 2.5; }},
        {"SPKDELAY_SET", "2,50", nullptr, "NACK", "VALUE", [](auto& s) { return s.delay_ms == 0; }},
        // Firmware version: model, version, ID.
        {"SPKFIRMWAREVER_GET", "", [](auto& s) { s.speaker_id = "ID7"; }, "ACK", "VN2,1.2.8,ID7", nullptr},
        {"SPKLOCATE", "", nullptr, "ACK", nullptr, [](auto& s) { return s.locate_count == 1; }},
        {"ALIVE", "", nullptr, "ACK", nullptr, nullptr},
        {"DISCONNECT", "", nullptr, "ACK", nullptr, nullptr},
        // Presets.
        {"SPKPRESET_GET", "", nullptr, "ACK", "U,1", nullptr},
        {"SPKPRESET_GET", "",
         [](auto& s) {
             // A bank and number other than the defaults, so the reply can only match if both
             // fields are read from the state.
             s.preset_bank = 'F';
             s.preset = 3;
         },
         "ACK", "F,3", nullptr},
        {"SPKPRESET_SET", "U,4", nullptr, "ACK", nullptr,
         [](auto& s) { return s.preset == 4 && s.preset_bank == 'U'; }},
        {"SPKPRESET_SET", "U,9", nullptr, "NACK", "RANGE", [](auto& s) { return s.preset == 1; }},
        {"SPKPRESET_SET", "X,4", nullptr, "NACK", "RANGE", nullptr},
        // EQ bands.
        {"SPKEQPARAMSBULK_GET", "U,3", nullptr, "ACK", kBands8.c_str(), nullptr},
        {"SPKEQPARAMSBULK_GET", "F,1",
         [](auto& s) {
             // Only the eighth band of F,1 is changed, so the expected text keeps seven default
             // bands and ends with the changed one.
             s.Band('F', 1, 8) = {"HSH", 12345.7, -3.05, 0.7};
         },
         "ACK",
         "PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,PEQ,1000,0,1,HSH,"
         "12345.7,-3.05,0.7",
         nullptr},
        {"SPKEQPARAMSBULK_GET", "U,0", nullptr, "NACK", "RANGE", nullptr},
        {"SPKEQPARAMS_GET", "F,2,7",
         [](auto& s) {
             // GET data names bank, preset and band. The row that follows, with another bank and
             // band 9, expects RANGE.
             s.Band('F', 2, 7) = {"LPF2", 80, 0, 0.7};
         },
         "ACK", "LPF2,80,0,0.7", nullptr},
        {"SPKEQPARAMS_GET", "N,2,9", nullptr, "NACK", "RANGE", nullptr},
        {"SPKEQPARAMS_SET", "2,5,PEQ,1000,0,1", [](auto& s) { s.Band('U', 2, 5).gain = 6; }, "ACK", nullptr,
         [](auto& s) { return s.Band('U', 2, 5) == EmuBand{}; }},
        {"SPKEQPARAMS_SET", "8,8,LSH,120.5,-6.5,0.7", nullptr, "ACK", nullptr,
         [](auto& s) {
             // SET data carries no bank field, and these checks read the band back from bank U.
             return s.Band('U', 8, 8) == EmuBand{"LSH", 120.5, -6.5, 0.7};
         }},
        {"SPKEQPARAMS_SET", "2,5,XYZ,1000,0,1", nullptr, "NACK", "VALUE", nullptr},
        {"SPKEQPARAMS_SET", "2,5,PEQ,5,0,1", nullptr, "NACK", "VALUE", nullptr},
        {"SPKEQPARAMS_SET", "2,5,PEQ,1000,0", nullptr, "NACK", "VALUE", nullptr},
        {"SPKEQPARAMS_SET", "9,5,PEQ,1000,0,1", nullptr, "NACK", "RANGE", nullptr},
        // Preset names.
        {"SPKEQNAME_GET", "U,3", nullptr, "ACK", "", nullptr},
        {"SPKEQNAME_GET", "U,3", [](auto& s) { s.PresetName('U', 3) = "Vocal"; }, "ACK", "Vocal", nullptr},
        {"SPKEQNAME_SET", "U,3,Mix room", nullptr, "ACK", nullptr,
         [](auto& s) { return s.PresetName('U', 3) == "Mix room"; }},
        {"SPKEQNAME_SET", "U,3", nullptr, "NACK", "RANGE", nullptr},
        // Firmware commands outside a download.
        {"SPKFWSTART", "2", nullptr, "ACK", nullptr,
         [](auto& s) { return s.firmware_expected_blocks == 2 && s.firmware_next_block == 0; }},
        {"SPKFWCOMPLETE", "PGM", nullptr, "NACK", "NOSTART", nullptr},
        {"SPKFWCOMPLETE", "NPGM", [](auto& s) { s.firmware_expected_blocks = 3; }, "ACK", nullptr,
         [](auto& s) { return s.firmware_expected_blocks == -1 && s.firmware_abandoned == 1; }},
        {"SPKFWCOMPLETE", "PGM", [](auto& s) { s.firmware_expected_blocks = 3; }, "NACK", "INCOMPLETE",
         [](auto& s) { return s.firmware_programmed == 0; }},
        // Anything else.
        {"SPKFOO", "", nullptr, "NACK", "UNKNOWN", nullptr},
    };
}

// Every row runs on its own state. SCOPED_TRACE labels a failure with the word and data, since
// many rows share a word.
TEST(SpeakerState, EveryCommand) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(std::string(c.word) + " \"" + c.data + "\"");
        SpeakerState state;
        if (c.before)
            c.before(state);
        const auto reply = HandleCommand(state, c.word, c.data);
        EXPECT_EQ(reply.word, c.reply_word);
        // has_value must match whether the row gives a value at all. An empty value, as for an
        // unnamed preset, is therefore told apart from a reply with no value field.
        EXPECT_EQ(reply.has_value, c.value != nullptr);
        if (c.value) {
            EXPECT_EQ(reply.value, c.value);
        }
        if (c.after) {
            EXPECT_TRUE(c.after(state));
        }
    }
}

// The image is 3000 bytes sent in blocks of 1024, 1024 and 952. Only the last block is short, and
// each block carries the CRC of its own bytes.
TEST(SpeakerState, FirmwareDownloadStoresTheImage) {
    SpeakerState s;
    std::string image(3000, '\0');
    // i * 7 wraps within char, so the bytes vary and a block stored in the wrong place or order
    // would change the image.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    ASSERT_EQ(HandleCommand(s, "SPKFWSTART", "3").word, "ACK");
    const int lengths[] = {1024, 1024, 952};
    std::size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        const auto block = image.substr(offset, lengths[i]);
        // Blocks go in index order 0, 1, 2. The index is streamed into the failure message to show
        // which block failed.
        EXPECT_EQ(HandleFirmwareBlock(s, i, lengths[i], FirmwareBlockCrc(block), block).word, "ACK") << i;
        offset += lengths[i];
    }
    EXPECT_EQ(HandleCommand(s, "SPKFWCOMPLETE", "PGM").word, "ACK");
    EXPECT_EQ(s.firmware_image, image);
    EXPECT_EQ(s.firmware_programmed, 1);
    // -1 marks that no download is running, the same value the table expects after an NPGM
    // completion.
    EXPECT_EQ(s.firmware_expected_blocks, -1);
}

TEST(SpeakerState, FirmwareBlocksAreChecked) {
    const std::string full(1024, 'x');
    struct Case {
        const char* name;
        int start;  // -1: no SPKFWSTART
        int index;
        std::string bytes;
        bool good_crc;
        // The expected NACK value. With 2 blocks announced, block 1 first is out of sequence. With
        // 0 announced, even block 0 is past the count. A 4-byte block 0 of 2 is short although it
        // is not the last.
        const char* error;
    } cases[] = {
        {"no download running", -1, 0, full, true, "NOSTART"},
        {"out of order", 2, 1, full, true, "SEQUENCE"},
        {"past the count", 0, 0, full, true, "SEQUENCE"},
        {"short block that is not the last", 2, 0, "abcd", true, "LENGTH"},
        {"wrong CRC", 2, 0, full, false, "CRC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeakerState s;
        if (c.start >= 0)
            HandleCommand(s, "SPKFWSTART", std::to_string(c.start));
        // XOR with 1 flips the lowest bit, so the bad-CRC row sends a CRC one bit off from the
        // real one.
        const auto crc = FirmwareBlockCrc(c.bytes) ^ (c.good_crc ? 0u : 1u);
        const auto reply = HandleFirmwareBlock(s, c.index, static_cast<int>(c.bytes.size()), crc, c.bytes);
        EXPECT_EQ(reply.word, "NACK");
        EXPECT_EQ(reply.value, c.error);
        // A refused block must leave nothing stored in firmware_receiving.
        EXPECT_TRUE(s.firmware_receiving.empty());
    }
}

// Whole numbers print without decimals, 12345.67 rounds to 12345.7, and negative zero keeps its
// sign. FormatFixed2 always prints two decimals.
TEST(SpeakerState, BandTextForms) {
    EXPECT_EQ(FormatBand(EmuBand{}), "PEQ,1000,0,1");
    EXPECT_EQ(FormatBand(EmuBand{"HPF2", 40000, 0, 15}), "HPF2,40000,0,15");
    EXPECT_EQ(FormatBand(EmuBand{"PEQ", 12345.67, -0.0, 1}), "PEQ,12345.7,-0,1");
    EXPECT_EQ(FormatFixed2(-3), "-3.00");
    EXPECT_EQ(FormatFixed2(2.5), "2.50");
    EmuBand b;
    EXPECT_TRUE(ParseBand("LSH,120.5,-6.5,0.7", b));
    EXPECT_EQ(b, (EmuBand{"LSH", 120.5, -6.5, 0.7}));
    EXPECT_FALSE(ParseBand("PEQ,1000,19,1", b));  // gain above +18 dB
    // A fifth field is rejected even though the first four are valid.
    EXPECT_FALSE(ParseBand("PEQ,1000,0,1,5", b));
}

}  // namespace
