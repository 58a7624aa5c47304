#include "tools/speaker_emulator/EmulatorWire.h"

#include <array>
#include <charconv>
#include <string>

#include <boost/crc.hpp>

namespace vn2emu {

namespace {

constexpr std::string_view kKeyword = "QVR";

// Words whose frame always carries a data field; every other known word has none. Used only
// to decide whether a frame that nothing follows yet is finished.
constexpr std::array<std::string_view, 18> kWordsWithData{
    "SPKSOLO_SET",         "SPKMUTE_SET",       "SPKSOLOMUTE_SET",      "SPKDIM_SET",
    "SPKNAME_SET",         "SPKSTANDBYDLY_SET", "SPKSTANDBYENABLE_SET", "SPKAESEBUCFG_SET",
    "SPKEQPARAMSBULK_GET", "SPKEQPARAMS_GET",   "SPKEQPARAMS_SET",      "SPKPRESET_SET",
    "SPKEQNAME_GET",       "SPKEQNAME_SET",     "SPKTRIMLEVEL_SET",     "SPKDELAY_SET",
    "SPKFWSTART",          "SPKFWCOMPLETE"};

bool WordHasData(std::string_view word) {
    for (auto w : kWordsWithData) {
        if (w == word)
            return true;
    }
    return false;
}

// The decimal checksum field: 1 to 3 digits, no leading zero (except "0"), value <= 255.
std::optional<unsigned> ChecksumField(std::string_view field) {
    if (field.empty() || field.size() > 3)
        return std::nullopt;
    if (field.size() > 1 && field[0] == '0')
        return std::nullopt;
    unsigned value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255)
        return std::nullopt;
    return value;
}

template <typename T>
bool ParseDecimal(std::string_view text, T& out) {
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// A block header never needs more than this many bytes: "QVR;FWDATA;" and three numbers.
constexpr std::size_t kMaxBlockHeader = 64;
constexpr int kFirmwareBlockLimit = 1024;

}  // namespace

std::uint8_t FrameChecksum(std::string_view text) {
    std::uint8_t sum = 0;
    for (char c : text)
        sum = static_cast<std::uint8_t>(sum + static_cast<unsigned char>(c));
    return sum;
}

static std::string AppendSum(std::string text) {
    const unsigned sum = FrameChecksum(text);
    text += ';';
    text += std::to_string(sum);
    return text;
}

std::string Frame(std::string_view word, std::string_view data) {
    std::string text(kKeyword);
    text += ';';
    text += word;
    if (!data.empty()) {
        text += ';';
        text += data;
    }
    return AppendSum(std::move(text));
}

std::string FrameWithValue(std::string_view word, std::string_view value) {
    std::string text(kKeyword);
    text += ';';
    text += word;
    text += ';';
    text += value;
    return AppendSum(std::move(text));
}

std::vector<std::string> SplitFields(std::string_view text, char sep) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto pos = text.find(sep, start);
        if (pos == std::string_view::npos) {
            fields.emplace_back(text.substr(start));
            break;
        }
        fields.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    return fields;
}

ParsedFrame ParseFrame(std::string_view message) {
    ParsedFrame out;
    if (message.substr(0, 4) != "QVR;")
        return out;
    const auto last = message.rfind(';');
    // The checksum covers everything before the last ";".
    if (last != std::string_view::npos && last >= 4) {
        if (auto sum = ChecksumField(message.substr(last + 1))) {
            out.checksum_ok = *sum == FrameChecksum(message.substr(0, last));
        }
    }
    // Word: up to the next ";" after "QVR;"; with a single ";" after the keyword there is no
    // checksum field and the rest is the word.
    const auto word_end = message.find(';', 4);
    if (word_end == std::string_view::npos) {
        out.word = std::string(message.substr(4));
        out.checksum_ok = false;
        return out;
    }
    out.word = std::string(message.substr(4, word_end - 4));
    if (last > word_end) {
        out.has_data = true;
        out.data = std::string(message.substr(word_end + 1, last - word_end - 1));
    }
    return out;
}

bool IsCompleteFrame(std::string_view text) {
    const auto parsed = ParseFrame(text);
    if (!parsed.checksum_ok || parsed.word.empty())
        return false;
    if (WordHasData(parsed.word) && !parsed.has_data)
        return false;
    return true;
}

std::uint32_t FirmwareBlockCrc(std::string_view block) {
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false> crc;
    const std::size_t words = block.size() / 4;
    for (std::size_t w = 0; w < words; ++w) {
        // A little-endian word fed most significant bit first: its bytes in reverse order.
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(block[4 * w + 3]), static_cast<unsigned char>(block[4 * w + 2]),
            static_cast<unsigned char>(block[4 * w + 1]), static_cast<unsigned char>(block[4 * w + 0])};
        crc.process_bytes(bytes, 4);
    }
    return crc.checksum();
}

std::optional<BlockHeader> ParseBlockHeader(std::string_view text) {
    if (text.substr(0, kBlockPrefix.size()) != kBlockPrefix)
        return std::nullopt;
    const auto end = text.find(';', kBlockPrefix.size());
    if (end == std::string_view::npos || end > kMaxBlockHeader)
        return std::nullopt;
    const auto items = SplitFields(text.substr(kBlockPrefix.size(), end - kBlockPrefix.size()), ',');
    if (items.size() != 3)
        return std::nullopt;
    BlockHeader h;
    if (!ParseDecimal(items[0], h.index) || !ParseDecimal(items[1], h.length) ||
        !ParseDecimal(items[2], h.crc)) {
        return std::nullopt;
    }
    if (h.index < 0 || h.length < 0 || h.length > kFirmwareBlockLimit)
        return std::nullopt;
    h.header_size = end + 1;
    return h;
}

bool BlockHeaderIncomplete(std::string_view text) {
    if (text.size() < kBlockPrefix.size()) {
        return kBlockPrefix.substr(0, text.size()) == text;
    }
    if (text.substr(0, kBlockPrefix.size()) != kBlockPrefix)
        return false;
    return text.find(';', kBlockPrefix.size()) == std::string_view::npos && text.size() <= kMaxBlockHeader;
}

void FrameSplitter::Append(std::string_view bytes) {
    buffer.append(bytes);
}

void FrameSplitter::DropLeadingGarbage() {
    const auto pos = buffer.find(kKeyword);
    if (pos == 0)
        return;
    if (pos != std::string::npos) {
        discarded.append(buffer, 0, pos);
        buffer.erase(0, pos);
        return;
    }
    // Keep a tail that may be the start of a keyword still on its way.
    std::size_t keep = 0;
    if (buffer.size() >= 2 && buffer.compare(buffer.size() - 2, 2, "QV") == 0) {
        keep = 2;
    } else if (!buffer.empty() && buffer.back() == 'Q') {
        keep = 1;
    }
    discarded.append(buffer, 0, buffer.size() - keep);
    buffer.erase(0, buffer.size() - keep);
}

std::optional<std::string> FrameSplitter::Next() {
    DropLeadingGarbage();
    if (buffer.size() < kKeyword.size() || buffer.compare(0, 3, kKeyword) != 0)
        return std::nullopt;

    // A firmware block is cut by its declared length: its raw bytes may hold "QVR".
    if (auto header = ParseBlockHeader(buffer)) {
        const std::size_t total = header->header_size + static_cast<std::size_t>(header->length);
        if (buffer.size() < total)
            return std::nullopt;
        std::string message = buffer.substr(0, total);
        buffer.erase(0, total);
        return message;
    }
    if (BlockHeaderIncomplete(buffer))
        return std::nullopt;

    const auto next = buffer.find(kKeyword, kKeyword.size());
    if (next != std::string::npos) {
        std::string message = buffer.substr(0, next);
        buffer.erase(0, next);
        return message;
    }
    // Nothing follows yet: the frame is finished only when its checksum closes it. A trailing
    // "Q" or "QV" may be the next keyword arriving, never part of a checksum.
    std::string_view candidate(buffer);
    if (candidate.size() >= 2 && candidate.substr(candidate.size() - 2) == "QV") {
        candidate.remove_suffix(2);
    } else if (candidate.back() == 'Q') {
        candidate.remove_suffix(1);
    }
    if (IsCompleteFrame(candidate)) {
        std::string message(candidate);
        buffer.erase(0, message.size());
        return message;
    }
    return std::nullopt;
}

std::optional<std::string> FrameSplitter::Flush() {
    DropLeadingGarbage();
    if (buffer.compare(0, kKeyword.size(), kKeyword) != 0) {
        // Only the start of a keyword that never came.
        discarded += buffer;
        buffer.clear();
    }
    if (buffer.empty())
        return std::nullopt;
    std::string message;
    message.swap(buffer);
    return message;
}

std::string FrameSplitter::TakeDiscarded() {
    std::string out;
    out.swap(discarded);
    return out;
}

}  // namespace vn2emu
