/*
 * Converts preset banks and AES/EBU modes to and from their wire letters, codes and menu texts.
 * Three of the mode conversions share one search of the aes_modes table, first row to last, and
 * throw std::invalid_argument when nothing matches. Reading a speaker's reply instead throws
 * std::runtime_error.
 */
#include "QVRConnect/SpeakerEnums.h"

#include <algorithm>
#include <stdexcept>

#include <wx/debug.h>

const char* PresetTypeLetter(PresetType t) {
    switch (t) {
        case PresetType::F:
            return "F";
        case PresetType::User:
            return "U";
        case PresetType::N:
            return "N";
    }
    // Reached only for a value outside the three enumerators: a PresetType cast from 4 gives
    // "Invalid preset type 4.".
    throw std::invalid_argument("Invalid preset type " + std::to_string(static_cast<int>(t)) + ".");
}

namespace {

template <typename Pred>
const AESEBUModeRow& FindRow(Pred pred, const char* what) {
    const auto iter = std::find_if(std::begin(aes_modes), std::end(aes_modes), pred);
    wxASSERT_MSG(iter != std::end(aes_modes), "iter != std::end(aes_modes)");
    // Callers pass only table values; anything else is a clear error, never a read past
    // the table.
    if (iter == std::end(aes_modes))
        throw std::invalid_argument(std::string("Unknown AES/EBU ") + what + ".");
    return *iter;
}

}  // namespace

std::string AESEBUModeToString(AESEBUMode mode) {
    return FindRow([mode](const AESEBUModeRow& r) { return r.mode == mode; }, "mode").wire_text;
}

std::string AESEBUModeToMenuItem(AESEBUMode mode) {
    return FindRow([mode](const AESEBUModeRow& r) { return r.mode == mode; }, "mode").menu_text;
}

AESEBUMode AESEBUMenuItemToMode(const std::string& text) {
    return FindRow([&text](const AESEBUModeRow& r) { return text == r.menu_text; }, "menu item").mode;
}

AESEBUMode AESEBUStringToMode(const std::string& text) {
    // Either the wire text or the code matches, so both "L+R" and "0" give Both.
    for (const auto& row : aes_modes) {
        if (text == row.wire_text || text == row.code)
            return row.mode;
    }
    throw std::runtime_error("Invalid AES/EBU configuration.");
}
