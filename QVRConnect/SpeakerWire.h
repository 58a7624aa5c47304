#pragma once
// Reading what a speaker sends and writing what it is sent, apart from the connection that
// carries it.
#include <string>
#include <string_view>
#include <vector>

#include "QVRConnect/SpeakerEnums.h"

// The fields of a message, split at ";": "QVR", the word, then the value and the checksum
// (with fewer than four fields the third is the checksum).
std::vector<std::string> MessageFields(const std::string& message);

// True when field 3 of the reply is exactly "ON".
bool ReplyIsOn(const std::string& reply);

// The number at the start of a speaker's text, read as the standard text-to-number
// conversions (std::stoi, std::stod) read a decimal number, but with "." as the decimal point
// whatever the locale: blanks, a sign, then the number up to the first character that is
// not part of it. std::invalid_argument when no number starts there, std::out_of_range when
// it does not fit into Number (int or double).
template <typename Number>
Number ParseLeadingNumber(std::string_view text);

extern template int ParseLeadingNumber<int>(std::string_view text);
extern template double ParseLeadingNumber<double>(std::string_view text);

// A number as the speaker is sent it: fixed, two decimals, without the locale ("-3.50"; a
// negative zero keeps its sign, "-0.00"). std::out_of_range for one of more than 64
// characters (from about 1e61 on).
std::string FormatWireNumber(double value);

// User text travels unescaped inside a frame: SpeakerTextError for a text that would end a
// field (";", and "," where the text is one item of a list), start a new message ("QVR") or
// cut the text (NUL). `what` names the text in the message ("A speaker name").
void CheckWireText(const std::string& text, bool refuse_comma, const std::string& what);

// The data of a command that names a preset: its bank's letter, ",", its number ("U,3").
std::string PresetData(PresetType type, int preset);
