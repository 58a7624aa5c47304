// A speaker that stops answering or stops reading: what it may cost the panel. The GUI thread
// waits at most one request time-out for it, the keep-alive never waits on the GUI thread, a
// lost speaker is never asked again, and its client goes without hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "QVRConnect/MessageFraming.h"
#include "client_harness.h"
#include "raw_speaker.h"
#include "support/test_support.h"

using namespace std::chrono_literals;
using Message = SpeakerInitiatedEvent::Message;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `call` on a thread of its own and returns how long it took, or nothing when it had not
// returned after `deadline`; `unblock` then frees it so that it can be joined.
std::optional<Clock::duration> TimedCall(const std::function<void()>& call,
                                         std::chrono::milliseconds deadline,
                                         const std::function<void()>& unblock) {
    const auto start = Clock::now();
    auto done = std::async(std::launch::async, [&] {
        call();
        return Clock::now() - start;
    });
    if (done.wait_for(deadline) == std::future_status::ready)
        return done.get();
    unblock();
    done.wait();
    return std::nullopt;
}

ClientHarness::Timeouts Waits(std::chrono::milliseconds request, std::chrono::milliseconds alive = 3000ms) {
    ClientHarness::Timeouts t;
    t.request = request;
    t.firmware_block = request;
    t.alive = alive;
    // The floods here stand for a speaker that sends and reads nothing back: cut off for its
    // flood, it would never fill the buffers these tests are about.
    t.reports_per_second = 0;
    return t;
}

// How long a flooded client may take to fill the socket buffers with acknowledgements (some
// hundred thousand of them): seconds, and under AddressSanitizer on two busy processors tens of
// seconds; an outcome awaited, not a time measured.
constexpr auto kFillBuffers = 120s;

std::size_t Polls(const vn2emu::EmulatedSpeaker& s) {
    return s.Commands("SPKSTANDBYENABLE_GET").size();
}

// A request as its caller saw it: it completed at some moment between the call and the return.
struct RequestSpan {
    Clock::time_point called;
    Clock::time_point returned;
};

// Whether some moment t, at least `period` after `start` and not after `until`, had no request
// completed for certain in the period before it: no request both called after t - period and
// returned by t. A keep-alive poll is due only at such a moment, so one that arrived at `until`
// was decided at one. Each request keeps the moments in [returned, called + period) from
// being one; the first moment after start + period that none keeps is start + period itself
// or the end of such a stretch.
bool QuietPeriodBefore(Clock::time_point until, Clock::time_point start, Clock::duration period,
                       const std::vector<RequestSpan>& requests) {
    std::vector<Clock::time_point> moments{start + period};
    for (const RequestSpan& r : requests)
        moments.push_back(r.called + period);
    return std::any_of(moments.begin(), moments.end(), [&](Clock::time_point t) {
        return t >= start + period && t <= until &&
               std::none_of(requests.begin(), requests.end(),
                            [&](const RequestSpan& r) { return r.called > t - period && r.returned <= t; });
    });
}

}  // namespace

// --------------------------------------------------------------------------------------
// Writes

TEST(SpeakerClientWrite, AWriteTheSpeakerDoesNotTakeEndsAtTheRequestTimeOut) {
    RawSpeakerHarness h(Waits(400ms));
    h.Connect();
    const std::string bytes(16 << 20, 'x');  // far more than the socket buffers take (4 MiB at most)
    bool threw = false;
    const auto took = TimedCall(
        [&] {
            try {
                h.client->WriteBytes(bytes);
            } catch (const std::exception&) {
                threw = true;
            }
        },
        5s, [&] { ::close(std::exchange(h.command, -1)); });
    ASSERT_TRUE(took) << "the write waited for a speaker that reads nothing";
    EXPECT_GE(*took, 350ms);
    EXPECT_LT(*took, 2s);
    EXPECT_TRUE(threw);
    EXPECT_TRUE(h.client->IsLost());
    EXPECT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) == 1; }, 2s));
}

TEST(SpeakerClientWrite, AnAckStuckOnASpeakerThatReadsNothingCostsARequestOneTimeOutAtMost) {
    RawSpeakerHarness h(Waits(500ms));
    h.Connect();
    // The speaker sends "ALIVE" after "ALIVE" and reads none of the acknowledgements. The
    // reader ends up in an acknowledgement that does not go out; after a time-out of that
    // write the speaker is lost.
    h.StartFlood();
    const bool stuck = h.WaitForReaderStuckInAck(300ms, kFillBuffers);
    ASSERT_TRUE(stuck || h.client->IsLost());
    // What the GUI thread asks now is answered, with a failure, within one time-out.
    const auto took = TimedCall([&] { EXPECT_THROW(h.client->GetSoloMute(), std::runtime_error); }, 5s,
                                [&] { ::close(std::exchange(h.command, -1)); });
    ASSERT_TRUE(took) << "the request waited behind the stuck acknowledgement";
    EXPECT_LT(*took, 1500ms);
    EXPECT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) == 1; }, 2s));
    h.StopFlood();
}

// --------------------------------------------------------------------------------------
// Lost at once

TEST(SpeakerClientLost, AfterOneTimeOutEveryRequestFailsAtOnce) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "fw.bin", std::string(2000, 'f'));
    // Long enough that a call that waited for it shows, however busy the machine.
    constexpr auto kTimeOut = 2000ms;
    ClientHarness h({}, Waits(kTimeOut));
    h.Connect();
    h.speaker.AddFault({.kind = vn2emu::FaultKind::NoReply, .command = "", .count = -1});
    const auto start = Clock::now();
    EXPECT_THROW(h.client->GetSoloMute(), std::runtime_error);
    EXPECT_GE(Clock::now() - start, kTimeOut);
    ASSERT_TRUE(h.client->IsLost());

    struct Path {
        const char* name;
        std::function<void()> call;
    };
    SpeakerClient& c = *h.client;
    const Path paths[] = {
        {"Request", [&] { c.SendSpeakerMessageAndWait("SPKDIM_GET", ""); }},
        {"Getter", [&] { c.GetSolo(); }},
        {"Setter", [&] { c.SetMute(true); }},
        {"Name", [&] { c.Name(); }},
        {"Locate", [&] { c.Locate(); }},
        {"Alive", [&] { c.SendAlive(); }},
        {"FirmwareBlock", [&] { c.SendFWBlock(0, "abcd", 4); }},
        {"Download", [&] { c.DownloadFirmware((dir / "fw.bin").string(), WindowLink()); }},
        {"Disconnect", [&] { c.Disconnect(false); }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        const auto t0 = Clock::now();
        EXPECT_THROW(path.call(), std::runtime_error);
        EXPECT_LT(Clock::now() - t0, kTimeOut) << "waited for a time-out";
    }
    // A lost speaker is not asked again, and it is reported once.
    EXPECT_EQ(h.speaker.CommandCount(), 1u);
    h.PumpFor(30ms);
    EXPECT_EQ(h.sink.Count(Message::Lost), 1);
}

TEST(SpeakerClientLost, ARequestWaitingBehindATimedOutOneFailsWithIt) {
    constexpr auto kTimeOut = 3000ms;
    ClientHarness h({}, Waits(kTimeOut));
    h.Connect();
    h.speaker.AddFault({.kind = vn2emu::FaultKind::NoReply, .command = "", .count = -1});
    std::atomic<bool> first_done{false};
    std::thread first([&] {
        EXPECT_THROW(h.client->GetSoloMute(), std::runtime_error);
        first_done = true;
    });
    ASSERT_TRUE(h.speaker.WaitForCommand("SPKSOLOMUTE_GET", 10s));
    // The second request starts half a time-out later (while the first one waits), so that
    // the end of the first one's time-out and of its own lie that far apart.
    std::this_thread::sleep_for(kTimeOut / 2);
    const bool first_waiting = !first_done;
    const auto second_start = Clock::now();
    EXPECT_THROW(h.client->GetStandbyDelay(), std::runtime_error);
    const auto second_end = Clock::now();
    first.join();
    ASSERT_TRUE(first_waiting) << "the first request had ended before the second was made";
    // It ended with the first one, before a time-out of its own.
    EXPECT_LT(second_end - second_start, kTimeOut);
}

// --------------------------------------------------------------------------------------
// Threads asking one speaker at once

// A speaker answers its requests in turn: one written while another is still being answered
// waits for that one first. Its time-out counts only its own answer.
constexpr auto kInTurnTimeOut = 2000ms;
constexpr auto kInTurnLatency = 1300ms;  // well within the time-out, twice it well beyond

// The most requests the client had waiting for their replies at once, by its log.
std::size_t MostPending(const ClientHarness& h, const std::string& marker) {
    std::size_t most = 0;
    const std::string tag = "queue size ";
    for (const auto& e : h.ClientLog(marker)) {
        const auto at = e.response.find(tag);
        if (at != std::string::npos)
            most = std::max<std::size_t>(most, std::stoul(e.response.substr(at + tag.size())));
    }
    return most;
}

TEST(SpeakerClientInTurn, ThreadsAskingAtOnceEachWaitOnlyForTheirOwnAnswer) {
    struct Case {
        int threads;
        int requests;  // each
    };
    for (const Case c : {Case{2, 2}, Case{3, 1}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads asking " + std::to_string(c.requests) +
                     " times each");
        vn2emu::SpeakerConfig config;
        config.state.standby_delay = 17;
        config.state.solo_mute = true;
        config.state.standby_enable = true;
        config.latency = kInTurnLatency;
        ClientHarness h(config, Waits(kInTurnTimeOut, 60s));
        h.Connect();
        const std::string marker = h.Mark();
        // Each thread its own question, so that an answer taken for another's shows.
        const std::function<bool()> asks[] = {
            [&] { return h.client->GetStandbyDelay() == 17; },
            [&] { return h.client->GetSoloMute(); },
            [&] { return h.client->GetStandbyEnable(); },
        };
        std::atomic<int> ready{0}, wrong{0};
        std::vector<std::string> failures(static_cast<std::size_t>(c.threads));
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready < c.threads)
                    std::this_thread::yield();
                for (int i = 0; i < c.requests; ++i) {
                    try {
                        if (!asks[t]())
                            ++wrong;
                    } catch (const std::exception& e) {
                        failures[static_cast<std::size_t>(t)] += std::string(e.what()) + " ";
                    }
                }
            });
        for (auto& thread : threads)
            thread.join();
        // They were written before the speaker had answered the first.
        ASSERT_GE(MostPending(h, marker), 2u) << "the requests never waited for their answers together";
        for (int t = 0; t < c.threads; ++t)
            EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << "thread " << t;
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_FALSE(h.client->IsLost());
        h.PumpFor(50ms);
        EXPECT_EQ(h.sink.Count(Message::Lost), 0);
        EXPECT_EQ(h.speaker.CommandCount(), static_cast<std::size_t>(c.threads * c.requests));
    }
}

TEST(SpeakerClientInTurn, ARequestBehindAnAnsweredOneStillTimesOut) {
    vn2emu::SpeakerConfig config;
    config.state.solo_mute = true;
    config.latency = kInTurnLatency;
    ClientHarness h(config, Waits(kInTurnTimeOut, 60s));
    h.Connect();
    h.speaker.AddFault({.kind = vn2emu::FaultKind::NoReply, .command = "SPKSTANDBYDLY_GET", .count = -1});
    Clock::time_point first_back{};
    std::thread first([&] {
        EXPECT_TRUE(h.client->GetSoloMute());
        first_back = Clock::now();
    });
    ASSERT_TRUE(h.speaker.WaitForCommand("SPKSOLOMUTE_GET", 10s));
    EXPECT_THROW(h.client->GetStandbyDelay(), std::runtime_error);
    const auto second_back = Clock::now();
    first.join();
    EXPECT_TRUE(h.client->IsLost());
    // Its time-out ran from the answer before it, and ended it.
    EXPECT_GE(second_back - first_back, kInTurnTimeOut - 100ms);
    EXPECT_LT(second_back - first_back, kInTurnTimeOut + 1500ms);
    EXPECT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Lost) == 1; }, 2s));
}

// --------------------------------------------------------------------------------------
// Keep-alive

TEST(SpeakerClientKeepAlive, RunsWithoutTheGuiThread) {
    ClientHarness h({}, Waits(1000ms, 100ms));
    h.Connect();
    h.client->StartAliveTimer();
    // The test thread handles no event at all meanwhile.
    EXPECT_TRUE(h.speaker.WaitForCommand("SPKSTANDBYENABLE_GET", 3s, 2));
    h.client->StopAliveTimer();
}

TEST(SpeakerClientKeepAlive, ASilentSpeakerNeverHoldsTheGuiThreadAndIsNotPolledOnceLost) {
    constexpr auto kTimeOut = 2000ms;
    ClientHarness h({}, Waits(kTimeOut, 100ms));
    h.Connect();
    h.speaker.AddFault({.kind = vn2emu::FaultKind::NoReply, .command = "SPKSTANDBYENABLE_GET", .count = -1});
    // Read before the client sends its poll: the speaker notes the poll only once it has read
    // it, on a thread of its own, which a busy machine may run some milliseconds later.
    const auto started = Clock::now();
    h.client->StartAliveTimer();
    Clock::duration longest{};
    Clock::time_point lost_at;
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end && h.sink.Count(Message::Lost) == 0) {
        const auto t0 = Clock::now();
        h.PumpFor(5ms);
        longest = std::max(longest, Clock::now() - t0);
        lost_at = Clock::now();
    }
    ASSERT_EQ(h.sink.Count(Message::Lost), 1);
    // A pump that waited for the speaker's answer would have lasted a time-out.
    EXPECT_LT(longest, kTimeOut) << "the GUI thread waited for the speaker";
    const auto polls = h.speaker.Commands("SPKSTANDBYENABLE_GET");
    ASSERT_FALSE(polls.empty());
    // Reported after the failed request's time-out, which starts after the start of the timer
    // and before the speaker notes the poll, and not a second time-out later.
    EXPECT_GE(lost_at - started, kTimeOut);
    EXPECT_LT(lost_at - polls.front().when, 2 * kTimeOut);

    EXPECT_FALSE(h.client->IsAliveTimerRunning());
    h.PumpFor(600ms);  // six periods
    EXPECT_EQ(Polls(h.speaker), polls.size());
    EXPECT_EQ(h.sink.Count(Message::Lost), 1);
}

TEST(SpeakerClientKeepAlive, CompletedRequestsPostponeIt) {
    constexpr auto kPeriod = 200ms;
    ClientHarness h({}, Waits(3000ms, kPeriod));
    h.Connect();
    std::vector<RequestSpan> requests;
    const auto started = Clock::now();
    h.client->StartAliveTimer();
    for (int i = 0; i < 20; ++i) {
        RequestSpan request{Clock::now(), {}};
        h.client->GetSoloMute();
        request.returned = Clock::now();
        requests.push_back(request);
        h.PumpFor(40ms);
    }
    // Left alone, it polls again.
    EXPECT_TRUE(h.PumpUntil([&] { return Polls(h.speaker) >= 2; }, 20s));
    h.client->StopAliveTimer();
    // A request in flight postpones nothing: a poll may follow one at once when the test
    // thread paused for a period (as on a busy machine). What each poll needs is a period
    // before it without a completed request.
    const auto polls = h.speaker.Commands("SPKSTANDBYENABLE_GET");
    ASSERT_GE(polls.size(), 2u);
    for (const auto& poll : polls) {
        EXPECT_TRUE(QuietPeriodBefore(poll.when, started, kPeriod, requests))
            << "a poll came "
            << std::chrono::duration_cast<std::chrono::microseconds>(poll.when - started).count()
            << " us after the start, with a request completed in every period before it";
    }
}

TEST(SpeakerClientKeepAlive, StopsWhenThePanelDisconnects) {
    ClientHarness h({}, Waits(1000ms, 50ms));
    h.Connect();
    h.client->StartAliveTimer();
    ASSERT_TRUE(h.PumpUntil([&] { return Polls(h.speaker) > 0; }));
    h.client->Disconnect(false);
    EXPECT_FALSE(h.client->IsAliveTimerRunning());
    h.PumpFor(300ms);
    const auto commands = h.speaker.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().word, "DISCONNECT");
    EXPECT_EQ(h.sink.Count(Message::Lost), 0);
}

TEST(SpeakerClientKeepAlive, StopsWhenTheSpeakerSaysGoodbye) {
    ClientHarness h({}, Waits(1000ms, 50ms));
    h.Connect();
    h.client->StartAliveTimer();
    ASSERT_TRUE(h.PumpUntil([&] { return Polls(h.speaker) > 0; }));
    h.speaker.SendDisconnect();
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Disconnect) == 1; }));
    h.PumpFor(300ms);
    EXPECT_FALSE(h.client->IsAliveTimerRunning());
    EXPECT_EQ(h.sink.Count(Message::Lost), 0) << "a speaker that left was polled and reported lost";
}

// --------------------------------------------------------------------------------------
// Going away

TEST(SpeakerClientLifetime, DestroyingAClientWhoseKeepAliveWaitsForAReplyReturnsAtOnce) {
    ClientHarness h({}, Waits(5000ms, 50ms));
    h.Connect();
    h.speaker.AddFault({.kind = vn2emu::FaultKind::NoReply, .command = "SPKSTANDBYENABLE_GET", .count = -1});
    h.client->StartAliveTimer();
    ASSERT_TRUE(h.speaker.WaitForCommand("SPKSTANDBYENABLE_GET", 3s));
    const auto t0 = Clock::now();
    h.client.reset();
    EXPECT_LT(Clock::now() - t0, 1s);
    h.PumpFor(50ms);
    EXPECT_TRUE(h.sink.initiated.empty()) << "a client that is going reports nothing";
}

TEST(SpeakerClientLifetime, DestroyingAClientWhoseReaderIsStuckInAWriteReturnsAtOnce) {
    RawSpeakerHarness h(Waits(10s));
    h.Connect();
    h.StartFlood();
    ASSERT_TRUE(h.WaitForReaderStuckInAck(300ms, kFillBuffers));
    const auto t0 = Clock::now();
    h.client.reset();
    EXPECT_LT(Clock::now() - t0, 1s);
    h.StopFlood();
    h.PumpFor(50ms);
    EXPECT_TRUE(h.sink.initiated.empty());
}

// Messages behind "DISCONNECT" in the same read come after the end of the connection: no
// acknowledgement for them, and a waiting request is not answered by them.
TEST(SpeakerClientDisconnect, WhatFollowsDisconnectInTheSameReadIsNotHandled) {
    RawSpeakerHarness h(Waits(10s));
    h.Connect();
    std::optional<std::string> reply;
    std::string error;
    std::thread requester([&] {
        try {
            reply = h.client->SendSpeakerMessageAndWait("SPKNAME_GET", "");
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    std::string commands = h.ReadCommands(500ms);
    ASSERT_EQ(commands, FrameMessage("SPKNAME_GET", ""));
    h.SendOnLink(FrameMessage("DISCONNECT", "") + FrameMessage("ALIVE", "") + FrameMessage("ACK", "x"));
    requester.join();
    EXPECT_FALSE(reply.has_value()) << *reply;
    EXPECT_EQ(error, "The speaker's connection is closed.");
    EXPECT_EQ(h.ReadCommands(500ms), FrameMessage("ACK", "")) << "only DISCONNECT is acknowledged";
    ASSERT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Disconnect) == 1; }));
    EXPECT_EQ(h.sink.Count(Message::Lost), 0);
}

// A speaker that leaves at once resets its end of the command connection and then says
// "DISCONNECT": the acknowledgement cannot be written, and the speaker has left all the same.
// The window hears of it once, as a disconnect, whether the client's reader reads it or a
// request that waits for its reply does.
TEST(SpeakerClientDisconnect, ASpeakerThatClosedItsEndBeforeTheAcknowledgementHasLeftAllTheSame) {
    for (const bool request_waiting : {false, true}) {
        SCOPED_TRACE(request_waiting ? "read by a waiting request" : "read by the reader");
        RawSpeakerHarness h(Waits(10s));
        h.Connect();
        std::string error;
        std::thread requester;
        if (request_waiting) {
            requester = std::thread([&] {
                try {
                    h.client->SendSpeakerMessageAndWait("SPKEQNAME_GET", "U,1");
                } catch (const std::exception& e) {
                    error = e.what();
                }
            });
            // The request is out: the speaker has read it.
            const std::string frame = FrameMessage("SPKEQNAME_GET", "U,1");
            std::string read;
            const auto end = Clock::now() + 10s;
            while (read.size() < frame.size() && Clock::now() < end)
                read += h.ReadCommands(20ms);
            EXPECT_EQ(read, frame);
        }
        const bool reset = h.ResetCommandConnection(10s);
        EXPECT_TRUE(reset);
        h.SendOnLink(FrameMessage("DISCONNECT", ""));
        if (requester.joinable())
            requester.join();
        if (!reset)
            continue;
        if (request_waiting)
            EXPECT_EQ(error, "The speaker's connection is closed.");
        EXPECT_TRUE(h.PumpUntil([&] { return h.sink.Count(Message::Disconnect) == 1; }, 10s));
        h.PumpFor(50ms);
        EXPECT_EQ(h.sink.Count(Message::Disconnect), 1);
        EXPECT_EQ(h.sink.Count(Message::Lost), 0);
        EXPECT_FALSE(h.client->IsLost());
        const auto log = h.ClientLog();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const MessageLogEntry& e) {
            return e.message.find("The acknowledgement of DISCONNECT was not written.") != std::string::npos;
        })) << "the acknowledgement went out: the speaker's reset came too late to be tested";
    }
}
