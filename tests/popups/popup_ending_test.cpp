// A pop-up that has begun to end: no handler of it runs any more. It goes with its owner, as the
// delay and trim pop-up went with the main window: the owner's destructor destroys its children,
// and GTK takes the keyboard focus from the pop-up's text box from inside the pop-up's own
// destructor, when the pop-up's own part has been destroyed already. Or its modal loop has ended
// and it waits for its deletion, having let go of its speaker. Under a window manager
// (tests/popups/CMakeLists.txt), so that the pop-up has the focus as a user's desktop gives it.
#include "popup_fixture.h"

#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/weakref.h>

#include "app/popups/SpeakerTrim.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"
#include "support/slide_wait.h"

namespace {

using vn2test::PumpUntil;

class PopupEndingTest : public PopupTest {};

// Its focus-lost handler would send what was typed, from a pop-up whose members are gone: nothing
// of it runs any more.
TEST_F(PopupEndingTest, NoHandlerRunsWhileItsOwnerDestroysIt) {
    vn2test::FakeSpeaker speaker("SPK-1");
    wxWeakRef<wxFrame> owner(new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(60, 60), wxSize(600, 400)));
    owner->Show();
    auto* trim = new SpeakerTrim(
        &speaker, [](const std::string&) { return nullptr; }, [](const wxString&) {}, owner.get(), wxID_ANY,
        "Delay/Trim", owner->ClientToScreen(wxPoint(40, 40)), 0, "frame");
    trim->SetSpeaker(&speaker);
    trim->AnimateOpening();
    trim->Show();
    ASSERT_TRUE(vn2test::WaitForSlideEnd(*trim));
    trim->Raise();
    // Typed, not sent: the box keeps the focus.
    TypeInto(trim->MsBox(), "5", 0);
    ASSERT_EQ(trim->MsBox()->GetValue(), "5");
    ASSERT_TRUE(PumpUntil([trim] { return wxWindow::FindFocus() == trim->MsBox(); }, 5000));
    speaker.ClearCalls();

    owner->Destroy();
    ASSERT_TRUE(PumpUntil([&owner] { return !owner; }, 5000));
    vn2test::PumpEvents(100);
    EXPECT_TRUE(speaker.Calls("SetDelay").empty()) << "a handler ran inside the pop-up's destructor";
}

// The main window deletes the pop-up once its modal loop has returned, and may run a box's loop
// first. Meanwhile the pop-up's boxes can still lose the keyboard focus, and its slide can be
// asked for once more (a speaker's loss asks it to slide closed): a handler that ran would send
// again, tell a refusal for a speaker it has let go of, or rewrite a pop-up that is going.
TEST_F(PopupEndingTest, NoHandlerRunsBetweenTheEndOfItsLoopAndItsDeletion) {
    vn2test::FakeSpeaker speaker("SPK-1");
    std::vector<wxString> told;
    auto* trim = new SpeakerTrim(
        &speaker, [](const std::string&) { return nullptr; },
        [&told](const wxString& text) { told.push_back(text); }, frame, wxID_ANY, "Delay/Trim",
        frame->ClientToScreen(wxPoint(40, 40)), 0, "frame");
    trim->SetSpeaker(&speaker);
    trim->AnimateOpening();
    std::string typed;
    WhenModal([this, trim, &speaker, &typed] {
        if (vn2test::WaitForSlideEnd(*trim))
            TypeInto(trim->MsBox(), "5", 0);  // typed, not sent
        typed = trim->MsBox()->GetValue().utf8_string();
        speaker.ClearCalls();
        trim->EndModal(wxID_CANCEL);
    });
    ASSERT_EQ(ShowModalBounded(*trim), wxID_CANCEL);
    ASSERT_EQ(typed, "5");
    const int height = trim->SlideHeight();

    for (wxTextCtrl* box : {trim->MsBox(), trim->FeetBox(), trim->MetersBox(), trim->TrimBox()}) {
        wxFocusEvent lost(wxEVT_KILL_FOCUS, box->GetId());
        lost.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(lost);
    }
    trim->AnimateClosing();
    vn2test::PumpEvents(300);
    EXPECT_TRUE(speaker.Calls("SetDelay").empty());
    EXPECT_TRUE(speaker.Calls("SetTrimLevel").empty());
    EXPECT_TRUE(told.empty()) << told.front();
    EXPECT_EQ(trim->MsBox()->GetValue().utf8_string(), "5") << "a focus-lost handler ran";
    EXPECT_EQ(trim->SlideHeight(), height) << "the slide's timer ran";
    trim->Destroy();
    vn2test::PumpEvents(50);
}

}  // namespace
