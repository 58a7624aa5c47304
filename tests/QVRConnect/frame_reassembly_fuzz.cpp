// Fuzz target: reassembling what a speaker sends when TCP cuts it into reads at any byte.
// Input: one byte n (taken mod 8), then n bytes giving the lengths of the first n reads
// (1 to 256 each), then the bytes the speaker sends; what is left after the n reads is the
// last read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QVRConnect/MessageFraming.h"

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t cuts = data[0] % 8;
    if (size < 1 + cuts)
        return 0;
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < cuts; ++i)
        lengths.push_back(std::size_t(data[1 + i]) + 1);
    const std::string stream(reinterpret_cast<const char*>(data + 1 + cuts), size - 1 - cuts);

    std::vector<std::string> reads;
    std::size_t at = 0;
    for (const std::size_t n : lengths) {
        if (at >= stream.size())
            break;
        reads.push_back(stream.substr(at, n));
        at += reads.back().size();
    }
    if (at < stream.size())
        reads.push_back(stream.substr(at));

    std::string rest;
    for (const auto& read : reads) {
        const std::string received = rest + read;
        auto out = SplitReceived(received);
        std::size_t total = out.rest.size();
        for (const auto& message : out.complete) {
            Check(message.compare(0, 3, "QVR") == 0);
            total += message.size();
        }
        Check(total <= received.size());
        // The last message is handed on only when its checksum says it has ended.
        if (out.rest.empty() && !out.complete.empty())
            Check(IsCompleteFrame(out.complete.back()));
        // What is kept is an unfinished message or the start of a keyword.
        if (!out.rest.empty())
            Check((out.rest.compare(0, 3, "QVR") == 0 && !IsCompleteFrame(out.rest)) || out.rest == "Q" ||
                  out.rest == "QV");
        rest = std::move(out.rest);
    }

    // A framed text is complete, and none of its shorter forms cut inside the checksum is.
    const std::string frame = AppendChecksum(stream);
    Check(IsCompleteFrame(frame));
    const std::size_t digits = frame.size() - frame.rfind(';') - 1;
    for (std::size_t k = 1; k <= digits; ++k)
        Check(!IsCompleteFrame(std::string_view(frame).substr(0, frame.size() - k)));
    return 0;
}
