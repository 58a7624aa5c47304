/*
 * Pins user-interface texts that other code or files match exactly, the layout of option labels
 * and missing-speaker messages, and the layout names in layout order. It also checks that the
 * texts already hold their values during static initialisation and do not follow the locale in
 * force when they are read.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"

namespace {

// Copied during static initialisation, as the standard layouts copy their names.
const wxString layout_name_at_start = UiStrings::Layout9_1_6;

// Lets each check compare a wxString with a plain UTF-8 literal.
std::string Utf8(const wxString& s) {
    return ToUtf8(s);
}

// The settings file's location comes from SettingsAppName, so changing any of these texts breaks
// whatever matches it.
TEST(UiStrings, TextsThatOthersMatchExactly) {
    struct Row {
        // A reference is enough because every entry is a static object that outlives the array.
        const wxString& entry;
        const char* want;
    };
    const Row rows[] = {
        {UiStrings::MessageCaption, "Orvane Audio"},
        {UiStrings::SettingsVendorName, "Orvane Audio"},
        {UiStrings::SettingsAppName, "VN2"},
        {UiStrings::LastScreenTOVEK, "TOVEK"},
        {UiStrings::KeyConfirmExportMissingSpeakers, "/confirm_export_missing_speakers"},
        {UiStrings::ConfigWildcard, "Orvane Config Files (*.orvane)|*.orvane"},
        {UiStrings::FirmwareWildcard, "VN2 Firmware Files (*.bin)|*.bin"},
        {UiStrings::MsgImageFile, "Unable to open the image file. Please reinstall the application."},
        {UiStrings::MsgUnrecoverableError, "An unrecoverable error has occurred:\n"},
        {UiStrings::MsgNoNetwork,
         "No network can be found. Please confirm that you have an active network connection and "
         "click \"Discover\" to retry."},
        {UiStrings::MsgConfigChanged,
         "The current configuration has been changed. Do you wish to save it before exiting?"},
        {UiStrings::MsgConfigChangedReplacing,
         "The current configuration has been changed. Do you wish to save it first?"},
        {UiStrings::NewConfigurationName, "New Configuration"},
        {UiStrings::FirstSceneTitle, "Scene 1"},
        {UiStrings::TitleAbout, "About Orvane Audio Control Panel"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Utf8(row.entry), row.want);
}

TEST(UiStrings, OptionLabelsStartWithOneBlank) {
    for (const wxString* s : {&UiStrings::OptionDiscoverOnStartup, &UiStrings::OptionLoadLastConfig,
                              &UiStrings::OptionSnapToGrid}) {
        SCOPED_TRACE(Utf8(*s));
        // A length of at least two keeps index 1 valid; the label must start with exactly one
        // blank.
        ASSERT_GE(s->length(), 2u);
        EXPECT_EQ((*s)[0], ' ');
        EXPECT_NE((*s)[1], ' ');
    }
}

TEST(UiStrings, MissingSpeakerMessagesBreakAfterSpeaker) {
    for (const wxString* s : {&UiStrings::MsgMissingSpeakersExport, &UiStrings::MsgMissingSpeakersImport}) {
        SCOPED_TRACE(Utf8(*s));
        EXPECT_EQ(Utf8(s->BeforeFirst('\n')),
                  "Not all locations in the current configuration have a speaker");
        // Freq counts the newlines, so the message has exactly one break, and it falls right after
        // the fixed first sentence.
        EXPECT_EQ(s->Freq('\n'), 1);
    }
}

TEST(UiStrings, LayoutNamesInLayoutOrder) {
    const wxString* names[] = {&UiStrings::LayoutStereo, &UiStrings::LayoutQuadraphonic,
                               &UiStrings::Layout5_1,    &UiStrings::Layout5_1_2,
                               &UiStrings::Layout7_1,    &UiStrings::Layout7_1_2,
                               &UiStrings::Layout7_1_4,  &UiStrings::Layout9_1_4,
                               &UiStrings::Layout9_1_6,  &UiStrings::LayoutCustom};
    const char* want[] = {"Stereo", "Quadraphonic", "5.1",   "5.1.2", "7.1",
                          "7.1.2",  "7.1.4",        "9.1.4", "9.1.6", "Custom"};
    for (std::size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(Utf8(*names[i]), want[i]) << "layout " << i;
    // The copy was taken by another static initialiser before any test ran, so this shows the
    // entry already held its text at that point.
    EXPECT_EQ(Utf8(layout_name_at_start), "9.1.6");
}

TEST(UiStrings, SourceTextsUnderAnotherSystemLanguage) {
    // The entries were made at start-up; a German or Japanese user still reads the source
    // texts, and the non-ASCII legal notice keeps its bytes.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(Utf8(UiStrings::ButtonCancel), "Cancel");
    // rfind from position 0 is a starts-with test: the notice must begin with these two UTF-8
    // bytes and a blank.
    EXPECT_EQ(Utf8(UiStrings::AboutLegalNotice).rfind("\xC2\xA9 ", 0), 0u);
    // Putting the C locale back keeps later tests from running under German settings.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
