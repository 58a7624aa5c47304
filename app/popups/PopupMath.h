#pragma once
// The arithmetic and text rules of the speaker pop-ups (delay and trim, standby time, names,
// placement), kept apart from the windows so they are tested without a display. Numbers are
// read and written without the user's locale.

#include <optional>
#include <string>
#include <utility>

#include <wx/gdicmn.h>

#include "app/model/ConfigInfo.h"

class wxWindow;

namespace popup_math {

// ---- delay -------------------------------------------------------------------------------
inline constexpr double MinDelayMs = ::MinDelayMs;
inline constexpr double MaxDelayMs = ::MaxDelayMs;
inline constexpr int DelaySliderMax = 1200;           // hundredths of a millisecond
inline constexpr double SpeedOfSoundMs = 343.0;       // metres per second
inline constexpr double SpeedOfSoundFt = 1125.32808;  // feet per second

// Slider position of a delay: ms x 100 truncated toward zero, kept within 0 to 1200 (no number
// gives 0). Defined for every double, as the other number-to-slider and rounding rules here.
int DelayToSlider(double ms);
double SliderToDelay(int position);

// The three shown forms: "1.50 ms", "1 ft, 3 inches", "0.39 meters".
std::string FormatDelayMs(double ms);
std::string FormatDelayFeet(double ms);
std::string FormatDelayMeters(double ms);
// The feet box while it is edited: 1' 3" (foot mark, blank, inches, inch mark).
std::string FormatFeetForEditing(double ms);

// An accepted delay entry: the value sent to the speaker and the slider position it gives.
struct DelayEntry {
    double ms = 0;
    int slider = 0;
};

// The delay a box entry stands for, or nothing when the entry cannot be read or lies outside
// 0 to 12 ms (after conversion for metres and feet).
std::optional<DelayEntry> DelayFromMsText(const std::string& text);
std::optional<DelayEntry> DelayFromMetersText(const std::string& text);
// Feet and inches written as  F' I"  (blanks allowed before each number); nothing else is
// checked here.
std::optional<std::pair<int, int>> ParseFeetInches(const std::string& text);
// The middle of the shown inch: ((inches + 0.5) / 12 + feet) / 1125.32808 x 1000.
double FeetInchesToDelay(int feet, int inches);
std::optional<DelayEntry> DelayFromFeetText(const std::string& text);

// ---- trim --------------------------------------------------------------------------------
inline constexpr double MinTrimDb = ::MinTrimDb;
inline constexpr double MaxTrimDb = ::MaxTrimDb;
inline constexpr int TrimSliderMin = -24;  // half dB
inline constexpr int TrimSliderMax = 12;

// The 0.5 dB rounding of typed trims (tenths truncated, then pulled to the half-dB grid). No
// number gives 0; an infinity, and a value of 1e15 dB or beyond (a whole number), stay.
double RoundTrim(double db);
double TrimSliderToDb(int position);
// The slider position of a trim: half dB, rounded, kept within -24 to 12 (no number gives 0).
int TrimToSlider(double db);
// The trim a box entry stands for (rounded), or nothing when unreadable or outside -12 to 6.
std::optional<double> TrimFromText(const std::string& text);
// "-3.5 dB", or "-3.5" without the unit.
std::string FormatTrim(double db, bool with_unit);

// Keeps only 0-9, "-" and "." ("1.50 ms" -> "1.50").
std::string StripUnits(const std::string& text);

// ---- standby -----------------------------------------------------------------------------
inline constexpr int MinStandbyMinutes = 5;
inline constexpr int MaxStandbyMinutes = 120;

// The slider's value for any number of minutes: brought into 5 to 120.
int ClampStandby(long long minutes);
// Whole hours and remaining minutes of a standby time.
std::pair<int, int> StandbyToHoursMinutes(int minutes);
// A standby time as it is shown beside the Standby box, "H:MM", of the time brought into 5 to
// 120 as the pop-up brings it (ClampStandby): a speaker that reports one beyond shows what the
// pop-up would open with.
std::string FormatStandby(long long minutes);
// Keeps only the digits of a box ("1 h" -> "1").
std::string DigitsOnly(const std::string& text);
// The standby time that the two boxes stand for: hours x 60 + minutes brought into 5 to
// 120; a box that cannot be read as a 32-bit integer leaves `current` in force.
int StandbyFromBoxes(const std::string& hours, const std::string& minutes, int current);

// ---- names -------------------------------------------------------------------------------
inline constexpr std::size_t MaxNameLength = 12;

enum class NameKind { Speaker, Preset };

enum class NameProblem { None, Length, WireText };

// Checks a typed name (UTF-8) for what the speaker can carry: 1 to 12 characters (counted
// as code points), and none of ";", "QVR", NUL, and "," in preset names.
NameProblem CheckName(const std::string& utf8_name, NameKind kind);
// Number of code points of a UTF-8 text; each byte that is not part of a strict UTF-8
// sequence (Utf8SequenceLength) counts one.
std::size_t CountCodePoints(const std::string& utf8);

// ---- placement ---------------------------------------------------------------------------
// Pop-up heights used to keep a pop-up on the screen.
inline constexpr int RenamePopupHeight = 198;
inline constexpr int TrimPopupHeight = 240;

// The start point moved up so that a pop-up of `size` ends one row above the work area's
// last row, and left so that it ends one column before its last column; unchanged when it
// fits.
wxPoint AdjustStartPoint(const wxRect& work_area, const wxPoint& point, const wxSize& size);
// The same on the display that shows `window` (its work area).
wxPoint AdjustStartPoint(wxWindow* window, const wxPoint& point, const wxSize& size);
// The middle of a control's bottom edge, in screen coordinates.
wxPoint PointBelow(wxWindow* control);

}  // namespace popup_math
