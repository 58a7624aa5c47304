#include "app/model/ConfigInfo.h"

#include <algorithm>
#include <charconv>
#include <cmath>

// Field order matters only for speed: each comparison stops at the first difference.

bool SpeakerPosInfo::operator==(const SpeakerPosInfo& other) const {
    return Name == other.Name && WidthOffset == other.WidthOffset && HeightOffset == other.HeightOffset &&
           Angle == other.Angle && Colors[FgColor] == other.Colors[FgColor] &&
           Colors[BgColor] == other.Colors[BgColor] && Shape == other.Shape && Type == other.Type;
}

bool EQPresetInfo::operator==(const EQPresetInfo& other) const {
    return Name == other.Name && Bands == other.Bands;  // bands by their rounded equality
}

// NotRead is left out: it is no value of the location's, and no file holds it.
bool SpeakerInfo::operator==(const SpeakerInfo& other) const {
    return SpeakerPosInfo::operator==(other) && Delay == other.Delay && Trim == other.Trim &&
           SpeakerId == other.SpeakerId && SelectedEQ == other.SelectedEQ &&
           SelectedBank == other.SelectedBank && Presets == other.Presets;
}

bool NotReadValues::AnyBandOf(int preset_number) const {
    if (preset_number < 1 || preset_number > NumPresets)
        return false;
    const auto& of = bands[static_cast<std::size_t>(preset_number - 1)];
    return std::find(of.begin(), of.end(), true) != of.end();
}

bool NotReadValues::Any() const {
    for (int p = 1; p <= NumPresets; ++p)
        if (AnyBandOf(p))
            return true;
    return preset || delay || trim || std::find(names.begin(), names.end(), true) != names.end();
}

SpeakerInfo* FindRecordByLocation(std::vector<SpeakerInfo>& records, const std::string& location_name) {
    for (SpeakerInfo& record : records)
        if (record.Name == location_name)
            return &record;
    return nullptr;
}

const SpeakerInfo* FindRecordByLocation(const std::vector<SpeakerInfo>& records,
                                        const std::string& location_name) {
    return FindRecordByLocation(const_cast<std::vector<SpeakerInfo>&>(records), location_name);
}

std::vector<SpeakerInfo> RecordsOfShownLocations(const std::vector<SpeakerInfo>& shown,
                                                 const std::vector<SpeakerInfo>& held,
                                                 std::vector<SpeakerInfo>* left) {
    std::vector<bool> taken(held.size(), false);
    std::vector<SpeakerInfo> result;
    result.reserve(shown.size());
    for (const SpeakerInfo& location : shown) {
        std::size_t i = 0;
        while (i < held.size() && (taken[i] || held[i].Name != location.Name))
            ++i;
        if (i < held.size()) {
            taken[i] = true;
            result.push_back(held[i]);
        } else {
            result.push_back(location);
        }
    }
    if (left)
        for (std::size_t i = 0; i < held.size(); ++i)
            if (!taken[i])
                left->push_back(held[i]);
    return result;
}

bool LayoutInfo::operator==(const LayoutInfo& other) const {
    return AllowAdd == other.AllowAdd && ConfigName == other.ConfigName && Speakers == other.Speakers;
}

bool SceneInfo::operator==(const SceneInfo& other) const {
    return Active == other.Active && Title == other.Title && Layout == other.Layout;
}

bool ConfigInfo::operator==(const ConfigInfo& other) const {
    return MajorVersion == other.MajorVersion && MinorVersion == other.MinorVersion && Name == other.Name &&
           Online == other.Online && CurrentScene == other.CurrentScene && Scenes == other.Scenes;
}

namespace {

// A number as the user reads it in a message: the shortest form, without the user's locale.
std::string NumberText(double value) {
    if (std::isnan(value))
        return "not a number";
    if (std::isinf(value))
        return value > 0 ? "infinity" : "minus infinity";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string ChangeText(const std::string& what, double was, double now, const std::string& unit) {
    const std::string u = unit.empty() ? std::string() : " " + unit;
    // "not a number" has no unit.
    return what + " " + NumberText(was) + (std::isnan(was) ? "" : u) + " (now " + NumberText(now) + u + ")";
}

// Into [lo, hi]; a NaN becomes `nan_value`.
double Limited(double value, double lo, double hi, double nan_value) {
    return std::isnan(value) ? nan_value : std::clamp(value, lo, hi);
}

}  // namespace

std::vector<std::string> BringIntoRange(SpeakerInfo& record) {
    std::vector<std::string> changed;
    const auto keep = [&](double& field, double now, const std::string& what, const std::string& unit) {
        // NaN != NaN: a NaN field is always replaced.
        if (field == now)
            return;
        changed.push_back(ChangeText(what, field, now, unit));
        field = now;
    };
    keep(record.Delay, Limited(record.Delay, MinDelayMs, MaxDelayMs, MinDelayMs), "delay", "ms");
    keep(record.Trim, Limited(record.Trim, MinTrimDb, MaxTrimDb, 0.0), "trim", "dB");
    if (record.SelectedEQ < 1 || record.SelectedEQ > NumPresets) {
        changed.push_back("selected preset " + std::to_string(record.SelectedEQ) + " (now 1)");
        record.SelectedEQ = 1;
    }
    // The room view draws a location beyond its edges on the edge; the record says so too.
    keep(record.WidthOffset, Limited(record.WidthOffset, 0.0, 1.0, 0.5), "horizontal position", "");
    keep(record.HeightOffset, Limited(record.HeightOffset, 0.0, 1.0, 0.5), "vertical position", "");
    // Any finite angle is one the room view can turn an icon by; an infinite one (1e400 in a
    // hand-edited file) is none, and is drawn unturned.
    if (!std::isfinite(record.Angle))
        keep(record.Angle, 0.0, "angle", "degrees");

    for (std::size_t p = 0; p < record.Presets.size(); ++p) {
        for (std::size_t b = 0; b < record.Presets[p].Bands.size(); ++b) {
            EQInfo& band = record.Presets[p].Bands[b];
            const EQInfo was = band;
            // The band's own rule: what its setters refuse keeps the default.
            const EQInfo::LimitChanges limited = band.KeepWithinLimits();
            if (!limited.Any())
                continue;
            const std::string where =
                "preset " + std::to_string(p + 1) + " band " + std::to_string(b + 1) + " ";
            if (limited.freq)
                changed.push_back(ChangeText(where + "frequency", was.freq, band.freq, "Hz"));
            if (limited.gain)
                changed.push_back(ChangeText(where + "gain", was.gain, band.gain, "dB"));
            if (limited.q)
                changed.push_back(ChangeText(where + "Q", was.q, band.q, ""));
        }
    }
    return changed;
}
