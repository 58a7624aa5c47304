// One band of a speaker's 8-band parametric EQ, with its two text forms (the speaker
// protocol text and the EQ-file line) and the rounded comparison that decides whether two
// bands differ.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Filter type of one band; the values travel as numbers nowhere, but the order is fixed.
enum class EQType : std::int32_t {
    LPF1 = 0,  // first-order low-pass
    LPF2 = 1,  // second-order low-pass
    HPF1 = 2,  // first-order high-pass
    HPF2 = 3,  // second-order high-pass
    PEQ = 4,   // peaking EQ
    LSH = 5,   // low shelf
    HSH = 6,   // high shelf
};

// A band type name that is in no row of the type table, or a type value outside 0 to 6.
class UnknownEQTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EQInfo {
public:
    // One row of the type table: the type's name on the wire and in configuration files
    // (short), in the EQ editor (long) and in EQ text files (file code).
    struct TypeData {
        EQType type;
        std::string short_name;
        std::string long_name;
        std::string file_code;
    };

    static constexpr int NumBands = 8;

    static constexpr double MinFreq = 10.0;
    static constexpr double MaxFreq = 40000.0;
    static constexpr double MinGain = -24.0;
    static constexpr double MaxGain = 18.0;
    static constexpr double MinQ = 0.1;
    static constexpr double MaxQ = 15.0;

    // Steps of the rounding applied wherever a band is written, compared or designed.
    static constexpr double FreqStep = 0.1;
    static constexpr double QStep = 0.1;
    static constexpr double GainStep = 0.05;

    EQType type = EQType::PEQ;
    double freq = 1000.0;  // Hz
    double q = 1.0;
    double gain = 0.0;  // dB

    // The default band: peaking EQ, 1000 Hz, Q 1, 0 dB.
    EQInfo() = default;
    // A band with exactly these values, in field order; nothing is checked (use the setters
    // for values from outside).
    EQInfo(EQType type, double freq, double q, double gain) : type(type), freq(freq), q(q), gain(gain) {}
    // A band from a speaker text "TYPE,freq,gain,Q". Refused values keep the default; an
    // unknown type name gives a peaking EQ. Throws std::invalid_argument ("invalid stof
    // argument") for a missing or non-numeric item, std::out_of_range ("stof argument out of
    // range") for a number beyond single precision.
    explicit EQInfo(const std::string& speaker_text);
    // The same from the four items: type name, frequency, gain, Q.
    EQInfo(const std::string& type_name, const std::string& freq_text, const std::string& gain_text,
           const std::string& q_text);

    // Setters. Each returns false and leaves the band unchanged when it refuses the value
    // (NaN and infinities are always refused).
    // Type: a type without gain also sets the gain to 0. Throws UnknownEQTypeError outside 0 to 6.
    void Type(EQType t);
    bool Freq(double f);
    bool Gain(double g);
    // For the first-order types the value is taken only while q is exactly 0.
    bool Q(double value);

    // Which values KeepWithinLimits gave back to the default band.
    struct LimitChanges {
        bool freq = false;
        bool gain = false;
        bool q = false;
        bool Any() const { return freq || gain || q; }
    };
    // The rule for a band's values from outside (a file, a speaker), taken as they came: each
    // value the setters refuse goes back to the default band's (a first-order band keeps the
    // Q it has, which it does not use, unless that is no finite number).
    LimitChanges KeepWithinLimits();

    static bool HasGain(EQType t) { return t == EQType::PEQ || t == EQType::LSH || t == EQType::HSH; }
    static bool HasQ(EQType t) { return t != EQType::LPF1 && t != EQType::HPF1; }

    // The type table, in lookup order PEQ, HPF1, HPF2, LPF1, LPF2, LSH, HSH. Built once (thread
    // safe) on first use and never changed.
    static const std::vector<TypeData>& TypeNames();
    // Lookups throw UnknownEQTypeError for a type or name in no row (exact, case-sensitive).
    static const TypeData& MatchTypeData(EQType t);
    static const std::string& ShortName(EQType t);
    static const std::string& LongName(EQType t);
    static const std::string& FileCode(EQType t);
    static EQType TypeFromShortName(const std::string& name);
    static EQType TypeFromLongName(const std::string& name);
    // Non-throwing forms for callers that treat an unknown name as "not a band".
    static std::optional<EQType> FindShortName(const std::string& name);
    static std::optional<EQType> FindFileCode(const std::string& code);

    // "PEQ,1000,0,1": short name and the rounded frequency, gain and Q, 6 significant digits.
    std::string ToSpeakerText() const;
    // "PEAK,1000.00,0.00,1.00": file code and the rounded frequency, gain and Q, 2 decimals.
    std::string ToFileLine() const;
    // A band from an EQ-file line (an optional "#n," prefix is dropped), or nothing when the
    // type code is unknown or a value is out of range. Throws like the speaker-text constructor
    // for a field that must be read and holds no number.
    static std::optional<EQInfo> FromFileLine(const std::string& line);

    // round(x / step) * step, halves away from zero; keeps the sign of a zero.
    static double RoundToStep(double x, double step);
    static double RoundFreq(double f) { return RoundToStep(f, FreqStep); }
    static double RoundQ(double value) { return RoundToStep(value, QStep); }
    static double RoundGain(double g) { return RoundToStep(g, GainStep); }

    // Equal when the rounded frequencies, gains and Qs differ by less than 1e-6 and the types match.
    friend bool operator==(const EQInfo& a, const EQInfo& b);
    friend bool operator!=(const EQInfo& a, const EQInfo& b) { return !(a == b); }
};
