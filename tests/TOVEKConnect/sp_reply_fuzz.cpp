// Fuzz target: the bootloader protocol against any replies. A few commands run one after the
// other on a scripted link; each gives its result or one of the errors the module promises,
// and the results of Get and Get ID are exactly what the bootloader sent.
//
// Input: one byte (the number of commands, 1 to 4, and which ones), then the replies, each a
// length byte (taken mod 64) and that many bytes; each write of the module makes the next
// reply arrive, as the bootloader answers each frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TOVEKConnect/sp.h"
#include "fake_link.h"

namespace {

using Bytes = FakeLink::Bytes;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Every text a command may fail with, apart from the Read Memory texts that carry the byte.
// A reply to Get or Get ID that the module must take: ACK, the count N, N + 1 bytes (Get: the
// version and N codes; Get ID: the ID), and ACK.
bool WellFormed(const Bytes& reply) {
    if (reply.size() < 2 || reply[0] != SP::ACK)
        return false;
    const std::size_t body = std::size_t(reply[1]) + 1;  // Get: version and codes; Get ID: the ID
    return reply.size() >= body + 3 && reply[body + 2] == SP::ACK;
}

bool IsPromisedError(const std::string& text) {
    static const std::set<std::string> texts = {
        kSpeakerTimeoutMessage, kSpEraseFailed,        kSpWriteInitFailed, kSpWriteAddressFailed,
        kSpWriteDataFailed,     kSpSyncFailed,         kSpGetReplyCut,     kSpGetReplyUnclosed,
        kSpGetIdReplyCut,       kSpGetIdReplyUnclosed, kSpUnexpectedInput, "got nack",
        kSpGetReplyLate,        kSpGetIdReplyLate};
    return texts.count(text) > 0 || text.rfind("Initial command failed ", 0) == 0 ||
           text.rfind("Address failed, ", 0) == 0;
}

// The reply that the next write releases, as the link holds it.
Bytes NextReply(const FakeLink& link) {
    return link.scripted.empty() ? Bytes{} : link.scripted.front();
}

void CheckGet(const Bytes& reply, const BootloaderInfo& info) {
    constexpr std::uint8_t ACK = SP::ACK;
    if (reply.empty() || reply[0] != ACK) {
        Check(info.version == 0 && info.commands.empty());
        return;
    }
    Check(reply.size() >= 4u + reply[1]);
    Check(info.version == reply[2]);
    Check(info.commands == Bytes(reply.begin() + 3, reply.begin() + 3 + reply[1]));
    Check(reply[3 + reply[1]] == ACK);
}

void CheckGetId(const Bytes& reply, const Bytes& id) {
    constexpr std::uint8_t ACK = SP::ACK;
    if (reply.empty() || reply[0] != ACK) {
        Check(id.empty());
        return;
    }
    const std::size_t n = std::size_t(reply[1]) + 1;
    Check(reply.size() >= n + 3);
    Check(id == Bytes(reply.begin() + 2, reply.begin() + 2 + static_cast<std::ptrdiff_t>(n)));
    Check(reply[2 + n] == ACK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned plan = data[0];
    std::vector<Bytes> replies;
    for (std::size_t at = 1; at < size;) {
        const std::size_t n = std::min<std::size_t>(data[at] % 64, size - at - 1);
        replies.emplace_back(data + at + 1, data + at + 1 + n);
        at += 1 + n;
    }

    FakeLink link;
    SpTimings timings;
    timings.sync_pause = std::chrono::milliseconds(0);
    timings.dtr_pulse = std::chrono::milliseconds(0);
    timings.sync_attempts = 3;
    SP sp(link, timings);
    link.Script(replies);

    const int commands = 1 + static_cast<int>(plan & 3);
    for (int i = 0; i < commands; ++i) {
        const unsigned which = ((plan >> 2) + static_cast<unsigned>(i) * 3) % 7;
        // A reply is known exactly only when nothing was left on the line before the command.
        const bool clean = link.input.empty();
        const Bytes reply = NextReply(link);
        try {
            switch (which) {
                case 0: {
                    const BootloaderInfo info = sp.Get();
                    if (clean)
                        CheckGet(reply, info);
                    break;
                }
                case 1: {
                    const Bytes id = sp.GetID();
                    if (clean)
                        CheckGetId(reply, id);
                    break;
                }
                case 2: {
                    const std::uint16_t count = static_cast<std::uint16_t>(1 + (plan % 16));
                    Check(sp.Cmd_Read(0x08000000u, count).size() == count);
                    break;
                }
                case 3: {
                    const Bytes bytes = {0x01, 0x02, 0x03, 0x04};
                    sp.WriteMemory(0x08001000u, bytes.data(), 4);
                    break;
                }
                case 4:
                    sp.ExtendedErase();
                    break;
                case 5:
                    sp.start_dataframe();
                    break;
                default:
                    (void)(i % 2 ? sp.ReadoutUnprotect() : sp.WriteUnprotect());
                    break;
            }
        } catch (const std::runtime_error& e) {
            Check(IsPromisedError(e.what()));
            Check(!(clean && which <= 1 && WellFormed(reply)));
        }
    }
    return 0;
}
