/*
 * Reads the numbers, bands and flags a speaker sends, and checks and formats what the panel sends
 * it. ParseLeadingNumber reads a number without the locale. ReadSpeakerNumber builds on it and
 * turns a parse failure or a non-finite value into a SpeakerValueError, worded by ValueReport.
 * KeepReportedWithin then brings a readable value into the panel's range and words the change for
 * the user. FormatWireNumber, CheckWireText and PresetData shape the outgoing text.
 */
#include "QVRConnect/SpeakerWire.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/NumberText.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/SpeakerText.h"

template <typename Number>
Number ParseLeadingNumber(std::string_view text) {
    // The names of the standard conversions this one stands in for, in its exceptions.
    const char* const name = std::is_integral_v<Number> ? "stoi" : "stod";
    // Leading blanks are skipped as the standard conversions skip them. Trace: " +3.5x" skips the
    // blank and the "+", reads 3.5 and ignores the "x"; "+-3" keeps its "+", which from_chars
    // refuses.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // from_chars takes no "+", the standard conversions do (but not "+-").
    if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-')
        ++i;
    Number value{};
    // Text after the number is never checked: only the error code decides.
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (result.ec == std::errc::invalid_argument)
        throw std::invalid_argument(name);
    // An int such as "99999999999" ends here.
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range(name);
    return value;
}

// These two instantiations are the only ones the header's extern declarations let other files use.
template int ParseLeadingNumber<int>(std::string_view text);
template double ParseLeadingNumber<double>(std::string_view text);

namespace {

std::string ValueReport(const std::string& value, const std::string& sent) {
    return "reported " + value + " as \"" + SpeakerTextInline(sent) +
           "\", which is not a number the panel can read";
}

}  // namespace

// The message wraps the wording as a sentence about "The speaker"; report keeps the same words
// without that subject or the full stop.
SpeakerValueError::SpeakerValueError(const std::string& value, const std::string& sent)
    : SpeakerReplyError("The speaker " + ValueReport(value, sent) + "."), report(ValueReport(value, sent)) {}

template <typename Number>
Number ReadSpeakerNumber(std::string_view text, const std::string& value) {
    Number number{};
    try {
        // Catching logic_error takes both invalid_argument and out_of_range, and the error quotes
        // the whole text received, not just the part that was read.
        number = ParseLeadingNumber<Number>(text);
    } catch (const std::logic_error&) {  // invalid_argument, out_of_range
        throw SpeakerValueError(value, std::string(text));
    }
    // from_chars can give a double of infinity or NaN from text like "inf" or "nan", which is
    // refused here; for int this branch is dropped at compile time.
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(number))
            throw SpeakerValueError(value, std::string(text));
    }
    return number;
}

template int ReadSpeakerNumber<int>(std::string_view text, const std::string& value);
template double ReadSpeakerNumber<double>(std::string_view text, const std::string& value);

double KeepReportedWithin(double number, double lo, double hi, const std::string& value,
                          const std::string& unit, std::string& brought) {
    // A value already within [lo, hi] comes back unchanged and leaves brought untouched. A trim of
    // -1e300 with lo -12 comes back as -12, and brought is filled.
    const double kept = std::clamp(number, lo, hi);
    if (kept == number)
        return number;
    // The shortest digits that read back to the number, without the locale.
    const auto text = [&](double n) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        return std::string(buffer, end) + (unit.empty() ? "" : " " + unit);
    };
    brought = "reported " + value + " as " + text(number) +
              ", beyond what the panel can set; the panel takes " + text(kept) + " in its place";
    return kept;
}

EQInfo ReadSpeakerBand(const std::string& text, const std::string& value) {
    std::vector<std::string> items = SplitString(text, ',');
    // Padding to four items lets a short text like "PEQ,1000" reach read() with empty items
    // instead of indexing past the end; items beyond the fourth are ignored.
    items.resize(std::max<std::size_t>(items.size(), 4));
    const auto read = [&](const std::string& item, const char* what) {
        const std::string named = std::string("the ") + what + " of " + value;
        try {
            const double number = number_text::ParseFloat(item);
            if (std::isfinite(number))
                return number;
        } catch (const std::logic_error&) {  // invalid_argument, out_of_range
        }
        // Both a failed parse and a non-finite result end here, naming the part, such as "the gain
        // of band 3 of its preset 2".
        throw SpeakerValueError(named, item);
    };
    // The wire order is frequency, gain, Q, but the EQInfo constructor below takes frequency, Q,
    // gain.
    const double freq = read(items[1], "frequency");
    const double gain = read(items[2], "gain");
    const double q = read(items[3], "Q");
    // A speaker that names a type we do not know still gets a usable (peaking) band.
    return EQInfo(EQInfo::FindShortName(items[0]).value_or(EQType::PEQ), freq, q, gain);
}

// User and factory presets get words; N, and any other value, gets its bank letter before the
// number.
std::string PresetWords(PresetType type, int preset) {
    const std::string number = std::to_string(preset);
    switch (type) {
        case PresetType::User:
            return "preset " + number;
        case PresetType::F:
            return "factory preset " + number;
        case PresetType::N:
            break;
    }
    return "preset " + std::string(PresetTypeLetter(type)) + number;
}

std::vector<std::string> MessageFields(const std::string& message) {
    return SplitString(message, ';');
}

bool ReplyIsOn(const std::string& reply) {
    const auto fields = MessageFields(reply);
    // Needs at least three fields; "QVR;MUTE;ON;..." is on, "off" or "on" is not.
    return fields.size() > 2 && fields[2] == "ON";
}

std::string FormatWireNumber(double value) {
    // No delay or trim comes near this; a wild value is refused rather than sent as a string
    // of hundreds of digits.
    constexpr std::size_t longest = 64;
    // -3.5 gives "-3.50"; the 64-character limit refuses only huge magnitudes.
    std::string text = number_text::FormatFixed(value, 2);
    if (text.size() > longest)
        throw std::out_of_range("The value " + std::to_string(value) + " cannot be sent.");
    return text;
}

void CheckWireText(const std::string& text, bool refuse_comma, const std::string& what) {
    // Each forbidden piece is searched for anywhere in the text, so "myQVRroom" is refused as
    // well.
    if (text.find(';') != std::string::npos || text.find("QVR") != std::string::npos ||
        text.find('\0') != std::string::npos || (refuse_comma && text.find(',') != std::string::npos))
        throw SpeakerTextError(what + " must not contain \";\"" + (refuse_comma ? ", \",\"" : "") +
                               ", \"QVR\" or NUL characters.");
}

std::string PresetData(PresetType type, int preset) {
    // The bank letter and the number with a comma between them, for example the letter, ",", "3".
    return std::string(PresetTypeLetter(type)) + "," + std::to_string(preset);
}
