#include "app/model/ConfigInfo.h"

// Field order matters only for speed: each comparison stops at the first difference.

bool SpeakerPosInfo::operator==(const SpeakerPosInfo& other) const {
    return Name == other.Name && WidthOffset == other.WidthOffset && HeightOffset == other.HeightOffset &&
           Angle == other.Angle && Colors[FgColor] == other.Colors[FgColor] &&
           Colors[BgColor] == other.Colors[BgColor] && Shape == other.Shape && Type == other.Type;
}

bool EQPresetInfo::operator==(const EQPresetInfo& other) const {
    return Name == other.Name && Bands == other.Bands;  // bands by their rounded equality
}

bool SpeakerInfo::operator==(const SpeakerInfo& other) const {
    return SpeakerPosInfo::operator==(other) && Delay == other.Delay && Trim == other.Trim &&
           SpeakerId == other.SpeakerId && SelectedEQ == other.SelectedEQ && Presets == other.Presets;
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
