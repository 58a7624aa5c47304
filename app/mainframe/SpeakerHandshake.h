#pragma once
// What the main window does with a speaker that has announced itself before it lists it: it
// opens the command connection to the port the speaker announced, and asks the speaker's name
// and its firmware version. All of it runs on a thread of the handshake's own, so a speaker
// whose port never completes the TCP handshake, or that does not answer, holds that thread for
// its time-outs and never the window; speakers announced together are connected and asked at
// the same time.
//
// The thread touches its speaker and this record and nothing else; its last act queues a
// SpeakerHandshakeEvent to the window through the window's link (a closed window gets
// nothing). The window (GUI thread) joins the thread before it reads the results, before it
// deletes the speaker, and before the window itself goes.
//
// The handshake also keeps the announcement's place among the announcement server's waiting
// ones (`slot`, see AnnouncementSlots): a speaker counts as waiting until the window has listed
// or refused it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/ThreadToWindow.h"
#include "app/model/SpeakerCommand.h"

class SpeakerHandshake {
public:
    // `client` has announced itself and outlives the handshake's thread; a networked one
    // (SpeakerClient) is connected first. `window` receives the SpeakerHandshakeEvent; `slot`
    // is let go of with the handshake.
    SpeakerHandshake(ISpeakerClient* client, const WindowLink& window, std::shared_ptr<void> slot = {});
    // Cancels (while its thread runs) and joins.
    ~SpeakerHandshake();
    SpeakerHandshake(const SpeakerHandshake&) = delete;
    SpeakerHandshake& operator=(const SpeakerHandshake&) = delete;

    // Starts the thread; without a thread to be had the requests run here, on the caller's.
    void Start();
    // The requests not started yet are not made; a connect under way ends within a tenth of a
    // second, a request under way within its time-out (at once when the speaker's connection
    // ends).
    void Cancel();
    void Join();

    ISpeakerClient* Client() const { return client; }
    std::uint64_t Serial() const { return serial; }

    // The results, read only after Join.
    struct Result {
        // The command connection: Done when it is open (always for a simulated speaker); the
        // rest is asked only then.
        SpeakerCallEnd connection = SpeakerCallEnd::Lost;
        std::string connection_error;
        SpeakerCallEnd name = SpeakerCallEnd::Lost;
        std::string name_text;
        bool version_asked = false;
        SpeakerCallEnd version = SpeakerCallEnd::Lost;
        ISpeakerClient::FirmwareVersion firmware;
    };
    const Result& Results() const { return result; }

    // The window's own bookkeeping (GUI thread only).
    bool ended = false;          // its event has come and the thread is joined
    bool gone = false;           // a Lost or Disconnect event of the speaker came meanwhile
    bool reported_lost = false;  // that event was Lost (or Flooded)
    bool flooded = false;        // that event was Flooded

private:
    void Run();

    ISpeakerClient* const client;
    const std::uint64_t serial;
    const WindowLink window;
    std::atomic<bool> cancelled{false};
    const std::shared_ptr<void> slot;
    Result result;
    std::thread thread;
};
