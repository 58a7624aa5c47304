#include "QVRConnect/EQInfo.h"

#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/SpeakerText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

bool InRange(double value, double lo, double hi) {
    return value >= lo && value <= hi;  // false for NaN
}

std::string UnknownTypeMessage(EQType t) {
    return "Unknown EQ band type " + std::to_string(static_cast<std::int32_t>(t));
}

template <typename Key>
const EQInfo::TypeData* FindRow(Key key, const std::string EQInfo::TypeData::*field) {
    for (const auto& row : EQInfo::TypeNames()) {
        if (row.*field == key)
            return &row;
    }
    return nullptr;
}

}  // namespace

namespace eq_text {

std::string FormatGeneral(double value) {
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, result.ptr);
}

std::string FormatFixed2(double value) {
    char buf[400];  // a double in fixed notation needs up to 309 digits before the point
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, result.ptr);
}

double ParseFloat(const std::string& text) {
    const char* p = text.c_str();
    const char* end = p + std::strlen(p);
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p < end && (*p == '+' || *p == '-'))
        throw std::invalid_argument("invalid stof argument");
    float value = 0.0f;
    std::from_chars_result result{p, std::errc::invalid_argument};
    const bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                     (std::isxdigit(static_cast<unsigned char>(p[2])) || p[2] == '.');
    if (hex)
        result = std::from_chars(p + 2, end, value, std::chars_format::hex);
    if (!hex || result.ec == std::errc::invalid_argument)
        result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        throw std::invalid_argument("invalid stof argument");
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range("stof argument out of range");
    return negative ? -static_cast<double>(value) : static_cast<double>(value);
}

}  // namespace eq_text

EQInfo::EQInfo(const std::string& speaker_text) {
    std::vector<std::string> items = SplitString(speaker_text, ',');
    items.resize(std::max<std::size_t>(items.size(), 4));
    *this = EQInfo(items[0], items[1], items[2], items[3]);
}

EQInfo::EQInfo(const std::string& type_name, const std::string& freq_text, const std::string& gain_text,
               const std::string& q_text) {
    // A speaker that names a type we do not know still gets a usable (peaking) band.
    if (const auto found = FindShortName(type_name))
        Type(*found);
    Freq(eq_text::ParseFloat(freq_text));
    Gain(eq_text::ParseFloat(gain_text));
    Q(eq_text::ParseFloat(q_text));
}

void EQInfo::Type(EQType t) {
    const auto value = static_cast<std::int32_t>(t);
    if (value < static_cast<std::int32_t>(EQType::LPF1) || value > static_cast<std::int32_t>(EQType::HSH))
        throw UnknownEQTypeError(UnknownTypeMessage(t));
    type = t;
    if (!HasGain(t))
        gain = 0.0;
}

bool EQInfo::Freq(double f) {
    if (!InRange(f, MinFreq, MaxFreq))
        return false;
    freq = f;
    return true;
}

bool EQInfo::Gain(double g) {
    const bool ok = HasGain(type) ? InRange(g, MinGain, MaxGain) : g == 0.0;
    if (ok)
        gain = g;
    return ok;
}

bool EQInfo::Q(double value) {
    // A first-order section has no Q; its q stays at whatever it was made with.
    const bool ok = HasQ(type) ? InRange(value, MinQ, MaxQ) : q == 0.0 && InRange(value, MinQ, MaxQ);
    if (ok)
        q = value;
    return ok;
}

const std::vector<EQInfo::TypeData>& EQInfo::TypeNames() {
    static const std::vector<TypeData> type_names{
        {EQType::PEQ, "PEQ", "Peaking EQ", "PEAK"},         {EQType::HPF1, "HPF1", "First-order HPF", "HPI"},
        {EQType::HPF2, "HPF2", "Second-order HPF", "HPII"}, {EQType::LPF1, "LPF1", "First-order LPF", "LPI"},
        {EQType::LPF2, "LPF2", "Second-order LPF", "LPII"}, {EQType::LSH, "LSH", "Low-shelf", "LSHE"},
        {EQType::HSH, "HSH", "High-shelf", "HSHE"},
    };
    return type_names;
}

const EQInfo::TypeData& EQInfo::MatchTypeData(EQType t) {
    for (const auto& row : TypeNames()) {
        if (row.type == t)
            return row;
    }
    throw UnknownEQTypeError(UnknownTypeMessage(t));
}

const std::string& EQInfo::ShortName(EQType t) {
    return MatchTypeData(t).short_name;
}

const std::string& EQInfo::LongName(EQType t) {
    return MatchTypeData(t).long_name;
}

const std::string& EQInfo::FileCode(EQType t) {
    return MatchTypeData(t).file_code;
}

std::optional<EQType> EQInfo::FindShortName(const std::string& name) {
    if (const auto* row = FindRow(name, &TypeData::short_name))
        return row->type;
    return std::nullopt;
}

std::optional<EQType> EQInfo::FindFileCode(const std::string& code) {
    if (const auto* row = FindRow(code, &TypeData::file_code))
        return row->type;
    return std::nullopt;
}

EQType EQInfo::TypeFromShortName(const std::string& name) {
    if (const auto found = FindShortName(name))
        return *found;
    throw UnknownEQTypeError("Unknown EQ band type \"" + CutSpeakerText(name) + "\"");
}

EQType EQInfo::TypeFromLongName(const std::string& name) {
    if (const auto* row = FindRow(name, &TypeData::long_name))
        return row->type;
    throw UnknownEQTypeError("Unknown EQ band type \"" + CutSpeakerText(name) + "\"");
}

std::string EQInfo::ToSpeakerText() const {
    return ShortName(type) + "," + eq_text::FormatGeneral(RoundFreq(freq)) + "," +
           eq_text::FormatGeneral(RoundGain(gain)) + "," + eq_text::FormatGeneral(RoundQ(q));
}

std::string EQInfo::ToFileLine() const {
    return FileCode(type) + "," + eq_text::FormatFixed2(RoundFreq(freq)) + "," +
           eq_text::FormatFixed2(RoundGain(gain)) + "," + eq_text::FormatFixed2(RoundQ(q));
}

std::optional<EQInfo> EQInfo::FromFileLine(const std::string& line) {
    std::string_view rest(line);
    if (!rest.empty() && rest.front() == '#') {
        const std::size_t comma = rest.find(',');
        if (comma != std::string_view::npos)
            rest.remove_prefix(comma + 1);
    }
    std::string fields[4];
    for (std::string& field : fields) {
        const std::size_t comma = rest.find(',');
        field = std::string(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    const auto type = FindFileCode(fields[0]);
    if (!type)
        return std::nullopt;
    const double freq = eq_text::ParseFloat(fields[1]);
    if (!InRange(freq, MinFreq, MaxFreq))
        return std::nullopt;
    double gain = 0.0;
    if (HasGain(*type)) {
        gain = eq_text::ParseFloat(fields[2]);
        if (!InRange(gain, MinGain, MaxGain))
            return std::nullopt;
    }
    double q = 1.0;
    if (HasQ(*type)) {
        q = eq_text::ParseFloat(fields[3]);
        if (!InRange(q, MinQ, MaxQ))
            return std::nullopt;
    }
    return EQInfo(*type, freq, q, gain);
}

double EQInfo::RoundToStep(double x, double step) {
    // std::round rounds halves away from zero and keeps the sign of a zero result.
    return std::round(x / step) * step;
}

bool operator==(const EQInfo& a, const EQInfo& b) {
    constexpr double tolerance = 1e-6;
    return std::fabs(EQInfo::RoundFreq(a.freq) - EQInfo::RoundFreq(b.freq)) < tolerance &&
           std::fabs(EQInfo::RoundGain(a.gain) - EQInfo::RoundGain(b.gain)) < tolerance &&
           std::fabs(EQInfo::RoundQ(a.q) - EQInfo::RoundQ(b.q)) < tolerance && a.type == b.type;
}
