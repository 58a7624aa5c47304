#pragma once
// Reading what a speaker sends and writing what it is sent, apart from the connection that
// carries it.
#include <string>
#include <string_view>
#include <vector>

#include "QVRConnect/EQInfo.h"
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

// A number the speaker reported as `value` (SpeakerValueError's wording, "its delay"): the
// number at the start of its text as ParseLeadingNumber reads it. A text the panel cannot read
// as a finite number (no number, NaN, an infinity, or beyond Number) is an unreadable answer:
// SpeakerValueError. Whether the number lies within what the panel can set is the reader's
// business, as it is for a file's values.
template <typename Number>
Number ReadSpeakerNumber(std::string_view text, const std::string& value);

extern template int ReadSpeakerNumber<int>(std::string_view text, const std::string& value);
extern template double ReadSpeakerNumber<double>(std::string_view text, const std::string& value);

// A finite number the speaker reported as `value` ("its trim"), within [lo, hi] as the panel can
// set it: the nearest limit when it lies beyond them. When that changed it, `brought` learns what
// the user is told after naming the speaker: "reported its trim as -1e+300 dB, beyond what the
// panel can set; the panel takes -12 dB in its place" (`unit` after each number).
double KeepReportedWithin(double number, double lo, double hi, const std::string& value,
                          const std::string& unit, std::string& brought);

// A band the speaker reported as `value` ("band 3 of its preset 2"), "TYPE,freq,gain,Q", with
// its values as the speaker holds them, as a configuration file's band is read: outside the
// band's limits too (EQInfo::KeepWithinLimits is the rule for those); a type the panel does not
// know gives a peaking band. Each value is read as the band's speaker text reads it (single
// precision); one that is no finite number, or missing, makes the whole band unreadable:
// SpeakerValueError naming the value ("the gain of band 3 of its preset 2").
EQInfo ReadSpeakerBand(const std::string& text, const std::string& value);

// The words for a preset in what a speaker reported: "preset 2", "factory preset 2".
std::string PresetWords(PresetType type, int preset);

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
