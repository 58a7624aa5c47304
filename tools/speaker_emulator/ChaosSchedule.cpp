/*
 * Turns chaos plans into reproducible fault events and renders them. A table indexed by
 * `ChaosKind` gives each kind its printed name and whether it lasts. `ChaosSchedule` draws
 * everything from one seeded generator: `Next` advances a simulated clock by a random gap, picks a
 * misbehaving speaker not held by a lasting fault, picks a kind, then draws that kind's
 * parameters. Lasting kinds mark their speaker busy until the fault ends. `DescribeChaosEvent` and
 * `ChaosGarbage` read only the event, so the same event always prints and fills the same way.
 */
#include "tools/speaker_emulator/ChaosSchedule.h"

#include <algorithm>
#include <array>

namespace vn2emu {

namespace {

using std::chrono::milliseconds;

// `lasts` marks kinds whose `duration` keeps the speaker out of `Next`'s free list until it ends.
struct KindInfo {
    ChaosKind kind;
    const char* name;
    bool lasts;
};

// Rows must stay in enum order, because `Info` indexes this array by the enum's value.
constexpr std::array<KindInfo, kChaosKindCount> kKinds{{
    {ChaosKind::Silent, "silent", true},
    {ChaosKind::Nack, "nack", false},
    {ChaosKind::BadChecksum, "bad-checksum", false},
    {ChaosKind::LateUnderTimeout, "late-under-timeout", false},
    {ChaosKind::LateOverTimeout, "late-over-timeout", false},
    {ChaosKind::Garbage, "garbage", false},
    {ChaosKind::TruncatedReply, "truncated-reply", false},
    {ChaosKind::HugeFrame, "huge-frame", false},
    {ChaosKind::CloseCommandConnection, "close-command-connection", false},
    {ChaosKind::ResetCommandConnection, "reset-command-connection", false},
    {ChaosKind::ClosePanelConnection, "close-panel-connection", false},
    {ChaosKind::ResetPanelConnection, "reset-panel-connection", false},
    {ChaosKind::StopReading, "stop-reading", true},
    {ChaosKind::AliveFlood, "alive-flood", true},
    {ChaosKind::AmpFault, "amp-fault", true},
    {ChaosKind::Limiter, "limiter", true},
    {ChaosKind::AnnounceTwice, "announce-twice", false},
    {ChaosKind::Vanish, "vanish", true},
}};

const KindInfo& Info(ChaosKind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}

std::string Ms(milliseconds ms) {
    return std::to_string(ms.count()) + " ms";
}

// The panel gives up on a request after 3 s; these straddle that.
constexpr milliseconds kPanelTimeout{3000};

}  // namespace

std::string ChaosKindName(ChaosKind kind) {
    return Info(kind).name;
}

bool ChaosKindLasts(ChaosKind kind) {
    return Info(kind).lasts;
}

std::string DescribeChaosEvent(const ChaosEvent& e) {
    // Prints `at` as seconds with three decimals: 12345 ms gives "12.345", and 5 ms gives fraction
    // "5", padded to "005", so "0.005".
    const auto ms = e.at.count();
    std::string fraction = std::to_string(ms % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    std::string line = "chaos " + std::to_string(ms / 1000) + "." + fraction + " speaker " +
                       std::to_string(e.speaker + 1) + " " + ChaosKindName(e.kind);
    // Kinds with no parameter fall to `default` and print the bare line.
    switch (e.kind) {
        case ChaosKind::Silent:
        case ChaosKind::StopReading:
        case ChaosKind::Vanish:
            return line + " for " + Ms(e.duration);
        case ChaosKind::LateUnderTimeout:
        case ChaosKind::LateOverTimeout:
            return line + " reply after " + Ms(e.duration);
        case ChaosKind::Garbage:
        case ChaosKind::HugeFrame:
            return line + " " + std::to_string(e.size) + " bytes";
        case ChaosKind::TruncatedReply:
            return line + " first " + std::to_string(e.size) + " bytes";
        case ChaosKind::AliveFlood:
            return line + " every " + Ms(e.interval) + " for " + Ms(e.duration);
        case ChaosKind::AmpFault:
        case ChaosKind::Limiter:
            return line + " ON for " + Ms(e.duration);
        default:
            return line;
    }
}

// Same `bytes_seed` and `size` give the same bytes. `resize` cuts the "QVR;" prefix when `size` is
// below 4, so size 2 yields "QV".
std::string ChaosGarbage(const ChaosEvent& event) {
    std::mt19937_64 bytes(event.bytes_seed);
    std::string out;
    // Half of it pretends to be a frame, so that it gets past a reader that skips to "QVR".
    if (bytes() % 2 == 0)
        out = "QVR;";
    while (out.size() < event.size)
        out += static_cast<char>(bytes() % 256);
    out.resize(event.size);
    return out;
}

// `misbehaving` of 0 or less, or above `speakers`, becomes `speakers`. The later max with 1 covers
// plans with no speakers. `mean_interval` is raised to at least 1 ms.
ChaosSchedule::ChaosSchedule(const ChaosPlan& plan)
    : random(plan.seed),
      misbehaving(plan.misbehaving <= 0 || plan.misbehaving > plan.speakers ? plan.speakers
                                                                            : plan.misbehaving),
      mean_interval(std::max(plan.mean_interval, milliseconds(1))) {
    misbehaving = std::max(misbehaving, 1);
    busy_until.assign(static_cast<std::size_t>(misbehaving), milliseconds(0));
}

// Both ends are inclusive: Draw(0, 1) returns 0 or 1.
std::uint64_t ChaosSchedule::Draw(std::uint64_t lo, std::uint64_t hi) {
    // The modulo bias is far below anything a test could notice.
    return lo + random() % (hi - lo + 1);
}

ChaosEvent ChaosSchedule::Next() {
    // Gaps drawn evenly between 0 and twice the mean: the mean holds and bursts happen.
    now += milliseconds(Draw(0, 2 * static_cast<std::uint64_t>(mean_interval.count())));
    std::vector<int> free;
    // If every speaker is busy, the clock jumps to the earliest fault end and the scan repeats.
    // That speaker is then free, so the loop ends, and the event lands later than the drawn gap
    // alone.
    for (;;) {
        for (int s = 0; s < misbehaving; ++s) {
            if (busy_until[static_cast<std::size_t>(s)] <= now)
                free.push_back(s);
        }
        if (!free.empty())
            break;
        now = *std::min_element(busy_until.begin(), busy_until.end());
    }
    ChaosEvent e;
    e.at = now;
    e.speaker = free[Draw(0, free.size() - 1)];
    // Every kind is equally likely, whatever the speaker's state.
    e.kind = static_cast<ChaosKind>(Draw(0, kChaosKindCount - 1));
    switch (e.kind) {
        case ChaosKind::Silent:
        case ChaosKind::StopReading:
        case ChaosKind::Vanish:
            e.duration = milliseconds(Draw(2000, 10000));
            break;
        case ChaosKind::LateUnderTimeout:
            // 3000 ms minus 50..300 gives 2700..2950 ms. The over-timeout case gives 3050..3400
            // ms.
            e.duration = kPanelTimeout - milliseconds(Draw(50, 300));
            break;
        case ChaosKind::LateOverTimeout:
            e.duration = kPanelTimeout + milliseconds(Draw(50, 400));
            break;
        case ChaosKind::Garbage:
            e.size = Draw(1, 64);
            // Garbage takes its own seed from the main stream, so later draws stay the same
            // whether or not its bytes are ever generated.
            e.bytes_seed = random();
            break;
        case ChaosKind::TruncatedReply:
            e.size = Draw(1, 8);
            break;
        case ChaosKind::HugeFrame:
            e.size = 64 * 1024;
            break;
        case ChaosKind::AliveFlood:
            e.interval = milliseconds(Draw(1, 10));
            e.duration = milliseconds(Draw(1000, 5000));
            break;
        case ChaosKind::AmpFault:
        case ChaosKind::Limiter:
            e.duration = milliseconds(Draw(1000, 10000));
            break;
        default:
            break;
    }
    // Only lasting kinds block the speaker. For example, Silent at 1000 ms for 4000 ms keeps it
    // out until 5000 ms, while a Nack leaves it free for the very next event.
    if (ChaosKindLasts(e.kind))
        busy_until[static_cast<std::size_t>(e.speaker)] = now + e.duration;
    return e;
}

std::vector<ChaosEvent> ChaosSchedule::First(const ChaosPlan& plan, std::size_t count) {
    // A fresh schedule each call, so the same plan always returns the same first events.
    ChaosSchedule schedule(plan);
    std::vector<ChaosEvent> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(schedule.Next());
    return out;
}

}  // namespace vn2emu
