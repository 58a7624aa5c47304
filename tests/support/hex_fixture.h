#pragma once
// Makes Intel HEX text for tests: lines with correct checksums, whole images with their
// extended-address lines. Written from the record layout, not from the reader under test.
#include <cstdint>
#include <string>
#include <vector>

namespace hexfix {

// One record line ":" count offset type data checksum, upper-case, no line end.
std::string Line(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data);
// The same with the checksum byte changed by `delta` (a broken line).
std::string LineWithChecksumOff(std::uint8_t type, std::uint16_t offset,
                                const std::vector<std::uint8_t>& data, int delta);
std::string ExtendedLinear(std::uint16_t upper);
std::string EndOfFile();  // ":00000001FF"

// `bytes` from `base` in records of `record_size`, an extended-address line before the
// first record and wherever the upper 16 bits change, then the end-of-file line. Lines end
// with `eol`.
std::string Image(std::uint32_t base, const std::vector<std::uint8_t>& bytes, std::size_t record_size = 16,
                  const std::string& eol = "\n");

// `size` bytes of a fixed pseudo-random pattern (no two neighbouring records alike).
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed = 0);

}  // namespace hexfix
