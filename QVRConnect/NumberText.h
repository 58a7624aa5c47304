#pragma once
// Numbers in text, read and written without the user's locale: what a speaker is sent and
// sends, what EQ files hold and what a person types into and sees in the number boxes. Every
// reader and writer of the program goes through these, so a comma-decimal desktop neither
// turns 1000.5 into 1000 or 10005 nor shows "1000,5" where a file or a speaker expects a point.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace number_text {

// ---- reading a number at the start of a text -----------------------------------------------

// Like std::stof, without the C locale: leading white space skipped, the longest numeric
// prefix taken (a sign, decimals with a point, an exponent, hexadecimal after "0x", "inf" and
// "nan"), the rest ignored; the value is read in single precision and widened. The text ends
// at its first NUL. Throws std::invalid_argument "invalid stof argument" when no number starts
// there, std::out_of_range "stof argument out of range" beyond the float range.
double ParseFloat(const std::string& text);
// ParseFloat for typed text and files, where a text without a number is no error: nothing
// where ParseFloat throws.
std::optional<double> ReadFloat(const std::string& text);

// A decimal int at text[pos], as std::stoi reads one: white space skipped, an optional sign,
// the digits up to the first other character. `pos` moves past the digits; nothing (and `pos`
// as it was) when there are none or the value does not fit an int.
std::optional<int> ReadInt(std::string_view text, std::size_t& pos);
// The same from the start of the text.
std::optional<int> ReadInt(std::string_view text);

// ---- writing ----------------------------------------------------------------------------

// The standard stream's default form: 6 significant digits, no trailing zeros ("1000",
// "-3.05", "-0").
std::string FormatGeneral(double value);
// Fixed notation with `decimals` decimals (0 to 17), as files and speakers get it: a negative
// value keeps its sign also where it rounds to zero ("-0.00"), which the band texts rely on.
std::string FormatFixed(double value, int decimals);
// FormatFixed for what a person sees: a negative value that rounds to zero shows as plain
// zero ("0.0", never "-0.0").
std::string FormatShown(double value, int decimals);

}  // namespace number_text
