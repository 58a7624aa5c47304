#pragma once
// The configuration file: one compact JSON object holding a ConfigInfo with its eight scenes.

#include <stdexcept>
#include <string>
#include <string_view>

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
// -1e99999 and reads back as the same infinity. Throws ConfigFileError when the configuration
// holds a NaN or an infinite band value (neither comes from a file) or a text that is not UTF-8,
// or when the file cannot be written.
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

// Reads a configuration. Throws std::runtime_error "Unable to open file <path>." when the file
// cannot be opened, ConfigReadError for text that is not JSON, a value of the wrong kind or a
// missing key, UnknownEQTypeError for a band type that is not known, and ConfigFileError for
// the other content errors.
ConfigInfo LoadConfigFile(const std::string& path);

// The file's text without the file: what SaveConfigFile writes and LoadConfigFile parses.
std::string ConfigToJson(const ConfigInfo& config);
ConfigInfo ConfigFromJson(std::string_view text);

// A double as the file writes it: shortest round-trip digits in exponent form, "1E3",
// "1.25E1", "5E-2", "-0E0"; an infinity "1e99999" or "-1e99999". Throws ConfigFileError for a
// NaN, which has no JSON form.
std::string FormatJsonDouble(double d);
