// What the GUI test main sets up for every test: an assertion, or a modal dialog that nothing
// of the test answers, fails the running test at once, naming what it was, instead of waiting
// for a person until the test's time runs out.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/debug.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "support/gui_test_support.h"

namespace {

TEST(GuiTestMain, AnAssertionFailsTheTestAtThePlaceItNames) {
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("band 9 of 8"), "band 9 of 8");
}

TEST(GuiTestMain, AnUnexpectedMessageBoxFailsTheTestNamingItsTextAndIsAnsweredCancel) {
    EXPECT_NONFATAL_FAILURE(
        EXPECT_EQ(wxMessageBox("No new speakers found.", "Orvane Audio", wxOK | wxCANCEL), wxCANCEL),
        "a message box \"No new speakers found.\" opened, and no test expected it");
}

TEST(GuiTestMain, AnUnexpectedDialogFailsTheTestNamingItsTitleAndIsAnsweredCancel) {
    EXPECT_NONFATAL_FAILURE(
        {
            wxDialog dialog(nullptr, wxID_ANY, "Speaker Name");
            EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
        },
        "titled \"Speaker Name\" opened, and no test expected it");
}

// What a test answers is not touched: wxTEST_DIALOG, and dialogs a test shows for real.
TEST(GuiTestMain, ExpectedDialogsAreLeftToTheTest) {
    wxTEST_DIALOG(EXPECT_EQ(wxMessageBox("Save?", "Orvane Audio", wxYES_NO), wxYES),
                  wxExpectModal<wxMessageDialog>(wxYES));
    wxDialog dialog(nullptr, wxID_ANY, "Shown for real");
    dialog.CallAfter([&dialog] { dialog.EndModal(wxID_OK); });
    const vn2test::RealDialogs shown(dialog);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
}

// A test that lets dialogs show for real still fails on a message box it did not name.
TEST(GuiTestMain, AMessageBoxFailsTheTestWhileOtherDialogsShowForReal) {
    const vn2test::RealDialogs popups;
    EXPECT_NONFATAL_FAILURE(wxMessageBox("Speakers Disconnected."), "\"Speakers Disconnected.\"");
}

}  // namespace
