#include "TOVEKConnect/intel_hex.h"

#include <algorithm>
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

// What of a line is kept: a record line with a byte-order mark, indentation and a carriage
// return fits with room to spare.
constexpr std::size_t kKeptLine = 4096;
// How many characters go by between two looks at the stop flag.
constexpr std::size_t kStopCheckEvery = 64 * 1024;

bool Stopped(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

// The next line of `in` without its line feed: at most kKeptLine characters of it in `kept`,
// its whole length in `length`. False at the end of the stream with nothing read.
bool NextLine(std::streambuf& in, std::string& kept, std::size_t& length, const std::atomic<bool>* stop,
              std::size_t& since_check) {
    kept.clear();
    length = 0;
    for (;;) {
        const auto c = in.sbumpc();
        if (c == std::streambuf::traits_type::eof())
            return length > 0;
        if (++since_check >= kStopCheckEvery) {
            since_check = 0;
            if (Stopped(stop))
                Fail(kHexStopped);
        }
        const char ch = std::streambuf::traits_type::to_char_type(c);
        if (ch == '\n')
            return true;
        if (length < kKeptLine)
            kept.push_back(ch);
        ++length;
    }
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

std::string OverlongHexLineMessage(std::size_t line_number) {
    return std::string(kHexInvalidFile) + " (Line " + std::to_string(line_number) +
           " is longer than a record can be.)";
}

void CheckHexRecordsDoNotOverlap(const std::vector<HexRecord>& records) {
    // Two records for one address would be written one over the other (programming only
    // clears bits) and then fail, with the speaker already erased.
    std::vector<const HexRecord*> order;
    order.reserve(records.size());
    for (const HexRecord& record : records)
        if (!record.data.empty())
            order.push_back(&record);
    std::stable_sort(order.begin(), order.end(),
                     [](const HexRecord* a, const HexRecord* b) { return a->address < b->address; });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const HexRecord& before = *order[i - 1];
        const HexRecord& after = *order[i];
        if (std::uint64_t{before.address} + before.data.size() > after.address) {
            const std::size_t first = std::min(before.line, after.line);
            const std::size_t second = std::max(before.line, after.line);
            throw std::runtime_error("The specified file writes the same flash memory twice (line " +
                                     std::to_string(second) + " overlaps line " + std::to_string(first) +
                                     ").");
        }
    }
}

std::vector<HexRecord> ReadIntelHex(std::istream& in, const std::atomic<bool>* stop) {
    std::vector<HexRecord> records;
    std::uint32_t upper = 0;
    std::string raw;
    std::size_t length = 0;
    std::size_t line_number = 0;
    std::size_t since_check = 0;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good())
        Fail(kHexUnreadable);
    while (NextLine(*buffer, raw, length, stop, since_check)) {
        ++line_number;
        if (line_number % 4096 == 0 && Stopped(stop))
            Fail(kHexStopped);
        // The mark and indentation are stripped rather than the line skipped: a skipped
        // extended-address line would move every later record to the wrong address.
        const std::string_view line = CutAtLineEnd(StripLineStart(raw));
        if (length > raw.size()) {
            // Only its beginning was kept. A comment may be as long as it likes; anything that
            // could be a record (a colon, or blanks as far as was kept) is refused by number,
            // not quoted: a corrupt file's line may be megabytes long.
            if (line.empty() || line.front() == ':')
                throw std::runtime_error(OverlongHexLineMessage(line_number));
            continue;
        }
        if (line.empty() || line.front() != ':')
            continue;
        if (line.size() > kHexLongestRecordLine)
            throw std::runtime_error(OverlongHexLineMessage(line_number));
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
                record.line = line_number;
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
    if (Stopped(stop))
        Fail(kHexStopped);
    if (records.size() < kHexMinimumDataRecords)
        Fail(kHexInvalidFile);
    CheckHexRecordsDoNotOverlap(records);
    return records;
}
