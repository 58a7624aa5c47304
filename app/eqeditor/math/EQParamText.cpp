#include "app/eqeditor/math/EQParamText.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace eqparam {

namespace {

std::string Fixed(double v, int decimals) {
    v += 0.0;  // a rounded -0 shows as 0
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

}  // namespace

std::string FormatFrequency(double hz, bool with_unit) {
    std::string s = Fixed(EQInfo::RoundToStep(hz, 0.1), 1);
    if (with_unit)
        s += " Hz";
    return s;
}

std::string FormatGain(double db, bool with_unit) {
    std::string s = Fixed(EQInfo::RoundToStep(db, 0.05), 1);
    if (with_unit)
        s += " dB";
    return s;
}

std::string FormatQ(double q) {
    return Fixed(EQInfo::RoundToStep(q, 0.1), 3);
}

std::string KeepNumberChars(const std::string& text) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            out += c;
    return out;
}

std::optional<double> ReadFloatPrefix(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // from_chars takes no leading '+', the standard conversion does.
    bool plus = false;
    if (i < text.size() && text[i] == '+') {
        plus = true;
        ++i;
    }
    if (plus && i < text.size() && text[i] == '-')
        return std::nullopt;
    float v = 0.0f;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec != std::errc())
        return std::nullopt;
    return static_cast<double>(v);
}

EQInfo ApplyField(const EQInfo& band, Field field, double value) {
    EQInfo out = band;
    switch (field) {
        case Field::Frequency:
            if (value >= 10.0 && value <= 40000.0)
                out.freq = value;
            break;
        case Field::Gain:
            if (EQInfo::HasGain(out.type)) {
                if (value >= -24.0 && value <= 18.0)
                    out.gain = value;
            } else if (value == 0.0) {
                out.gain = 0.0;
            }
            break;
        case Field::Q:
            if (EQInfo::HasQ(out.type) || out.q == 0.0) {
                if (value >= 0.1 && value <= 15.0)
                    out.q = value;
            }
            break;
    }
    return out;
}

std::string TwoLineLabel(const std::string& long_name) {
    std::string s = long_name;
    const auto pos = s.find_first_of(" -");
    if (pos != std::string::npos)
        s[pos] = '\n';
    return s;
}

}  // namespace eqparam
