#pragma once
// Everything one emulated VN2 speaker remembers, and the speaker's answer to one command.
// Plain data and plain functions: no sockets here, so the command set can be tested alone.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vn2emu {

// One band of a preset as the speaker keeps it: the protocol's short type name
// ("PEQ", "LPF1", "LPF2", "HPF1", "HPF2", "LSH", "HSH"), frequency in Hz, gain in dB, Q.
struct EmuBand {
    std::string type = "PEQ";
    double freq = 1000.0;
    double gain = 0.0;
    double q = 1.0;

    bool operator==(const EmuBand&) const = default;
};

inline constexpr int kPresetCount = 8;
inline constexpr int kBandCount = 8;
inline constexpr int kFirmwareBlockSize = 1024;

// Bank letters as they travel in data texts: "F", "U" (the user presets) and "N".
inline constexpr std::array<char, 3> kBankLetters{'F', 'U', 'N'};

// Index of a bank letter in kBankLetters, or -1.
int BankIndex(char letter);

using PresetBands = std::array<EmuBand, kBandCount>;
using Bank = std::array<PresetBands, kPresetCount>;

struct SpeakerState {
    std::string name = "VN2 Speaker";
    bool mute = false;
    bool solo = false;
    bool solo_mute = false;
    bool dim = false;
    bool standby_enable = false;
    int standby_delay = 5;        // minutes
    std::string aes_ebu = "L+R";  // wire text: "L", "R" or "L+R"

    // [bank index (F, U, N)][preset - 1][band - 1]
    std::array<Bank, 3> banks{};
    // [bank index][preset - 1]
    std::array<std::array<std::string, kPresetCount>, 3> preset_names{};
    char preset_bank = 'U';
    int preset = 1;

    double delay_ms = 0.0;
    double trim_db = 0.0;

    // Answer to "SPKFIRMWAREVER_GET": model, version and speaker ID joined with ",".
    std::string firmware_model = "VN2";
    std::string firmware_version = "1.2.8";
    std::string speaker_id;  // empty: the emulator gives each speaker a random UUID

    // Last states the speaker reported (or was told to report) on its own.
    bool amp_fault = false;
    bool limiter_engaged = false;

    int locate_count = 0;

    // Firmware download in progress: block count from "SPKFWSTART" (-1: none running),
    // the next expected block and the bytes received so far.
    int firmware_expected_blocks = -1;
    int firmware_next_block = 0;
    std::string firmware_receiving;
    // The last image that "SPKFWCOMPLETE" with "PGM" accepted, and how many were accepted.
    std::string firmware_image;
    int firmware_programmed = 0;
    int firmware_abandoned = 0;  // downloads ended with "NPGM" or refused

    EmuBand& Band(char bank, int preset, int band);
    const EmuBand& Band(char bank, int preset, int band) const;
    std::string& PresetName(char bank, int preset);
    const std::string& PresetName(char bank, int preset) const;
};

// The speaker's answer to one command: its reply word and, when `has_value`, a value field.
// A getter always sends its value field, even an empty one (an empty preset name reads
// "QVR;ACK;;" and the checksum), so field 3 of a reply is never the checksum.
struct CommandReply {
    std::string word = "ACK";
    std::string value;
    bool has_value = false;
    bool applied = true;  // false when the command was refused and changed nothing

    static CommandReply Ack() { return {}; }
    static CommandReply Value(std::string v) { return {"ACK", std::move(v), true, true}; }
    static CommandReply Nack(std::string error) { return {"NACK", std::move(error), true, false}; }
};

// Texts a speaker sends in a NACK.
inline constexpr const char* kErrChecksum = "CHECKSUM";
inline constexpr const char* kErrUnknown = "UNKNOWN";
inline constexpr const char* kErrValue = "VALUE";
inline constexpr const char* kErrRange = "RANGE";
inline constexpr const char* kErrNoStart = "NOSTART";
inline constexpr const char* kErrSequence = "SEQUENCE";
inline constexpr const char* kErrLength = "LENGTH";
inline constexpr const char* kErrCrc = "CRC";
inline constexpr const char* kErrIncomplete = "INCOMPLETE";

// Applies one framed command (checksum already checked) to the state and returns the answer.
CommandReply HandleCommand(SpeakerState& state, const std::string& word, const std::string& data);

// Accepts one firmware block (index, declared length, CRC from its header, the raw bytes).
CommandReply HandleFirmwareBlock(SpeakerState& state, int index, int length, std::uint32_t crc,
                                 const std::string& bytes);

// Text forms the speaker uses in replies.
std::string FormatBand(const EmuBand& band);  // "PEQ,1000,0,1"
std::string FormatFixed2(double value);       // "-3.50"
// Parses "TYPE,freq,gain,q"; false when a field is missing, not a number or out of range.
bool ParseBand(const std::string& text, EmuBand& out);

}  // namespace vn2emu
