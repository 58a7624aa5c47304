// The developer tests of the main window that need no speaker: the hidden "&Test" item, the
// protocol-log dump, the AES/EBU test without speakers and the simulated-input layout pass.
// Nothing in this executable talks to a speaker, so the protocol log starts empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/combobox.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>

#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/StandardLayouts.h"
#include "app/roomview/Visualizer.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"

namespace {

using mftest::MainFrameTest;

using mftest::DebugLines;

// Stands in for the one message box a test expects: keeps its text in `text`, checks the caption
// and that it offers OK, and returns wxID_OK as if OK had been pressed.
class AnswerMessage : public wxExpectModalBase<wxMessageDialog> {
public:
    explicit AnswerMessage(std::string* text) : text(text) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *text = ToUtf8(dialog->GetMessage());
        EXPECT_EQ(ToUtf8(dialog->GetTitle()), "Orvane Audio");
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxOK);
        return wxID_OK;
    }

private:
    // Not owned; the caller's string must live until the box has been answered.
    std::string* text;
};

using TestMenuTest = MainFrameTest;

TEST_F(TestMenuTest, WithoutShiftTheFileMenuHasNoTestItem) {
    MakeFrame();
    // Without Shift at start no item is added and the id stays at -1.
    EXPECT_EQ(frame->test_menu_id, -1);
    for (wxMenuItem* item : frame->file_menu->GetMenuItems())
        EXPECT_NE(ToUtf8(item->GetItemLabel()), "&Test");
}

TEST_F(TestMenuTest, WithShiftHeldTheTestItemEndsTheFileMenuAndRunsTheAlternation) {
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_SHIFT);
    // Waits until the key state reports Shift down, so the held key is seen while the frame is
    // built.
    vn2test::PumpUntil([] { return wxGetKeyState(WXK_SHIFT); }, 2000);
    MakeFrame();
    sim.KeyUp(WXK_SHIFT);
    vn2test::PumpEvents(20);
    ASSERT_NE(frame->test_menu_id, -1);
    const auto items = frame->file_menu->GetMenuItems();
    EXPECT_EQ(items.back()->GetId(), frame->test_menu_id);
    EXPECT_EQ(ToUtf8(items.back()->GetItemLabel()), "&Test");
    // Choosing the item twice toggles the tester: the first choice starts it, the second stops it.
    frame->SetTesterDelays({60000, 60000});
    wxCommandEvent chosen(wxEVT_MENU, frame->test_menu_id);
    frame->ProcessWindowEvent(chosen);
    EXPECT_TRUE(frame->IsTesterRunning());
    frame->ProcessWindowEvent(chosen);
    EXPECT_FALSE(frame->IsTesterRunning());
}

TEST_F(TestMenuTest, TheDumpWritesEveryPairOldestFirstBetweenItsMarks) {
    MakeFrame();
    wxCommandEvent event;
    {
        // DebugLines collects only while it lives, so each block sees the lines of its own dump
        // alone.
        DebugLines log;
        frame->OnMenuDumpMessageLog(event);
        // An empty log still writes both marks, with a count of 0.
        EXPECT_EQ(log.lines,
                  (std::vector<std::string>{"*** Dumping 0 messages. ***", "*** End Dump Messages ***"}));
    }
    AppendMessageLog("QVR;SPKMUTE_GET;;", "QVR;ACK;ON;");
    AppendMessageLog("second", "N/A");
    {
        DebugLines log;
        frame->OnMenuDumpMessageLog(event);
        // Each pair is the sent line, then its reply indented by four spaces, in the order they
        // were appended.
        EXPECT_EQ(log.lines, (std::vector<std::string>{"*** Dumping 2 messages. ***", "QVR;SPKMUTE_GET;;",
                                                       "    QVR;ACK;ON;", "second", "    N/A",
                                                       "*** End Dump Messages ***"}));
    }
}

TEST_F(TestMenuTest, TheAesEbuTestWithoutSpeakersOnlySaysSo) {
    MakeFrame();
    ASSERT_TRUE(frame->GetClients().empty());
    std::string text;
    wxCommandEvent event;
    // wxTEST_DIALOG runs the handler and expects exactly one message box, which AnswerMessage
    // answers.
    wxTEST_DIALOG(frame->OnMenuTestAESEBU(event), AnswerMessage(&text));
    EXPECT_EQ(text, "Need a client.");
}

TEST_F(TestMenuTest, TheTestItemStartsAndStopsTheTimer) {
    MakeFrame();
    frame->SetTesterDelays({60000, 60000});
    wxCommandEvent event;
    // The handler called directly toggles the tester the same way the menu event does.
    frame->OnMenuTest(event);
    EXPECT_TRUE(frame->IsTesterRunning());
    frame->OnMenuTest(event);
    EXPECT_FALSE(frame->IsTesterRunning());
}

// Answers every question of the layout changes with "No" (nothing to save here) and
// counts them; the pass may ask one per layout.
class AnswerEveryQuestionNo : public wxModalDialogHook {
public:
    // Registering in the constructor and unregistering in the destructor ties the hook to this
    // object's scope.
    AnswerEveryQuestionNo() { Register(); }
    ~AnswerEveryQuestionNo() override { Unregister(); }
    int questions = 0;

protected:
    // A return other than wxID_NONE keeps the dialog from showing, and ShowModal returns that
    // value instead.
    int Enter(wxDialog* dialog) override {
        if (!dynamic_cast<wxMessageDialog*>(dialog)) {
            ADD_FAILURE() << "unexpected dialog " << ToUtf8(dialog->GetTitle());
            // Any dialog that is not a message box fails the test and is cancelled.
            return wxID_CANCEL;
        }
        ++questions;
        return wxID_NO;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(TestMenuTest, TheLayoutPassSelectsOfflineAndEveryLayoutBySimulatedInput) {
    MakeFrame();
    frame->Raise();
    // Keys go to the window under the pointer when no window manager runs.
    wxUIActionSimulator sim;
    // The pointer is placed just inside the Online box, so the simulated keys reach the window.
    sim.MouseMove(frame->online_box->GetScreenRect().GetPosition() + wxPoint(5, 5));
    vn2test::PumpEvents(100);
    DebugLines log;
    wxCommandEvent event;
    AnswerEveryQuestionNo answers;
    frame->OnMenuTestConfigs(event);
    EXPECT_FALSE(frame->IsOnline());
    // The pass ends on the last layout; its count line names every layout, e.g. five layouts log
    // "Counter is 5".
    EXPECT_EQ(frame->config_box->GetStringSelection(), GetConfigNames().back());
    const std::string counter = "Counter is " + std::to_string(GetConfigNames().size());
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), counter), log.lines.end());
}

}  // namespace
