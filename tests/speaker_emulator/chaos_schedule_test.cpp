// The chaos schedule as a plain function of its seed: the same seed, the same faults.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/speaker_emulator/ChaosSchedule.h"

using namespace vn2emu;
using std::chrono::milliseconds;

namespace {

// Maps each event to its DescribeChaosEvent line, so that whole schedules compare as string
// vectors and any printed field that differs makes them unequal.
std::vector<std::string> Lines(const std::vector<ChaosEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(DescribeChaosEvent(e));
    return out;
}

// With misbehaving at 3 of 5 speakers, events fall only on speakers 0 to 2; with the default 0,
// TheMeanIntervalHolds expects every one of 64 speakers to get events.
ChaosPlan Plan(std::uint64_t seed, int speakers, int misbehaving = 0,
               milliseconds interval = milliseconds(1500)) {
    ChaosPlan plan;
    plan.seed = seed;
    plan.speakers = speakers;
    plan.misbehaving = misbehaving;
    plan.mean_interval = interval;
    return plan;
}

TEST(ChaosSchedule, TheSameSeedGivesTheSameFaults) {
    const auto first = Lines(ChaosSchedule::First(Plan(20261214, 8), 300));
    EXPECT_EQ(Lines(ChaosSchedule::First(Plan(20261214, 8), 300)), first);
    // Seeds one apart must already give different schedules.
    EXPECT_NE(Lines(ChaosSchedule::First(Plan(20261215, 8), 300)), first);
    // Events are drawn one at a time: a longer run starts with the shorter one.
    const auto longer = Lines(ChaosSchedule::First(Plan(20261214, 8), 400));
    // The first 300 lines of a 400-event run equal the 300-event run, so the count only decides
    // where drawing stops and never changes earlier events.
    EXPECT_EQ(std::vector<std::string>(longer.begin(), longer.begin() + 300), first);
}

TEST(ChaosSchedule, EveryKindComesUpInALongRun) {
    // Zero and the largest 64-bit value cover both ends of the seed range; each seed must produce
    // all kChaosKindCount kinds within 2000 events.
    for (std::uint64_t seed : {0ull, 1ull, 42ull, 18446744073709551615ull}) {
        SCOPED_TRACE(seed);
        std::set<ChaosKind> seen;
        for (const auto& e : ChaosSchedule::First(Plan(seed, 4), 2000))
            seen.insert(e.kind);
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(kChaosKindCount));
    }
}

TEST(ChaosSchedule, EachKindStaysInItsRange) {
    // A speaker not yet seen reads as 0 ms from the map, so its first event always passes the
    // overlap check.
    std::map<int, milliseconds> busy_until;  // per speaker: the end of its lasting fault
    milliseconds last{0};
    for (const auto& e : ChaosSchedule::First(Plan(7, 5, 3), 5000)) {
        SCOPED_TRACE(DescribeChaosEvent(e));
        // Event times never go backwards, though two events may share a time.
        EXPECT_GE(e.at, last);
        last = e.at;
        ASSERT_GE(e.speaker, 0);
        EXPECT_LT(e.speaker, 3);  // only the first three misbehave
        // A speaker's faults never overlap.
        EXPECT_GE(e.at, busy_until[e.speaker]);
        // Only lasting kinds mark the speaker busy: an event at 1000 ms lasting 4000 ms means that
        // speaker's next event must come at 5000 ms or later.
        if (ChaosKindLasts(e.kind))
            busy_until[e.speaker] = e.at + e.duration;
        switch (e.kind) {
            case ChaosKind::Silent:
            case ChaosKind::StopReading:
            case ChaosKind::Vanish:
                EXPECT_GE(e.duration, milliseconds(2000));
                EXPECT_LE(e.duration, milliseconds(10000));
                break;
            // The late kinds straddle 3000 ms: under-timeout lies in [2500, 3000) and over-timeout
            // in (3000, 3500].
            case ChaosKind::LateUnderTimeout:
                EXPECT_LT(e.duration, milliseconds(3000));
                EXPECT_GE(e.duration, milliseconds(2500));
                break;
            case ChaosKind::LateOverTimeout:
                EXPECT_GT(e.duration, milliseconds(3000));
                EXPECT_LE(e.duration, milliseconds(3500));
                break;
            case ChaosKind::Garbage:
                EXPECT_GE(e.size, 1u);
                EXPECT_EQ(ChaosGarbage(e).size(), e.size);
                // Garbage bytes are derived from the event alone, so two calls give the same
                // bytes.
                EXPECT_EQ(ChaosGarbage(e), ChaosGarbage(e));
                break;
            case ChaosKind::TruncatedReply:
                EXPECT_GE(e.size, 1u);
                EXPECT_LE(e.size, 8u);  // shorter than any whole reply
                break;
            case ChaosKind::HugeFrame:
                EXPECT_EQ(e.size, 65536u);
                break;
            case ChaosKind::AliveFlood:
                EXPECT_GE(e.interval, milliseconds(1));
                EXPECT_GT(e.duration, e.interval);
                break;
            case ChaosKind::AmpFault:
            case ChaosKind::Limiter:
                EXPECT_GT(e.duration, milliseconds(0));
                break;
            default:
                break;
        }
    }
}

TEST(ChaosSchedule, TheMeanIntervalHolds) {
    // With many speakers a lasting fault rarely holds the schedule up.
    const auto events = ChaosSchedule::First(Plan(3, 64, 0, milliseconds(200)), 4000);
    // The mean gap is the last event's time over the event count; at a 200 ms target, 4000 events
    // ending near 800000 ms give 200, and the 170 to 250 band allows for random draws and lasting
    // faults holding the schedule up.
    const double mean = static_cast<double>(events.back().at.count()) / static_cast<double>(events.size());
    EXPECT_GT(mean, 170.0);
    EXPECT_LT(mean, 250.0);
    std::set<int> speakers;
    for (const auto& e : events)
        speakers.insert(e.speaker);
    EXPECT_EQ(speakers.size(), 64u);  // each speaker has its turn
}

// Fields go in aggregate order: at, speaker, kind, duration, interval, size. Lines print the
// speaker one-based (index 2 becomes "speaker 3") and the time in seconds with three decimals
// (12345 ms becomes 12.345).
TEST(ChaosSchedule, LinesSayWhenWhoWhatAndHowLong) {
    struct Case {
        ChaosEvent event;
        std::string line;
    } cases[] = {
        {{milliseconds(12345), 2, ChaosKind::Silent, milliseconds(4210)},
         "chaos 12.345 speaker 3 silent for 4210 ms"},
        {{milliseconds(7), 0, ChaosKind::Nack}, "chaos 0.007 speaker 1 nack"},
        {{milliseconds(3000), 0, ChaosKind::LateOverTimeout, milliseconds(3100)},
         "chaos 3.000 speaker 1 late-over-timeout reply after 3100 ms"},
        {{milliseconds(1050), 4, ChaosKind::AliveFlood, milliseconds(2000), milliseconds(3)},
         "chaos 1.050 speaker 5 alive-flood every 3 ms for 2000 ms"},
        {{milliseconds(0), 0, ChaosKind::TruncatedReply, {}, {}, 5},
         "chaos 0.000 speaker 1 truncated-reply first 5 bytes"},
        {{milliseconds(0), 0, ChaosKind::HugeFrame, {}, {}, 65536},
         "chaos 0.000 speaker 1 huge-frame 65536 bytes"},
        {{milliseconds(61000), 9, ChaosKind::AmpFault, milliseconds(1500)},
         "chaos 61.000 speaker 10 amp-fault ON for 1500 ms"},
        {{milliseconds(1), 0, ChaosKind::ResetPanelConnection},
         "chaos 0.001 speaker 1 reset-panel-connection"},
    };
    // Each kind adds only the fields it uses: a duration for lasting faults, an interval for the
    // flood, a size for truncated and huge frames.
    for (const auto& c : cases)
        EXPECT_EQ(DescribeChaosEvent(c.event), c.line);
}

}  // namespace
