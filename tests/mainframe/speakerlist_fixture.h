#pragma once
// The window online with emulated speakers on loopback: its announcement server on a free
// port; each speaker announces itself directly, no broadcast.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "QVRConnect/SpeakerClient.h"
#include "mainframe_fixture.h"
#include "speakerlist_support.h"
#include "support/gui_test_support.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace sltest {

class SpeakerListTest : public mftest::MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        MainFrameServer::Options options;
        options.port = 0;
        options.make_client = [](std::shared_ptr<MainFrameServer::Socket> socket, const std::string& ip, int port,
                                 wxEvtHandler* sink) -> ISpeakerClient* {
            SpeakerClient::Timeouts t;
            t.request = std::chrono::milliseconds(400);
            return new SpeakerClient(std::move(socket), ip, port, sink, t);
        };
        MakeFrame(std::move(options));
        frame->SetSpeakerDelays({100, 200, 60000});
        frame->InitializeServer();
        ASSERT_NE(frame->ServerPort(), 0);
    }
    void TearDown() override {
        MainFrameTest::TearDown();
        emulator.reset();
    }

    vn2emu::EmulatedSpeaker& Announce(vn2emu::SpeakerState state = {}) {
        vn2emu::SpeakerConfig config;
        config.state = std::move(state);
        // One loopback address per speaker: the window tells speakers apart by address.
        config.address = "127.0.0." + std::to_string(++speakers_made);
        auto& speaker = emulator->AddSpeaker(std::move(config));
        const auto before = frame->GetClients().size();
        speaker.AnnounceTo("127.0.0.1", frame->ServerPort());
        EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == before + 1; }, 5000));
        return speaker;
    }

    ISpeakerClient* Client(int index) const { return frame->GetClients().at(static_cast<std::size_t>(index)); }

    int speakers_made = 0;
    std::unique_ptr<vn2emu::SpeakerEmulator> emulator = std::make_unique<vn2emu::SpeakerEmulator>();
};

}  // namespace sltest
