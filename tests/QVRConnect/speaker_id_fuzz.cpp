// Fuzz target: a speaker ID text (from a configuration file) read leniently as a UUID. Never
// fails; the text form of the result reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/uuid/uuid_io.hpp>

#include "QVRConnect/VirtualClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto id = ParseSpeakerIdLeniently(text);
    const std::string again = boost::uuids::to_string(id);
    if (again.size() != 36 || ParseSpeakerIdLeniently(again) != id)
        __builtin_trap();
    return 0;
}
