// A pop-up that goes with its owner, as the delay and trim pop-up went with the main window: the
// owner's destructor destroys its children, and GTK takes the keyboard focus from the pop-up's
// text box from inside the pop-up's own destructor, when the pop-up's own part has been
// destroyed already. Under a window manager (tests/popups/CMakeLists.txt), so that the pop-up
// has the focus as a user's desktop gives it.
#include "popup_fixture.h"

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

}  // namespace
