#include "TOVEKConnect/intel_hex.h"

#include <optional>
#include <stdexcept>

#include "platform/text_encoding.h"

namespace {

// The hexadecimal number of `digits` characters at `pos`; none when a digit is missing or is
// not hexadecimal.
std::optional<std::uint32_t> HexField(std::string_view line, std::size_t pos, std::size_t digits) {
    if (pos + digits > line.size())
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int d = HexDigitValue(line[pos + i]);
        if (d < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

[[noreturn]] void Fail(const char* message) {
    throw std::runtime_error(message);
}

}  // namespace

std::string_view CutAtLineEnd(std::string_view line) {
    const auto end = line.find_first_of("\r\n");
    return end == std::string_view::npos ? line : line.substr(0, end);
}

std::string_view StripLineStart(std::string_view line) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (line.substr(0, bom.size()) == bom)
        line.remove_prefix(bom.size());
    while (!line.empty() &&
           (line.front() == ' ' || line.front() == '\t' || line.front() == '\v' || line.front() == '\f'))
        line.remove_prefix(1);
    return line;
}

bool HexLineChecksumOk(std::string_view line) {
    if (line.empty() || (line.size() - 1) % 2 != 0)
        return false;
    unsigned sum = 0;
    for (std::size_t pos = 1; pos < line.size(); pos += 2) {
        auto byte = HexField(line, pos, 2);
        if (!byte)
            return false;
        sum += *byte;
    }
    return sum % 256 == 0;
}

std::string MalformedHexLineMessage(std::string_view line) {
    std::string message = kHexInvalidFile;
    message += " (Invalid line is \"";
    message += line;
    message += "\".)";
    return message;
}

std::vector<HexRecord> ReadIntelHex(std::istream& in) {
    std::vector<HexRecord> records;
    std::uint32_t upper = 0;
    std::string raw;
    while (std::getline(in, raw)) {
        // The mark and indentation are stripped rather than the line skipped: a skipped
        // extended-address line would move every later record to the wrong address.
        const std::string_view line = CutAtLineEnd(StripLineStart(raw));
        if (line.empty() || line.front() != ':')
            continue;
        if (line.size() < 11 || line.size() % 2 == 0)
            throw std::runtime_error(MalformedHexLineMessage(line));
        if (!HexLineChecksumOk(line))
            Fail(kHexInvalidChecksum);
        const auto count = HexField(line, 1, 2);
        const auto type = HexField(line, 7, 2);
        if (!count || !type)
            Fail(kHexInvalidFile);
        // The byte count must describe the line exactly; otherwise the checksum byte would be
        // taken for data (or data left out) and still be "verified" after writing.
        if (line.size() != 11 + 2 * static_cast<std::size_t>(*count))
            throw std::runtime_error(MalformedHexLineMessage(line));
        switch (*type) {
            case 0x00: {
                const auto offset = HexField(line, 3, 4);
                if (!offset)
                    Fail(kHexInvalidFile);
                HexRecord record;
                record.address = *offset | upper;
                record.data.reserve(*count);
                for (std::size_t k = 0; k < *count; ++k) {
                    const auto byte = HexField(line, 9 + 2 * k, 2);
                    if (!byte)
                        Fail(kHexInvalidFile);
                    record.data.push_back(static_cast<std::uint8_t>(*byte));
                }
                records.push_back(std::move(record));
                break;
            }
            case 0x01:
                goto end_of_file;
            case 0x04: {
                // Exactly two bytes: with fewer the checksum would become part of the address.
                const auto high = *count == 2 ? HexField(line, 9, 4) : std::nullopt;
                if (!high)
                    Fail(kHexInvalidFile);
                upper = *high << 16;
                break;
            }
            case 0x05:
                break;
            default:
                Fail(kHexUnsupportedType);
        }
    }
end_of_file:
    if (records.size() < kHexMinimumDataRecords)
        Fail(kHexInvalidFile);
    return records;
}
