// Fuzz target of the HEX reader: any input gives records or one of the reader's own
// errors, never a crash or another exception; records it gives never write one byte twice.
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
            if (r.data.size() > 255 || r.line == 0)
                std::abort();
        // No two records share a byte (the reader refuses such a file).
        for (std::size_t i = 0; i < records.size() && i < 64; ++i)
            for (std::size_t j = i + 1; j < records.size(); ++j) {
                const std::uint64_t a = records[i].address, b = records[j].address;
                if (!records[i].data.empty() && !records[j].data.empty() && a < b + records[j].data.size() &&
                    b < a + records[i].data.size())
                    std::abort();
            }
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        const std::string malformed = std::string(kHexInvalidFile) + " (Invalid line is \"";
        const std::string overlong = std::string(kHexInvalidFile) + " (Line ";
        const std::string overlap = "The specified file writes the same flash memory twice (line ";
        if (message != kHexInvalidFile && message != kHexInvalidChecksum && message != kHexUnsupportedType &&
            message.rfind(malformed, 0) != 0 && message.rfind(overlong, 0) != 0 &&
            message.rfind(overlap, 0) != 0)
            std::abort();
    }
    return 0;
}
