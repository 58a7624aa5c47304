// Any bytes as a mount table and as a udev record: the readers must not crash, and what they
// accept must be what the drive functions rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/removable_drives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const MountEntry& entry : ParseMountInfo(text)) {
        if (entry.mount_point.empty() || entry.mount_point[0] != '/')
            std::abort();
        (void)MountOptionsReadOnly(entry.options);
    }
    if (DecodeMountField(text).size() > text.size())
        std::abort();
    for (const auto& [key, value] : ParseUdevProperties(text)) {
        if (key.empty() || key.find('=') != std::string::npos || key.find('\n') != std::string::npos ||
            value.find('\n') != std::string::npos)
            std::abort();
        (void)FileSystemNameFor(value, value);
    }
    const std::string label = DecodeUdevEncoded(text);
    if (label.size() > text.size() || label.find('\n') != std::string::npos)
        std::abort();
    (void)FatTypeFromBootSector(text);
    return 0;
}
