// What the panel may send the emulated speaker: any bytes, cut into reads of any size, must be
// split, judged and answered without a crash, and never grow the state past its bounds: every
// byte comes out once (in a message, or discarded), and after each message the speaker holds
// only what the protocol lets it hold and no text longer than what came in.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/speaker_emulator/EmulatorWire.h"
#include "tools/speaker_emulator/SpeakerState.h"

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
}

// A text the speaker keeps is what it started with or what came in, never longer.
bool FromWhatCameIn(const std::string& now, const std::string& at_start, std::size_t received) {
    return now == at_start || now.size() <= received;
}

void RequireBounded(const vn2emu::SpeakerState& s, std::size_t received) {
    static const vn2emu::SpeakerState start;
    Require(s.preset >= 1 && s.preset <= vn2emu::kPresetCount);
    Require(vn2emu::BankIndex(s.preset_bank) >= 0);
    Require(s.aes_ebu == "L" || s.aes_ebu == "R" || s.aes_ebu == "L+R");
    Require(s.standby_delay >= 0);
    Require(std::isfinite(s.delay_ms) && s.delay_ms >= 0 && std::isfinite(s.trim_db));
    Require(FromWhatCameIn(s.name, start.name, received));
    for (char bank : vn2emu::kBankLetters) {
        for (int preset = 1; preset <= vn2emu::kPresetCount; ++preset) {
            Require(FromWhatCameIn(s.PresetName(bank, preset), start.PresetName(bank, preset), received));
            // Every band is one the speaker itself would take.
            for (int band = 1; band <= vn2emu::kBandCount; ++band) {
                vn2emu::EmuBand taken;
                Require(vn2emu::ParseBand(vn2emu::FormatBand(s.Band(bank, preset, band)), taken));
            }
        }
    }
    // A download holds no more than the blocks it took; none running holds nothing.
    if (s.firmware_expected_blocks >= 0) {
        Require(s.firmware_next_block >= 0 && s.firmware_next_block <= s.firmware_expected_blocks);
        Require(s.firmware_receiving.size() <=
                static_cast<std::size_t>(s.firmware_next_block) * vn2emu::kFirmwareBlockSize);
    } else {
        Require(s.firmware_receiving.empty() && s.firmware_next_block == 0);
    }
    Require(FromWhatCameIn(s.firmware_image, start.firmware_image, received));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses how the stream is cut into reads.
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    vn2emu::FrameSplitter splitter;
    vn2emu::SpeakerState state;
    std::size_t received = 0;   // bytes handed to the splitter so far
    std::size_t accounted = 0;  // bytes that came out: in messages, or discarded
    auto handle = [&](const std::string& message) {
        accounted += message.size();
        if (auto h = vn2emu::ParseBlockHeader(message)) {
            if (message.size() == h->header_size + static_cast<std::size_t>(h->length)) {
                vn2emu::HandleFirmwareBlock(state, h->index, h->length, h->crc,
                                            message.substr(h->header_size));
            }
        } else {
            const auto frame = vn2emu::ParseFrame(message);
            if (frame.checksum_ok)
                vn2emu::HandleCommand(state, frame.word, frame.data);
        }
        RequireBounded(state, received);
    };
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const std::string_view read = stream.substr(at, chunk);
        splitter.Append(read);
        received += read.size();
        while (auto m = splitter.Next())
            handle(*m);
        accounted += splitter.TakeDiscarded().size();
        Require(accounted + splitter.Buffered() == received);
    }
    if (auto m = splitter.Flush())
        handle(*m);
    accounted += splitter.TakeDiscarded().size();
    Require(splitter.Empty() && accounted == received);
    return 0;
}
