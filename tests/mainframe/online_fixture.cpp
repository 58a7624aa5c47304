/*
 * Brings the main window online against emulated speakers on loopback. SetUp builds the window
 * with a client factory that routes through the virtual MakeClient, starts the announcement server
 * on a port the system picks, and checks it got one. AddSpeaker gives each emulated speaker its
 * own 127.0.0.x address, and Announce has one announce itself and waits until the window's client
 * list has grown by one.
 */
#include "online_fixture.h"

#include <string>
#include <utility>

#include "support/gui_test_support.h"

namespace mftest {

OnlineFrameTest::OnlineFrameTest() {
    // Set in the constructor because a derived fixture's constructor runs after this one and can
    // replace it before SetUp builds any client.
    client_timeouts.request = std::chrono::milliseconds(400);
}

void OnlineFrameTest::SetUp() {
    MainFrameTest::SetUp();
    MainFrameServer::Options options;
    // Port 0 lets the system choose a free port; ServerPort reads back the one it got.
    options.port = 0;
    options.make_client = [this](std::shared_ptr<MainFrameServer::Socket> socket, const std::string& ip,
                                 int port, const WindowLink& sink) {
        return MakeClient(std::move(socket), ip, port, sink);
    };
    MakeFrame(std::move(options));
    // Short waits, except the lost report, which a test asks for when it wants it.
    frame->SetSpeakerDelays({100, 200, 60000});
    frame->InitializeServer();
    ASSERT_NE(frame->ServerPort(), 0);
}

ISpeakerClient* OnlineFrameTest::MakeClient(std::shared_ptr<MainFrameServer::Socket> socket,
                                            const std::string& ip, int port, const WindowLink& sink) {
    return new SpeakerClient(std::move(socket), ip, port, sink, client_timeouts);
}

void OnlineFrameTest::TearDown() {
    MainFrameTest::TearDown();
    emulator.reset();
}

vn2emu::EmulatedSpeaker& OnlineFrameTest::AddSpeaker(vn2emu::SpeakerConfig config) {
    config.address = "127.0.0." + std::to_string(++speakers_made);
    return emulator->AddSpeaker(std::move(config));
}

vn2emu::EmulatedSpeaker& OnlineFrameTest::Announce(vn2emu::SpeakerState state) {
    vn2emu::SpeakerConfig config;
    config.state = std::move(state);
    auto& speaker = AddSpeaker(std::move(config));
    // The count is taken before the announcement, so the wait looks for one more client than were
    // already there. On a time-out the failure is recorded and the speaker is still returned.
    const auto before = frame->GetClients().size();
    speaker.AnnounceTo("127.0.0.1", frame->ServerPort());
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == before + 1; }, 5000));
    return speaker;
}

}  // namespace mftest
