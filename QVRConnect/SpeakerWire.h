#pragma once
// Reading what a speaker sends and writing what it is sent, apart from the connection that
// carries it.
#include <string_view>

// The number at the start of a speaker's text, read as the standard text-to-number
// conversions (std::stoi, std::stod) read a decimal number, but with "." as the decimal point
// whatever the locale: blanks, a sign, then the number up to the first character that is
// not part of it. std::invalid_argument when no number starts there, std::out_of_range when
// it does not fit into Number (int or double).
template <typename Number>
Number ParseLeadingNumber(std::string_view text);

extern template int ParseLeadingNumber<int>(std::string_view text);
extern template double ParseLeadingNumber<double>(std::string_view text);
