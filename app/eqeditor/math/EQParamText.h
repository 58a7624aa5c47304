#pragma once
// Text rules of the EQ band rows: how a band's values are shown in the three fields, how
// typed text is read back and which values a field accepts. Locale-free on purpose: a
// comma-decimal desktop must not turn 1000.5 into 1000 or 10005.
#include <string>

#include "QVRConnect/EQInfo.h"

namespace eqparam {

// The three fields of a row, in their order on screen.
enum class Field : int { Frequency = 0, Gain = 1, Q = 2 };

// "1000.0 Hz" (frequency rounded to 0.1 Hz, one decimal); without " Hz" while being edited.
std::string FormatFrequency(double hz, bool with_unit);
// "-3.5 dB", "5.15 dB": the gain rounded to 0.05 dB as the speaker is sent it, with one
// decimal, or two where the step needs them; without " dB" while being edited.
std::string FormatGain(double db, bool with_unit);
// Decimals a person may type into each field: the gain's are those it is shown with.
int TypedDecimals(Field field);
// "1.000" (Q rounded to 0.1, three decimals).
std::string FormatQ(double q);

// Keeps only 0-9, '-' and '.', in order: "1000.0 Hz" -> "1000.0".
std::string KeepNumberChars(const std::string& text);

// The band with the value applied to one field, or the band unchanged when the field does not
// accept the value (out of range, a gain on a type without gain, a Q on a first-order type).
EQInfo ApplyField(const EQInfo& band, Field field, double value);
// The band with the number typed into a field applied (ApplyField): the number at the start
// of the text, read as the standard string-to-float conversion reads it (number_text::ReadFloat);
// the band unchanged when the text holds no number or one beyond the float range.
EQInfo ApplyText(const EQInfo& band, Field field, const std::string& text);

// The values a field takes and their unit (none for Q).
struct FieldRange {
    double low;
    double high;
    const char* unit;
};
FieldRange RangeOf(Field field);
// Whether the text starts with a number the field's range leaves out (one beyond the float
// range too): the user is told the range. No number, or NaN, is no such number.
bool TypedOutOfRange(Field field, const std::string& text);

// The type button's two-line label: the long name with its first blank or hyphen turned into
// a line break ("Peaking\nEQ", "First\norder HPF").
std::string TwoLineLabel(const std::string& long_name);

}  // namespace eqparam
