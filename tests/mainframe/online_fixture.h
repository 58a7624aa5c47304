#pragma once
// The window online with emulated speakers on loopback. The window's own announcement server
// listens on a free port and each emulated speaker announces itself to it directly, as after a
// discovery; no broadcast is ever sent.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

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

    // Adds an emulated speaker on the next loopback address, lets it announce itself and
    // waits (bounded) until the window lists it.
    vn2emu::EmulatedSpeaker& Announce(vn2emu::SpeakerState state = {});

    // A fixture that needs other waits changes these in its constructor.
    SpeakerClient::Timeouts client_timeouts;
    int speakers_made = 0;
    std::unique_ptr<vn2emu::SpeakerEmulator> emulator = std::make_unique<vn2emu::SpeakerEmulator>();
};

}  // namespace mftest
