#pragma once
// Reader of the Intel HEX firmware files of the TOVEK speaker: the data records of a linear
// 32-bit image, in file order, ready to be written one by one to the flash.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

struct HexRecord {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;  // 0 to 255 bytes, in file order
    std::size_t line = 0;            // where it stands in the file, counted from 1 (for messages)
};

// The messages the reader fails with (std::runtime_error).
inline constexpr const char* kHexInvalidFile =
    "The specified file does not appear to be a valid firmware file.";
inline constexpr const char* kHexInvalidChecksum = "The specified file has an invalid checksum.";
inline constexpr const char* kHexUnsupportedType = "Unsupported intel hex type.";

inline constexpr const char* kHexUnreadable = "The specified file could not be read to its end.";
inline constexpr const char* kHexStopped = "Reading the firmware file was stopped.";

// A firmware image has at least this many data records; fewer means the wrong file.
inline constexpr std::size_t kHexMinimumDataRecords = 20;
// The longest record line: the colon and 2 digits for each of count, offset (2), type, 255 data
// bytes and the checksum. A longer colon line is refused without being kept whole: memory
// stays bounded by the records, never by a line.
inline constexpr std::size_t kHexLongestRecordLine = 1 + 2 * (1 + 2 + 1 + 255 + 1);

// Reads the records of an open text stream up to the end-of-file record or the end of the
// stream, and refuses an image that writes one address twice. Throws std::runtime_error with
// one of the messages above (a malformed line quotes itself after the invalid-file message; a
// line too long for a record and overlapping records are named by their line numbers); nothing
// is returned on failure. A stream that fails other than at its end throws kHexUnreadable (or
// lets the stream's own exception through). While `stop` is set the reading ends with
// kHexStopped (checked every few thousand lines and within a long line).
std::vector<HexRecord> ReadIntelHex(std::istream& in, const std::atomic<bool>* stop = nullptr);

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
// The message for colon line `line_number` that is longer than a record can be.
std::string OverlongHexLineMessage(std::size_t line_number);
// Refuses (std::runtime_error naming both lines) two records that write one byte of flash.
void CheckHexRecordsDoNotOverlap(const std::vector<HexRecord>& records);
