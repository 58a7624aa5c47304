#pragma once
// The emulator's chaos mode as a plain schedule: which speaker misbehaves when, how and for how
// long, drawn from a seed and nothing else. Replaying a seed replays the faults, so a failure
// seen once can be had again; the wall clock only decides when an event is carried out.
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vn2emu {

enum class ChaosKind {
    Silent,                  // answers nothing for `duration` (commands are not applied)
    Nack,                    // "NACK" to the next command
    BadChecksum,             // the next reply with a wrong checksum
    LateUnderTimeout,        // the next reply `duration` late, just under the panel's 3 s
    LateOverTimeout,         // the next reply `duration` late, just over the panel's 3 s
    Garbage,                 // `size` bytes of garbage in place of the next reply
    TruncatedReply,          // only the first `size` bytes of the next reply, never the rest
    HugeFrame,               // a frame of `size` bytes (64 KiB) in place of the next reply
    CloseCommandConnection,  // closes the panel's command connection on the next command
    ResetCommandConnection,  // the same with a reset (RST) in place of an orderly close
    ClosePanelConnection,    // closes its own connection to the panel on the next command
    ResetPanelConnection,    // the same with a reset
    StopReading,             // stops draining its command connections for `duration`
    AliveFlood,              // "ALIVE" every `interval` for `duration`
    AmpFault,                // "HXN_AMPFAULT" "ON", then "OFF" after `duration`
    Limiter,                 // "HXN_LIMITERENG" "ON", then "OFF" after `duration`
    AnnounceTwice,           // announces itself again to the panel it last announced to
    Vanish,                  // closes everything and ignores discovery for `duration`
};

inline constexpr int kChaosKindCount = static_cast<int>(ChaosKind::Vanish) + 1;

// The word a chaos line uses for a kind ("silent", "bad-checksum", ...).
std::string ChaosKindName(ChaosKind kind);

// True for the kinds that last (`duration`) rather than act on the next command or at once.
bool ChaosKindLasts(ChaosKind kind);

struct ChaosEvent {
    std::chrono::milliseconds at{0};  // since the start of the run
    int speaker = 0;                  // index among the emulator's speakers, from 0
    ChaosKind kind = ChaosKind::Nack;
    std::chrono::milliseconds duration{0};  // lasting kinds; the delay of a late reply
    std::chrono::milliseconds interval{0};  // AliveFlood
    std::size_t size = 0;                   // Garbage, TruncatedReply, HugeFrame
    std::uint64_t bytes_seed = 0;           // Garbage: its bytes come from this

    bool operator==(const ChaosEvent&) const = default;
};

// One line per event, as the emulator prints it:
// "chaos 12.345 speaker 3 silent for 4210 ms" (seconds since the start, speaker from 1).
std::string DescribeChaosEvent(const ChaosEvent& event);

// The garbage bytes of a Garbage event (the same for the same event).
std::string ChaosGarbage(const ChaosEvent& event);

struct ChaosPlan {
    std::uint64_t seed = 0;
    int speakers = 1;     // speakers in the emulator
    int misbehaving = 0;  // only the first this many misbehave; 0 (or more than `speakers`): all
    std::chrono::milliseconds mean_interval{1500};  // mean time between two events, all speakers
};

// Draws the events of a plan in time order. A speaker that is in a lasting fault is left alone
// until that fault ends, so the faults of one speaker never overlap.
class ChaosSchedule {
public:
    explicit ChaosSchedule(const ChaosPlan& plan);

    ChaosEvent Next();

    // The first `count` events of a plan.
    static std::vector<ChaosEvent> First(const ChaosPlan& plan, std::size_t count);

private:
    // Integer draws only: std::mt19937_64's sequence is fixed by the standard, the library's
    // distributions are not, and a seed must replay alike on every build.
    std::uint64_t Draw(std::uint64_t lo, std::uint64_t hi);

    std::mt19937_64 random;
    int misbehaving = 1;
    std::chrono::milliseconds mean_interval;
    std::chrono::milliseconds now{0};
    std::vector<std::chrono::milliseconds> busy_until;
};

}  // namespace vn2emu
