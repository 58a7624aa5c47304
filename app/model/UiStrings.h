/*
 * Collects the shared interface texts as namespace constants, each made by Translated from a UTF-8
 * literal. The settings-file names and keys are among them: the app and vendor names decide where
 * the settings file lives and what it is called, and each key names an entry that earlier runs
 * wrote. Changing either one leaves saved settings unread. The layout names must stay in the order
 * StandardLayouts.cpp pairs them with its layouts, and some messages are shaped to have other text
 * joined to them.
 */
#pragma once
// The constant texts that the windows share: labels, tooltips, titles, messages, settings-file
// names and keys, layout and colour-pair names.
//
// Each entry passes once through the translation lookup. The program installs no catalogue,
// so every entry holds its source text. The entries are inline variables so that constants
// of other files built during static initialisation (the standard layouts) can copy them:
// an inline variable is initialised before any variable defined after it in a file that
// includes this header. Entries are never changed, so any thread may read them.
//
// A caller that needs a std::string converts with ToUtf8 (QVRConnect/Utf8.h).

#include <string>

#include <wx/string.h>
#include <wx/translation.h>

#include "QVRConnect/Utf8.h"

namespace UiStrings {

namespace detail {
// The literal is turned into a wxString as UTF-8, so a character outside ASCII must be written as
// its UTF-8 bytes, as the legal notice below is.
inline wxString Translated(const char* utf8) {
    return wxGetTranslation(FromUtf8(utf8));
}
}  // namespace detail

// Settings file.
inline const wxString SettingsAppName = detail::Translated("VN2");
// SettingsFilePath derives the file's name from SettingsAppName alone, while OpenSettingsFile
// passes both names; changing the app name here moves the settings file.
inline const wxString SettingsVendorName = detail::Translated("Orvane Audio");
// Every key begins with "/", so it is read from the root of the settings file whatever group the
// file object is at.
inline const wxString KeyDiscoverOnStart = detail::Translated("/discover_on_start");
inline const wxString KeyLoadLastConfig = detail::Translated("/load_last_config");
// The last configuration's path is kept here as UTF-8 text, and WriteLastConfigSetting rewrites
// this key on its own.
inline const wxString KeyLastConfig = detail::Translated("/last_config");
inline const wxString KeyIpAddr = detail::Translated("/ip_addr");
inline const wxString KeyConfirmClearEq = detail::Translated("/confirm_clear_eq");
inline const wxString KeyConfirmExportMissingSpeakers =
    detail::Translated("/confirm_export_missing_speakers");
inline const wxString KeySnapToGrid = detail::Translated("/snap_to_grid");
// LastScreenVN2 holds the same text as SettingsAppName but is a separate entry, so changing one
// leaves the other as it is.
inline const wxString KeyLastScreen = detail::Translated("/last_screen");
inline const wxString LastScreenVN2 = detail::Translated("VN2");
inline const wxString LastScreenTOVEK = detail::Translated("TOVEK");
// Both are group names, not plain keys: each file is stored beneath them as
// "/recovered_configs/1", "/recovered_configs/2" and so on.
inline const wxString KeyRecoveredConfigs = detail::Translated("/recovered_configs");
inline const wxString KeyOfferedRecoveredConfigs = detail::Translated("/offered_recovered_configs");

// Program names.
inline const wxString MessageCaption = detail::Translated("Orvane Audio");
inline const wxString VN2WindowTitle = detail::Translated("Orvane Audio VN2 Control Panel");
inline const wxString ProgramName = detail::Translated("Orvane Audio Control Panel");
inline const wxString AboutLegalNotice = detail::Translated("\xC2\xA9 Orvane Audio. All rights reserved.");
inline const wxString AboutWebLink = detail::Translated("Visit the Orvane Audio web site");

// Menu bar of the VN2 window, in menu order.
inline const wxString MenuFile = detail::Translated("&File");
inline const wxString MenuConfiguration = detail::Translated("&Configuration");
inline const wxString MenuNew = detail::Translated("&New...");
inline const wxString MenuLoad = detail::Translated("&Load...");
inline const wxString MenuSave = detail::Translated("&Save");
inline const wxString MenuSaveAs = detail::Translated("Save &As...");
inline const wxString MenuSettings = detail::Translated("&Settings...");
inline const wxString MenuExportEq = detail::Translated("Export Current EQ Settings to File...");
inline const wxString MenuCreateUsbFirmware = detail::Translated("&Create USB Firmware Download...");
inline const wxString MenuAbout = detail::Translated("About Orvane Audio Control Panel...");
// In menu labels "&" marks the next letter as the keyboard mnemonic: "E&xit" shows "Exit" with X
// as its key.
inline const wxString MenuExit = detail::Translated("E&xit");
inline const wxString MenuTest = detail::Translated("&Test");

// Context menus.
inline const wxString LocateSpeaker = detail::Translated("Locate Speaker");
inline const wxString AesEbuChannels = detail::Translated("AES/EBU Channels");
inline const wxString SpeakerInformation = detail::Translated("Speaker Information");
inline const wxString DownloadFirmware = detail::Translated("Download Firmware...");
inline const wxString DisconnectSpeaker = detail::Translated("Disconnect Speaker");
inline const wxString DetachSpeaker = detail::Translated("Detach Speaker");
inline const wxString LoadTuning = detail::Translated("Load Tuning...");
inline const wxString Appearance = detail::Translated("Appearance");
inline const wxString Colors = detail::Translated("Colors");
inline const wxString Shape = detail::Translated("Shape");
inline const wxString ShapeRectangle = detail::Translated("Rectangle");
inline const wxString ShapeSquare = detail::Translated("Square");
inline const wxString DeleteCustomSpeaker = detail::Translated("Delete Custom Speaker");
inline const wxString DropEq = detail::Translated("Drop EQ");
inline const wxString SortByFrequency = detail::Translated("Sort by frequency");

// Controls of the VN2 window.
inline const wxString Discover = detail::Translated("Discover");
inline const wxString SaveCurrent = detail::Translated("Save Current");
inline const wxString SaveNew = detail::Translated("Save New");
inline const wxString Eq = detail::Translated("EQ");
inline const wxString Mute = detail::Translated("Mute");
inline const wxString Solo = detail::Translated("Solo");
inline const wxString Dim = detail::Translated("Dim");
inline const wxString Standby = detail::Translated("Standby");
inline const wxString NoConfigLoaded = detail::Translated("No Config Loaded");
inline const wxString NoSceneLoaded = detail::Translated("No Scene Loaded");
inline const wxString ModeOnline = detail::Translated("Online");
inline const wxString ModeOffline = detail::Translated("Offline");

// Tooltips.
inline const wxString TipDiscover = detail::Translated("Query the network for any new speakers.");
inline const wxString TipSaveCurrent = detail::Translated("Save settings to the currently selected scene.");
inline const wxString TipSaveNew = detail::Translated("Save settings to a new scene.");
inline const wxString TipNewConfig = detail::Translated("Create a new configuration.");
inline const wxString TipLoadConfig = detail::Translated("Load a previously saved configuration.");
inline const wxString TipSaveConfig = detail::Translated("Save the current configuration.");
inline const wxString TipLocateSpeaker = detail::Translated("Locate the current speaker.");
inline const wxString TipClearEq = detail::Translated("Clear the current EQ.");
inline const wxString TipRenamePreset = detail::Translated("Rename the current EQ preset.");
inline const wxString TipEditor = detail::Translated("Press Enter to accept, or ESC to cancel.");
inline const wxString TipNoSpeakerAssigned = detail::Translated("No speaker assigned.");

// Dialog titles.
inline const wxString TitleOptions = detail::Translated("Options");
inline const wxString TitleStandbyTime = detail::Translated("Standby Time");
inline const wxString TitleProgress = detail::Translated("Progress");
inline const wxString TitleExportTuningFile = detail::Translated("Export Tuning File");
inline const wxString TitleEqExport = detail::Translated("EQ Export");
inline const wxString TitleAbout = detail::Translated("About Orvane Audio Control Panel");

// Dialog buttons and labels.
inline const wxString ButtonOk = detail::Translated("OK");
inline const wxString ButtonCancel = detail::Translated("Cancel");
inline const wxString ButtonSetDefaults = detail::Translated("Set Defaults");
inline const wxString ButtonNextStep = detail::Translated("Next Step");
inline const wxString OptionDiscoverOnStartup = detail::Translated(" Discover on startup");
inline const wxString OptionLoadLastConfig = detail::Translated(" Load last config on startup");
inline const wxString OptionSnapToGrid = detail::Translated(" Snap speakers to grid (Custom config only)");
inline const wxString NoSpeakerSelected = detail::Translated("No Speaker Selected");

// File dialogs.
inline const wxString OpenConfigTitle = detail::Translated("Open Configuration File");
inline const wxString SaveConfigTitle = detail::Translated("Save Configuration File");
// A file-dialog wildcard is a description, then "|", then a pattern. The ".orvane" it filters on
// also ends every name IsRecoveryFileName accepts.
inline const wxString ConfigWildcard = detail::Translated("Orvane Config Files (*.orvane)|*.orvane");
inline const wxString SpecifyFirmwareTitle = detail::Translated("Specify Firmware File");
inline const wxString FirmwareWildcard = detail::Translated("VN2 Firmware Files (*.bin)|*.bin");

// Messages.
inline const wxString MsgAnotherInstance =
    detail::Translated("Another instance of the control panel is already running.");
// Ends with a line break, so any text appended to it starts on a line of its own.
inline const wxString MsgUnrecoverableError = detail::Translated("An unrecoverable error has occurred:\n");
inline const wxString MsgNoValidIpAddresses =
    detail::Translated("Unable to find valid IP addresses. Please check your connection and try again.");
// The quoted "Discover" repeats the Discover button label above; renaming that button leaves this
// text naming the old label.
inline const wxString MsgNoNetwork = detail::Translated(
    "No network can be found. Please confirm that you have an active network connection and click "
    "\"Discover\" to retry.");
inline const wxString MsgUnableToLoadConfig = detail::Translated("Unable to load configuration file.");
inline const wxString MsgRemovableDriveOpen = detail::Translated(
    "Unable to open the file on the removable drive. Please check that the drive is available and "
    "that it is not read-only.");
inline const wxString MsgImageFile =
    detail::Translated("Unable to open the image file. Please reinstall the application.");
inline const wxString MsgFirmwareDownload = detail::Translated(
    "The new firmware will be downloaded to the speaker. This will take about 1 to 2 minutes. Do NOT "
    "unplug or disconnect the speaker during this process.");
// Network firmware download: the progress dialog and its results.
inline const wxString FirmwareProgramming = detail::Translated(
    "Programming...do not disconnect or unplug the\nspeaker while the download is in progress!");
inline const wxString FirmwareProgressLabel = detail::Translated("Progress:");
// The blanks at the joins expect a number between the two: "Download complete. Time " + "1234" + "
// ms." reads "Download complete. Time 1234 ms."
inline const wxString MsgFirmwareComplete = detail::Translated("Download complete. Time ");
inline const wxString MsgFirmwareCompleteUnit = detail::Translated(" ms.");
// Ends with a blank, so a further sentence such as MsgFirmwareSpeakerGone can be joined to it
// directly.
inline const wxString MsgFirmwareFailed = detail::Translated("The firmware download failed. ");
inline const wxString MsgFirmwareSpeakerGone = detail::Translated("The speaker is no longer connected.");
inline const wxString MsgFirmwareNotFinished = detail::Translated("The speaker did not finish the download.");
// The AES/EBU round trip of the test operations.
inline const wxString MsgNeedAClient = detail::Translated("Need a client.");
// The "\n" breaks the first sentence at a fixed place rather than where the dialog would wrap it;
// the import text below breaks at the same point.
inline const wxString MsgMissingSpeakersExport = detail::Translated(
    "Not all locations in the current configuration have a speaker\nassigned. Only those with "
    "speakers assigned will be exported.");
inline const wxString MsgMissingSpeakersImport = detail::Translated(
    "Not all locations in the current configuration have a speaker\nassigned. Only those with "
    "speakers assigned will be imported.");
inline const wxString MsgNoFreeEqSlots =
    detail::Translated("There are no more free EQ slots. Please clear a band and try again.");
inline const wxString MsgNoSpeakerSelected = detail::Translated("There is no speaker currently selected.");
inline const wxString MsgSceneChanged =
    detail::Translated("The current scene has changed. Do you wish to save it before switching?");
inline const wxString MsgConfigChanged =
    detail::Translated("The current configuration has been changed. Do you wish to save it before exiting?");
inline const wxString MsgConfigChangedReplacing =
    detail::Translated("The current configuration has been changed. Do you wish to save it first?");
inline const wxString MsgSpeakerAlreadyConnected = detail::Translated(
    "This speaker is already connected to another element. Do you want to remove it from that "
    "element and add it to the selected one?");
// The 12 is plain text: nothing here ties it to a number the code checks.
inline const wxString MsgNameTooLong = detail::Translated("The name can be no longer than 12 characters.");

// A new configuration.
inline const wxString NewConfigurationName = detail::Translated("New Configuration");
inline const wxString FirstSceneTitle = detail::Translated("Scene 1");

// Standard layout names, in layout order.
inline const wxString LayoutStereo = detail::Translated("Stereo");
// FindStandardLayout matches names against exactly these texts, and GetConfigNames lists them in
// this order beside configs. Reordering or renaming one here changes which layout a name finds.
inline const wxString LayoutQuadraphonic = detail::Translated("Quadraphonic");
// Each name counts the locations of its layout in StandardLayouts.cpp: main ones, LFE, then Top
// ones, so "7.1.2" has 7 + 1 + 2 = 10.
inline const wxString Layout5_1 = detail::Translated("5.1");
inline const wxString Layout5_1_2 = detail::Translated("5.1.2");
inline const wxString Layout7_1 = detail::Translated("7.1");
inline const wxString Layout7_1_2 = detail::Translated("7.1.2");
inline const wxString Layout7_1_4 = detail::Translated("7.1.4");
inline const wxString Layout9_1_4 = detail::Translated("9.1.4");
inline const wxString Layout9_1_6 = detail::Translated("9.1.6");
inline const wxString LayoutCustom = detail::Translated("Custom");

// How a box that takes numbers names its range: "Enter a value between 0 and 12 ms.", the
// numbers in their shortest form, without a unit when `unit` is empty.
wxString RangeHint(double low, double high, const std::string& unit);

// Icon colour pairs of the room view.
inline const wxString ColoursFront = detail::Translated("Front");
// Together with ColoursFront, these run in the order of the ThemeColours pairs whose names they
// match: Front, Lfe, Top, Wide.
inline const wxString ColoursLfe = detail::Translated("LFE");
inline const wxString ColoursTop = detail::Translated("Top");
inline const wxString ColoursWide = detail::Translated("Wide");

}  // namespace UiStrings
