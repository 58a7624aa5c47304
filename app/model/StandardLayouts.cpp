/*
 * Defines the ten built-in speaker layouts as constants of this file and publishes them through
 * configs. Index i of configs is named by entry i of GetConfigNames. Each location is a name, a
 * pair of offsets and a colour pair; the subwoofer also gets a shape and a type.
 * FindStandardLayout maps a UTF-8 name back to that shared index.
 */
#include "app/model/StandardLayouts.h"

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"

namespace {

SpeakerPosInfo Location(const char* name, double width_offset, double height_offset,
                        const SpeakerColours& colours) {
    // Only the name, offsets and colours are set; every other member keeps SpeakerPosInfo's own
    // default.
    SpeakerPosInfo pos;
    pos.Name = name;
    pos.WidthOffset = width_offset;
    pos.HeightOffset = height_offset;
    pos.Colors = colours;
    return pos;
}

// The subwoofer: a square icon in the LFE colours.
SpeakerPosInfo Lfe() {
    // Location sets neither shape nor type, so both are set after it.
    SpeakerPosInfo pos = Location("LFE", 0.5, 0.3, ThemeColours::LfeColours);
    pos.Shape = 0;
    pos.Type = SpeakerType::LFE;
    return pos;
}

using TC = SpeakerColours;
// Short names for the shared colour pairs. The layouts below copy them during static
// initialisation, which works in any order because the pairs are constant expressions.
const TC& Front = ThemeColours::FrontColours;
const TC& Wide = ThemeColours::WideColours;
const TC& Top = ThemeColours::TopColours;

// In every layout, left and right partners sit at mirrored widths that add up to 1 (0.2 and 0.8,
// 0.1 and 0.9, 0.25 and 0.75), and centre locations sit at 0.5.
const StandardLayout stereo{false, {Location("L", 0.2, 0.2, Front), Location("R", 0.8, 0.2, Front)}};

const StandardLayout quadraphonic{false,
                                  {Location("L", 0.2, 0.2, Front), Location("R", 0.8, 0.2, Front),
                                   Location("LR", 0.2, 0.8, Front), Location("RR", 0.8, 0.8, Front)}};

// The layout name counts its locations: "5.1" holds 5 main ones and one LFE, 6 in all; "9.1.6"
// adds 6 Top ones, 16 in all.
const StandardLayout surround_5_1{
    false,
    {Location("L", 0.2, 0.1, Front), Location("C", 0.5, 0.1, Front), Location("R", 0.8, 0.1, Front),
     Location("LS", 0.1, 0.8, Wide), Location("RS", 0.9, 0.8, Wide), Lfe()}};

const StandardLayout surround_5_1_2{
    false,
    {Location("L", 0.2, 0.1, Front), Location("C", 0.5, 0.1, Front), Location("R", 0.8, 0.1, Front),
     Location("LS", 0.1, 0.8, Wide), Location("RS", 0.9, 0.8, Wide), Location("LTF", 0.25, 0.4, Top),
     Location("RTF", 0.75, 0.4, Top), Lfe()}};

const StandardLayout surround_7_1{
    false,
    {Location("L", 0.2, 0.1, Front), Location("C", 0.5, 0.1, Front), Location("R", 0.8, 0.1, Front),
     Location("LSS", 0.1, 0.5, Wide), Location("RSS", 0.9, 0.5, Wide), Location("LRS", 0.1, 0.8, Wide),
     Location("RRS", 0.9, 0.8, Wide), Lfe()}};

const StandardLayout surround_7_1_2{
    false,
    {Location("L", 0.2, 0.1, Front), Location("C", 0.5, 0.1, Front), Location("R", 0.8, 0.1, Front),
     Location("LF", 0.25, 0.33, Top), Location("RF", 0.75, 0.33, Top), Location("LSS", 0.1, 0.53, Wide),
     Location("RSS", 0.9, 0.53, Wide), Location("LRS", 0.1, 0.8, Wide), Location("RRS", 0.9, 0.8, Wide),
     Lfe()}};

const StandardLayout surround_7_1_4{
    false,
    {Location("L", 0.2, 0.1, Front), Location("C", 0.5, 0.1, Front), Location("R", 0.8, 0.1, Front),
     Location("LSS", 0.1, 0.53, Wide), Location("RSS", 0.9, 0.53, Wide), Location("LRS", 0.1, 0.8, Wide),
     Location("RRS", 0.9, 0.8, Wide), Location("LTF", 0.25, 0.33, Top), Location("RTF", 0.75, 0.33, Top),
     Location("LTR", 0.3, 0.9, Top), Location("RTR", 0.7, 0.9, Top), Lfe()}};

const StandardLayout surround_9_1_4{
    false,
    {Location("L", 0.2, 0.1, Front), Location("C", 0.5, 0.1, Front), Location("R", 0.8, 0.1, Front),
     Location("LW", 0.1, 0.3, Wide), Location("RW", 0.9, 0.3, Wide), Location("LSS", 0.1, 0.53, Wide),
     Location("RSS", 0.9, 0.53, Wide), Location("LRS", 0.1, 0.8, Wide), Location("RRS", 0.9, 0.8, Wide),
     Location("LTF", 0.3, 0.33, Top), Location("RTF", 0.7, 0.33, Top), Location("LTR", 0.3, 0.9, Top),
     Location("RTR", 0.7, 0.9, Top), Lfe()}};

const StandardLayout surround_9_1_6{
    false,
    {Location("L", 0.2, 0.1, Front), Location("C", 0.5, 0.1, Front), Location("R", 0.8, 0.1, Front),
     Location("LW", 0.1, 0.3, Wide), Location("RW", 0.9, 0.3, Wide), Location("LSS", 0.1, 0.53, Wide),
     Location("RSS", 0.9, 0.53, Wide), Location("LRS", 0.1, 0.76, Wide), Location("RRS", 0.9, 0.76, Wide),
     Location("LTF", 0.3, 0.33, Top), Location("RTF", 0.7, 0.33, Top), Location("LTC", 0.3, 0.53, Top),
     Location("RTC", 0.7, 0.53, Top), Location("LTR", 0.3, 0.8, Top), Location("RTR", 0.7, 0.8, Top), Lfe()}};

// The only layout with AllowAdd set; it starts from a single location, "New", in the Front
// colours.
const StandardLayout custom{true, {Location("New", 0.5, 0.2, Front)}};

}  // namespace

// The order here and in GetConfigNames must match, since each index names one layout. A new layout
// goes at the same position in both.
const std::vector<const StandardLayout*> configs{
    &stereo,         &quadraphonic,   &surround_5_1,   &surround_5_1_2, &surround_7_1,
    &surround_7_1_2, &surround_7_1_4, &surround_9_1_4, &surround_9_1_6, &custom,
};

const std::vector<wxString>& GetConfigNames() {
    // A function-local static, built on the first call and therefore after every UiStrings
    // constant it copies.
    static const std::vector<wxString> config_names{
        UiStrings::LayoutStereo, UiStrings::LayoutQuadraphonic, UiStrings::Layout5_1,
        UiStrings::Layout5_1_2,  UiStrings::Layout7_1,          UiStrings::Layout7_1_2,
        UiStrings::Layout7_1_4,  UiStrings::Layout9_1_4,        UiStrings::Layout9_1_6,
        UiStrings::LayoutCustom,
    };
    return config_names;
}

// A linear search over the translated names, compared as UTF-8 text: "7.1.4" gives 6, while
// "stereo" gives nothing because the case differs.
std::optional<std::size_t> FindStandardLayout(const std::string& name) {
    const auto& names = GetConfigNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == ToUtf8(names[i]))
            return i;
    }
    return std::nullopt;
}
