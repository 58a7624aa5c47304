// Fuzz target: splitting a received chunk into messages and each message into fields, as
// the reader thread does with whatever a speaker sends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QVRConnect/MessageFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string chunk(reinterpret_cast<const char*>(data), size);
    std::size_t total = 0;
    for (const auto& message : SplitMessages(chunk)) {
        // Every message starts with the keyword and is a piece of the chunk.
        if (message.compare(0, 3, "QVR") != 0 || message.size() > size)
            __builtin_trap();
        total += message.size();
        const auto fields = SplitString(message, ';');
        if (fields.empty() || fields.front().compare(0, 3, "QVR") != 0)
            __builtin_trap();
    }
    if (total > size)
        __builtin_trap();
    return 0;
}
