#include "app/popups/PopupMath.h"

#include <algorithm>
#include <cmath>

#include <wx/display.h>
#include <wx/window.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/NumberText.h"
#include "platform/text_encoding.h"

namespace popup_math {

namespace {

double FeetOf(double ms) {
    return ms * SpeedOfSoundFt / 1000.0;
}

bool InDelayRange(double ms) {
    return ms >= MinDelayMs && ms <= MaxDelayMs;
}

// A box read as the C library's conversion to float reads it; the delay and trim rules go on
// in single precision, as typed.
std::optional<float> ReadSingle(const std::string& text) {
    const auto v = number_text::ReadFloat(text);
    return v ? std::optional<float>(static_cast<float>(*v)) : std::nullopt;
}

}  // namespace

int DelayToSlider(double ms) {
    if (std::isnan(ms))
        return 0;
    // Into the slider's range before the conversion: no double makes it overflow.
    const double position = std::trunc(ms * 100.0);
    return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(DelaySliderMax)));
}

double SliderToDelay(int position) {
    return position / 100.0;
}

std::string FormatDelayMs(double ms) {
    return number_text::FormatShown(ms, 2) + " ms";
}

std::string FormatDelayFeet(double ms) {
    const double f = FeetOf(ms);
    const double whole = std::trunc(f);
    const double inches = std::trunc((f - whole) * 12.0);
    return number_text::FormatShown(whole, 0) + " ft, " + number_text::FormatShown(inches, 0) + " inches";
}

std::string FormatDelayMeters(double ms) {
    return number_text::FormatShown(ms * SpeedOfSoundMs / 1000.0, 2) + " meters";
}

std::string FormatFeetForEditing(double ms) {
    const double f = FeetOf(ms);
    const double whole = std::trunc(f);
    const double inches = std::trunc((f - whole) * 12.0);
    return number_text::FormatShown(whole, 0) + "' " + number_text::FormatShown(inches, 0) + "\"";
}

std::optional<DelayEntry> DelayFromMsText(const std::string& text) {
    const auto v = ReadSingle(text);
    if (!v || !InDelayRange(*v))
        return std::nullopt;
    // The slider position is taken in single precision, as typed: 1.15 gives 115, not 114.
    const float hundredths = *v * 100.0f;
    return DelayEntry{static_cast<double>(*v), std::clamp(static_cast<int>(hundredths), 0, DelaySliderMax)};
}

std::optional<DelayEntry> DelayFromMetersText(const std::string& text) {
    const auto v = ReadSingle(text);
    if (!v || !(*v >= 0.0f))
        return std::nullopt;
    const double ms = static_cast<double>(*v) / SpeedOfSoundMs * 1000.0;
    if (!InDelayRange(ms))
        return std::nullopt;
    return DelayEntry{ms, DelayToSlider(ms)};
}

std::optional<std::pair<int, int>> ParseFeetInches(const std::string& text) {
    std::size_t pos = 0;
    const auto feet = number_text::ReadInt(text, pos);
    if (!feet || pos >= text.size() || text[pos] != '\'')
        return std::nullopt;
    ++pos;
    const auto inches = number_text::ReadInt(text, pos);
    if (!inches || pos >= text.size() || text[pos] != '"')
        return std::nullopt;
    return std::make_pair(*feet, *inches);
}

double FeetInchesToDelay(int feet, int inches) {
    return ((inches + 0.5) / 12.0 + feet) / SpeedOfSoundFt * 1000.0;
}

std::optional<DelayEntry> DelayFromFeetText(const std::string& text) {
    const auto parsed = ParseFeetInches(text);
    if (!parsed)
        return std::nullopt;
    const double ms = FeetInchesToDelay(parsed->first, parsed->second);
    // Like the other two boxes, an entry beyond what the speaker takes is refused instead of
    // being sent and then shown as something else.
    if (!InDelayRange(ms))
        return std::nullopt;
    return DelayEntry{ms, DelayToSlider(ms)};
}

double RoundTrim(double db) {
    // Defined for every double: no number counts as none (0), an infinity stays what it is, and
    // from 1e15 on every double is a whole number of dB, on the grid already. Below that the
    // tenths fit a double exactly, and the arithmetic never leaves it.
    if (std::isnan(db))
        return 0.0;
    if (!(std::abs(db) < 1e15))
        return std::isinf(db) ? db : std::trunc(db);
    const double t = std::trunc(db * 10.0);
    const double u = t >= 0 ? t + 2 : t - 3;
    return std::trunc(u / 5) * 5 / 10.0;
}

double TrimSliderToDb(int position) {
    return position * 0.5;
}

int TrimToSlider(double db) {
    if (std::isnan(db))
        return 0;
    // Into the slider's range before the conversion: no double makes it overflow.
    const double position = std::clamp(std::round(db * 2.0), static_cast<double>(TrimSliderMin),
                                       static_cast<double>(TrimSliderMax));
    return static_cast<int>(position);
}

std::optional<double> TrimFromText(const std::string& text) {
    const auto v = ReadSingle(text);
    if (!v || !(*v >= MinTrimDb && *v <= MaxTrimDb))
        return std::nullopt;
    return RoundTrim(static_cast<double>(*v));
}

std::string FormatTrim(double db, bool with_unit) {
    return number_text::FormatShown(db, 1) + (with_unit ? " dB" : "");
}

std::string StripUnits(const std::string& text) {
    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
                 [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; });
    return kept;
}

int ClampStandby(long long minutes) {
    return static_cast<int>(std::clamp<long long>(minutes, MinStandbyMinutes, MaxStandbyMinutes));
}

std::pair<int, int> StandbyToHoursMinutes(int minutes) {
    return {minutes / 60, minutes % 60};
}

std::string FormatStandby(long long minutes) {
    const auto [hours, rest] = StandbyToHoursMinutes(ClampStandby(minutes));
    return std::to_string(hours) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

std::string DigitsOnly(const std::string& text) {
    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
                 [](char c) { return c >= '0' && c <= '9'; });
    return kept;
}

int StandbyFromBoxes(const std::string& hours, const std::string& minutes, int current) {
    const auto h = number_text::ReadInt(hours);
    const auto m = number_text::ReadInt(minutes);
    if (!h || !m)
        return ClampStandby(current);
    const long long total = std::clamp<long long>(*h * 60LL + *m, 0, MaxStandbyMinutes);
    return ClampStandby(total);
}

std::size_t CountCodePoints(const std::string& utf8) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8.size(); ++count)
        i += std::max<std::size_t>(Utf8SequenceLength(utf8, i), 1);
    return count;
}

NameProblem CheckName(const std::string& utf8_name, NameKind kind) {
    const std::size_t length = CountCodePoints(utf8_name);
    if (length == 0 || length > MaxNameLength)
        return NameProblem::Length;
    if (utf8_name.find(';') != std::string::npos || utf8_name.find("QVR") != std::string::npos ||
        utf8_name.find('\0') != std::string::npos ||
        (kind == NameKind::Preset && utf8_name.find(',') != std::string::npos))
        return NameProblem::WireText;
    return NameProblem::None;
}

wxPoint AdjustStartPoint(const wxRect& work_area, const wxPoint& point, const wxSize& size) {
    wxPoint start = point;
    if (work_area.y + work_area.height - 1 < point.y + size.y) {
        QVR_LOG_DEBUG("Off-screen");
        start.y = work_area.y + work_area.height - size.y - 1;
    }
    // A button near the right edge (the EQ column's) would open its pop-up past it.
    if (work_area.x + work_area.width - 1 < point.x + size.x)
        start.x = std::max(work_area.x, work_area.x + work_area.width - size.x - 1);
    return start;
}

wxPoint AdjustStartPoint(wxWindow* window, const wxPoint& point, const wxSize& size) {
    int index = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
    if (index == wxNOT_FOUND)
        index = 0;
    const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
    return AdjustStartPoint(area, point, size);
}

wxPoint PointBelow(wxWindow* control) {
    const wxPoint origin = control->GetScreenPosition();
    const wxSize size = control->GetSize();
    return wxPoint(origin.x + size.x / 2, origin.y + size.y);
}

}  // namespace popup_math
