#pragma once
// Small vocabulary types that travel with the speaker interface.
#include <array>
#include <string>

// The preset bank of a speaker; on the wire one letter.
enum class PresetType : int {
    F = 1,     // "F": a bank the panel never writes
    User = 2,  // "U": the eight user presets, the only bank the panel writes or selects (a
               // push leaves a speaker found on a factory preset on it)
    N = 3,     // "N"
};

// The letter of a bank on the wire ("F", "U", "N").
const char* PresetTypeLetter(PresetType t);

// The AES/EBU input channel selection.
enum class AESEBUMode : int {
    Channel1 = 0,
    Channel2 = 1,
    Both = 2,  // the speaker's default
};

struct AESEBUModeRow {
    const char* code;
    const char* menu_text;
    AESEBUMode mode;
    const char* wire_text;
};

// Table order matters: lookups walk it first to last.
inline constexpr std::array<AESEBUModeRow, 3> aes_modes{{
    {"1", "Channel 1", AESEBUMode::Channel1, "L"},
    {"2", "Channel 2", AESEBUMode::Channel2, "R"},
    {"0", "Both (Default)", AESEBUMode::Both, "L+R"},
}};

// Wire text of a mode: "L", "R", "L+R".
std::string AESEBUModeToString(AESEBUMode mode);
// Menu text of a mode: "Channel 1", "Channel 2", "Both (Default)".
std::string AESEBUModeToMenuItem(AESEBUMode mode);
// Mode of a menu text; the text must be one of the table's.
AESEBUMode AESEBUMenuItemToMode(const std::string& text);
// Mode of a speaker's reply: its wire text or its code. Throws std::runtime_error
// "Invalid AES/EBU configuration." for any other text.
AESEBUMode AESEBUStringToMode(const std::string& text);
