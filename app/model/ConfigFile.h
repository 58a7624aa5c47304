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
// the previous file as it was. Throws ConfigFileError when the configuration holds a number that
// is not finite or a text that is not UTF-8, or when the file cannot be written.
void SaveConfigFile(const std::string& path, const ConfigInfo& config);

// Reads a configuration. Throws std::runtime_error "Unable to open file <path>." when the file
// cannot be opened, boost::system::system_error for text that is not JSON or a value of the
// wrong kind or a missing key ("value is not a double", "out of range", ... followed by the
// source location), UnknownEQTypeError for a band type that is not known, and ConfigFileError
// for the other content errors.
ConfigInfo LoadConfigFile(const std::string& path);

// The file's text without the file: what SaveConfigFile writes and LoadConfigFile parses.
std::string ConfigToJson(const ConfigInfo& config);
ConfigInfo ConfigFromJson(std::string_view text);

// A finite double as the file writes it: shortest round-trip digits in exponent form, "1E3",
// "1.25E1", "5E-2", "-0E0".
std::string FormatJsonDouble(double d);
