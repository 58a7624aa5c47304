/*
 * Holds a speaker's settings model and its command interpreter. Bands and preset names are reached
 * by bank letter, 1-based preset and 1-based band. Band values are parsed from and formatted as
 * comma-separated text. HandleCommand turns one command word and its data text into a CommandReply
 * (a value, an ACK or a NACK with an error code) and changes the SpeakerState passed in. A
 * firmware download runs in order: SPKFWSTART sets the block count, HandleFirmwareBlock appends
 * blocks strictly in sequence, and SPKFWCOMPLETE either moves the received bytes into the image or
 * abandons them.
 */
#include "tools/speaker_emulator/SpeakerState.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "tools/speaker_emulator/EmulatorWire.h"

namespace vn2emu {

namespace {

// The band types ParseBand accepts; a band whose first item is none of these seven is rejected.
constexpr std::array<const char*, 7> kBandTypes{"PEQ", "HPF1", "HPF2", "LPF1", "LPF2", "LSH", "HSH"};

// The whole text must parse: "12x" fails because the parse stops at 'x', and empty text, a leading
// '+' or whitespace, and out-of-range values fail too.
template <typename T>
bool ParseNumber(const std::string& text, T& out) {
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// from_chars accepts "inf" and "nan", so isfinite is what rejects them.
bool ParseDouble(const std::string& text, double& out) {
    return ParseNumber(text, out) && std::isfinite(out);
}

// Presets are numbered from 1 to kPresetCount inclusive.
bool ParsePreset(const std::string& text, int& out) {
    return ParseNumber(text, out) && out >= 1 && out <= kPresetCount;
}

// Exactly one character that appears in kBankLetters; "" or a two-letter text fails.
bool ParseBankLetter(const std::string& text, char& out) {
    if (text.size() != 1 || BankIndex(text[0]) < 0)
        return false;
    out = text[0];
    return true;
}

CommandReply OnOff(bool value) {
    return CommandReply::Value(value ? "ON" : "OFF");
}

// Only the exact upper-case words count; "on" is refused with kErrValue and the target keeps its
// value.
CommandReply SetOnOff(const std::string& data, bool& target) {
    if (data == "ON") {
        target = true;
    } else if (data == "OFF") {
        target = false;
    } else {
        return CommandReply::Nack(kErrValue);
    }
    return CommandReply::Ack();
}

std::string FormatGeneral(double value) {
    // Six significant digits without trailing zeros, as the panel writes band numbers.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    // With precision 6 in general format, 1000.0 gives "1000", 0.70710678 gives "0.707107" and
    // 1234567 gives "1.23457e+06".
    if (ec != std::errc())
        return "0";
    return std::string(buf, end);
}

// Returns to the "no download" state (expected blocks -1) and drops the partly received bytes; the
// programmed firmware_image is left as it was.
void AbandonDownload(SpeakerState& s) {
    s.firmware_expected_blocks = -1;
    s.firmware_next_block = 0;
    s.firmware_receiving.clear();
    ++s.firmware_abandoned;
}

}  // namespace

// A letter not in kBankLetters gives -1, which callers use as their validity test.
int BankIndex(char letter) {
    for (std::size_t i = 0; i < kBankLetters.size(); ++i) {
        if (kBankLetters[i] == letter)
            return static_cast<int>(i);
    }
    return -1;
}

// PresetName passes band 1 here, because names belong to a preset and not to a band.
static void CheckAddress(char bank, int preset, int band) {
    if (BankIndex(bank) < 0 || preset < 1 || preset > kPresetCount || band < 1 || band > kBandCount) {
        throw std::out_of_range("no such bank, preset or band");
    }
}

// Preset and band are 1-based and the arrays 0-based: preset 3, band 2 is element [2][1] of the
// bank's array.
EmuBand& SpeakerState::Band(char bank, int preset, int band) {
    CheckAddress(bank, preset, band);
    return banks[BankIndex(bank)][preset - 1][band - 1];
}

const EmuBand& SpeakerState::Band(char bank, int preset, int band) const {
    CheckAddress(bank, preset, band);
    return banks[BankIndex(bank)][preset - 1][band - 1];
}

std::string& SpeakerState::PresetName(char bank, int preset) {
    CheckAddress(bank, preset, 1);
    return preset_names[BankIndex(bank)][preset - 1];
}

const std::string& SpeakerState::PresetName(char bank, int preset) const {
    CheckAddress(bank, preset, 1);
    return preset_names[BankIndex(bank)][preset - 1];
}

// For example, type PEQ with 1000 Hz, -3.5 dB and q 0.7 gives "PEQ,1000,-3.5,0.7".
std::string FormatBand(const EmuBand& band) {
    return band.type + "," + FormatGeneral(band.freq) + "," + FormatGeneral(band.gain) + "," +
           FormatGeneral(band.q);
}

// Always two decimals: -3 gives "-3.00" and 2.5 gives "2.50".
std::string FormatFixed2(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (ec != std::errc())
        return "0.00";
    return std::string(buf, end);
}

// Needs exactly four items and inclusive ranges of 10..40000 Hz, -24..18 dB and q 0.1..15. The
// band is built in a local, so `out` is untouched on any failure.
bool ParseBand(const std::string& text, EmuBand& out) {
    const auto items = SplitFields(text, ',');
    if (items.size() != 4)
        return false;
    bool known = false;
    for (auto t : kBandTypes)
        known = known || items[0] == t;
    EmuBand band;
    band.type = items[0];
    if (!known || !ParseDouble(items[1], band.freq) || !ParseDouble(items[2], band.gain) ||
        !ParseDouble(items[3], band.q)) {
        return false;
    }
    if (band.freq < 10.0 || band.freq > 40000.0 || band.gain < -24.0 || band.gain > 18.0 || band.q < 0.1 ||
        band.q > 15.0) {
        return false;
    }
    out = band;
    return true;
}

// Words are tried in turn and an unmatched word gets kErrUnknown. A setter that refuses its data
// leaves the state unchanged.
CommandReply HandleCommand(SpeakerState& s, const std::string& word, const std::string& data) {
    // Getters and setters of single values.
    if (word == "SPKSOLO_GET")
        return OnOff(s.solo);
    if (word == "SPKSOLO_SET")
        return SetOnOff(data, s.solo);
    if (word == "SPKMUTE_GET")
        return OnOff(s.mute);
    if (word == "SPKMUTE_SET")
        return SetOnOff(data, s.mute);
    if (word == "SPKSOLOMUTE_GET")
        return OnOff(s.solo_mute);
    if (word == "SPKSOLOMUTE_SET")
        return SetOnOff(data, s.solo_mute);
    if (word == "SPKDIM_GET")
        return OnOff(s.dim);
    if (word == "SPKDIM_SET")
        return SetOnOff(data, s.dim);
    if (word == "SPKSTANDBYENABLE_GET")
        return OnOff(s.standby_enable);
    if (word == "SPKSTANDBYENABLE_SET")
        return SetOnOff(data, s.standby_enable);
    if (word == "SPKNAME_GET")
        return CommandReply::Value(s.name);
    // Any data is taken as the name, including empty text or text with commas.
    if (word == "SPKNAME_SET") {
        s.name = data;
        return CommandReply::Ack();
    }
    if (word == "SPKSTANDBYDLY_GET")
        return CommandReply::Value(std::to_string(s.standby_delay));
    if (word == "SPKSTANDBYDLY_SET") {
        // Any non-negative whole number of minutes; there is no upper limit.
        int minutes = 0;
        if (!ParseNumber(data, minutes) || minutes < 0)
            return CommandReply::Nack(kErrValue);
        s.standby_delay = minutes;
        return CommandReply::Ack();
    }
    if (word == "SPKAESEBUCFG_GET")
        return CommandReply::Value(s.aes_ebu);
    if (word == "SPKAESEBUCFG_SET") {
        if (data != "L" && data != "R" && data != "L+R")
            return CommandReply::Nack(kErrValue);
        s.aes_ebu = data;
        return CommandReply::Ack();
    }
    if (word == "SPKTRIMLEVEL_GET")
        return CommandReply::Value(FormatFixed2(s.trim_db));
    // Trim accepts any finite value, while the delay setter below also refuses negatives.
    if (word == "SPKTRIMLEVEL_SET") {
        double v = 0;
        if (!ParseDouble(data, v))
            return CommandReply::Nack(kErrValue);
        s.trim_db = v;
        return CommandReply::Ack();
    }
    if (word == "SPKDELAY_GET")
        return CommandReply::Value(FormatFixed2(s.delay_ms));
    if (word == "SPKDELAY_SET") {
        double v = 0;
        if (!ParseDouble(data, v) || v < 0)
            return CommandReply::Nack(kErrValue);
        s.delay_ms = v;
        return CommandReply::Ack();
    }
    if (word == "SPKFIRMWAREVER_GET") {
        // Reply shape: "model,version,id".
        return CommandReply::Value(s.firmware_model + "," + s.firmware_version + "," + s.speaker_id);
    }
    if (word == "SPKLOCATE") {
        ++s.locate_count;
        return CommandReply::Ack();
    }
    // The panel's own ALIVE and DISCONNECT are only acknowledged; they change no state here.
    if (word == "ALIVE" || word == "DISCONNECT")
        return CommandReply::Ack();

    // Presets and EQ bands.
    if (word == "SPKPRESET_GET") {
        // The bank letter, a comma, then the preset number.
        return CommandReply::Value(std::string(1, s.preset_bank) + "," + std::to_string(s.preset));
    }
    if (word == "SPKPRESET_SET") {
        const auto items = SplitFields(data, ',');
        char bank = 0;
        int preset = 0;
        // Malformed addressing is reported as kErrRange, unlike malformed values, which get
        // kErrValue.
        if (items.size() != 2 || !ParseBankLetter(items[0], bank) || !ParsePreset(items[1], preset)) {
            return CommandReply::Nack(kErrRange);
        }
        s.preset_bank = bank;
        s.preset = preset;
        return CommandReply::Ack();
    }
    if (word == "SPKEQPARAMSBULK_GET") {
        const auto items = SplitFields(data, ',');
        char bank = 0;
        int preset = 0;
        if (items.size() != 2 || !ParseBankLetter(items[0], bank) || !ParsePreset(items[1], preset)) {
            return CommandReply::Nack(kErrRange);
        }
        std::string value;
        for (int b = 1; b <= kBandCount; ++b) {
            if (b > 1)
                value += ',';
            value += FormatBand(s.Band(bank, preset, b));
        }
        return CommandReply::Value(value);
    }
    if (word == "SPKEQPARAMS_GET") {
        const auto items = SplitFields(data, ',');
        char bank = 0;
        int preset = 0;
        int band = 0;
        if (items.size() != 3 || !ParseBankLetter(items[0], bank) || !ParsePreset(items[1], preset) ||
            !ParseNumber(items[2], band) || band < 1 || band > kBandCount) {
            return CommandReply::Nack(kErrRange);
        }
        return CommandReply::Value(FormatBand(s.Band(bank, preset, band)));
    }
    if (word == "SPKEQPARAMS_SET") {
        // "preset,band,TYPE,freq,gain,q": always the user bank.
        const auto first = data.find(',');
        const auto second = first == std::string::npos ? first : data.find(',', first + 1);
        int preset = 0;
        int band = 0;
        if (second == std::string::npos || !ParsePreset(data.substr(0, first), preset) ||
            !ParseNumber(data.substr(first + 1, second - first - 1), band) || band < 1 || band > kBandCount) {
            return CommandReply::Nack(kErrRange);
        }
        EmuBand value;
        if (!ParseBand(data.substr(second + 1), value))
            return CommandReply::Nack(kErrValue);
        s.Band('U', preset, band) = value;
        return CommandReply::Ack();
    }
    if (word == "SPKEQNAME_GET") {
        const auto items = SplitFields(data, ',');
        char bank = 0;
        int preset = 0;
        if (items.size() != 2 || !ParseBankLetter(items[0], bank) || !ParsePreset(items[1], preset)) {
            return CommandReply::Nack(kErrRange);
        }
        return CommandReply::Value(s.PresetName(bank, preset));
    }
    if (word == "SPKEQNAME_SET") {
        // "letter,preset,name": the name is everything after the second ",".
        const auto first = data.find(',');
        const auto second = first == std::string::npos ? first : data.find(',', first + 1);
        char bank = 0;
        int preset = 0;
        if (second == std::string::npos || !ParseBankLetter(data.substr(0, first), bank) ||
            !ParsePreset(data.substr(first + 1, second - first - 1), preset)) {
            return CommandReply::Nack(kErrRange);
        }
        s.PresetName(bank, preset) = data.substr(second + 1);
        return CommandReply::Ack();
    }

    // Firmware download.
    if (word == "SPKFWSTART") {
        int blocks = 0;
        // Zero blocks is allowed; SPKFWCOMPLETE PGM then succeeds at once, because the next block
        // 0 equals the expected count 0.
        if (!ParseNumber(data, blocks) || blocks < 0)
            return CommandReply::Nack(kErrValue);
        // A new start while a download is open counts as an abandoned download.
        if (s.firmware_expected_blocks >= 0)
            AbandonDownload(s);
        s.firmware_expected_blocks = blocks;
        s.firmware_next_block = 0;
        s.firmware_receiving.clear();
        return CommandReply::Ack();
    }
    if (word == "SPKFWCOMPLETE") {
        // The data is checked before the download state, so a bad word gets kErrValue even when no
        // download was started.
        if (data != "PGM" && data != "NPGM")
            return CommandReply::Nack(kErrValue);
        if (s.firmware_expected_blocks < 0)
            return CommandReply::Nack(kErrNoStart);
        if (data == "NPGM") {
            AbandonDownload(s);
            return CommandReply::Ack();
        }
        // Fewer blocks than announced (for example 3 of 4) abandons the download as well as
        // refusing it.
        if (s.firmware_next_block != s.firmware_expected_blocks) {
            AbandonDownload(s);
            return CommandReply::Nack(kErrIncomplete);
        }
        s.firmware_image = std::move(s.firmware_receiving);
        // The moved-from string is cleared so the receiving buffer is empty in a defined way.
        s.firmware_receiving.clear();
        s.firmware_expected_blocks = -1;
        s.firmware_next_block = 0;
        ++s.firmware_programmed;
        return CommandReply::Ack();
    }

    return CommandReply::Nack(kErrUnknown);
}

// Checks run in order: a download started, the right index, the length, then the CRC. A refused
// block changes nothing, so the same index can be sent again. With 3 expected blocks, blocks 0 and
// 1 must be exactly kFirmwareBlockSize long and block 2 from 1 to that size.
CommandReply HandleFirmwareBlock(SpeakerState& s, int index, int length, std::uint32_t crc,
                                 const std::string& bytes) {
    if (s.firmware_expected_blocks < 0)
        return CommandReply::Nack(kErrNoStart);
    // `index >= expected` refuses any block after the last one.
    if (index != s.firmware_next_block || index >= s.firmware_expected_blocks) {
        return CommandReply::Nack(kErrSequence);
    }
    const bool last = index == s.firmware_expected_blocks - 1;
    if (length != static_cast<int>(bytes.size()) || length < 1 || length > kFirmwareBlockSize ||
        (!last && length != kFirmwareBlockSize)) {
        return CommandReply::Nack(kErrLength);
    }
    if (FirmwareBlockCrc(bytes) != crc)
        return CommandReply::Nack(kErrCrc);
    s.firmware_receiving += bytes;
    ++s.firmware_next_block;
    return CommandReply::Ack();
}

}  // namespace vn2emu
