// Road A end to end, inside two network namespaces of the test's own: the panel side
// broadcasts "CONTAVAIL", three emulated speakers on the other side of the link hear it,
// connect back to the announcement server and announce themselves; the server turns each
// into a SpeakerClient event, and each client then opens its command connection and asks
// the speaker's firmware version.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerLocator.h"
#include "app/mainframe/server/main_frame_server.h"
#include "server_support.h"
#include "support/netns.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using vn2test::NetnsPair;
using Side = NetnsPair::Side;

TEST(DiscoveryEndToEnd, BroadcastFindsEveryEmulatedSpeakerAndEachBecomesAClient) {
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    const NetnsPair pair(3);
    const std::vector<std::string> ids = {"11111111-2222-4333-8444-555555555501",
                                          "11111111-2222-4333-8444-555555555502",
                                          "11111111-2222-4333-8444-555555555503"};

    // The emulator's network thread is started from inside the speaker namespace, so every
    // socket it opens is there.
    std::unique_ptr<vn2emu::SpeakerEmulator> emulator;
    pair.Run(Side::Speakers, [&] {
        vn2emu::EmulatorOptions options;
        options.allow_remote_panels = true;
        emulator = std::make_unique<vn2emu::SpeakerEmulator>(options);
        for (std::size_t i = 0; i < pair.SpeakerAddresses().size(); ++i) {
            vn2emu::SpeakerConfig config;
            config.address = pair.SpeakerAddresses()[i];
            config.state.speaker_id = ids[i];
            emulator->AddSpeaker(config);
        }
        emulator->StartDiscovery("0.0.0.0", DiscoveryBroadcastPort);
    });

    pair.Run(Side::Panel, [&] {
        discoverytest::RecordingSink sink;
        MainFrameServer server(&sink);  // real SpeakerClient objects
        server.InitializeServer();
        ASSERT_EQ(server.ServerPort(), AnnouncementServerPort);

        // The panel's own address list holds only the link address.
        const auto addresses = GetLocalIPv4Addresses();
        ASSERT_EQ(addresses, std::vector<std::string>{pair.PanelAddress()});
        const SpeakerLocator locator(addresses.front(), nullptr, [] { return std::string("0.0.0.0"); });
        EXPECT_EQ(locator.GetBroadcastAddress().to_string(), pair.BroadcastAddress());
        ASSERT_NO_THROW(locator.SendBroadcast());

        ASSERT_TRUE(sink.WaitForEvents(3, 10000)) << sink.events.size() << " speakers announced";
        std::set<std::string> announced;
        for (const auto& e : sink.events) {
            EXPECT_EQ(e.message, SpeakerInitiatedEvent::Message::SpeakerAvailable);
            announced.insert(e.client->GetIPAddress());
        }
        EXPECT_EQ(announced,
                  std::set<std::string>(pair.SpeakerAddresses().begin(), pair.SpeakerAddresses().end()));

        // What the window does next with each: the command connection, then the version.
        std::set<std::string> reported_ids;
        for (const auto& e : sink.events) {
            auto* client = dynamic_cast<SpeakerClient*>(e.client);
            ASSERT_NE(client, nullptr);
            ASSERT_NO_THROW(client->HandleSpeakerAvail()) << client->GetIPAddress();
            const auto version = client->GetFirmwareVersion();
            EXPECT_EQ(version.firmware_version, "1.2.8");
            reported_ids.insert(version.speaker_id);
        }
        EXPECT_EQ(reported_ids, std::set<std::string>(ids.begin(), ids.end()));

        // Clients go before the server: their reads complete on its thread.
        sink.DeleteClients();
        server.StopServer();
    });
    emulator.reset();
}

}  // namespace
