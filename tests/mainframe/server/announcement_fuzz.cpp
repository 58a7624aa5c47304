// Fuzz target: the first read of a connection to the announcement server, judged against the
// peer address 10.0.0.5. Whatever arrives, the verdict is well-formed: an accepted
// announcement names exactly the peer and a port 1 to 65535.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QVRConnect/NumberText.h"
#include "app/mainframe/server/main_frame_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size > 1024 ? 1024 : size);
    const AnnouncementCheck check = CheckAnnouncement(text, "10.0.0.5");
    if (check.verdict == AnnouncementCheck::Verdict::Accepted) {
        if (check.ip != "10.0.0.5" || check.port < 1 || check.port > 65535)
            __builtin_trap();
    } else if (check.reason.empty()) {
        __builtin_trap();
    }
    (void)number_text::ReadInt(text);
    return 0;
}
