#pragma once
// The configuration file: one compact JSON object holding a ConfigInfo with its eight scenes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/ConfigInfo.h"

// A configuration that cannot be saved, or a file whose content is well-formed JSON but not a
// configuration this program can use (current scene out of range, more than eight slots).
class ConfigFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the configuration to path (UTF-8 bytes). The text goes to a temporary file in the same
// folder that replaces the old file only once it is completely on disk, so a failed save leaves
// the previous file as it was. An infinite placement, angle, delay or trim is written 1e99999 or
// -1e99999, which any JSON reader takes as the same infinity (LoadConfigFile brings it into
// range). Throws ConfigFileError when the configuration holds a NaN or an infinite band value
// (neither comes from a file; BringIntoRange first leaves none) or a text that is not UTF-8, or
// when the file cannot be written.
void SaveConfigFile(const std::string& path, const ConfigInfo& config);

// A file that is not JSON, or JSON of the wrong shape. The text is for the user: what the
// parser or the reader found and where, "The file cannot be read as a configuration: syntax
// error at line 1, column 1 (byte 0)." or "...: \"Freq\" is not a double (a number with a
// fraction or exponent, such as 0E0) (in scene 1, speaker \"L\", preset 1, band 1)."
class ConfigReadError : public ConfigFileError {
public:
    // `detail` follows the message's common lead.
    explicit ConfigReadError(const std::string& detail) : ConfigFileError(std::string(Lead) + detail) {}
    static constexpr const char* Lead = "The file cannot be read as a configuration: ";
};

// A location whose values lay outside the panel's ranges (in a file as it was read, in a
// configuration as it was saved, or as its speaker reported them): each was brought into range
// (BringIntoRange).
struct OutOfRangeLocation {
    int scene = 0;  // the scene slot, 0 to 7
    std::string scene_title;
    std::string location;             // the location's name
    std::vector<std::string> values;  // what changed, as BringIntoRange says it
    std::string speaker;              // the speaker that reported them, as a message names it; or ""
};

// Every location of every scene slot brought into range (BringIntoRange of each record), in
// slot and location order: the locations where that changed a value.
std::vector<OutOfRangeLocation> BringIntoRange(ConfigInfo& config);

// Where the values out of range were found.
enum class OutOfRangeSource {
    File,     // a configuration file as it was read
    Save,     // the configuration as it was saved: held by no file, they came from elsewhere
    Speaker,  // a speaker's own tuning, read into the location it was placed on
};

// What the user is told, once, after values out of range were brought into range: which
// locations of which scenes, and what their values became.
std::string OutOfRangeMessage(const std::vector<OutOfRangeLocation>& locations,
                              OutOfRangeSource source = OutOfRangeSource::File);

// The major version of the files this program reads in full (and of the ones it makes).
inline constexpr int kConfigMajorVersion = 1;

// What a file holds that this version does not keep when the configuration is saved over it:
// the file comes from a newer major version, or holds keys this version does not read. The
// configuration carries the file's version numbers as read.
struct UnkeptContent {
    std::int64_t major_version = kConfigMajorVersion;
    std::int64_t minor_version = 0;
    // Each key this version does not read, with its place: "\"Colour2\" (in scene 1, speaker
    // \"L\")", in the file's order.
    std::vector<std::string> unread_keys;

    bool Newer() const { return major_version > kConfigMajorVersion; }
    bool Any() const { return Newer() || !unread_keys.empty(); }
};
// What the user is told when such a file is opened: what will not be kept if it is saved.
std::string UnkeptContentNotice(const std::string& path, const UnkeptContent& unkept);
// What the user is asked before the configuration is saved over such a file (Yes saves).
std::string SaveOverUnkeptQuestion(const std::string& path, const UnkeptContent& unkept);

// Reads a configuration. Every value the panel keeps within a range comes back within it
// (BringIntoRange); `out_of_range`, when given, learns each location where that changed a
// value, and `unkept` what of the file this version does not keep. Throws std::runtime_error
// "Unable to open file <path>." when the file cannot be opened, ConfigReadError for text that
// is not JSON, a value of the wrong kind or a missing key, UnknownEQTypeError for a band type
// that is not known, and ConfigFileError for the other content errors.
ConfigInfo LoadConfigFile(const std::string& path, std::vector<OutOfRangeLocation>* out_of_range = nullptr,
                          UnkeptContent* unkept = nullptr);

// A configuration file's name as the user meant it: a name typed without an extension gets
// ".orvane", the only files the Load dialog lists ("studio" -> "studio.orvane"); a name with
// any extension stays as typed (WithExtensionIfNone).
std::string WithConfigFileExtension(const std::string& path);

// The file's text without the file: what SaveConfigFile writes and LoadConfigFile parses.
std::string ConfigToJson(const ConfigInfo& config);
ConfigInfo ConfigFromJson(std::string_view text, std::vector<OutOfRangeLocation>* out_of_range = nullptr,
                          UnkeptContent* unkept = nullptr);

// A double as the file writes it: shortest round-trip digits in exponent form, "1E3",
// "1.25E1", "5E-2", "-0E0"; an infinity "1e99999" or "-1e99999". Throws ConfigFileError for a
// NaN, which has no JSON form.
std::string FormatJsonDouble(double d);
// A delay or trim as the file writes it. The program takes them in single precision where the
// user types them, and a float widened to a double (3.33f is 3.3299999237060547) is written as
// the float's shortest digits ("3.33E0"): read back as a double and narrowed, they give that
// float, bit for bit. A value that is no float exactly, or whose float digits could narrow to
// another float, is written as FormatJsonDouble writes it.
std::string FormatJsonSingle(double d);
