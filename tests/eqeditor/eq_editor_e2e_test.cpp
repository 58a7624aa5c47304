// The EQ editor attached to an emulated speaker through a real networked speaker client, on
// loopback only: what the user does on the plot must end up in the speaker, once per pause.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/Utf8.h"
#include "app/eqeditor/EQDrop.h"
#include "app/eqeditor/EQParamWindow.h"
#include "app/eqeditor/Spectrum.h"
#include "app/eqeditor/math/SpectrumMath.h"
#include "eq_test_frame.h"
#include "support/gui_test_support.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

using namespace std::chrono_literals;
using eqparam::Field;
using vn2test::PumpEvents;
using vn2test::PumpUntil;

namespace {

// The speaker's bands as the panel reads them.
EQInfo ToEQInfo(const vn2emu::EmuBand& b) {
    EQInfo out;
    // The emulator holds the type as its short name, such as "PEQ" or "HPF2", so it is mapped back
    // to the panel's type; the three numbers are copied as they are.
    out.Type(EQInfo::TypeFromShortName(b.type));
    out.freq = b.freq;
    out.gain = b.gain;
    out.q = b.q;
    return out;
}

// A message box: notes its text and answers OK.
class NoteMessage : public wxExpectModalBase<wxMessageDialog> {
public:
    // The vector belongs to the test and must outlive the expectation that calls OnInvoked.
    explicit NoteMessage(std::vector<std::string>* seen) : seen(seen) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        // Each box shown adds one entry, so a test expecting a single refusal checks that seen
        // holds exactly one text; returning wxID_OK closes the box.
        seen->push_back(ToUtf8(dlg->GetMessage()));
        return wxID_OK;
    }

private:
    std::vector<std::string>* seen;
};

}  // namespace

class EQEditorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        vn2emu::SpeakerConfig config;
        config.state.preset_bank = 'U';
        config.state.preset = 3;
        // EmuBand lists type, frequency, gain, Q, while EQInfo takes type, frequency, Q, gain, so
        // this band reads back as EQInfo(PEQ, 1000, 2, 4), as the first test checks. Bands are
        // numbered from 1 on the speaker: band 1 is plot slot 0.
        config.state.Band('U', 3, 1) = vn2emu::EmuBand{"PEQ", 1000.0, 4.0, 2.0};
        config.state.Band('U', 3, 2) = vn2emu::EmuBand{"HPF2", 40.0, 0.0, 0.7};
        speaker = &emulator.AddSpeaker(config);

        // The announcement server's part: accept the speaker's connection, read its
        // announcement once, and complete the client's reads on an I/O thread.
        speaker->AnnounceTo("127.0.0.1", acceptor.local_endpoint().port());
        // accept blocks until the announcement's connection arrives, so it must come after
        // AnnounceTo; the single read_some takes the announcement off the socket before the client
        // owns it.
        auto socket = std::make_shared<boost::asio::ip::tcp::socket>(server_io);
        acceptor.accept(*socket);
        char buffer[1024];
        socket->read_some(boost::asio::buffer(buffer));
        // The work guard keeps run() from returning while nothing is queued; TearDown releases it
        // and stops the context before joining.
        io_thread = std::thread([this] { server_io.run(); });

        frame = new vn2test::EQTestFrame();
        // A request waits 1 s here instead of 3 s, so the lost-speaker case ends sooner.
        SpeakerClient::Timeouts timeouts;
        timeouts.request = 1000ms;
        // The link is made from the frame and handed to the client, so TearDown destroys the
        // client before the link, and the link before the frame.
        frame_link = std::make_unique<ThreadToWindow>(frame);
        client = std::make_unique<SpeakerClient>(socket, speaker->Address(), speaker->CommandPort(),
                                                 frame_link->Link(), timeouts);
        client->HandleSpeakerAvail();
        // Attaching reads the current preset and its bands from the speaker over the real
        // connection; the pump lets the editor show them before a test starts.
        frame->editor->SetCurrentSpeaker(client.get());
        PumpEvents(50);
    }

    void TearDown() override {
        // Detaching first drops any pending change, so nothing is sent through a client that is
        // about to be destroyed.
        frame->editor->SetCurrentSpeaker(nullptr);
        client.reset();
        frame_link.reset();
        // Destroy is deferred to the event loop, which the pump then runs.
        frame->Destroy();
        PumpEvents(30);
        // The I/O thread is let go only once the client is gone: the guard is dropped, the context
        // stopped and the thread joined.
        work.reset();
        server_io.stop();
        io_thread.join();
    }

    // Counts the band writes the emulator has received, one per band sent.
    std::size_t EQSets() const { return speaker->Commands("SPKEQPARAMS_SET").size(); }
    // One notch of the mouse wheel, up, over band `index`'s handle.
    void WheelNotchOver(int index) {
        wxWindow* handle = frame->editor->GetDrop(index);
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        // A rotation equal to the delta is one notch; turning up raises Q by half a step, which
        // takes the high-pass from 0.7 to 1.2.
        wheel.m_wheelRotation = 120;
        wheel.m_wheelDelta = 120;
        wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        wheel.SetEventObject(handle);
        // Sent to the handle itself instead of through the X server, so the pointer's position
        // does not matter.
        handle->ProcessWindowEvent(wheel);
    }
    // Band `index` shows `band` in the plot, at its handle and in its row.
    void ExpectShown(int index, const EQInfo& band) {
        EQWindow* eq = frame->editor;
        Spectrum* plot = eq->GetSpectrum();
        EXPECT_EQ(plot->Band(index), band);
        EXPECT_EQ(eq->GetParams(index)->GetEQ(), band);
        const std::string gain = ToUtf8(eq->GetParams(index)->GetEntry(Field::Gain)->GetValue());
        // The row's text is compared as a prefix because it may or may not carry the unit;
        // FormatGain(..., false) gives the number alone.
        EXPECT_EQ(gain.rfind(eqparam::FormatGain(band.gain, false), 0), 0u) << gain;
        EXPECT_EQ(eq->GetDrop(index)->IsShown(), eqplot::IsActiveBand(band));
        // Hidden handles of inactive bands have no position to check.
        if (eqplot::IsActiveBand(band)) {
            const wxSize ps = plot->GetClientSize();
            // PlaceHandle gives the top-left corner for a 10 by 10 handle, which is what
            // GetPosition reports.
            const auto p = eqplot::PlaceHandle(band, ps.x, ps.y, 10, 10);
            EXPECT_EQ(eq->GetDrop(index)->GetPosition(), wxPoint(p.left, p.top));
        }
    }
    // Plot slot i is speaker band i + 1 of user preset 3, the preset chosen in SetUp.
    EQInfo SpeakerBand(int band) const { return ToEQInfo(speaker->State().Band('U', 3, band)); }

    vn2test::ActiveEventLoop loop;
    boost::asio::io_context server_io;
    // Declared after server_io and built from it; TearDown resets it so that run() can return.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
        boost::asio::make_work_guard(server_io)};
    // Port 0 lets the system pick a free loopback port, which SetUp passes to AnnounceTo.
    boost::asio::ip::tcp::acceptor acceptor{server_io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    std::thread io_thread;
    vn2emu::SpeakerEmulator emulator;
    vn2emu::EmulatedSpeaker* speaker = nullptr;
    vn2test::EQTestFrame* frame = nullptr;
    std::unique_ptr<ThreadToWindow> frame_link;
    std::unique_ptr<SpeakerClient> client;
};

TEST_F(EQEditorEndToEnd, EditsOnThePlotReachTheSpeakerOncePerPause) {
    EQWindow* eq = frame->editor;
    Spectrum* plot = eq->GetSpectrum();
    ASSERT_TRUE(eq->IsEditable());
    EXPECT_EQ(eq->GetPreset(), 3);
    EXPECT_EQ(plot->Band(0), EQInfo(EQType::PEQ, 1000, 2, 4));
    EXPECT_EQ(plot->Band(1), EQInfo(EQType::HPF2, 40, 0.7, 0));

    // Showing the speaker's bands writes nothing back.
    PumpEvents(150);
    EXPECT_EQ(EQSets(), 0u);

    // A drag: one write after the release, with the band the plot shows.
    eq->SetSendDelay(400ms);
    EQDrop* drop = eq->GetDrop(0);
    wxUIActionSimulator sim;
    wxPoint at = drop->ClientToScreen(wxPoint(5, 5));
    sim.MouseMove(at);
    PumpEvents(30);
    sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return drop->IsDragging(); }, 2000));
    for (int step = 0; step < 8; ++step) {
        // Each step goes right and up, so over 8 steps of 25 pixels the frequency rises.
        at += wxPoint(25, -6);
        sim.MouseMove(at);
        PumpEvents(8);
    }
    sim.MouseUp();
    ASSERT_TRUE(PumpUntil([&] { return !drop->IsDragging(); }, 2000));
    ASSERT_TRUE(PumpUntil([&] { return EQSets() >= 1; }, 3000));
    // Past the 400 ms delay, so a second write would have arrived by now.
    PumpEvents(450);
    EXPECT_EQ(EQSets(), 1u);
    EXPECT_GT(plot->Band(0).freq, 1000.0);
    EXPECT_EQ(SpeakerBand(1), plot->Band(0));
    // The frame hears of the write once, as speaker band 1 of preset 3.
    ASSERT_EQ(frame->changes.size(), 1u);
    EXPECT_EQ(frame->changes[0].client, client.get());
    EXPECT_EQ(frame->changes[0].preset, 3);
    EXPECT_EQ(frame->changes[0].band, 1);

    // A wheel notch over the high-pass: Q 0.7 -> 1.2.
    eq->SetSendDelay(30ms);
    WheelNotchOver(1);
    ASSERT_TRUE(PumpUntil([&] { return EQSets() >= 2; }, 3000));
    EXPECT_EQ(SpeakerBand(2), EQInfo(EQType::HPF2, 40, 1.2, 0));

    // A band placed by a click: sent at once into the first free slot (band 3), once.
    const wxPoint click(plot->GetClientSize().x / 2, 60);
    sim.MouseMove(plot->ClientToScreen(click));
    PumpEvents(30);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return EQSets() >= 3; }, 3000));
    PumpEvents(80);
    EXPECT_EQ(EQSets(), 3u);
    EXPECT_EQ(SpeakerBand(3), plot->Band(2));
    // The click's height sets the gain, to within 0.05 dB.
    EXPECT_NEAR(SpeakerBand(3).gain, plot->YToGain(click.y), 0.05);
    EXPECT_FALSE(client->IsLost());
}

TEST_F(EQEditorEndToEnd, ASpeakerThatStopsAnsweringLosesTheChangeAndReportsNoEvent) {
    EQWindow* eq = frame->editor;
    // The first band write closes the connection, so the client only notices through the 1 s
    // request timeout set in SetUp.
    speaker->AddFault(vn2emu::Fault::DropConnectionOn("SPKEQPARAMS_SET"));
    eq->ItemChanged(0, EQInfo(EQType::PEQ, 500, 2, 4));
    ASSERT_TRUE(PumpUntil([&] { return client->IsLost(); }, 5000));
    PumpEvents(50);
    // A write that never landed raises no change event.
    EXPECT_TRUE(frame->changes.empty());
}

TEST_F(EQEditorEndToEnd, ARefusedBandGoesBackAndTheOtherQueuedBandsAreStillSent) {
    EQWindow* eq = frame->editor;
    // Long enough that the typed gain and the wheel notch are both queued before either is sent.
    eq->SetSendDelay(300ms);
    const EQInfo before = SpeakerBand(1);
    // The speaker refuses the first band write only, with a "NACK" that carries no value.
    speaker->AddFault(vn2emu::Fault::NackTo("SPKEQPARAMS_SET"));

    // A gain typed into band 1's row, and a wheel notch over band 2's handle, within the delay.
    wxTextCtrl* gain = eq->GetParams(0)->GetEntry(Field::Gain);
    wxUIActionSimulator sim;
    sim.MouseMove(gain->ClientToScreen(wxPoint(5, 5)));
    gain->SetFocus();
    // A focused field shows its value without the unit; once it shows the whole value, typing
    // replaces it.
    ASSERT_TRUE(PumpUntil([&] { return ToUtf8(gain->GetValue()) == "4.0"; }, 2000));
    PumpEvents(30);
    sim.Text("-6");
    sim.Char(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return eq->GetSpectrum()->Band(0).gain == -6.0; }, 2000));
    WheelNotchOver(1);

    std::vector<std::string> seen;
    // wxTEST_DIALOG fails if no box, or more than one, appears while pumping; NoteMessage answers
    // the one box expected.
    wxTEST_DIALOG(PumpUntil([&] { return !seen.empty(); }, 5000), NoteMessage(&seen));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("(" + speaker->Address() + ") refused the new settings of EQ band 1."),
              std::string::npos)
        << seen[0];
    // Two writes: the refused band 1 and the accepted band 2.
    EXPECT_EQ(EQSets(), 2u);
    // Band 1 shows the speaker's value again; band 2 reached the speaker.
    EXPECT_EQ(SpeakerBand(1), before);
    ExpectShown(0, before);
    EXPECT_EQ(SpeakerBand(2), EQInfo(EQType::HPF2, 40, 1.2, 0));
    ExpectShown(1, SpeakerBand(2));
    PumpEvents(100);
    ASSERT_EQ(frame->changes.size(), 1u);
    // Only the accepted band is reported to the frame.
    EXPECT_EQ(frame->changes[0].band, 2);
    EXPECT_FALSE(client->IsLost());
}

TEST_F(EQEditorEndToEnd, ARefusedClearOrDropLeavesTheSpeakersBand) {
    EQWindow* eq = frame->editor;
    Spectrum* plot = eq->GetSpectrum();
    struct Case {
        const char* what;
        int index;
        std::function<void()> edit;
    };
    wxUIActionSimulator sim;
    const std::vector<Case> cases = {
        {"a band cleared from its handle", 0,
         [&] {
             wxCommandEvent clear(wxEVT_MENU, EQDrop::IdClear);
             eq->GetDrop(0)->ProcessWindowEvent(clear);
         }},
        {"a band placed by a click", 2,
         [&] {
             sim.MouseMove(plot->ClientToScreen(wxPoint(plot->GetClientSize().x / 2, 40)));
             PumpEvents(30);
             sim.MouseClick();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EQInfo before = SpeakerBand(c.index + 1);
        const std::size_t sets = EQSets();
        // Added in each case, so the write that case makes is the one refused.
        speaker->AddFault(vn2emu::Fault::NackTo("SPKEQPARAMS_SET"));
        std::vector<std::string> seen;
        const auto edit_and_wait = [&] {
            c.edit();
            // The wait's result is not asserted; the count of boxes checked below shows whether
            // one came.
            PumpUntil([&] { return !seen.empty(); }, 5000);
        };
        wxTEST_DIALOG(edit_and_wait(), NoteMessage(&seen));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].find("refused the new settings of EQ band " + std::to_string(c.index + 1) + "."),
                  std::string::npos)
            << seen[0];
        // Exactly one write per case: the refused one, with nothing sent again.
        EXPECT_EQ(EQSets(), sets + 1);
        EXPECT_EQ(SpeakerBand(c.index + 1), before);
        ExpectShown(c.index, before);
    }
    PumpEvents(100);
    // Neither refused write produced a change event.
    EXPECT_TRUE(frame->changes.empty());
    EXPECT_FALSE(client->IsLost());
}
