/*
 * Checks the fixed palette. Each single wxColour and each location RgbColour is compared with its
 * RGB value, and the RgbColour values are also checked after going through ToWxColour. Speaker
 * pairs are checked fill first (FgColor), then label (BgColor). A copied pair is shown not to
 * share storage with the palette, and a pair copied during static initialisation is shown to
 * already hold its values.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/widgets/ThemeColours.h"

namespace {

// Expected red, green and blue; both checks below always expect alpha to be fully opaque.
struct Rgb {
    int r, g, b;
};

void ExpectColour(const wxColour& c, Rgb want, const std::string& what) {
    // One loop runs every row through the same EXPECTs, so the trace tags each failure with the
    // row's name.
    SCOPED_TRACE(what);
    EXPECT_TRUE(c.IsOk());
    EXPECT_EQ(c.Red(), want.r);
    EXPECT_EQ(c.Green(), want.g);
    EXPECT_EQ(c.Blue(), want.b);
    EXPECT_EQ(c.Alpha(), wxALPHA_OPAQUE);
}

// A location's colour as the configuration keeps it, and as a window draws it.
void ExpectColour(const RgbColour& c, Rgb want, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(c.red, want.r);
    EXPECT_EQ(c.green, want.g);
    EXPECT_EQ(c.blue, want.b);
    // Location colours must be stored fully opaque; 255 is the same value as the wxALPHA_OPAQUE
    // that is checked again after conversion.
    EXPECT_EQ(c.alpha, 255);
    // The conversion must keep every channel, so a window draws the stored value; a failure's
    // trace reads, for example, "LfeFill drawn".
    ExpectColour(ToWxColour(c), want, what + " drawn");
}

TEST(ThemeColours, SingleColours) {
    struct Row {
        const char* name;
        // A reference, not a copy, so each row checks the palette object itself.
        const wxColour& colour;
        Rgb want;
    };
    const Row rows[] = {
        {"WindowBackground", ThemeColours::WindowBackground, {63, 65, 66}},
        {"PopupBackground", ThemeColours::PopupBackground, {84, 86, 89}},
        {"Accent", ThemeColours::Accent, {83, 186, 235}},
        {"White", ThemeColours::White, {255, 255, 255}},
        {"Black", ThemeColours::Black, {0, 0, 0}},
        {"LightAccent", ThemeColours::LightAccent, {193, 227, 246}},
    };
    for (const auto& row : rows)
        ExpectColour(row.colour, row.want, row.name);

    struct LocationRow {
        const char* name;
        const RgbColour& colour;
        Rgb want;
    };
    const LocationRow location_rows[] = {
        {"FrontFill", ThemeColours::FrontFill, {83, 186, 235}},
        {"LfeFill", ThemeColours::LfeFill, {148, 0, 29}},
        {"TopFill", ThemeColours::TopFill, {179, 179, 179}},
        {"WideFill", ThemeColours::WideFill, {59, 61, 62}},
        {"LightText", ThemeColours::LightText, {255, 255, 255}},
        {"DarkText", ThemeColours::DarkText, {0, 0, 0}},
    };
    for (const auto& row : location_rows)
        ExpectColour(row.colour, row.want, row.name);
}

TEST(ThemeColours, SpeakerPairsFillThenLabel) {
    struct Row {
        const char* name;
        const SpeakerColours& pair;
        Rgb fill, label;
    };
    const Row rows[] = {
        {"Front", ThemeColours::FrontColours, {83, 186, 235}, {0, 0, 0}},
        {"LFE", ThemeColours::LfeColours, {148, 0, 29}, {255, 255, 255}},
        {"Top", ThemeColours::TopColours, {179, 179, 179}, {0, 0, 0}},
        {"Wide", ThemeColours::WideColours, {59, 61, 62}, {255, 255, 255}},
    };
    for (const auto& row : rows) {
        // Index FgColor holds the fill and BgColor the label text colour; for example, LFE is a
        // fill of (148, 0, 29) with white text.
        ExpectColour(row.pair[FgColor], row.fill, std::string(row.name) + " fill");
        ExpectColour(row.pair[BgColor], row.label, std::string(row.name) + " label");
    }
}

TEST(ThemeColours, ChangingACopyLeavesThePaletteAlone) {
    // A copy by value; writing to its elements must not reach the palette.
    SpeakerColours location = ThemeColours::FrontColours;
    location[FgColor] = RgbColour{1, 2, 3};
    location[BgColor] = ThemeColours::LightText;
    ExpectColour(ThemeColours::FrontColours[FgColor], {83, 186, 235}, "front fill");
    ExpectColour(ThemeColours::FrontColours[BgColor], {0, 0, 0}, "front label");
    // The fill constant the pair is built from must stay unchanged too.
    ExpectColour(ThemeColours::FrontFill, {83, 186, 235}, "front fill constant");
}

// Built during static initialisation in another file, as the standard layouts are.
const SpeakerColours copied_at_start = ThemeColours::LfeColours;

// Initialisation order across files is unspecified. If the palette were filled by dynamic
// initialisation, this copy could run first and hold only zeros. Passing shows the values are
// already in place when other files' initialisers copy them.
TEST(ThemeColours, CopiedDuringStaticInitialisation) {
    ExpectColour(copied_at_start[FgColor], {148, 0, 29}, "fill");
    ExpectColour(copied_at_start[BgColor], {255, 255, 255}, "label");
}

}  // namespace
