// Fuzz target: cutting a text into fields. The first byte picks the separator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QVRConnect/MessageFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const char separator = static_cast<char>(data[0]);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto fields = SplitString(text, separator);
    // Joining the fields back gives the text up to its first NUL, less one trailing separator.
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].find(separator) != std::string::npos || fields[i].find('\0') != std::string::npos)
            __builtin_trap();
        if (i)
            joined += separator;
        joined += fields[i];
    }
    std::string expected = text.substr(0, text.find('\0'));
    if (separator != '\0' && !expected.empty() && expected.back() == separator &&
        joined.size() + 1 == expected.size())
        joined += separator;
    if (separator != '\0' && joined != expected)
        __builtin_trap();
    return 0;
}
