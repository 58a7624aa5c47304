// Fuzz target of the HEX reader: any input gives records or one of the reader's own
// errors, never a crash or another exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "TOVEKConnect/intel_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const auto records = ReadIntelHex(in);
        if (records.size() < kHexMinimumDataRecords)
            std::abort();
        for (const auto& r : records)
            if (r.data.size() > 255)
                std::abort();
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        const std::string malformed = std::string(kHexInvalidFile) + " (Invalid line is \"";
        if (message != kHexInvalidFile && message != kHexInvalidChecksum && message != kHexUnsupportedType &&
            message.rfind(malformed, 0) != 0)
            std::abort();
    }
    return 0;
}
