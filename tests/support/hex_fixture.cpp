/*
 * Builds Intel HEX text by hand for tests. Line adds up the count, both offset bytes, the type and
 * the data to make each record's checksum. ExtendedLinear and EndOfFile are fixed-type lines built
 * on Line. Image cuts a byte buffer into data records and puts an extended-address line before a
 * record whenever the upper 16 bits of its address change. Pattern supplies repeatable test bytes.
 */
#include "hex_fixture.h"

#include <algorithm>

namespace hexfix {

namespace {

void AppendHex(std::string& out, unsigned value, int digits) {
    static const char* const kDigits = "0123456789ABCDEF";
    // Emits only the lowest `digits` nibbles, most significant first, and drops higher bits:
    // 0x1234 with 2 digits gives "34", and with 4 digits gives "1234".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string LineWithChecksumOff(std::uint8_t type, std::uint16_t offset,
                                const std::vector<std::uint8_t>& data, int delta) {
    std::string line = ":";
    unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
    AppendHex(line, static_cast<unsigned>(data.size()), 2);
    AppendHex(line, offset, 4);
    AppendHex(line, type, 2);
    for (std::uint8_t b : data) {
        AppendHex(line, b, 2);
        sum += b;
    }
    // Two's complement of the low sum byte, so every byte of a good line adds to zero mod 256.
    // EndOfFile has sum 1 and gets 0xFF; a sum ending in 0x00 gives 0x100 & 0xFF = 0. `delta` is
    // added before the mask, so it wraps the same way.
    AppendHex(line, static_cast<unsigned>(0x100 - (sum & 0xFF) + delta) & 0xFF, 2);
    return line;
}

std::string Line(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data) {
    return LineWithChecksumOff(type, offset, data, 0);
}

std::string ExtendedLinear(std::uint16_t upper) {
    return Line(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

std::string EndOfFile() {
    return Line(0x01, 0, {});
}

std::string Image(std::uint32_t base, const std::vector<std::uint8_t>& bytes, std::size_t record_size,
                  const std::string& eol) {
    std::string text;
    long current_upper = -1;
    for (std::size_t at = 0; at < bytes.size(); at += record_size) {
        const std::uint32_t address = base + static_cast<std::uint32_t>(at);
        // -1 never equals an upper half, so the first record always gets an extended-address line;
        // an empty `bytes` yields only the end-of-file line.
        if (static_cast<long>(address >> 16) != current_upper) {
            current_upper = address >> 16;
            text += ExtendedLinear(static_cast<std::uint16_t>(current_upper)) + eol;
        }
        const std::size_t n = std::min(record_size, bytes.size() - at);
        // A record must not run past its 64 KiB segment; callers keep records aligned.
        std::vector<std::uint8_t> chunk(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        text += Line(0x00, static_cast<std::uint16_t>(address & 0xFFFF), chunk) + eol;
    }
    text += EndOfFile() + eol;
    return text;
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    // The same size and seed always give the same bytes. Each byte is the top 8 bits of the state
    // after one step.
    std::uint32_t x = 0x9E3779B9u ^ seed;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

}  // namespace hexfix
