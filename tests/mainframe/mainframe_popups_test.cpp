// The speaker pop-ups opened from the window offline, with simulated speakers: where a pop-up
// starts, the rename of a simulated speaker, the information dialog, and the controls that
// must not open anything.
#include <gtest/gtest.h>

#include <string>

#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/testing.h>

#include "QVRConnect/Utf8.h"
#include "QVRConnect/VirtualClient.h"
#include "app/popups/SpeakerInfoDialog.h"
#include "app/popups/SpeakerName.h"
#include "app/popups/StandbyDialog.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/TransparentText.h"
#include "speakerlist_support.h"
#include "support/mainframe_fixture.h"

namespace {

using mftest::MainFrameTest;
using mftest::SelectInCombo;

// Each case places the pop-up's last covered row at last_row + below_bottom - 1, so the expected
// shift is max(0, below_bottom). For example, below_bottom 1 with height 198 gives start.y =
// last_row - 197, which covers rows up to last_row and must move up by 1.
struct StartCase {
    const char* what;
    int below_bottom;  // rows by which the pop-up would pass the row above the area's last row
    int height;
    int expected_shift;  // how far the start point moves up
};

TEST_F(MainFrameTest, APopUpNearTheBottomOfTheDisplayStartsHigher) {
    MakeFrame();
    const int index = wxDisplay::GetFromWindow(frame);
    // Falls back to display 0 when the frame lies on no display, so the client area is always
    // defined.
    const wxRect area = wxDisplay(static_cast<unsigned>(index == wxNOT_FOUND ? 0 : index)).GetClientArea();
    const int last_row = area.y + area.height - 1;
    const StartCase cases[] = {
        {"room to spare", -50, 198, 0},           {"ends one row above the last row", 0, 198, 0},
        {"would end on the last row", 1, 198, 1}, {"well below, rename height", 120, 198, 120},
        {"well below, trim height", 40, 220, 40},
    };
    // Only the vertical start may change; x must come back unchanged for every height and overlap.
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A pop-up starting at y covers the rows y to y + height - 1.
        const wxPoint start(area.x + 30, last_row - c.height + c.below_bottom);
        const wxPoint moved = VN2MainFrame::AdjustStartPoint(frame, start, wxSize(388, c.height));
        EXPECT_EQ(moved.x, start.x);
        EXPECT_EQ(start.y - moved.y, c.expected_shift);
    }
}

// SetUp picks entry 1 of the online box, which must leave the frame offline with simulated
// clients; the ASSERTs stop the test before any case runs against a frame without them.
class OfflinePopupsTest : public MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        MakeFrame();
        SelectInCombo(frame->online_box, 1);
        ASSERT_FALSE(frame->IsOnline());
        ASSERT_FALSE(frame->GetClients().empty());
    }
    // Makes the simulated speaker of the first location active, as a click on its icon does.
    ISpeakerClient* SelectFirst() {
        // Takes the first icon of the scene, so the scene must hold at least one location; the
        // event goes straight to the handler, without any mouse input.
        VisualizedSpeaker* icon = frame->visualizer->GetSpeakers().front();
        VSpeakerSelectedEvent click(icon->GetSpeaker());
        frame->OnVisualizedSpeakerSelected(click);
        return frame->GetActiveClient();
    }
    // Sends the button event through the button's own handler chain, so the bound handlers run as
    // they would for a click, with no pointer movement.
    void ClickButton(wxWindow* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
};

// Returns the first top-level window of type T that is currently modal, or nullptr; the answering
// lambdas call it from inside the running modal loop.
template <typename T>
T* OpenDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsModal())
            return d;
    return nullptr;
}

TEST_F(OfflinePopupsTest, RenamingASimulatedSpeakerChangesItsNameOnly) {
    ISpeakerClient* client = SelectFirst();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(frame->rename_button->IsEnabled());
    // The first lambda polls until the rename dialog is modal and has stopped sliding; only then
    // does the second one type the name and call OnOK directly.
    sltest::WhenReady answer(
        [] {
            auto* dialog = OpenDialog<SpeakerNameDialog>();
            return dialog && !dialog->IsSliding();
        },
        [] {
            auto* dialog = OpenDialog<SpeakerNameDialog>();
            // A non-ASCII name given as UTF-8 bytes checks that the name keeps its encoding from
            // the text box to CachedName.
            dialog->NameText()->ChangeValue(FromUtf8("Gauche \xC3\xA9"));
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            dialog->OnOK(ok);
        });
    sltest::ModalGuard guard(6000);
    ClickButton(frame->rename_button);
    EXPECT_TRUE(answer.Done());
    EXPECT_EQ(client->CachedName(), "Gauche \xC3\xA9");
    EXPECT_EQ(frame->speaker_list->GetCount(), 0u) << "offline the list stays empty";
}

TEST_F(OfflinePopupsTest, AnEmptyResultNeverReplacesTheName) {
    ISpeakerClient* client = SelectFirst();
    const std::string before = client->Name();
    // The pop-up ends with OK without having taken a name.
    wxTEST_DIALOG(ClickButton(frame->rename_button), wxExpectDismissableModal<SpeakerNameDialog>(wxID_OK));
    EXPECT_EQ(client->CachedName(), before);
}

TEST_F(OfflinePopupsTest, TheStandbyTimeWithoutAnActiveSpeakerOpensNothing) {
    ASSERT_EQ(frame->GetActiveClient(), nullptr);
    bool opened = false;
    // Sets opened only if a modal StandbyDialog ever appears while events are pumped after the
    // click.
    sltest::WhenReady note([] { return OpenDialog<StandbyDialog>() != nullptr; }, [&] { opened = true; },
                           1000);
    sltest::ModalGuard guard(3000);
    sltest::SendMouse(frame->standby_text, wxEVT_LEFT_DOWN, wxPoint(2, 2));
    vn2test::PumpEvents(200);
    EXPECT_FALSE(opened);
}

TEST_F(OfflinePopupsTest, DelayAndTrimStayClosedOffline) {
    SelectFirst();
    // With a simulated speaker active, each of these four controls must still be disabled.
    EXPECT_FALSE(frame->speaker_delay_button->IsEnabled());
    EXPECT_FALSE(frame->speaker_trim_button->IsEnabled());
    EXPECT_FALSE(frame->mute_box->IsEnabled());
    EXPECT_FALSE(frame->locate_button->IsEnabled());
}

TEST_F(OfflinePopupsTest, TheInformationDialogShowsTheSimulatedSpeaker) {
    ISpeakerClient* client = SelectFirst();
    std::unique_ptr<wxMenu> menu = frame->MakeSpeakerMenu();
    ASSERT_NE(menu, nullptr);
    int info_id = wxID_NONE;
    // The item is found by its label text; info_id stays wxID_NONE when no item carries that
    // label.
    for (wxMenuItem* item : menu->GetMenuItems())
        if (item->GetItemLabelText() == "Speaker Information")
            info_id = item->GetId();
    wxString address;
    wxString name;
    // Copies the dialog's two lines into strings owned by the test through pointers, which must
    // outlive wxTEST_DIALOG, then closes the dialog with wxID_OK.
    class NoteInfo : public wxExpectModalBase<SpeakerInfoDialog> {
    public:
        NoteInfo(wxString* name, wxString* address) : name(name), address(address) {}

    protected:
        int OnInvoked(SpeakerInfoDialog* dialog) const override {
            *name = dialog->NameLine();
            *address = dialog->AddressLine();
            return wxID_OK;
        }

    private:
        wxString* name;
        wxString* address;
    };
    wxTEST_DIALOG(menu->SendEvent(info_id), NoteInfo(&name, &address));
    EXPECT_EQ(address, "IP Address: 169.254.0.0");
    EXPECT_EQ(name, FromUtf8("Name: " + client->Name()));
}

}  // namespace
