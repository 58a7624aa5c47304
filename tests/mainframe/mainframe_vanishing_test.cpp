// The window with speakers that vanish, refuse or misbehave: lost while the window waits on the
// user (a question, a pop-up), refusing a command ("NACK"), announcing themselves again and
// again, staying silent at closing time, or lost while other speakers are slow. Emulated
// speakers on loopback; the window's announcement server listens on a free port and no
// broadcast is ever sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/testing.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/SpeakerEnums.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/Utf8.h"
#include "QVRConnect/VirtualClient.h"
#include "app/delivery/FWProgress.h"
#include "app/dialogs/OptionsDialog.h"
#include "app/eqeditor/EQChangeEvent.h"
#include "app/eqeditor/EQPresetComboBox.h"
#include "app/mainframe/SpeakerErrands.h"
#include "app/model/StandardLayouts.h"
#include "app/popups/SpeakerName.h"
#include "app/popups/SpeakerTrim.h"
#include "app/popups/StandbyDialog.h"
#include "app/roomview/VSpeakerAddedEvent.h"
#include "app/roomview/VSpeakerSelectedEvent.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/YButton.h"
#include "online_fixture.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Blocks of one size that this program's operator new hands out again, last freed first, while
// a ReuseFreedBlocks lives: a deleted object's address is then the next new one's of its size.
// The program is linked with operator new and the sized operator delete wrapped (see
// CMakeLists.txt): a sanitizer's runtime brings its own, which a replacement would clash with.
namespace reuse {
std::atomic<std::size_t> size{0};
std::mutex lock;
void* blocks[64];
int count = 0;
}  // namespace reuse

class ReuseFreedBlocks {
public:
    explicit ReuseFreedBlocks(std::size_t size) { reuse::size = size; }
    ~ReuseFreedBlocks() {
        reuse::size = 0;
        const std::lock_guard<std::mutex> hold(reuse::lock);
        while (reuse::count > 0)
            ::operator delete(reuse::blocks[--reuse::count]);
    }
    ReuseFreedBlocks(const ReuseFreedBlocks&) = delete;
    ReuseFreedBlocks& operator=(const ReuseFreedBlocks&) = delete;
};

// Answers a message box: runs `during` first (inside the box's wait, where the window's
// events are handled), keeps the text, and returns `answer`.
class AnswerBox : public wxExpectModalBase<wxMessageDialog> {
public:
    explicit AnswerBox(int answer, std::string* text = nullptr, std::function<void()> during = {})
        : answer(answer), text(text), during(std::move(during)) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        if (text)
            *text = ToUtf8(dialog->GetMessage());
        EXPECT_EQ(ToUtf8(dialog->GetTitle()), "Orvane Audio");
        if (during)
            during();
        return answer;
    }

private:
    int answer;
    std::string* text;
    std::function<void()> during;
};

// Chooses one and a half hours in the standby pop-up, after running `during`.
class ChooseNinety : public wxExpectModalBase<StandbyDialog> {
public:
    explicit ChooseNinety(std::function<void()> during = {}) : during(std::move(during)) {}

protected:
    int OnInvoked(StandbyDialog* dialog) const override {
        if (during)
            during();
        dialog->HoursBox()->ChangeValue("1");
        dialog->MinutesBox()->ChangeValue("30");
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        dialog->OnOK(ok);
        return wxID_OK;
    }

private:
    std::function<void()> during;
};

// A click on a control, through its bindings.
void Click(wxWindow* control, wxEventType type) {
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(event);
}

class VanishTest : public mftest::OnlineFrameTest {
protected:
    ISpeakerClient* Client(std::size_t index) const { return frame->GetClients().at(index); }

    // Loses a speaker the way a dead speaker is lost (its connection gone, a request of the
    // window failing) and runs the window's events until it has removed it.
    void Lose(vn2emu::EmulatedSpeaker& speaker, ISpeakerClient* client) {
        const std::size_t before = frame->GetClients().size();
        speaker.DropConnections();
        IgnoreEx([&] { client->GetDelay(); });
        EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == before - 1; }, 5000));
    }
    // A second speaker at the address of an earlier one, with an ID of its own.
    vn2emu::EmulatedSpeaker& AnnounceAt(const std::string& address) {
        vn2emu::SpeakerConfig config;
        config.address = address;
        auto& speaker = emulator->AddSpeaker(std::move(config));
        const auto before = frame->GetClients().size();
        speaker.AnnounceTo("127.0.0.1", frame->ServerPort());
        EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == before + 1; }, 5000));
        return speaker;
    }
    VisualizedSpeaker* Icon(std::size_t index) const {
        return *std::next(frame->visualizer->GetSpeakers().begin(), static_cast<long>(index));
    }
    // Another speaker that announces itself at the first speaker's address.
    void AnnounceTwin() {
        vn2emu::SpeakerConfig config;
        config.address = "127.0.0.1";
        twins.push_back(&emulator->AddSpeaker(std::move(config)));
        twins.back()->AnnounceTo("127.0.0.1", frame->ServerPort());
    }
    // Every twin has been turned away (its connection closed by the window).
    bool TwinsRefused() const {
        for (auto* twin : twins)
            if (twin->IsAnnounced())
                return false;
        return true;
    }
    std::vector<vn2emu::EmulatedSpeaker*> twins;
};

// Speakers whose requests time out after 1.5 s and that send no keep-alive of their own
// accord during a test.
class SlowVanishTest : public VanishTest {
protected:
    SlowVanishTest() {
        client_timeouts.request = 1500ms;
        client_timeouts.alive = 1h;
    }

    // How far apart the speakers received their first `word`: asked all at once, far less than
    // a request time-out; asked one after the other while silent ones time out, at least one.
    static Clock::duration Spread(const std::vector<vn2emu::EmulatedSpeaker*>& speakers,
                                  const std::string& word) {
        std::vector<Clock::time_point> times;
        for (auto* speaker : speakers) {
            const auto commands = speaker->Commands(word);
            if (commands.empty()) {
                ADD_FAILURE() << "a speaker was not asked " << word;
                return Clock::duration::max();
            }
            times.push_back(commands.front().when);
        }
        const auto [first, last] = std::minmax_element(times.begin(), times.end());
        return *last - *first;
    }
};

// ---------------------------------------------------------------------------------------
// Speakers lost while the window waits on the user

TEST_F(VanishTest, ASpeakerLostDuringTheMoveQuestionIsGivenToNoLocation) {
    auto& speaker = Announce();
    mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout("Custom")));
    frame->NewConfiguration("Drops", "Scene 1");
    ISpeakerClient* client = Client(0);
    const std::size_t before = frame->visualizer->GetSpeakers().size();
    VSpeakerAddedEvent first(frame->visualizer->GetId(), 0.3, 0.3, client);
    frame->GetEventHandler()->ProcessEvent(first);
    ASSERT_EQ(frame->visualizer->GetSpeakers().size(), before + 1);
    ASSERT_EQ(Icon(before)->GetSpeaker(), client);

    // Dropped once more: "already connected to another element", and while the question is
    // open the speaker is lost and deleted. Yes must not hand the deleted speaker on.
    VSpeakerAddedEvent again(frame->visualizer->GetId(), 0.7, 0.7, client);
    wxTEST_DIALOG(frame->GetEventHandler()->ProcessEvent(again),
                  AnswerBox(wxID_YES, nullptr, [&] { Lose(speaker, client); }));
    ASSERT_EQ(frame->visualizer->GetSpeakers().size(), before + 2);
    EXPECT_EQ(Icon(before)->GetSpeaker(), nullptr);
    EXPECT_EQ(Icon(before + 1)->GetSpeaker(), nullptr) << "the new location holds no deleted speaker";
    EXPECT_TRUE(frame->GetClients().empty());
}

TEST_F(VanishTest, AStandbyTimeChosenForASpeakerThatWentReachesNoSpeaker) {
    vn2emu::SpeakerState state;
    state.standby_enable = true;
    auto& speaker = Announce(state);
    mftest::SelectAndWait(frame, Client(0));
    ISpeakerClient* client = Client(0);
    const std::string address = speaker.Address();
    vn2emu::EmulatedSpeaker* newcomer = nullptr;
    // While the pop-up is open the speaker is lost, and another speaker takes its address.
    wxTEST_DIALOG(
        {
            wxMouseEvent click(wxEVT_LEFT_DOWN);
            click.SetEventObject(frame->standby_text);
            frame->standby_text->GetEventHandler()->ProcessEvent(click);
        },
        ChooseNinety([&] {
            Lose(speaker, client);
            newcomer = &AnnounceAt(address);
        }));
    ASSERT_NE(newcomer, nullptr);
    EXPECT_TRUE(speaker.Commands("SPKSTANDBYDLY_SET").empty());
    EXPECT_TRUE(newcomer->Commands("SPKSTANDBYDLY_SET").empty()) << "the newcomer was not asked about";
    EXPECT_EQ(frame->GetClients().size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Refusals ("NACK")

struct RefusalCase {
    const char* what;
    const char* command;  // the command the speaker refuses
    std::function<void(VN2MainFrame*)> act;
    const char* told;  // what the message says was refused
    std::function<void(VN2MainFrame*)> shows_old_value;
};

TEST_F(VanishTest, ARefusedCommandIsToldOnceAndTheSpeakerStays) {
    vn2emu::SpeakerState state;
    state.name = "Left";
    state.preset = 2;
    state.standby_enable = true;
    auto& speaker = Announce(state);
    MainFrameSettings settings = frame->GetSettings();
    settings.confirm_clear_eq = false;
    frame->SetSettings(settings);
    const std::vector<RefusalCase> cases = {
        {"mute", "SPKMUTE_SET",
         [](VN2MainFrame* f) {
             f->mute_box->SetValue(true);
             Click(f->mute_box, wxEVT_CHECKBOX);
         },
         "the new mute setting", [](VN2MainFrame* f) { EXPECT_FALSE(f->mute_box->GetValue()); }},
        {"solo", "SPKSOLO_SET",
         [](VN2MainFrame* f) {
             f->solo_box->SetValue(true);
             Click(f->solo_box, wxEVT_CHECKBOX);
         },
         "the new solo setting", [](VN2MainFrame* f) { EXPECT_FALSE(f->solo_box->GetValue()); }},
        {"dim", "SPKDIM_SET",
         [](VN2MainFrame* f) {
             f->dim_box->Set3StateValue(wxCHK_CHECKED);
             Click(f->dim_box, wxEVT_CHECKBOX);
         },
         "the new dim setting",
         [](VN2MainFrame* f) { EXPECT_EQ(f->dim_box->Get3StateValue(), wxCHK_UNCHECKED); }},
        {"standby", "SPKSTANDBYENABLE_SET",
         [](VN2MainFrame* f) {
             f->standby_box->Set3StateValue(wxCHK_UNCHECKED);
             Click(f->standby_box, wxEVT_CHECKBOX);
         },
         "the new standby setting",
         [](VN2MainFrame* f) { EXPECT_EQ(f->standby_box->Get3StateValue(), wxCHK_CHECKED); }},
        {"locate", "SPKLOCATE", [](VN2MainFrame* f) { Click(f->locate_button, wxEVT_BUTTON); },
         "to locate itself", [](VN2MainFrame*) {}},
        {"AES/EBU input", "SPKAESEBUCFG_SET", [](VN2MainFrame* f) { f->OnAESEBUMenu(AESEBUMode::Channel1); },
         "the new AES/EBU input channel", [](VN2MainFrame*) {}},
        {"preset select", "SPKPRESET_SET",
         [](VN2MainFrame* f) { mftest::SelectInCombo(f->eq_preset_box, 5); }, "the preset change",
         [](VN2MainFrame* f) { EXPECT_EQ(f->eq_preset_box->GetSelection(), 1); }},
        {"preset rename", "SPKEQNAME_SET",
         [](VN2MainFrame* f) {
             f->eq_preset_box->SetValue("Mix");
             mftest::SendEnter(f->eq_preset_box);
         },
         "the new preset name", [](VN2MainFrame* f) { EXPECT_EQ(f->eq_preset_box->GetValue(), "Preset 2"); }},
        {"clear EQ", "SPKEQPARAMS_SET", [](VN2MainFrame* f) { Click(f->clear_eq_button, wxEVT_BUTTON); },
         "to clear its preset", [](VN2MainFrame*) {}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        mftest::SelectAndWait(frame, Client(0));
        speaker.ClearFaults();
        speaker.AddFault(vn2emu::Fault::NackTo(c.command, "busy", -1));
        std::string text;
        // What a command asks after its first request comes beside the window; a refusal of it
        // is told once it has come.
        wxTEST_DIALOG(
            {
                c.act(frame);
                EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame->eq_errands->Running(); }, 5000));
            },
            AnswerBox(wxID_OK, &text));
        EXPECT_EQ(text, std::string("The speaker \"Left\" (127.0.0.1) refused ") + c.told + ".");
        c.shows_old_value(frame);
        vn2test::PumpEvents(100);
        ASSERT_EQ(frame->GetClients().size(), 1u) << "a refusal is no loss";
        EXPECT_FALSE(Client(0)->IsLost());
        EXPECT_EQ(frame->speaker_list->GetCount(), 1u);
    }
}

TEST_F(VanishTest, AValueRefusedInAPopUpIsToldAndTheSpeakerKeepsItsOwn) {
    vn2emu::SpeakerState state;
    state.name = "Left";
    state.standby_enable = true;
    state.delay_ms = 1.5;
    auto& speaker = Announce(state);
    mftest::SelectAndWait(frame, Client(0));
    speaker.AddFault(vn2emu::Fault::NackTo("SPKDELAY_SET", "", -1));
    speaker.AddFault(vn2emu::Fault::NackTo("SPKSTANDBYDLY_SET", "", -1));
    speaker.AddFault(vn2emu::Fault::NackTo("SPKNAME_SET", "", -1));

    // The delay slider of the delay and trim pop-up.
    frame->ShowSpeakerTrim(frame->speaker_delay_button);
    ASSERT_TRUE(mftest::WaitForErrands(frame));  // its values, read beside the window
    auto* trim = static_cast<SpeakerTrim*>(frame->GetSpeakerTrim());
    ASSERT_NE(trim, nullptr);
    std::string text;
    wxTEST_DIALOG(
        {
            trim->DelaySlider()->SetValue(900);
            wxCommandEvent moved(wxEVT_SLIDER, trim->DelaySlider()->GetId());
            moved.SetEventObject(trim->DelaySlider());
            trim->DelaySlider()->GetEventHandler()->ProcessEvent(moved);
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !text.empty(); }, 3000));
        },
        AnswerBox(wxID_OK, &text));
    EXPECT_EQ(text, "The speaker \"Left\" (127.0.0.1) refused the new delay.");
    EXPECT_EQ(frame->GetSpeakerTrim(), trim) << "the pop-up stays open";
    EXPECT_EQ(trim->DelaySlider()->GetValue(), 150) << "on the speaker's own delay";
    Click(trim->OkButton(), wxEVT_BUTTON);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetSpeakerTrim() == nullptr; }, 3000));

    // The standby-time pop-up.
    text.clear();
    wxTEST_DIALOG(
        {
            wxMouseEvent click(wxEVT_LEFT_DOWN);
            click.SetEventObject(frame->standby_text);
            frame->standby_text->GetEventHandler()->ProcessEvent(click);
        },
        ChooseNinety(), AnswerBox(wxID_OK, &text));
    EXPECT_EQ(text, "The speaker \"Left\" (127.0.0.1) refused the new standby time.");
    EXPECT_EQ(frame->standby_text->GetLabel(), "0:05");

    // The rename pop-up.
    class ChooseName : public wxExpectModalBase<SpeakerNameDialog> {
    protected:
        int OnInvoked(SpeakerNameDialog* dialog) const override {
            dialog->NameText()->ChangeValue("Right");
            dialog->TransferDataFromWindow();
            return wxID_OK;
        }
    };
    text.clear();
    wxTEST_DIALOG(Click(frame->rename_button, wxEVT_BUTTON), ChooseName(), AnswerBox(wxID_OK, &text));
    EXPECT_EQ(text, "The speaker \"Left\" (127.0.0.1) refused the new name.");
    EXPECT_EQ(frame->speaker_list->GetString(0), "Left");

    vn2test::PumpEvents(100);
    ASSERT_EQ(frame->GetClients().size(), 1u);
    EXPECT_FALSE(Client(0)->IsLost());
}

struct AnnouncedNameCase {
    const char* what;
    std::string name;
    bool refuse_name;
};

TEST_F(VanishTest, ASpeakerWithoutANameIsListedAsUnknown) {
    for (const AnnouncedNameCase& c :
         {AnnouncedNameCase{"empty name", "", false}, AnnouncedNameCase{"name refused", "Hidden", true}}) {
        SCOPED_TRACE(c.what);
        vn2emu::SpeakerConfig config;
        config.state.name = c.name;
        auto& speaker = AddSpeaker(std::move(config));
        if (c.refuse_name)
            speaker.AddFault(vn2emu::Fault::NackTo("SPKNAME_GET", "", -1));
        const auto before = frame->GetClients().size();
        speaker.AnnounceTo("127.0.0.1", frame->ServerPort());
        ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == before + 1; }, 5000));
        vn2test::PumpEvents(200);
        ASSERT_EQ(frame->speaker_list->GetCount(), before + 1) << "still listed";
        EXPECT_EQ(frame->speaker_list->GetString(static_cast<unsigned>(before)), "(Unknown)");
    }
}

// ---------------------------------------------------------------------------------------
// Discovery and the announcement server

TEST_F(VanishTest, NoNetworkLeavesTheServerRunningWhileSpeakersAreConnected) {
    auto& speaker = Announce();
    MainFrameSettings settings = frame->GetSettings();
    settings.ip_addr.clear();
    frame->SetSettings(settings);
    SpeakerLocator::SetDefaultHostLookup([] { return std::string(NoNetworkAddress); });
    std::string text;
    wxTEST_DIALOG(frame->BroadcastDiscover(true), AnswerBox(wxID_OK, &text));
    EXPECT_NE(text.find("No network can be found."), std::string::npos) << text;
    EXPECT_TRUE(frame->IsServerRunning()) << "the connected speaker's reads run on the server";
    // The speaker still talks to the window.
    speaker.ClearCommands();
    mftest::SelectAndWait(frame, Client(0));
    EXPECT_FALSE(speaker.Commands("SPKPRESET_GET").empty());
    EXPECT_FALSE(Client(0)->IsLost());
}

// ---------------------------------------------------------------------------------------
// Disconnecting every speaker

TEST_F(VanishTest, ASpeakerThatFailsItsDisconnectAtAnAddressChangeIsReported) {
    frame->SetSpeakerDelays({100, 200, 150});
    auto& silent = Announce();
    Announce();
    silent.AddFault(vn2emu::Fault::NoReplyTo("DISCONNECT"));
    OptionValues values;
    values.ip_addr = "10.0.0.7";
    std::string report;
    wxTEST_DIALOG(
        {
            frame->ApplyOptionValues(values, false);
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !report.empty(); }, 5000));
        },
        AnswerBox(wxID_YES), AnswerBox(wxID_OK, &report));
    EXPECT_EQ(report,
              "Speakers Disconnected.\n\nThe application has lost contact with:\n\n"
              "IP: 127.0.0.1, Name: \"VN2 Speaker\"\n\nThis speaker has been removed from the GUI.");
    EXPECT_TRUE(frame->GetClients().empty());
}

TEST_F(VanishTest, AStaleEventDoesNotTakeANewerSpeakerAtTheSameAddress) {
    Announce();
    ISpeakerClient* client = Client(0);
    // An event of a client the window held before: same pointer, another serial.
    EXPECT_EQ(frame->StillThere({client, client->Serial()}), client);
    EXPECT_EQ(frame->StillThere({client, client->Serial() + 1}), nullptr);
    SpeakerInitiatedEvent lost(client, SpeakerInitiatedEvent::Message::Lost);
    EXPECT_EQ(lost.Serial(), client->Serial());

    // The speaker goes, and the next one to announce itself at its address is made where it
    // was. Its handshake still runs (its name comes late, within the time-out) when the old
    // one's Lost event comes: the event is not its, and it is listed.
    vn2emu::EmulatedSpeaker* newer = nullptr;
    {
        const ReuseFreedBlocks reuse(sizeof(SpeakerClient));
        frame->DisconnectOneClient(client);
        ASSERT_TRUE(frame->GetClients().empty());
        vn2emu::SpeakerConfig config;
        config.address = "127.0.0.1";
        newer = &emulator->AddSpeaker(std::move(config));
        newer->AddFault(vn2emu::Fault::LateReplyTo("SPKNAME_GET", client_timeouts.request * 2 / 3));
        newer->AnnounceTo("127.0.0.1", frame->ServerPort());
        ASSERT_TRUE(vn2test::PumpUntil([&] { return !newer->Commands("SPKNAME_GET").empty(); }, 3000));
    }
    frame->GetEventHandler()->ProcessEvent(lost);
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 1; }, 5000))
        << "the newer speaker was taken for the old one";
    EXPECT_EQ(Client(0), client) << "no new speaker took the old one's place";
}

TEST_F(SlowVanishTest, ClosingWaitsOneTimeOutWhateverTheNumberOfSilentSpeakers) {
    std::vector<vn2emu::EmulatedSpeaker*> speakers;
    for (int i = 0; i < 4; ++i) {
        speakers.push_back(&Announce());
        speakers.back()->AddFault(vn2emu::Fault::NoReplyTo("DISCONNECT"));
    }
    const auto start = Clock::now();
    frame->DisconnectAllClients();
    const auto took = Clock::now() - start;
    EXPECT_GE(took, client_timeouts.request) << "the window waited for the silent speakers";
    EXPECT_TRUE(frame->GetClients().empty());
    for (auto* speaker : speakers)
        EXPECT_EQ(speaker->Commands("DISCONNECT").size(), 1u);
    EXPECT_LT(Spread(speakers, "DISCONNECT"), client_timeouts.request)
        << "four silent speakers cost one time-out, not four";
}

// ---------------------------------------------------------------------------------------
// Speakers that announce themselves and then stay silent

// Speakers announced together, of which the ones marked silent never answer "SPKNAME_GET".
class SilentNewcomersTest : public SlowVanishTest {
protected:
    std::vector<vn2emu::EmulatedSpeaker*> AnnounceTogether(const std::vector<bool>& silent) {
        std::vector<vn2emu::EmulatedSpeaker*> speakers;
        for (bool quiet : silent) {
            vn2emu::SpeakerConfig config;
            config.address = "127.0.0." + std::to_string(++speakers_made);
            config.state.name = (quiet ? "Silent " : "Speaker ") + std::to_string(speakers_made);
            auto& speaker = emulator->AddSpeaker(std::move(config));
            if (quiet)
                speaker.AddFault(vn2emu::Fault::NoReplyTo("SPKNAME_GET", -1));
            speakers.push_back(&speaker);
        }
        for (auto* speaker : speakers)
            speaker->AnnounceTo("127.0.0.1", frame->ServerPort());
        return speakers;
    }
};

TEST_F(SilentNewcomersTest, TheWindowKeepsServingItsEventsWhileSilentNewcomersAreAsked) {
    frame->SetSpeakerDelays({100, 200, 150});
    // The longest time between two ticks of a timer on the GUI thread.
    wxTimer ticker;
    Clock::time_point last_tick = Clock::now();
    Clock::duration longest{};
    ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const auto now = Clock::now();
        longest = std::max(longest, now - last_tick);
        last_tick = now;
    });
    ticker.Start(20);
    const auto speakers = AnnounceTogether({true, false, true, false, true});
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 2; }, 30000));
    // Until every silent speaker has timed out, and a little beyond its lost report's delay.
    vn2test::PumpEvents(2000);
    ticker.Stop();
    // Waiting for a silent speaker, the GUI thread would stand still for its time-out.
    EXPECT_LT(longest, client_timeouts.request) << "the GUI thread stood still for a silent speaker";
    EXPECT_LT(Spread({speakers[0], speakers[2], speakers[4]}, "SPKNAME_GET"), client_timeouts.request)
        << "the silent speakers were asked one after the other";
    ASSERT_EQ(frame->GetClients().size(), 2u) << "the silent ones are not listed";
    ASSERT_EQ(frame->speaker_list->GetCount(), 2u);
    // Listed in the order they announced themselves.
    EXPECT_EQ(frame->speaker_list->GetString(0), "Speaker 2");
    EXPECT_EQ(frame->speaker_list->GetString(1), "Speaker 4");
    EXPECT_EQ(Client(0)->GetIPAddress(), "127.0.0.2");
    EXPECT_EQ(Client(1)->GetIPAddress(), "127.0.0.4");
}

TEST_F(SilentNewcomersTest, ASpeakerAnsweringBehindASilentOneIsListedWithinOneTimeOut) {
    const auto speakers = AnnounceTogether({true, true, false});
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 1; }, 30000));
    EXPECT_LT(Spread(speakers, "SPKNAME_GET"), client_timeouts.request)
        << "the silent speakers were asked one after the other";
    EXPECT_EQ(frame->speaker_list->GetString(0), "Speaker 3");
}

TEST_F(SilentNewcomersTest, LettingGoOfAllSpeakersAlsoDisconnectsTheOnesNotListedYet) {
    auto& listed = Announce();
    const auto speakers = AnnounceTogether({true, true});
    // Both connected, their handshakes under way.
    ASSERT_TRUE(vn2test::PumpUntil(
        [&] {
            return !speakers[0]->Commands("SPKNAME_GET").empty() &&
                   !speakers[1]->Commands("SPKNAME_GET").empty();
        },
        3000));
    frame->DisconnectAllClients();
    EXPECT_LT(Spread({&listed, speakers[0], speakers[1]}, "DISCONNECT"), client_timeouts.request)
        << "one time-out at most";
    EXPECT_TRUE(frame->GetClients().empty());
    EXPECT_EQ(listed.Commands("DISCONNECT").size(), 1u);
    for (auto* speaker : speakers) {
        EXPECT_EQ(speaker->Commands("DISCONNECT").size(), 1u);
        EXPECT_TRUE(speaker->Commands("SPKFIRMWAREVER_GET").empty()) << "nothing more is asked";
    }
    // Nothing of theirs comes back later.
    vn2test::PumpEvents(2000);
    EXPECT_TRUE(frame->GetClients().empty());
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u);
}

// ---------------------------------------------------------------------------------------
// Selections ask only what is not known yet

TEST_F(VanishTest, SelectingASpeakerAsksTheOthersNothingOnceTheirStatesAreKnown) {
    vn2emu::SpeakerState state;
    state.standby_enable = true;
    auto& a = Announce(state);
    auto& b = Announce(state);
    auto& c = Announce(state);
    mftest::SelectAndWait(frame, Client(0));  // the states become known
    // c is lost, and its Lost event not handled yet: it must not be asked either.
    c.AddFault(vn2emu::Fault::NoReplyTo("SPKLOCATE"));
    frame->SendSpeakerLocate(Client(2));
    ASSERT_TRUE(Client(2)->IsLost());
    for (auto* s : {&a, &b, &c})
        s->ClearCommands();
    mftest::SelectAndWait(frame, Client(1));
    mftest::SelectAndWait(frame, Client(0));
    for (const auto& command : c.Commands())
        ADD_FAILURE() << "the lost speaker was asked " << command.word;
    for (const char* word : {"SPKSTANDBYENABLE_GET", "SPKDIM_GET", "SPKSTANDBYDLY_GET"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(a.Commands(word).size(), 0u);
        EXPECT_LE(b.Commands(word).size(), 1u) << "asked at most once, when first selected";
    }
    EXPECT_EQ(frame->standby_box->Get3StateValue(), wxCHK_CHECKED);
    EXPECT_EQ(frame->standby_text->GetLabel(), "0:05");
}

// A speaker removed while others are new and silent: the Dim and Standby boxes summarise the
// rest, asking the new ones their states. Silent ones cost one time-out together (found by the
// chaos run: the window stood still 3 s per silent speaker, 9.6 s in all).
TEST_F(SlowVanishTest, StatesNotKnownYetAreAskedOfAllSpeakersAtOnce) {
    vn2emu::SpeakerState dimmed;
    dimmed.dim = true;
    auto& answering = Announce(dimmed);
    std::vector<vn2emu::EmulatedSpeaker*> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(&Announce());
        silent.back()->AddFault(vn2emu::Fault::NoReplyTo("", -1));
    }
    const auto start = Clock::now();
    frame->InitStandbyAndDimStates();
    EXPECT_GE(Clock::now() - start, client_timeouts.request) << "the window waited for the silent speakers";
    EXPECT_LT(Spread({&answering, silent[0], silent[1], silent[2]}, "SPKDIM_GET"), client_timeouts.request)
        << "three silent speakers cost one time-out, not three";
    EXPECT_EQ(answering.Commands("SPKDIM_GET").size(), 1u);
    EXPECT_EQ(answering.Commands("SPKSTANDBYENABLE_GET").size(), 1u);
    for (auto* s : silent) {
        EXPECT_EQ(s->Commands("SPKDIM_GET").size(), 1u);
        EXPECT_EQ(s->Commands("SPKSTANDBYENABLE_GET").size(), 0u) << "a lost speaker is asked no more";
    }
    // One of the four listed speakers is dimmed.
    EXPECT_EQ(frame->dim_box->Get3StateValue(), wxCHK_UNDETERMINED);
    EXPECT_EQ(frame->standby_box->Get3StateValue(), wxCHK_UNCHECKED);
    // Known now: asked no more.
    answering.ClearCommands();
    frame->InitStandbyAndDimStates();
    EXPECT_TRUE(answering.Commands().empty());
}

// ---------------------------------------------------------------------------------------
// Message boxes a speaker causes

// The window's debug lines are collected from before its first thread to after its last
// (DebugLines).
class LoggedVanishTest : public VanishTest {
protected:
    mftest::DebugLines log;
};

TEST_F(LoggedVanishTest, AnAnnouncementRepeatedWhileItsBoxIsOpenOpensNoSecondBox) {
    Announce();
    std::string text;
    wxTEST_DIALOG(
        {
            AnnounceTwin();
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !text.empty(); }, 5000));
        },
        AnswerBox(wxID_OK, &text, [&] {
            // Twice more while the first box is open: logged, not shown (a second box would be
            // an unexpected dialog here).
            AnnounceTwin();
            AnnounceTwin();
            EXPECT_TRUE(vn2test::PumpUntil([&] { return TwinsRefused(); }, 5000));
        }));
    EXPECT_EQ(text, "A speaker at 127.0.0.1 has reported its availability twice!");
    EXPECT_EQ(frame->GetClients().size(), 1u);
    int logged = 0;
    for (const std::string& line : log.lines)
        logged +=
            line.find("A speaker at 127.0.0.1 has reported its availability twice!") != std::string::npos;
    EXPECT_EQ(logged, 2);
}

TEST_F(VanishTest, SpeakerTextsInTheLostReportAreCutToTheirLength) {
    frame->SetSpeakerDelays({100, 200, 100});
    vn2emu::SpeakerState state;
    state.name = std::string(300, 'N') + "\tsecond part";
    auto& speaker = Announce(state);
    std::string report;
    wxTEST_DIALOG(
        {
            Lose(speaker, Client(0));
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !report.empty(); }, 5000));
        },
        AnswerBox(wxID_OK, &report));
    EXPECT_NE(report.find("Name: \"" + std::string(SpeakerTextInlineLimit - 3, 'N') + "...\"\n"),
              std::string::npos)
        << report;
    EXPECT_LT(report.size(), 250u);
}

// A box of the window's own, not of the framework's log: its caption and text.
class KeepBox : public wxExpectModalBase<wxMessageDialog> {
public:
    KeepBox(std::string* caption, std::string* text) : caption(caption), text(text) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *caption = ToUtf8(dialog->GetTitle());
        *text = ToUtf8(dialog->GetMessage());
        return wxID_OK;
    }

private:
    std::string* caption;
    std::string* text;
};

TEST_F(VanishTest, AnUnreadableMessageOfASpeakerIsToldInTheFatalNetworkErrorBox) {
    frame->SetSpeakerDelays({100, 200, 300});
    struct Case {
        const char* what;
        std::string frame;
        std::string shown;  // a part of the box's text
    };
    for (const Case& c : {Case{"unknown word", FrameMessage("HXN_NOSUCHWORD", "1"), "HXN_NOSUCHWORD"},
                          Case{"one field", "QVR" + FrameMessage("ALIVE", ""), "Only parsed to 1 tokens."},
                          // Bytes that are no text are written out, not shown as whatever they draw as.
                          Case{"unprintable bytes", FrameMessage("HXN_\x01\x7F\tX", "\xFF\r"),
                               "HXN_\\x01\\x7F\\tX;\\xFF\\r"}}) {
        SCOPED_TRACE(c.what);
        vn2emu::SpeakerState state;
        state.name = "Rack 3";
        auto& speaker = Announce(state);
        const std::string address = frame->GetClients().back()->GetIPAddress();
        std::string caption, text, report;
        wxTEST_DIALOG(
            {
                speaker.SendRaw(c.frame);
                EXPECT_TRUE(vn2test::PumpUntil([&] { return !report.empty(); }, 5000));
            },
            KeepBox(&caption, &text), AnswerBox(wxID_OK, &report));
        EXPECT_EQ(caption, "Fatal network error");
        // Named as a refusal names a speaker.
        EXPECT_EQ(
            text.rfind("The speaker \"Rack 3\" (" + address + ") sent a message the panel cannot read:\n\n",
                       0),
            0u)
            << text;
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_NE(report.find("Speakers Disconnected."), std::string::npos) << report;
        EXPECT_TRUE(frame->GetClients().empty()) << "the speaker is lost";
    }
}

// ---------------------------------------------------------------------------------------
// A lost speaker is handled within a second of its failure

TEST_F(SlowVanishTest, ASpeakerLostWhileAnotherIsSilentIsRemovedWithinASecond) {
    vn2emu::SpeakerState state;
    state.standby_enable = true;
    auto& lost = Announce(state);
    auto& silent = Announce(state);
    Announce(state);
    mftest::SelectAndWait(frame, Client(2));
    silent.AddFault(vn2emu::Fault::NoReplyTo("", -1));
    lost.DropConnections();
    const auto failed_at = Clock::now();
    mftest::SelectAndWait(frame, Client(2));  // the user selects a speaker again
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 2; }, 30000));
    // Held up behind the silent speaker, it would have waited for its time-out.
    EXPECT_LT(Clock::now() - failed_at, client_timeouts.request) << "nothing held up the Lost event";
}

class FirmwareLossTest : public VanishTest {
protected:
    FirmwareLossTest() { client_timeouts.firmware_block = 4000ms; }
};

TEST_F(FirmwareLossTest, ASpeakerLostDuringItsFirmwareDownloadIsRemovedAtOnce) {
    auto& speaker = Announce();
    speaker.AddFault(vn2emu::Fault::NoReplyTo("FWDATA", -1));
    const std::string path = mftest::TempPath("lost.bin");
    std::ofstream(path, std::ios::binary) << std::string(3000, 'x');
    frame->SetFileChooser([path](const FileRequest&) -> std::optional<std::string> { return path; });
    double removed_after_s = -1;
    class LoseDuringDownload : public wxExpectModalBase<FWProgress> {
    public:
        LoseDuringDownload(VN2MainFrame* frame, vn2emu::EmulatedSpeaker* speaker, double* seconds)
            : frame(frame), speaker(speaker), seconds(seconds) {}

    protected:
        int OnInvoked(FWProgress* dialog) const override {
            EXPECT_TRUE(vn2test::PumpUntil([&] { return !speaker->Commands("FWDATA").empty(); }, 5000));
            speaker->DropConnections();
            const auto start = Clock::now();
            EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 8000));
            *seconds = std::chrono::duration<double>(Clock::now() - start).count();
            EXPECT_TRUE(vn2test::PumpUntil(
                [&] { return dialog->GetOutcome() != FWProgress::Outcome::Pending; }, 10000));
            return dialog->GetReturnCode();
        }

    private:
        VN2MainFrame* frame;
        vn2emu::EmulatedSpeaker* speaker;
        double* seconds;
    };
    wxTEST_DIALOG(frame->StartFirmwareDownload(Client(0)), AnswerBox(wxID_OK),
                  LoseDuringDownload(frame, &speaker, &removed_after_s), AnswerBox(wxID_OK));
    EXPECT_GE(removed_after_s, 0);
    // Giving up takes the download a block's time-out.
    EXPECT_LT(removed_after_s, std::chrono::duration<double>(client_timeouts.firmware_block).count())
        << "the window did not wait for the download to give up";
    EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->RetiredClientCount() == 0; }, 5000))
        << "the speaker goes once its download has ended";
}

// ---------------------------------------------------------------------------------------
// Without speakers on the network

class OfflineVanishTest : public mftest::MainFrameTest {};

TEST_F(OfflineVanishTest, ABusyAnnouncementPortIsToldInTheServersOwnWords) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor blocker(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const unsigned short port = blocker.local_endpoint().port();
    MainFrameServer::Options options;
    options.port = port;
    MakeFrame(std::move(options));
    frame->SetBroadcastSender([](const SpeakerLocator&) {});
    std::string text;
    wxTEST_DIALOG(frame->BroadcastDiscover(true), AnswerBox(wxID_OK, &text));
    EXPECT_EQ(text.rfind("Unable to listen for speakers on TCP port " + std::to_string(port), 0), 0u) << text;
    EXPECT_FALSE(frame->IsServerRunning());
    EXPECT_FALSE(frame->IsDiscoveryRunning());
}

// A Lost event queued for a speaker that the window has deleted since must not take the
// speaker that now lives at the same address. Simulated speakers are deleted and made anew
// on the GUI thread, one right after the other, when a layout is applied offline; the
// allocator is made to hand the freed addresses out again at once.
TEST_F(OfflineVanishTest, ALostEventOfADeletedSpeakerSparesTheOneNowAtItsAddress) {
    MakeFrame();
    mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout("Stereo")));
    frame->SetOnline(false, true);
    std::vector<ISpeakerClient*> old_clients = frame->GetClients();
    ASSERT_FALSE(old_clients.empty());
    std::vector<SpeakerInitiatedEvent> stale;
    for (ISpeakerClient* client : old_clients)
        stale.emplace_back(client, SpeakerInitiatedEvent::Message::Lost);
    std::vector<ISpeakerClient*> now;
    {
        const ReuseFreedBlocks reuse(sizeof(VirtualClient));
        frame->SetupNewSpeakerConfig();  // every simulated speaker deleted and made anew
        now = frame->GetClients();
    }
    int reused = 0;
    for (SpeakerInitiatedEvent& event : stale) {
        if (std::find(now.begin(), now.end(), event.Client()) == now.end())
            continue;
        ++reused;
        frame->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(frame->GetClients(), now) << "the newer speaker at that address stays";
    }
    EXPECT_GT(reused, 0) << "no new speaker took a deleted one's address";
}

// Every event that names a speaker names it by its hold: one made for a speaker that the
// window has deleted since is dropped, whatever speaker now lives at that address. Each row
// makes its event for the speakers of a layout applied offline, the layout is applied again
// (every simulated speaker deleted and made anew at a freed address), and the stale events
// are handled.
TEST_F(OfflineVanishTest, AnEventOfADeletedSpeakerLeavesTheOneNowAtItsAddressAlone) {
    // Each event is made while its speaker lives, as its sender makes it, and handled where
    // the window takes it.
    struct StaleCase {
        const char* what;
        std::function<std::unique_ptr<wxEvent>(ISpeakerClient* speaker)> make;
        std::function<wxWindow*(VN2MainFrame*)> receiver;
    };
    const EQInfo band(EQType::PEQ, 1234.5, 2.5, 4.5);
    const std::vector<StaleCase> cases = {
        {"a band change from the EQ editor",
         [&](ISpeakerClient* speaker) { return std::make_unique<EQChangeEvent>(speaker, 3, 5, band); },
         [](VN2MainFrame* f) -> wxWindow* { return f; }},
        {"a click on a room-view icon",
         [](ISpeakerClient* speaker) { return std::make_unique<VSpeakerSelectedEvent>(speaker); },
         [](VN2MainFrame* f) -> wxWindow* { return f->visualizer; }},
    };
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFrame();
        mftest::SelectInCombo(frame->config_box, static_cast<int>(*FindStandardLayout("Stereo")));
        frame->SetOnline(false, true);
        std::vector<std::pair<ISpeakerClient*, std::unique_ptr<wxEvent>>> stale;
        for (ISpeakerClient* client : frame->GetClients())
            stale.emplace_back(client, c.make(client));
        ASSERT_FALSE(stale.empty());
        std::vector<ISpeakerClient*> now;
        {
            const ReuseFreedBlocks reuse(sizeof(VirtualClient));
            frame->SetupNewSpeakerConfig();  // every simulated speaker deleted and made anew
            now = frame->GetClients();
        }
        const ConfigInfo before = frame->GetCurrentConfig();
        int reused = 0;
        for (const auto& [old, event] : stale) {
            if (std::find(now.begin(), now.end(), old) == now.end())
                continue;
            ++reused;
            c.receiver(frame)->GetEventHandler()->ProcessEvent(*event);
            EXPECT_TRUE(frame->GetCurrentConfig() == before) << "no record of the newer speaker changes";
            EXPECT_EQ(frame->GetActiveClient(), nullptr) << "the newer speaker is not made active";
            EXPECT_EQ(frame->GetClients(), now);
        }
        EXPECT_GT(reused, 0) << "no new speaker took a deleted one's address";
        DestroyFrame();
    }
}

}  // namespace

// operator new(std::size_t) and operator delete(void*, std::size_t), as the linker wraps them.
extern "C" void* __real__Znwm(std::size_t size);
extern "C" void __real__ZdlPvm(void* p, std::size_t size) noexcept;

extern "C" void* __wrap__Znwm(std::size_t size) {
    if (size != 0 && size == reuse::size) {
        const std::lock_guard<std::mutex> hold(reuse::lock);
        if (reuse::count > 0)
            return reuse::blocks[--reuse::count];
    }
    return __real__Znwm(size);
}

// A polymorphic object's deleting destructor passes the size of its whole object.
extern "C" void __wrap__ZdlPvm(void* p, std::size_t size) noexcept {
    if (p && size != 0 && size == reuse::size) {
        const std::lock_guard<std::mutex> hold(reuse::lock);
        if (reuse::count < static_cast<int>(std::size(reuse::blocks))) {
            reuse::blocks[reuse::count++] = p;
            return;
        }
    }
    __real__ZdlPvm(p, size);
}
