/*
 * Turns a band's values into the text of the three fields, and turns typed text back into band
 * values. Shown values pass through EQInfo's rounding before number_text formats them. Typed text
 * goes through number_text::ReadFloat into ApplyField, whose EQInfo setters decide what is taken.
 * TypedOutOfRange reads the same text with ParseFloat and checks it against RangeOf, so the user
 * can be told the range.
 */
#include "app/eqeditor/math/EQParamText.h"

#include <stdexcept>

#include "QVRConnect/NumberText.h"

namespace eqparam {

std::string FormatFrequency(double hz, bool with_unit) {
    std::string s = number_text::FormatShown(EQInfo::RoundFreq(hz), 1);
    if (with_unit)
        s += " Hz";
    return s;
}

std::string FormatGain(double db, bool with_unit) {
    // Two decimals show a multiple of 0.05 exactly; a second decimal of 0 is left out.
    std::string s = number_text::FormatShown(EQInfo::RoundGain(db), 2);
    // Drops one trailing zero: "-3.50" becomes "-3.5", while "5.15" keeps both decimals.
    if (s.back() == '0')
        s.pop_back();
    if (with_unit)
        s += " dB";
    return s;
}

std::string FormatQ(double q) {
    return number_text::FormatShown(EQInfo::RoundQ(q), 3);
}

int TypedDecimals(Field field) {
    switch (field) {
        case Field::Frequency:
            return 1;
        case Field::Gain:
            return 2;
        case Field::Q:
            return 3;
    }
    // Reached only for a value outside the three enumerators.
    return 0;
}

std::string KeepNumberChars(const std::string& text) {
    std::string out;
    // There is no shape check: "1-2.3" passes as it is, and ApplyText later reads only its leading
    // number.
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            out += c;
    return out;
}

EQInfo ApplyField(const EQInfo& band, Field field, double value) {
    // The band's own setters: the limits and the rules for types without gain or Q are theirs.
    EQInfo out = band;
    switch (field) {
        case Field::Frequency:
            out.Freq(value);
            break;
        case Field::Gain:
            out.Gain(value);
            break;
        case Field::Q:
            out.Q(value);
            break;
    }
    return out;
}

EQInfo ApplyText(const EQInfo& band, Field field, const std::string& text) {
    const auto value = number_text::ReadFloat(text);
    return value ? ApplyField(band, field, *value) : band;
}

FieldRange RangeOf(Field field) {
    switch (field) {
        case Field::Frequency:
            return {EQInfo::MinFreq, EQInfo::MaxFreq, "Hz"};
        case Field::Gain:
            return {EQInfo::MinGain, EQInfo::MaxGain, "dB"};
        case Field::Q:
            break;
    }
    return {EQInfo::MinQ, EQInfo::MaxQ, ""};
}

bool TypedOutOfRange(Field field, const std::string& text) {
    try {
        const double value = number_text::ParseFloat(text);
        const FieldRange range = RangeOf(field);
        return value < range.low || value > range.high;  // false for NaN
    } catch (const std::out_of_range&) {
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

std::string TwoLineLabel(const std::string& long_name) {
    std::string s = long_name;
    // Only the first blank or hyphen breaks the line: "Peaking EQ" becomes "Peaking\nEQ"; a name
    // with neither stays on one line.
    const auto pos = s.find_first_of(" -");
    if (pos != std::string::npos)
        s[pos] = '\n';
    return s;
}

}  // namespace eqparam
