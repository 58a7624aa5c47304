// Discovery on this PC alone, as the demonstration runs it: the window's address setting is
// 127.0.0.1, emulated speakers listen for the broadcast on 127.255.255.255, and a press of
// Discover lists every one of them. The window reads the PC's real address table (here that
// of a namespace that holds nothing but loopback, so the test shares no port with anything
// else on the machine and nothing it sends can leave loopback).
//
// The GUI thread itself moves into the namespace after the display connection is open: the
// announcement server's thread, the speaker connections and the broadcast socket are made from
// it afterwards and so are inside too. Xvfb is reached through its file socket from there (see
// tests/e2e/main_road_e2e_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/checklst.h>
#include <wx/fileconf.h>
#include <wx/uiaction.h>

#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/YButton.h"
#include "platform/local_addresses.h"
#include "presets_answers.h"
#include "support/mainframe_fixture.h"
#include "support/netns.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using namespace std::chrono_literals;

class LoopbackDiscoveryTest : public mftest::MainFrameTest {
protected:
    void SetUp() override {
        const std::string why = vn2test::NetnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << why;
        MainFrameTest::SetUp();
        network = std::make_unique<vn2test::LoopbackNetwork>();
        inside.emplace(*network);
        // The namespace's own table, as the program reads it: 127.0.0.1/8 on lo, nothing else.
        SetLocalAddressTable(nullptr);
    }
    void TearDown() override {
        if (!network)
            return;      // skipped
        DestroyFrame();  // the window's speakers and server go while it is inside
        emulator.reset();
        inside.reset();
        MainFrameTest::TearDown();
    }

    std::unique_ptr<vn2test::LoopbackNetwork> network;
    std::optional<vn2test::LoopbackNetwork::Inside> inside;
    std::unique_ptr<vn2emu::SpeakerEmulator> emulator;
};

TEST_F(LoopbackDiscoveryTest, DiscoverOnLoopbackListsEveryEmulatedSpeaker) {
    {
        wxFileConfig settings(UiStrings::SettingsAppName, UiStrings::SettingsVendorName, wxString(),
                              wxString(), wxCONFIG_USE_LOCAL_FILE);
        settings.Write(UiStrings::KeyIpAddr, wxString("127.0.0.1"));
        settings.Flush();
    }
    // Speakers on addresses of their own (the window refuses a second speaker at one
    // address), listening where a panel at 127.0.0.1/8 broadcasts.
    emulator = std::make_unique<vn2emu::SpeakerEmulator>();
    const std::vector<std::string> names = {"Left", "Right", "Centre"};
    std::vector<vn2emu::EmulatedSpeaker*> speakers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        vn2emu::SpeakerConfig config;
        config.address = "127.0.1." + std::to_string(i + 1);
        config.state.name = names[i];
        speakers.push_back(&emulator->AddSpeaker(config));
    }
    emulator->StartDiscovery("127.255.255.255", DiscoveryBroadcastPort);

    // No message at any point: neither "no valid IP addresses" at the first idle event nor
    // "No new speakers found." when the discovery ends.
    std::vector<std::string> broadcasts;
    EXPECT_NO_DIALOG({
        MakeFrame();  // the real announcement server, on port 38001 of the namespace
        frame->SetSpeakerDelays({600, 4000, 2000});
        frame->SetBroadcastSender([&](const SpeakerLocator& locator) {
            broadcasts.push_back(locator.local_ip + " -> " + locator.GetBroadcastAddress().to_string());
            locator.SendBroadcast();
        });
        vn2test::PumpEvents(100);  // the first idle event checks the address
        EXPECT_EQ(frame->GetIPAddress(), "127.0.0.1");

        wxUIActionSimulator sim;
        mftest::ClickMiddle(sim, frame, frame->discover_button, 50);
        EXPECT_TRUE(
            vn2test::PumpUntil([&] { return frame->speaker_list->GetCount() == names.size(); }, 10000))
            << frame->speaker_list->GetCount() << " speakers listed";
        // The discovery ends by its timer with the speakers found.
        EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame->IsDiscoveryRunning(); }, 5000));
    });
    EXPECT_EQ(broadcasts, std::vector<std::string>{"127.0.0.1 -> 127.255.255.255"});
    std::set<std::string> listed;
    for (unsigned i = 0; i < frame->speaker_list->GetCount(); ++i)
        listed.insert(ToUtf8(frame->speaker_list->GetString(i)));
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
    for (auto* speaker : speakers) {
        EXPECT_TRUE(speaker->IsAnnounced()) << speaker->Address();
        EXPECT_FALSE(speaker->Commands("SPKFIRMWAREVER_GET").empty()) << speaker->Address();
    }
}

}  // namespace
