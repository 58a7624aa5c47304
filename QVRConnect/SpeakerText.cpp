#include "QVRConnect/SpeakerText.h"

#include <algorithm>

#include "platform/text_encoding.h"

namespace {

constexpr std::string_view Ellipsis = "\xE2\x80\xA6";  // U+2026

// The code point of a valid UTF-8 sequence of `n` bytes at `s`.
char32_t CodePoint(std::string_view s, std::size_t n) {
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    switch (n) {
        case 1:
            return b(0);
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

}  // namespace

bool ReordersOrHidesText(char32_t c) {
    // The code points with the Unicode property Default_Ignorable_Code_Point, whole (the
    // reserved ones among them too: a later Unicode may give them a meaning, never a shape).
    struct Range {
        char32_t first, last;
    };
    static constexpr Range ignorable[] = {
        {0x00AD, 0x00AD},    // soft hyphen
        {0x034F, 0x034F},    // combining grapheme joiner
        {0x061C, 0x061C},    // Arabic letter mark
        {0x115F, 0x1160},    // Hangul choseong and jungseong fillers
        {0x17B4, 0x17B5},    // Khmer inherent vowels
        {0x180B, 0x180F},    // Mongolian variation selectors, vowel separator
        {0x200B, 0x200F},    // zero-width space, non-joiner, joiner; LRM, RLM
        {0x202A, 0x202E},    // embeddings, pop, overrides
        {0x2060, 0x206F},    // word joiner, invisible operators, isolates, deprecated controls
        {0x3164, 0x3164},    // Hangul filler
        {0xFE00, 0xFE0F},    // variation selectors 1 to 16
        {0xFEFF, 0xFEFF},    // byte-order mark, zero-width no-break space
        {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
        {0xFFF0, 0xFFF8},    // reserved
        {0x1BCA0, 0x1BCA3},  // shorthand format controls
        {0x1D173, 0x1D17A},  // musical symbol format controls
        {0xE0000, 0xE0FFF},  // tags, variation selectors 17 to 256, reserved
    };
    if (c < 0x00AD)
        return false;  // the ASCII names, at once
    for (const Range& r : ignorable)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

std::string SpeakerTextToUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string CutSpeakerText(std::string_view bytes) {
    const std::string text = WithoutHidingCharacters(SpeakerTextToUtf8(bytes));
    std::size_t characters = 0, lines = 1;
    for (std::size_t i = 0; i < text.size();) {
        if (characters == SpeakerTextCharacterLimit)
            return text.substr(0, i) + std::string(Ellipsis);
        // A line end starts a new line only when something follows it.
        if (text[i] == '\n' && i + 1 < text.size() && ++lines > SpeakerTextLineLimit)
            return text.substr(0, i) + std::string(Ellipsis);
        i += Utf8SequenceLength(text, i);  // valid by now: never 0
        ++characters;
    }
    return text;
}

std::string EscapeUnprintable(std::string_view bytes) {
    // "\x" or "\u" and the value in `digits` upper-case hexadecimal digits.
    const auto escape = [](std::string& out, char kind, unsigned value, int digits) {
        static constexpr char Hex[] = "0123456789ABCDEF";
        out += '\\';
        out += kind;
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            out += Hex[(value >> shift) & 0xF];
    };
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = Utf8SequenceLength(bytes, i);
        if (n > 1) {
            const std::string_view sequence = bytes.substr(i, n);
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            const char32_t code = CodePoint(sequence, n);
            if (c == 0xC2 && second <= 0x9F)
                escape(out, 'u', second, 4);
            else if (code == 0x2028 || code == 0x2029 || ReordersOrHidesText(code))
                code > 0xFFFF ? escape(out, 'U', static_cast<unsigned>(code), 8)
                              : escape(out, 'u', static_cast<unsigned>(code), 4);
            else
                out.append(sequence);
            i += n;
            continue;
        }
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n' || (c >= 0x20 && c < 0x7F))
            out += static_cast<char>(c);
        else
            escape(out, 'x', c, 2);  // a control byte, DEL, or no valid UTF-8 here
        ++i;
    }
    return out;
}

std::string SpeakerTextInline(std::string_view bytes, std::size_t max_chars) {
    const std::string text = SpeakerTextToUtf8(bytes);
    const std::size_t keep = max_chars >= 3 ? max_chars - 3 : 0;
    std::string out;
    std::size_t characters = 0, kept_bytes = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8SequenceLength(text, i);  // valid by now: never 0
        const auto c = static_cast<unsigned char>(text[i]);
        const std::string_view sequence(text.data() + i, n);
        // What reorders the text around it or hides itself is left out: a name shows as the
        // characters it holds, in the order it holds them.
        if (ReordersOrHidesText(CodePoint(sequence, n))) {
            i += n;
            continue;
        }
        // C0 controls, DEL, C1 controls (U+0080..U+009F) and U+2028/U+2029 would break the line.
        const bool breaks_line = c < 0x20 || c == 0x7F ||
                                 (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) ||
                                 sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9";
        if (breaks_line)
            out += ' ';
        else
            out.append(sequence);
        ++characters;
        if (characters == keep)
            kept_bytes = out.size();
        i += n;
    }
    if (characters > max_chars)
        return out.substr(0, kept_bytes) + "...";
    return out;
}

std::string WithoutHidingCharacters(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = std::max<std::size_t>(Utf8SequenceLength(utf8, i), 1);
        const std::string_view sequence = utf8.substr(i, n);
        if (n == 1 || !ReordersOrHidesText(CodePoint(sequence, n)))
            out.append(sequence);
        i += n;
    }
    return out;
}

std::string SpeakerDisplayName(std::string_view name) {
    // A name of nothing but what is left out shows as none.
    const std::string shown = SpeakerTextInline(name);
    return shown.empty() ? std::string(UnknownSpeakerName) : shown;
}
