// Fuzz target: the bytes of an EQ file as the import reads them. Any bytes give lines of valid
// UTF-8 without line ends, never a crash; a text of ASCII characters gives the same lines in
// every encoding the reader knows, so nothing of it is lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/model/EQFile.h"
#include "platform/text_encoding.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The lines of an ASCII text, worked out apart from the reader: CR LF, LF and CR end a line.
std::vector<std::string> AsciiLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += text[i];
            open = true;
        }
    }
    if (open)
        lines.push_back(line);
    return lines;
}

// Each character in `width` bytes, most significant first when `big_endian`.
std::string Encode(const std::string& text, int width, bool big_endian) {
    std::string out;
    for (const char c : text)
        for (int k = 0; k < width; ++k)
            out += (big_endian ? k == width - 1 : k == 0) ? c : '\0';
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : DecodeEQFileText(bytes)) {
        Check(IsValidUtf8(line));
        Check(line.find_first_of("\r\n") == std::string::npos);
    }

    // The same bytes made ASCII without NUL (no byte-order mark can start such a text, and a
    // UTF-16 mark followed by NUL would read as a UTF-32 one).
    std::string ascii = bytes;
    for (char& c : ascii)
        c = (c & 0x7F) != 0 ? static_cast<char>(c & 0x7F) : ' ';
    const std::vector<std::string> expected = AsciiLines(ascii);
    Check(DecodeEQFileText(ascii) == expected);
    Check(DecodeEQFileText("\xEF\xBB\xBF" + ascii) == expected);
    Check(DecodeEQFileText("\xFF\xFE" + Encode(ascii, 2, false)) == expected);
    Check(DecodeEQFileText("\xFE\xFF" + Encode(ascii, 2, true)) == expected);
    Check(DecodeEQFileText(std::string("\xFF\xFE\0\0", 4) + Encode(ascii, 4, false)) == expected);
    Check(DecodeEQFileText(std::string("\0\0\xFE\xFF", 4) + Encode(ascii, 4, true)) == expected);
    return 0;
}
