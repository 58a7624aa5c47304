#pragma once
// What the main window asks a speaker that has announced itself before it lists it: its name
// and its firmware version. Both are asked on a thread of the handshake's own, so a speaker
// that does not answer holds that thread for its time-out and never the window; speakers
// announced together are asked at the same time.
//
// The thread touches its speaker and this record and nothing else; its last act queues a
// SpeakerHandshakeEvent to the window through the window's link (a closed window gets
// nothing). The window (GUI thread) joins the thread before it reads the results, before it
// deletes the speaker, and before the window itself goes.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/ThreadToWindow.h"
#include "app/model/SpeakerCommand.h"

class SpeakerHandshake {
public:
    // `client` is connected (SpeakerClient::HandleSpeakerAvail) and outlives the handshake's
    // thread; `window` receives the SpeakerHandshakeEvent.
    SpeakerHandshake(ISpeakerClient* client, const WindowLink& window);
    // Cancels and joins.
    ~SpeakerHandshake();
    SpeakerHandshake(const SpeakerHandshake&) = delete;
    SpeakerHandshake& operator=(const SpeakerHandshake&) = delete;

    // Starts the thread; without a thread to be had the requests run here, on the caller's.
    void Start();
    // The requests not started yet are not made; the one under way ends within its time-out
    // (at once when the speaker's connection ends).
    void Cancel();
    void Join();

    ISpeakerClient* Client() const { return client; }
    std::uint64_t Serial() const { return serial; }

    // The results, read only after Join.
    struct Result {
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
    bool reported_lost = false;  // that event was Lost

private:
    void Run();

    ISpeakerClient* const client;
    const std::uint64_t serial;
    const WindowLink window;
    std::atomic<bool> cancelled{false};
    Result result;
    std::thread thread;
};
