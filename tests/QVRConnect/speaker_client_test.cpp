// The networked speaker client against an emulated speaker on loopback: the request
// exchange and its log, the reader, the keep-alive, the command set and lost speakers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/Utf8.h"
#include "client_harness.h"
#include "fake_speaker.h"
#include "support/log_capture.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using Message = SpeakerInitiatedEvent::Message;

namespace {

// Short waits where a test waits for a silence on purpose.
ClientHarness::Timeouts Fast() {
    ClientHarness::Timeouts t;
    t.request = 300ms;
    t.firmware_block = 300ms;
    t.alive = 100ms;
    return t;
}

std::string Raw(const vn2emu::EmulatedSpeaker& s, std::size_t i) {
    const auto commands = s.Commands();
    return i < commands.size() ? commands[i].raw : std::string("<none>");
}

}  // namespace

TEST(SpeakerClientConnection, AnnouncementReachesTheListenerAndTheCommandConnectionOpens) {
    ClientHarness h;
    EXPECT_NE(h.announcement.find(";SPKAVAIL;"), std::string::npos) << h.announcement;
    h.Connect();
    EXPECT_TRUE(h.speaker.WaitForCommandConnection(2s));
    EXPECT_TRUE(h.client->IsOnline());
    EXPECT_EQ(h.client->GetIPAddress(), "127.0.0.1");
    // Reader start is logged once, with the client's address.
    int started = 0;
    for (const auto& e : h.ClientLog())
        started += testing::Value(
            e.message,
            testing::ContainsRegex("\\) Message thread for 0x[0-9A-F]{16} started in [0-9]+ ms\\.$"));
    EXPECT_EQ(started, 1);
}

TEST(SpeakerClientConnection, AnnouncedAddressMustBeThePeers) {
    ClientHarness h({}, {}, "127.0.0.2");
    EXPECT_THROW(h.Connect(), std::runtime_error);
    EXPECT_FALSE(h.speaker.HasCommandConnection());
}

TEST(SpeakerClientRequest, ReturnsTheWholeReplyAndLogsEveryStep) {
    vn2emu::SpeakerConfig config;
    config.state.solo = true;
    ClientHarness h(config);
    h.Connect();
    const auto from = h.Mark();
    const std::string reply = h.client->SendSpeakerMessageAndWait("SPKSOLO_GET", "");
    EXPECT_EQ(reply, "QVR;ACK;ON;219");
    EXPECT_EQ(Raw(h.speaker, 0), "QVR;SPKSOLO_GET;158");

    // The requester's four entries and the reader's completion, in this order.
    const auto log = h.ClientLog(from);
    const auto prefix = testing::ContainsRegex(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}: \\(127\\.0\\.0\\.1, this: "
        "0x[0-9A-F]{16}, "
        "sock: 0x[0-9A-F]{16}\\) ");
    std::vector<std::pair<std::string, std::string>> wanted = {
        {"Main: Sending message SPKSOLO_GET, md ptr is ", "Data is (None)"},
        {"QVR;SPKSOLO_GET;158   Main: QVR;SPKSOLO_GET;158 (Ptr is ", "Main: About to wait, md.complete is 0"},
        {"Thread: Received ACK or NACK:", "Token: ACK, md ptr: "},
        {"Main: condition wake", "Status is 1, complete is 1"},
        {"QVR;SPKSOLO_GET;158   Main: QVR;SPKSOLO_GET;158 (Ptr is ", "QVR;ACK;ON;219"},
    };
    std::size_t next = 0;
    for (const auto& e : log) {
        EXPECT_THAT(e.message, prefix);
        if (next < wanted.size() && e.message.find(wanted[next].first) != std::string::npos &&
            e.response.rfind(wanted[next].second, 0) == 0)
            ++next;
    }
    EXPECT_EQ(next, wanted.size()) << "missing entry " << (next < wanted.size() ? wanted[next].first : "");
    // The record's address is the same in all of them.
    std::string md;
    const std::string sending = "Main: Sending message SPKSOLO_GET, md ptr is ";
    for (const auto& e : log) {
        const auto at = e.message.rfind(sending);
        if (at != std::string::npos &&
            testing::Value(e.message.substr(at + sending.size()), testing::MatchesRegex("[0-9A-F]{16}")))
            md = e.message.substr(at + sending.size());
    }
    ASSERT_FALSE(md.empty());
    bool reader_saw_it = false;
    for (const auto& e : log)
        reader_saw_it |= e.response == "Token: ACK, md ptr: " + md + ", queue size 1";
    EXPECT_TRUE(reader_saw_it);
}

TEST(SpeakerClientRequest, TimeOutFailsReportsLostOnceAndLeavesNothingQueued) {
    ClientHarness h({}, Fast());
    h.Connect();
    h.speaker.AddFault({.kind = vn2emu::FaultKind::NoReply, .command = "SPKSOLO_GET", .count = -1});
    try {
        h.client->SendSpeakerMessageAndWait("SPKSOLO_GET", "");
        ADD_FAILURE() << "no time-out";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Timeout occurred. See message log for the final message.");
    }
    EXPECT_TRUE(h.client->IsLost());
    // A lost speaker is not asked again: the next request fails at once.
    try {
        h.client->SendSpeakerMessageAndWait("SPKSOLO_GET", "");
        ADD_FAILURE() << "a lost speaker was asked";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The speaker has been lost.");
    }
    EXPECT_EQ(h.speaker.Commands("SPKSOLO_GET").size(), 1u);
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) > 0; }));
    h.PumpFor(50ms);  // a second report would have been queued with the first
    EXPECT_EQ(h.sink.Count(Message::Lost), 1);
    ASSERT_EQ(h.sink.initiated.front().client, h.client.get());
    bool logged = false;
    for (const auto& e : h.ClientLog())
        logged |= e.response == "None (Timeout)";
    EXPECT_TRUE(logged);
}

TEST(SpeakerClientRequest, ALateReplyIsDroppedAndNeverAnswersTheNextRequest) {
    vn2emu::SpeakerConfig config;
    config.state.solo = true;
    config.state.mute = false;
    ClientHarness h(config, Fast());
    h.Connect();
    h.speaker.AddFault({.kind = vn2emu::FaultKind::LateReply, .command = "SPKSOLO_GET", .delay = 600ms});
    EXPECT_THROW(h.client->GetSolo(), std::runtime_error);
    // The late answer finds no request waiting: the timed-out one has left the queue.
    ASSERT_TRUE(h.PumpUntil([&] {
        for (const auto& e : h.ClientLog())
            if (e.message.find("no request pending; dropped") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_THROW(h.client->GetMute(), std::runtime_error);
    EXPECT_EQ(h.speaker.Commands("SPKMUTE_GET").size(), 0u);
}

TEST(SpeakerClientRequest, ClosedCommandConnectionLogsAndFailsAtOnce) {
    ClientHarness h;
    h.Connect();
    h.client->Disconnect(true);  // closes only the panel's command connection
    EXPECT_THROW(h.client->GetSoloMute(), std::runtime_error);
    bool attempted = false, not_open = false;
    for (const auto& e : h.ClientLog()) {
        attempted |= e.message.find("*** Attempted to send data on closed client! ***") != std::string::npos;
        not_open |= e.message.find("*** CLIENT IS NOT OPEN!!! ***") != std::string::npos;
    }
    EXPECT_TRUE(attempted);
    EXPECT_TRUE(not_open);
    EXPECT_TRUE(h.client->IsLost());
}

TEST(SpeakerClientRequest, ConcurrentRequestsStayMatchedDuringAnAliveFlood) {
    vn2emu::SpeakerConfig config;
    config.state.standby_delay = 17;
    config.state.solo_mute = true;
    ClientHarness h(config);
    h.Connect();
    h.speaker.StartAliveFlood(1ms);
    std::atomic<int> wrong{0}, failed{0};
    auto worker = [&](bool delay) {
        for (int i = 0; i < 60; ++i) {
            try {
                if (delay ? h.client->GetStandbyDelay() != 17 : !h.client->GetSoloMute())
                    ++wrong;
            } catch (const std::exception&) {
                ++failed;
            }
        }
    };
    std::thread a(worker, true), b(worker, false);
    a.join();
    b.join();
    h.speaker.StopAliveFlood();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_FALSE(h.client->IsLost());
    EXPECT_GT(h.speaker.AcksReceived(), 0u);
}

TEST(SpeakerClientReader, AliveIsAnsweredWithAnAckAndNothingElse) {
    ClientHarness h;
    h.Connect();
    h.speaker.SendAlive(3);
    ASSERT_TRUE(h.speaker.WaitUntil([](const auto& s) { return s.AcksReceived() >= 3; }, 2s));
    for (const auto& c : h.speaker.Commands())
        EXPECT_EQ(c.raw, "QVR;ACK;3");
    h.PumpFor(20ms);
    EXPECT_TRUE(h.sink.initiated.empty());
}

TEST(SpeakerClientReader, FaultAndLimiterReportsBecomeEvents) {
    ClientHarness h;
    h.Connect();
    h.speaker.SendLimiterEngaged(true);
    h.speaker.SendAmpFault(false);
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.initiated.size() == 2; }));
    EXPECT_EQ(h.sink.initiated[0].message, Message::LimiterEngaged);
    EXPECT_TRUE(h.sink.initiated[0].fault);
    EXPECT_EQ(h.sink.initiated[1].message, Message::AmpFault);
    EXPECT_FALSE(h.sink.initiated[1].fault);
    EXPECT_TRUE(h.client->IsLimiterEngaged());
    EXPECT_FALSE(h.client->IsAmpFault());
    EXPECT_TRUE(h.speaker.WaitUntil([](const auto& s) { return s.AcksReceived() >= 2; }, 2s));
    h.speaker.SendAmpFault(true);
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.initiated.size() == 3; }));
    EXPECT_TRUE(h.sink.initiated[2].fault);
    EXPECT_TRUE(h.client->IsAmpFault());
}

// A speaker that floods its reports holds one event of each kind in the window's queue, however
// many it sends; the window reads the latest state when it takes the event, and the next
// report after that queues one again.
TEST(SpeakerClientReader, AFloodOfReportsQueuesOneEventOfEachKindUntilTheWindowTakesIt) {
    ClientHarness h;
    h.Connect();
    h.sink.take_notices = false;
    constexpr int kReports = 300;
    for (int i = 0; i < kReports; ++i) {
        h.speaker.SendAmpFault(i % 2 == 0);
        h.speaker.SendLimiterEngaged(i % 3 == 0);
    }
    // Every report read and answered: the reader yields to other threads while it reads this
    // many, and on a busy machine (under a sanitizer beside the window tests) takes seconds.
    ASSERT_TRUE(h.speaker.WaitUntil([](const auto& s) { return s.AcksReceived() >= 2 * kReports; }, 60s));
    h.PumpFor(50ms);
    ASSERT_EQ(h.sink.initiated.size(), 2u);
    EXPECT_EQ(h.sink.Count(Message::AmpFault), 1);
    EXPECT_EQ(h.sink.Count(Message::LimiterEngaged), 1);
    EXPECT_FALSE(h.client->IsAmpFault()) << "the last report was OFF";
    EXPECT_FALSE(h.client->IsLimiterEngaged());
    // Taken: the next report is queued again, only its own kind.
    h.client->NoticeTaken(Message::AmpFault);
    h.speaker.SendAmpFault(true);
    h.speaker.SendLimiterEngaged(true);
    ASSERT_TRUE(h.speaker.WaitUntil([](const auto& s) { return s.AcksReceived() >= 2 * kReports + 2; }, 2s));
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.initiated.size() == 3; }));
    h.PumpFor(50ms);
    EXPECT_EQ(h.sink.initiated.size(), 3u);
    EXPECT_EQ(h.sink.initiated[2].message, Message::AmpFault);
    EXPECT_TRUE(h.client->IsAmpFault());
    EXPECT_TRUE(h.client->IsLimiterEngaged());
}

// A speaker that sends far more reports of its own accord than any speaker does (here 40000 a
// second, as fast as they are read) is cut off within two seconds or so: the client is lost, the
// window told so as a flood (Flooded, not Lost), and nothing more of it is read or answered.
// One that sends many, but not that many ("ALIVE" every millisecond), is read to the end (see
// ConcurrentRequestsStayMatchedDuringAnAliveFlood).
TEST(SpeakerClientReader, ASpeakerFloodingItsReportsIsCutOff) {
    // A flood is counted as it is read, and its reader yields to other threads. Under
    // ThreadSanitizer or AddressSanitizer beside the window tests on two processors the
    // instrumented reader read too few reports a second to be cut off within the bound (in 9.8
    // to 10.3 s, 3 runs of 3): there the limit is a hundredth of the protocol's.
    ClientHarness::Timeouts timeouts;
    if (vn2test::UnderThreadSanitizer() || vn2test::UnderAddressSanitizer())
        timeouts.reports_per_second /= 100;
    ClientHarness h({}, timeouts);
    h.Connect();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(h.client->Flooding());
    h.speaker.StartNotificationFlood(1ms, 20);
    // Known to flood at once (the window asks it nothing meanwhile), cut off after two seconds.
    EXPECT_TRUE(h.PumpUntil([&] { return h.client->Flooding(); }, 5s));
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Flooded) == 1; }, 10s));
    const auto took = std::chrono::steady_clock::now() - start;
    h.speaker.StopNotificationFlood();
    EXPECT_LT(took, 5s) << "cut off late";
    EXPECT_TRUE(h.client->IsLost());
    EXPECT_EQ(h.sink.Count(Message::Lost), 0) << "told as a flood, once";
    EXPECT_THROW(h.client->GetDim(), std::runtime_error);
    EXPECT_GT(h.speaker.NotificationsSent(), 2 * h.client->GetTimeouts().reports_per_second);
    EXPECT_TRUE(h.PumpUntil([&] { return !h.client->Flooding(); }, 3s)) << "a second after its last report";
}

// The flood rules at rates between a speaker's and a flood's: the limit, the two seconds in a
// row, and the reader that yields while it reads a flood. Under a sanitizer the reader reads too
// few reports a second for the protocol's limit (see ASpeakerFloodingItsReportsIsCutOff): there
// the limit and every rate are a tenth.
struct FloodScale {
    int divisor = vn2test::UnderThreadSanitizer() || vn2test::UnderAddressSanitizer() ? 10 : 1;
    ClientHarness::Timeouts Timeouts() const {
        ClientHarness::Timeouts t;
        t.reports_per_second /= static_cast<std::size_t>(divisor);
        // Under a sanitizer on two processors the reader, yielding since the flood, was seen to
        // take longer than a request's time-out to read what the flood left before a reply.
        if (divisor > 1)
            t.request = std::chrono::seconds(20);
        return t;
    }
    // A flood of `per_mille` thousandths of the limit: the emulator sends two reports per burst
    // step every tick.
    void Start(vn2emu::EmulatedSpeaker& speaker, int per_mille) const {
        const auto tick = std::chrono::milliseconds(10 * divisor);
        const int limit_per_tick = static_cast<int>(Timeouts().reports_per_second) * 10 * divisor / 1000;
        speaker.StartNotificationFlood(tick, limit_per_tick * per_mille / 1000 / 2);
    }
};

// The nice value of each thread of this process, by thread id, as the system has it.
std::map<int, int> ThreadNiceValues() {
    std::map<int, int> nice;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const std::string stat = vn2test::ReadFile(task.path() / "stat");
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos)
            continue;
        // After the name: state, then fields 4 to 18; the nice value is field 19.
        std::istringstream fields(stat.substr(name_end + 1));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i)
            if (i == 19)
                nice[std::stoi(task.path().filename().string())] = std::stoi(field);
    }
    return nice;
}

// The threads that `start` began.
std::vector<int> ThreadsStartedBy(const std::function<void()>& start) {
    const std::map<int, int> before = ThreadNiceValues();
    start();
    std::vector<int> started;
    for (const auto& [tid, nice] : ThreadNiceValues())
        if (!before.count(tid))
            started.push_back(tid);
    return started;
}

// A flood just under the limit is read to its end, however long: the speaker stays. Its reader
// yields meanwhile (its nice value raised, as the system shows it) and a quiet speaker's reader
// does not.
TEST(SpeakerClientReader, AFloodJustUnderTheLimitIsReadAndItsReaderYields) {
    const FloodScale scale;
    ClientHarness flooding({}, scale.Timeouts());
    ClientHarness quiet({}, scale.Timeouts());
    const std::vector<int> flooding_threads = ThreadsStartedBy([&] { flooding.Connect(); });
    const std::vector<int> quiet_threads = ThreadsStartedBy([&] { quiet.Connect(); });
    ASSERT_FALSE(flooding_threads.empty());
    ASSERT_FALSE(quiet_threads.empty());
    const int base = ThreadNiceValues().at(static_cast<int>(::getpid()));
    scale.Start(flooding.speaker, 900);
    const auto yielded = [&] {
        const std::map<int, int> nice = ThreadNiceValues();
        for (const int tid : flooding_threads)
            if (nice.count(tid) && nice.at(tid) > base)
                return true;
        return false;
    };
    EXPECT_TRUE(flooding.PumpUntil(yielded, 5s)) << "the flooding speaker's reader did not yield";
    for (const auto& [tid, nice] : ThreadNiceValues())
        if (std::find(quiet_threads.begin(), quiet_threads.end(), tid) != quiet_threads.end())
            EXPECT_EQ(nice, base) << "a quiet speaker's thread " << tid;
    // Four seconds: two and more seconds in a row, each under the limit. The reader yields to
    // everything else on the machine, so on a busy one it may read nothing for a while: the
    // flood counts as read if it was seen as one at the end of any moment of the four seconds.
    bool seen_flooding = false;
    flooding.PumpUntil(
        [&] {
            seen_flooding = seen_flooding || flooding.client->Flooding();
            return false;
        },
        4s);
    EXPECT_TRUE(seen_flooding);
    flooding.speaker.StopNotificationFlood();
    EXPECT_GT(flooding.speaker.NotificationsSent(), 3 * flooding.client->GetTimeouts().reports_per_second)
        << "the flood was slower than the row needs";
    // What the flood left in the connection is read before the speaker is asked anything: a
    // reply waits behind it (and, read at the yielding reader's pace on a busy machine, could
    // miss its time-out, which is the speaker's, not the rule's).
    EXPECT_TRUE(flooding.PumpUntil([&] { return !flooding.client->Flooding(); }, 20s));
    flooding.PumpFor(500ms);
    EXPECT_EQ(flooding.sink.Count(Message::Flooded), 0);
    EXPECT_FALSE(flooding.client->IsLost());
    EXPECT_NO_THROW(flooding.client->GetDim());
}

// A flood at one and a half times the limit, for two seconds in a row, is cut off.
TEST(SpeakerClientReader, AFloodAtOneAndAHalfTimesTheLimitIsCutOff) {
    const FloodScale scale;
    ClientHarness h({}, scale.Timeouts());
    h.Connect();
    const auto began = std::chrono::steady_clock::now();
    scale.Start(h.speaker, 1500);
    // The flooding reader lowers its own priority: on a busy machine it reads the flood in
    // bursts, and two seconds in a row over the limit may take a while to be seen.
    if (!h.PumpUntil([&] { return h.sink.Count(Message::Flooded) == 1; }, 30s)) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double rate = static_cast<double>(h.speaker.NotificationsSent()) / seconds;
        // Under a sanitizer on two processors the emulator's flood, held back by a reader that
        // yields, did not reach the row's rate: the row then says nothing of the rule.
        if (scale.divisor > 1 && rate < 1.5 * static_cast<double>(h.client->GetTimeouts().reports_per_second))
            GTEST_SKIP() << "the flood reached only " << rate << " reports a second here";
        FAIL() << "not cut off; " << h.speaker.NotificationsSent() << " reports sent";
    }
    h.speaker.StopNotificationFlood();
    EXPECT_TRUE(h.client->IsLost());
}

// Two bursts over the limit, each within a second, three seconds apart: no two seconds in a row
// over the limit, so the speaker stays (a speaker may catch up on reports after a stall).
TEST(SpeakerClientReader, TwoBurstsOverTheLimitThreeSecondsApartKeepTheSpeaker) {
    const FloodScale scale;
    ClientHarness h({}, scale.Timeouts());
    h.Connect();
    for (int burst = 0; burst < 2; ++burst) {
        if (burst > 0)
            h.PumpFor(2s);
        const std::size_t before = h.speaker.NotificationsSent();
        scale.Start(h.speaker, 1500);
        // About a second at one and a half times the limit, counted rather than timed: however
        // the seconds fall, at most one of them holds more than the limit (the burst is under
        // twice the limit in all, however late a busy machine stops it).
        const std::size_t burst_reports = h.client->GetTimeouts().reports_per_second * 3 / 2;
        h.PumpUntil([&] { return h.speaker.NotificationsSent() - before >= burst_reports; }, 10s);
        h.speaker.StopNotificationFlood();
        EXPECT_GT(h.speaker.NotificationsSent() - before, h.client->GetTimeouts().reports_per_second)
            << "burst " << burst << " was not over the limit";
    }
    h.PumpFor(1500ms);
    EXPECT_EQ(h.sink.Count(Message::Flooded), 0);
    EXPECT_FALSE(h.client->IsLost());
    // What the bursts left in the connection is read before the speaker is asked anything: a
    // reply waits behind it.
    EXPECT_TRUE(h.PumpUntil([&] { return !h.client->Flooding(); }, 20s));
    EXPECT_NO_THROW(h.client->GetDim());
}

TEST(SpeakerClientReader, AReportAndAReplyInOneReadAreBothHandled) {
    ClientHarness h;
    h.Connect();
    // The reply of the next command is sent in one write behind a limiter report.
    h.speaker.AddFault({.kind = vn2emu::FaultKind::Garbage,
                        .command = "SPKDIM_GET",
                        .text = "QVR;HXN_LIMITERENG;ON;73QVR;ACK;ON;219"});
    EXPECT_TRUE(h.client->GetDim());
    ASSERT_TRUE(h.PumpUntil([&] { return !h.sink.initiated.empty(); }));
    EXPECT_EQ(h.sink.initiated[0].message, Message::LimiterEngaged);
    EXPECT_TRUE(h.client->IsLimiterEngaged());
}

TEST(SpeakerClientReader, DisconnectFromTheSpeakerIsNoLoss) {
    ClientHarness h;
    h.Connect();
    h.speaker.SendDisconnect();
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Disconnect) == 1; }));
    EXPECT_TRUE(h.speaker.WaitUntil([](const auto& s) { return s.AcksReceived() >= 1; }, 2s));
    EXPECT_TRUE(h.speaker.WaitUntil([](const auto& s) { return !s.IsAnnounced(); }, 2s));
    h.PumpFor(50ms);
    EXPECT_EQ(h.sink.Count(Message::Lost), 0);
    EXPECT_FALSE(h.client->IsLost());
}

TEST(SpeakerClientReader, AnUnknownMessageEndsTheReaderAndMarksTheSpeakerLost) {
    ClientHarness h;
    h.Connect();
    // 249 + 59 + 66 + 79 + 71 + 85 + 83 = 692; 692 mod 256 = 180.
    h.speaker.SendRaw("QVR;BOGUS;180");
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) == 1; }));
    EXPECT_TRUE(h.client->IsLost());
    // The next request fails at once and reports nothing more.
    EXPECT_THROW(h.client->GetSoloMute(), std::runtime_error);
    h.PumpFor(20ms);
    EXPECT_EQ(h.sink.Count(Message::Lost), 1);
}

TEST(SpeakerClientReader, AMessageWithOneFieldEndsTheReaderToo) {
    ClientHarness h;
    h.Connect();
    // The next keyword ends the message "QVR".
    h.speaker.SendRaw("QVRQVR;ALIVE;165");
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) == 1; }));
}

TEST(SpeakerClientReader, ABadMessageIsShownCutAndLoggedWhole) {
    ClientHarness h;
    h.Connect();
    LogCapture capture;
    // A frame of 4000 empty fields, ended by the next message.
    const std::string bad = "QVR" + std::string(4000, ';');
    h.speaker.SendRaw(bad + "QVR;ALIVE;165");
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) == 1; }));
    wxLog::FlushActive();  // the reader's lines wait for the GUI thread

    // Nothing the speaker sent reaches any log line uncut (our own words before it aside).
    for (const auto& line : capture.lines)
        EXPECT_LE(FromUtf8(line.text).length(), 300u) << line.text.substr(0, 80);
    // The window is told once, with a text cut for its box.
    ASSERT_EQ(h.sink.fatal_errors.size(), 1u);
    const std::string& shown = h.sink.fatal_errors[0];
    EXPECT_EQ(shown.rfind("Fatal network error Message: QVR;;;;", 0), 0u) << shown.substr(0, 80);
    EXPECT_LE(std::count(shown.begin(), shown.end(), '\n'), 9);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");

    // The protocol log has all of it: the message and one line per field.
    bool whole = false;
    for (const auto& e : h.ClientLog())
        whole |= e.response.find("Message: " + bad + "\n") != std::string::npos &&
                 std::count(e.response.begin(), e.response.end(), '\n') > 4000;
    EXPECT_TRUE(whole);
}

TEST(SpeakerClientReader, ADroppedConnectionMarksTheSpeakerLost) {
    ClientHarness h;
    h.Connect();
    h.speaker.DropConnections();
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) == 1; }));
    EXPECT_THROW(h.client->GetSoloMute(), std::runtime_error);
    h.PumpFor(20ms);
    EXPECT_EQ(h.sink.Count(Message::Lost), 1);
}

TEST(SpeakerClientReader, ADropInTheMiddleOfARequestFailsItAndReportsLostOnce) {
    ClientHarness h;
    h.Connect();
    h.speaker.AddFault({.kind = vn2emu::FaultKind::DropConnection, .command = "SPKDELAY_GET"});
    EXPECT_THROW(h.client->GetDelay(), std::runtime_error);
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) >= 1; }));
    h.PumpFor(50ms);
    EXPECT_EQ(h.sink.Count(Message::Lost), 1);
}

TEST(SpeakerClientLifetime, DestroyingASilentClientEndsItsReaderAndReleasesItsObservers) {
    ClientHarness h;
    h.Connect();
    RecordingObserver window, icon;
    h.client->Subscribe(&window);
    h.client->Subscribe(&icon);
    ISpeakerClient* const gone = h.client.get();
    h.client.reset();  // closes the speaker's connection; the reader wakes and ends
    EXPECT_EQ(window.gone, std::vector<ISpeakerClient*>{gone});
    EXPECT_EQ(icon.gone, std::vector<ISpeakerClient*>{gone});
    EXPECT_TRUE(h.speaker.WaitUntil([](const auto& s) { return !s.IsAnnounced(); }, 2s));
    h.PumpFor(20ms);
    EXPECT_TRUE(h.sink.initiated.empty());
}

TEST(SpeakerClientLifetime, DisconnectSendsTheCommandAndClosesTheSpeakersConnection) {
    ClientHarness h;
    h.Connect();
    h.client->Disconnect(false);
    EXPECT_EQ(Raw(h.speaker, 0), "QVR;DISCONNECT;30");
    EXPECT_TRUE(h.speaker.WaitUntil([](const auto& s) { return !s.IsAnnounced(); }, 2s));
    h.PumpFor(50ms);
    EXPECT_EQ(h.sink.Count(Message::Lost), 0);
}

TEST(SpeakerClientLifetime, DisconnectByPeerSendsNothing) {
    ClientHarness h;
    h.Connect();
    h.client->Disconnect(true);
    EXPECT_TRUE(h.speaker.WaitUntil([](const auto& s) { return !s.HasCommandConnection(); }, 2s));
    EXPECT_EQ(h.speaker.CommandCount(), 0u);
}

TEST(SpeakerClientKeepAlive, AsksStandbyEnableWhileIdleAndDropsTheAnswer) {
    ClientHarness h({}, Fast());
    h.Connect();
    h.client->StartAliveTimer();
    EXPECT_TRUE(h.client->IsAliveTimerRunning());
    ASSERT_TRUE(h.PumpUntil([&] { return h.speaker.Commands("SPKSTANDBYENABLE_GET").size() >= 2; }));
    for (const auto& c : h.speaker.Commands())
        EXPECT_EQ(c.raw, "QVR;SPKSTANDBYENABLE_GET;29");
    h.client->StopAliveTimer();
    EXPECT_FALSE(h.client->IsAliveTimerRunning());
}

TEST(SpeakerClientKeepAlive, FailuresAreSwallowedAndALostSpeakerStopsIt) {
    ClientHarness h({}, Fast());
    h.Connect();
    h.speaker.AddFault({.kind = vn2emu::FaultKind::NoReply, .command = "SPKSTANDBYENABLE_GET", .count = -1});
    h.client->StartAliveTimer();
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) == 1; }));
    EXPECT_FALSE(h.client->IsAliveTimerRunning());
    // Started again, it still polls no lost speaker.
    h.client->StartAliveTimer();
    EXPECT_FALSE(h.client->IsAliveTimerRunning());
}

// TCP keeps no message boundaries: a reply cut at any byte is completed by the next read.
class SplitReplyTest : public testing::TestWithParam<std::size_t> {};

TEST_P(SplitReplyTest, IsCompletedByTheNextRead) {
    vn2emu::SpeakerConfig config;
    config.state.solo = true;
    ClientHarness h(config);
    h.Connect();
    // "QVR;ACK;ON;219" arrives as two reads 30 ms apart, cut after byte GetParam().
    h.speaker.AddFault({.kind = vn2emu::FaultKind::SplitReply,
                        .command = "SPKSOLO_GET",
                        .delay = 30ms,
                        .split_at = GetParam()});
    EXPECT_EQ(h.client->SendSpeakerMessageAndWait("SPKSOLO_GET", ""), "QVR;ACK;ON;219");
    EXPECT_FALSE(h.client->GetMute());
    h.PumpFor(20ms);
    EXPECT_TRUE(h.sink.initiated.empty());
    EXPECT_FALSE(h.client->IsLost());
}

// Every cut, the keyword itself included.
INSTANTIATE_TEST_SUITE_P(EveryByte, SplitReplyTest, testing::Range<std::size_t>(1, 14),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return "At" + std::to_string(info.param);
                         });

TEST(SpeakerClientReader, ALongReplyOverManyReadsIsReassembled) {
    vn2emu::SpeakerConfig config;
    ClientHarness h(config);
    h.Connect();
    // A preset name far longer than one read of 1024 bytes.
    const std::string name(5000, 'n');
    h.speaker.AddFault({.kind = vn2emu::FaultKind::CustomReply, .command = "SPKEQNAME_GET", .text = name});
    EXPECT_EQ(h.client->GetSpeakerEQName(PresetType::User, 1), name);
    EXPECT_FALSE(h.client->IsLost());
}

TEST(SpeakerClientReader, AMessageThatNeverCompletesLosesTheSpeakerAfterTheTimeOut) {
    ClientHarness::Timeouts t = Fast();
    t.request = 1000ms;
    ClientHarness h({}, t);
    h.Connect();
    const auto start = std::chrono::steady_clock::now();
    h.speaker.SendRaw("QVR;ACK;O");
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) == 1; }, 20s));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, t.request - 50ms);  // it was given the request time-out to complete
    EXPECT_LT(took, 2 * t.request) << "lost at its first time-out, not later";
    EXPECT_TRUE(h.client->IsLost());
}

TEST(SpeakerClientReader, AMessagePastItsSizeLimitLosesTheSpeakerAtOnce) {
    ClientHarness::Timeouts t;
    t.request = 10s;
    ClientHarness h({}, t);
    h.Connect();
    const auto start = std::chrono::steady_clock::now();
    h.speaker.SendRaw("QVR;ACK;" + std::string(70 * 1024, 'x'));
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) == 1; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(SpeakerClientRequest, MessagesWithoutARequestGoOutWhole) {
    ClientHarness h;
    h.Connect();
    std::string written;
    h.client->SendMessageNoWait("SPKLOCATE", "", &written);
    EXPECT_EQ(written, "QVR;SPKLOCATE;218");
    h.client->SendAck("");
    ASSERT_TRUE(h.speaker.WaitForCommand("ACK", 2s));
    ASSERT_TRUE(h.speaker.WaitForCommand("SPKLOCATE", 2s));
    EXPECT_EQ(h.speaker.Commands("ACK").front().raw, "QVR;ACK;3");
    // The speaker's answer to the locate finds no request and is dropped.
    ASSERT_TRUE(h.PumpUntil([&] {
        for (const auto& e : h.ClientLog())
            if (e.message.find("no request pending; dropped") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_FALSE(h.client->IsLost());
}
