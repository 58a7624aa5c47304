// What the panel may send the emulated speaker: any bytes, cut into reads of any size, must be
// split, judged and answered without a crash, and never grow the state past its bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/speaker_emulator/EmulatorWire.h"
#include "tools/speaker_emulator/SpeakerState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses how the stream is cut into reads.
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    vn2emu::FrameSplitter splitter;
    vn2emu::SpeakerState state;
    auto handle = [&state](const std::string& message) {
        if (auto h = vn2emu::ParseBlockHeader(message)) {
            if (message.size() == h->header_size + static_cast<std::size_t>(h->length)) {
                vn2emu::HandleFirmwareBlock(state, h->index, h->length, h->crc,
                                            message.substr(h->header_size));
            }
            return;
        }
        const auto frame = vn2emu::ParseFrame(message);
        if (frame.checksum_ok)
            vn2emu::HandleCommand(state, frame.word, frame.data);
    };
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        splitter.Append(stream.substr(at, chunk));
        while (auto m = splitter.Next())
            handle(*m);
    }
    if (auto m = splitter.Flush())
        handle(*m);
    (void)splitter.TakeDiscarded();
    return 0;
}
