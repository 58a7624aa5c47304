#pragma once
// The records of one configuration: eight scene slots, each a layout of speaker locations
// with the bound speaker's delay, trim and stored EQ presets. Plain values: copying copies
// everything, equality compares every field (EQ bands after rounding).
//
// Texts are UTF-8 (convert wxString with ToUtf8 / FromUtf8 of QVRConnect/Utf8.h). The records
// hold nothing of the framework: the scene tasks copy and destroy them on worker threads.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QVRConnect/EQInfo.h"
#include "QVRConnect/SpeakerEnums.h"
#include "QVRConnect/SpeakerRanges.h"
#include "app/model/SpeakerColours.h"

enum class SpeakerType : int { Normal = 0, LFE = 1 };

// Where and how one location is drawn in the room view.
struct SpeakerPosInfo {
    std::string Name;
    double WidthOffset = 0;   // icon centre, fraction of the room view's width (0 = left)
    double HeightOffset = 0;  // icon centre, fraction of the room view's height (0 = top)
    double Angle = 0;
    SpeakerColours Colors = ThemeColours::FrontColours;  // [FgColor] fill, [BgColor] label
    int Shape = 1;                                       // 1 rectangle, anything else square
    SpeakerType Type = SpeakerType::Normal;              // not kept in configuration files

    bool operator==(const SpeakerPosInfo& other) const;
};

inline constexpr int NumPresets = 8;  // user presets per speaker
inline constexpr int NumScenes = 8;   // scene slots per configuration

// One stored user preset.
struct EQPresetInfo {
    std::string Name;
    std::array<EQInfo, EQInfo::NumBands> Bands{};

    bool operator==(const EQPresetInfo& other) const;
};

// The values of a location that the panel could not read from the speaker placed on it (the
// speaker refused the request, or answered what is no value). The location holds a value of its
// own for each (what a file gets), but that value is nobody's choice for the speaker: nothing
// sends it, and the next change of the room view asks the speaker again. A value stops being
// marked once it is read, or once the user sets it (typed, dragged, picked, imported, or a file
// or scene opened: a file's records hold no marks). Not kept in files, and not compared.
struct NotReadValues {
    std::array<std::array<bool, EQInfo::NumBands>, NumPresets> bands{};  // [preset - 1][band - 1]
    std::array<bool, NumPresets> names{};                                // [preset - 1]
    bool preset = false;                                                 // the selected preset (and its bank)
    bool delay = false;
    bool trim = false;

    bool Any() const;
    bool AnyBandOf(int preset_number) const;  // 1 to 8
};

// One location of a scene with the speaker bound to it.
struct SpeakerInfo : SpeakerPosInfo {
    std::string SpeakerId;  // third field of the speaker's firmware-version reply; empty if none
    double Delay = 0;       // ms
    double Trim = 0;        // dB
    int SelectedEQ = 1;     // active preset, 1 to 8 (user preset n is Presets[n - 1])
    // The bank of the active preset. A speaker found playing a factory preset keeps playing it
    // through every push until the user picks a preset or opens a file. Not kept in files: a
    // file names a preset number, which means a user preset.
    PresetType SelectedBank = PresetType::User;
    std::array<EQPresetInfo, NumPresets> Presets{};
    NotReadValues NotRead;  // what of the above is the location's own, not read from its speaker

    bool operator==(const SpeakerInfo& other) const;
};

// What the panel can give a location's speaker (MinDelayMs, MaxDelayMs, MinTrimDb, MaxTrimDb)
// is in QVRConnect/SpeakerRanges.h: a speaker's own values are brought into them as they enter.

// Brings every value of a location that the panel keeps within a range into that range: the
// delay and trim to the nearest limit, the selected preset outside 1 to 8 to preset 1, the
// placement to the room's edge (the middle for a NaN), an angle that is no finite number to 0,
// and each band value that the band refuses to its default, as the band's own setters have it.
// Returns, in words the user reads, each value that changed and what it became ("delay 55.5 ms
// (now 12 ms)"); empty when everything was in range.
std::vector<std::string> BringIntoRange(SpeakerInfo& record);

// The record of the location named `location_name` (SpeakerPosInfo::Name), or null.
SpeakerInfo* FindRecordByLocation(std::vector<SpeakerInfo>& records, const std::string& location_name);
const SpeakerInfo* FindRecordByLocation(const std::vector<SpeakerInfo>& records,
                                        const std::string& location_name);

// The records of a room view's locations, from those a scene held before its locations were made
// again: `shown` holds one record for each location, in the room view's order (named as the
// location); each takes the first record of its name in `held` that no earlier location took,
// and keeps its own where `held` has none. The records of `held` that no location took (a
// location the layout does not have) are appended to `left` when it is given.
std::vector<SpeakerInfo> RecordsOfShownLocations(const std::vector<SpeakerInfo>& shown,
                                                 const std::vector<SpeakerInfo>& held,
                                                 std::vector<SpeakerInfo>* left = nullptr);

struct LayoutInfo {
    bool AllowAdd = false;   // the free ("Custom") layout
    std::string ConfigName;  // name of the standard layout the scene was built from
    std::vector<SpeakerInfo> Speakers;

    bool operator==(const LayoutInfo& other) const;
};

struct SceneInfo {
    bool Active = false;
    std::string Title;
    LayoutInfo Layout;

    bool operator==(const SceneInfo& other) const;
};

struct ConfigInfo {
    // As the file holds them, whole (a 64-bit integer): a version beyond what this program
    // knows is carried as read and written back as it came.
    std::int64_t MajorVersion = 1;
    std::int64_t MinorVersion = 1;
    std::string Name;
    bool Online = true;
    int CurrentScene = 0;  // 0 to 7
    std::array<SceneInfo, NumScenes> Scenes{};

    bool operator==(const ConfigInfo& other) const;
    bool operator!=(const ConfigInfo& other) const { return !(*this == other); }
};
