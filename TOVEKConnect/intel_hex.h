#pragma once
// Reader of the Intel HEX firmware files of the TOVEK speaker: the data records of a linear
// 32-bit image, in file order, ready to be written one by one to the flash.
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

struct HexRecord {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;  // 0 to 255 bytes, in file order
};

// The messages the reader fails with (std::runtime_error).
inline constexpr const char* kHexInvalidFile =
    "The specified file does not appear to be a valid firmware file.";
inline constexpr const char* kHexInvalidChecksum = "The specified file has an invalid checksum.";
inline constexpr const char* kHexUnsupportedType = "Unsupported intel hex type.";

// A firmware image has at least this many data records; fewer means the wrong file.
inline constexpr std::size_t kHexMinimumDataRecords = 20;

// Reads the records of an open text stream up to the end-of-file record or the end of the
// stream. Throws std::runtime_error with one of the messages above (a malformed line quotes
// itself after the invalid-file message); nothing is returned on failure.
std::vector<HexRecord> ReadIntelHex(std::istream& in);

// Small rules of the reader, exposed for their tests.
// The text before its first carriage return or line feed.
std::string_view CutAtLineEnd(std::string_view line);
// A leading UTF-8 byte-order mark and white space removed (editors add both).
std::string_view StripLineStart(std::string_view line);
// True when the hexadecimal pairs after the colon add up to 0 modulo 256; false also when a
// pair is not hexadecimal or a digit has no partner.
bool HexLineChecksumOk(std::string_view line);
// The malformed-line message for a line.
std::string MalformedHexLineMessage(std::string_view line);
