#pragma once
// The window online with emulated speakers on loopback. The window's own announcement server
// listens on a free port and each emulated speaker announces itself to it directly, as after a
// discovery; no broadcast is ever sent.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "QVRConnect/SpeakerClient.h"
#include "support/mainframe_fixture.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace mftest {

class OnlineFrameTest : public MainFrameTest {
protected:
    OnlineFrameTest();
    // Builds the window with speaker clients of `client_timeouts` and starts its
    // announcement server.
    void SetUp() override;
    // The window goes first: its clients still talk to the emulated speakers until then.
    void TearDown() override;

    // Makes the client of each announced speaker, on the announcement server's thread: a
    // SpeakerClient with `client_timeouts`. A fixture that needs a client of its own overrides it.
    virtual ISpeakerClient* MakeClient(std::shared_ptr<MainFrameServer::Socket> socket, const std::string& ip,
                                       int port, const WindowLink& sink);

    // Adds an emulated speaker on the next loopback address (the window tells speakers apart by
    // address); it has not announced itself yet.
    vn2emu::EmulatedSpeaker& AddSpeaker(vn2emu::SpeakerConfig config = {});
    // Adds an emulated speaker, lets it announce itself and waits (bounded) until the window
    // lists it.
    vn2emu::EmulatedSpeaker& Announce(vn2emu::SpeakerState state = {});

    // A fixture that needs other waits changes these in its constructor.
    SpeakerClient::Timeouts client_timeouts;
    int speakers_made = 0;
    std::unique_ptr<vn2emu::SpeakerEmulator> emulator = std::make_unique<vn2emu::SpeakerEmulator>();
};

// The window against speakers that answer late, not never: the protocol's request time-out, and
// no keep-alive question of the clients' own among the requests a test counts.
class LateSpeakersFrameTest : public OnlineFrameTest {
protected:
    LateSpeakersFrameTest() {
        client_timeouts = SpeakerClient::Timeouts{};
        client_timeouts.alive = std::chrono::hours(1);
    }
    ISpeakerClient* Client(std::size_t index) const { return frame->GetClients().at(index); }
};

}  // namespace mftest
