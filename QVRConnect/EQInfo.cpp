/*
 * Builds, validates, converts and compares EQ bands. Values from outside pass through the setters,
 * which refuse out-of-range or non-finite values, or through KeepWithinLimits, which resets
 * refused values to the default band's. Every name lookup goes through one static type table,
 * matched on whichever column is needed. Both text forms and equality round frequency, gain and Q
 * to fixed steps first, so two bands that write the same text compare equal.
 */
#include "QVRConnect/EQInfo.h"

#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/NumberText.h"
#include "QVRConnect/SpeakerText.h"

#include <algorithm>
#include <cmath>

namespace {

// Every comparison with NaN is false, so a NaN value is never in range.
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

EQInfo::EQInfo(const std::string& speaker_text) {
    std::vector<std::string> items = SplitString(speaker_text, ',');
    // A text with fewer than four items still indexes safely, because the missing items reach the
    // parsers as empty strings; items after the fourth are ignored.
    items.resize(std::max<std::size_t>(items.size(), 4));
    *this = EQInfo(items[0], items[1], items[2], items[3]);
}

EQInfo::EQInfo(const std::string& type_name, const std::string& freq_text, const std::string& gain_text,
               const std::string& q_text) {
    // A speaker that names a type we do not know still gets a usable (peaking) band.
    if (const auto found = FindShortName(type_name))
        Type(*found);
    // The setters' results are ignored, so a refused value keeps the default. Type is set first
    // because Gain depends on it: in "HPF2,100,3,0.7" the type is HPF2, which has no gain, so the
    // 3 is refused and the gain stays 0.
    Freq(number_text::ParseFloat(freq_text));
    Gain(number_text::ParseFloat(gain_text));
    Q(number_text::ParseFloat(q_text));
}

void EQInfo::Type(EQType t) {
    const auto value = static_cast<std::int32_t>(t);
    // The check is against the enum's numeric range, so a value cast from an out-of-range integer
    // throws before it is stored.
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
    // A type without gain accepts only exactly 0, which keeps the invariant that Type establishes.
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

EQInfo::LimitChanges EQInfo::KeepWithinLimits() {
    // The probe has this band's type and Q but default values otherwise, so the setters test each
    // value against the rules for this type without changing this band.
    const EQInfo standard;
    EQInfo probe;
    probe.type = type;
    probe.q = q;  // a first-order band takes no Q: it keeps the one it has
    // The default band's values are within every limit: a refused value always changes.
    LimitChanges changes;
    // For example, a frequency of 50000 Hz is refused, so freq becomes 1000 Hz and changes.freq is
    // true.
    if ((changes.freq = !probe.Freq(freq)))
        freq = standard.freq;
    if ((changes.gain = !probe.Gain(gain)))
        gain = standard.gain;
    // A first-order band keeps any Q it has as long as it is a number a file can hold.
    if ((changes.q = HasQ(type) ? !probe.Q(q) : !std::isfinite(q)))
        q = standard.q;
    return changes;
}

const std::vector<EQInfo::TypeData>& EQInfo::TypeNames() {
    // A function-local static is built on first call and then shared by every lookup; each search
    // runs through its rows in this order.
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
    // The numbers are rounded before formatting, so 1000.04 Hz is written as 1000.
    return ShortName(type) + "," + number_text::FormatGeneral(RoundFreq(freq)) + "," +
           number_text::FormatGeneral(RoundGain(gain)) + "," + number_text::FormatGeneral(RoundQ(q));
}

std::string EQInfo::ToFileLine() const {
    return FileCode(type) + "," + number_text::FormatFixed(RoundFreq(freq), 2) + "," +
           number_text::FormatFixed(RoundGain(gain), 2) + "," + number_text::FormatFixed(RoundQ(q), 2);
}

std::optional<EQInfo> EQInfo::FromFileLine(const std::string& line) {
    std::string_view rest(line);
    // Everything up to the first comma of a line that starts with '#' is dropped; if there is no
    // comma, the line is kept whole and its type code cannot match.
    if (!rest.empty() && rest.front() == '#') {
        const std::size_t comma = rest.find(',');
        if (comma != std::string_view::npos)
            rest.remove_prefix(comma + 1);
    }
    std::string fields[4];
    // Missing fields stay empty strings, and any text after the fourth field is ignored.
    for (std::string& field : fields) {
        const std::size_t comma = rest.find(',');
        field = std::string(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    const auto type = FindFileCode(fields[0]);
    if (!type)
        return std::nullopt;
    const double freq = number_text::ParseFloat(fields[1]);
    if (!InRange(freq, MinFreq, MaxFreq))
        return std::nullopt;
    // A field the type does not use is never parsed, so it may hold anything.
    // "#3,HPI,80.00,0.00,0.71" gives HPF1 at 80 Hz with gain 0 and Q 1.
    double gain = 0.0;
    if (HasGain(*type)) {
        gain = number_text::ParseFloat(fields[2]);
        if (!InRange(gain, MinGain, MaxGain))
            return std::nullopt;
    }
    double q = 1.0;
    if (HasQ(*type)) {
        q = number_text::ParseFloat(fields[3]);
        if (!InRange(q, MinQ, MaxQ))
            return std::nullopt;
    }
    // The constructor takes its arguments in field order (type, freq, q, gain), which is not the
    // order of the line.
    return EQInfo(*type, freq, q, gain);
}

// With step 0.05, x = -0.02 gives round(-0.4) = -0.0, so the result is a negative zero.
double EQInfo::RoundToStep(double x, double step) {
    // std::round rounds halves away from zero and keeps the sign of a zero result.
    return std::round(x / step) * step;
}

bool operator==(const EQInfo& a, const EQInfo& b) {
    // Multiplying a rounded count by the step is inexact (10003 × 0.1 is not exactly 1000.3), so
    // results that are equal after rounding are compared with a small tolerance. 1000.04 and
    // 1000.0 compare equal; 1000.04 and 1000.06 do not, because they round to 1000.0 and 1000.1.
    constexpr double tolerance = 1e-6;
    return std::fabs(EQInfo::RoundFreq(a.freq) - EQInfo::RoundFreq(b.freq)) < tolerance &&
           std::fabs(EQInfo::RoundGain(a.gain) - EQInfo::RoundGain(b.gain)) < tolerance &&
           std::fabs(EQInfo::RoundQ(a.q) - EQInfo::RoundQ(b.q)) < tolerance && a.type == b.type;
}
