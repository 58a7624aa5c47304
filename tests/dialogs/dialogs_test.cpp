// The main window's modal dialogs, driven with real clicks and keys inside their own modal
// loops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include "QVRConnect/Utf8.h"
#include "app/dialogs/ConfirmCancelDialog.h"
#include "app/dialogs/IPAddrDialog.h"
#include "app/dialogs/NewConfigDialog.h"
#include "app/dialogs/OptionsDialog.h"
#include "app/widgets/CheckBoxStatic.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"
#include "support/gui_test_support.h"
#include "support/modal_helpers.h"

using appshelltest::ClickOn;
using appshelltest::PressKey;
using appshelltest::RunModal;

namespace {

// Each test gets a fresh parent frame that is already shown; the events pumped after Show let it
// appear before a dialog is built over it, and those pumped after Destroy let wx delete it, since
// a top-level window is only deleted once pending events run.
class DialogTest : public testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "dialog parent", wxPoint(50, 50), wxSize(300, 200));
        frame->Show();
        vn2test::PumpEvents(50);
    }
    void TearDown() override {
        frame->Destroy();
        vn2test::PumpEvents(20);
    }
    // Owned by wx once created, so TearDown ends it with Destroy, never delete.
    wxFrame* frame = nullptr;
};

using vn2test::ExpectMessage;

// ---- ConfirmCancelDialog ----

struct ConfirmCase {
    // Readable label for the case, shown by SCOPED_TRACE when an expectation fails.
    const char* name;
    // Whether the dialog is built with its check box; without it dont_show_box is null.
    bool with_box;
    // Whether the box is clicked before the answer is given.
    bool tick;
    // How the dialog is ended: a click on a button, or a key sent to the dialog itself.
    enum { Continue, Cancel, Enter, Escape } answer;
    // What RunModal must return: 5100 for Continue and Enter, 5101 for Cancel and Escape in the
    // cases below.
    int expected_result;
    // The value dont_show_again must hold afterwards; true only where the box was ticked and the
    // answer acts as Continue.
    bool expected_dont_show;
};

// One test per ConfirmCase, each built on DialogTest's shown frame.
class ConfirmCancelAnswers : public DialogTest, public testing::WithParamInterface<ConfirmCase> {};

// Steps are queued in order, the tick before the answer, and RunModal runs them inside the
// dialog's own modal loop, so the box is set before the dialog ends. For "box ticked, Cancel" the
// box is clicked, Cancel returns 5101 and dont_show_again is still expected false.
TEST_P(ConfirmCancelAnswers, ResultAndCheckBox) {
    const ConfirmCase& c = GetParam();
    SCOPED_TRACE(c.name);
    ConfirmCancelDialog dialog(frame, wxID_ANY, "Orvane Audio", "Clear the preset?", c.with_box);
    // Fails the test before any step could click a box that was never made.
    ASSERT_EQ(dialog.dont_show_box != nullptr, c.with_box);
    std::vector<std::function<void()>> steps;
    if (c.tick)
        steps.push_back([&] { ClickOn(dialog.dont_show_box); });
    switch (c.answer) {
        case ConfirmCase::Continue:
            steps.push_back([&] { ClickOn(dialog.continue_button); });
            break;
        case ConfirmCase::Cancel:
            steps.push_back([&] { ClickOn(dialog.cancel_button); });
            break;
        case ConfirmCase::Enter:
            // The key goes to the dialog, not to a button; the cases expect Enter to act as
            // Continue and Escape as Cancel.
            steps.push_back([&] { PressKey(&dialog, WXK_RETURN); });
            break;
        case ConfirmCase::Escape:
            steps.push_back([&] { PressKey(&dialog, WXK_ESCAPE); });
            break;
    }
    EXPECT_EQ(RunModal(dialog, steps), c.expected_result);
    EXPECT_EQ(dialog.dont_show_again, c.expected_dont_show);
    // Tells a lost click apart from a flag the dialog left false: with Cancel the box shows ticked
    // while dont_show_again stays false.
    if (c.tick) {
        EXPECT_TRUE(dialog.dont_show_box->GetValue()) << "the click did not reach the box";
    }
}

// Tests are named case0 to case5 by index, since the readable names hold spaces and commas.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfirmCancelAnswers,
    testing::Values(ConfirmCase{"no box, Continue", false, false, ConfirmCase::Continue, 5100, false},
                    ConfirmCase{"box unticked, Continue", true, false, ConfirmCase::Continue, 5100, false},
                    ConfirmCase{"box ticked, Continue", true, true, ConfirmCase::Continue, 5100, true},
                    ConfirmCase{"box ticked, Cancel", true, true, ConfirmCase::Cancel, 5101, false},
                    ConfirmCase{"box ticked, Enter", true, true, ConfirmCase::Enter, 5100, true},
                    ConfirmCase{"box ticked, Escape", true, true, ConfirmCase::Escape, 5101, false}),
    [](const testing::TestParamInfo<ConfirmCase>& info) { return "case" + std::to_string(info.index); });

// Closing the window, even with the box ticked, gives 5101 and leaves dont_show_again false, as
// Cancel does.
TEST_F(DialogTest, ConfirmCancelCloseBoxCancels) {
    ConfirmCancelDialog dialog(frame, wxID_ANY, "Orvane Audio", "Export anyway?", true);
    const int result = RunModal(dialog, {[&] {
                                    dialog.dont_show_box->SetValue(true);
                                    dialog.Close();
                                }});
    EXPECT_EQ(result, 5101);
    EXPECT_FALSE(dialog.dont_show_again);
}

// Counts only direct children by type: exactly one text, no check box, two buttons, and Continue
// as the default button.
TEST_F(DialogTest, ConfirmCancelWithoutBoxShowsOnlyMessageAndButtons) {
    ConfirmCancelDialog dialog(frame, wxID_ANY, "Orvane Audio", "Clear the preset?", false);
    int texts = 0, boxes = 0, buttons = 0;
    for (wxWindow* child : dialog.GetChildren()) {
        texts += dynamic_cast<YStaticText*>(child) != nullptr;
        boxes += dynamic_cast<wxCheckBox*>(child) != nullptr;
        buttons += dynamic_cast<YButton*>(child) != nullptr;
    }
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(dialog.continue_button->GetLabel(), "Continue");
    EXPECT_EQ(dialog.cancel_button->GetLabel(), "Cancel");
    EXPECT_TRUE(dialog.continue_button->IsDefault());
}

// ---- NewConfigDialog ----

TEST_F(DialogTest, NewConfigOkWithEmptyBoxesGivesEmptyNames) {
    // OK is accepted with both boxes empty and returns empty names.
    NewConfigDialog dialog(frame);
    EXPECT_EQ(dialog.GetTitle(), "New Configuration");
    EXPECT_EQ(RunModal(dialog, {[&] { ClickOn(dialog.ok_button); }}), 5100);
    EXPECT_EQ(dialog.GetConfigName(), "");
    EXPECT_EQ(dialog.GetSceneName(), "");
}

// The typed text reaches the title box, yet after Cancel both getters stay empty, so names are
// taken on OK only.
TEST_F(DialogTest, NewConfigCancelAfterTypingKeepsNamesEmpty) {
    NewConfigDialog dialog(frame);
    const int result = RunModal(dialog, {[&] {
                                             dialog.title_text->SetFocus();
                                             // The simulator sends real key events to whatever has
                                             // the focus, which is why the box is focused in the
                                             // same step.
                                             wxUIActionSimulator().Text("Studio");
                                         },
                                         [&] { ClickOn(dialog.cancel_button); }});
    EXPECT_EQ(result, 5101);
    EXPECT_EQ(dialog.title_text->GetValue(), "Studio") << "typing did not reach the box";
    EXPECT_EQ(dialog.GetConfigName(), "");
    EXPECT_EQ(dialog.GetSceneName(), "");
}

TEST_F(DialogTest, NewConfigEnterInEitherBoxIsOk) {
    // Run once per box: Enter in either one ends the dialog as OK. ChangeValue fills the boxes
    // without sending text events.
    for (int box = 0; box < 2; ++box) {
        SCOPED_TRACE(box == 0 ? "title box" : "scene box");
        NewConfigDialog dialog(frame);
        wxTextCtrl* target = box == 0 ? dialog.title_text : dialog.scene_text;
        const int result = RunModal(dialog, {[&] {
                                                 dialog.title_text->ChangeValue("Mix Room");
                                                 dialog.scene_text->ChangeValue("Tracking");
                                                 target->SetFocus();
                                             },
                                             [&] { wxUIActionSimulator().Char(WXK_RETURN); }});
        EXPECT_EQ(result, 5100);
        EXPECT_EQ(dialog.GetConfigName(), "Mix Room");
        EXPECT_EQ(dialog.GetSceneName(), "Tracking");
    }
}

// With a non-ASCII title the validator refuses OK with a message box, and the dialog stays open
// until Cancel.
TEST_F(DialogTest, NewConfigRefusesNonAsciiAtOk) {
    NewConfigDialog dialog(frame);
    // The validator's complaint is a message box; the dialog stays open until Cancel.
    bool still_open = false;
    const int result =
        RunModal(dialog, {[&] { dialog.title_text->ChangeValue(FromUtf8("Studio \xC3\xA9")); },
                          [&] {
                              // OK is sent as a button event instead of a click so that
                              // wxTEST_DIALOG can answer the message box opened inside the
                              // handler; IsModal afterwards shows the dialog did not end.
                              wxCommandEvent ok(wxEVT_BUTTON, 5100);
                              ok.SetEventObject(dialog.ok_button);
                              wxTEST_DIALOG(dialog.ok_button->ProcessWindowEvent(ok), wxExpectAny(wxID_OK));
                              still_open = dialog.IsModal();
                          },
                          [&] { ClickOn(dialog.cancel_button); }});
    EXPECT_TRUE(still_open);
    EXPECT_EQ(result, 5101);
    EXPECT_EQ(dialog.GetConfigName(), "");
}

// Built with true as its third argument, the dialog shows the name given by SetConfigName in a box
// that cannot be edited, and OK returns that name.
TEST_F(DialogTest, NewConfigSetConfigNameFillsTheBox) {
    NewConfigDialog dialog(frame, wxID_ANY, true);
    dialog.SetConfigName("Live Room");
    EXPECT_EQ(dialog.title_text->GetValue(), "Live Room");
    EXPECT_FALSE(dialog.title_text->IsEditable());
    EXPECT_EQ(RunModal(dialog, {[&] { ClickOn(dialog.ok_button); }}), 5100);
    EXPECT_EQ(dialog.GetConfigName(), "Live Room");
}

// ---- IPAddrDialog ----

TEST_F(DialogTest, IPAddrSelectsTheCurrentAddressAndReturnsTheChosenOne) {
    // The current address is the second entry, so row 1 is selected as soon as the dialog is
    // built.
    IPAddrDialog dialog(frame, wxID_ANY, "192.168.1.20", {"10.0.0.5", "192.168.1.20"});
    EXPECT_EQ(dialog.GetTitle(), "Select IP Address");
    ASSERT_TRUE(dialog.HasAddresses());
    EXPECT_EQ(dialog.address_list->GetSelection(), 1);
    const int result = RunModal(dialog, {[&] {
                                             const wxRect r = dialog.address_list->GetScreenRect();
                                             // A row's height is taken as the character height
                                             // plus 6 pixels, and the click lands 20 pixels in and
                                             // half a row plus 2 down, inside the first row: with
                                             // a character height of 14 the row is 20 high and the
                                             // click is 12 pixels down.
                                             const int row = dialog.address_list->GetCharHeight() + 6;
                                             wxUIActionSimulator sim;
                                             sim.MouseMove(r.GetPosition() + wxPoint(20, row / 2 + 2));
                                             sim.MouseClick();
                                         },
                                         [&] { ClickOn(dialog.ok_button); }});
    EXPECT_EQ(result, 5100);
    EXPECT_EQ(dialog.GetAddress(), "10.0.0.5");
}

TEST_F(DialogTest, IPAddrCancelAndEmptyList) {
    IPAddrDialog dialog(frame, wxID_ANY, "172.16.0.9", {"10.0.0.5"});
    // The current address is not in the list, so no row is selected at first.
    EXPECT_EQ(dialog.address_list->GetSelection(), wxNOT_FOUND);
    // (GTK may select the first row when the list takes the focus; Cancel makes the caller
    // ignore the address anyway.)
    EXPECT_EQ(RunModal(dialog, {[&] { ClickOn(dialog.cancel_button); }}), 5101);

    // An empty list leaves HasAddresses false; this dialog is never shown.
    IPAddrDialog empty(frame, wxID_ANY, "172.16.0.9", {});
    EXPECT_FALSE(empty.HasAddresses());
}

// ---- OptionsDialog ----

OptionValues SomeValues() {
    // Each of the three flags differs from what the defaults button sets, so the tests can see
    // which ones it reset.
    OptionValues v;
    v.discover_on_start = true;
    v.load_last_config = false;
    v.snap_to_grid = false;
    v.ip_addr = "192.168.1.20";
    return v;
}

TEST_F(DialogTest, OptionsShowsTheValuesAndReturnsTheEditedCopy) {
    // The address source gives nothing, so pressing Change can only report an error.
    OptionsDialog dialog(frame, wxID_ANY, SomeValues(), [] { return std::vector<std::string>{}; });
    EXPECT_EQ(dialog.GetTitle(), "Options");
    EXPECT_EQ(dialog.ip_text->GetLabel(), "IP Address: 192.168.1.20");
    const int result = RunModal(dialog, {[&] {
                                             // The boxes show the values once the dialog is up.
                                             EXPECT_TRUE(dialog.discover_box->GetValue());
                                             EXPECT_FALSE(dialog.load_last_box->GetValue());
                                             EXPECT_FALSE(dialog.snap_box->GetValue());
                                             // snap_box wraps its check box; the click has to
                                             // reach the inner one.
                                             ClickOn(dialog.snap_box->GetCheckBox());
                                         },
                                         [&] { ClickOn(dialog.ok_button); }});
    EXPECT_EQ(result, 5100);
    OptionValues expected = SomeValues();
    expected.snap_to_grid = true;
    EXPECT_EQ(dialog.GetValues(), expected);
    // DefaultsSet stays false when the defaults button was never pressed.
    EXPECT_FALSE(dialog.DefaultsSet());
}

// After Set Defaults and Cancel, GetValues still returns the values the dialog was given.
TEST_F(DialogTest, OptionsSetDefaultsThenCancelChangesNothing) {
    OptionsDialog dialog(frame, wxID_ANY, SomeValues());
    const int result =
        RunModal(dialog, {[&] { ClickOn(dialog.defaults_button); }, [&] { ClickOn(dialog.cancel_button); }});
    EXPECT_EQ(result, 5101);
    EXPECT_EQ(dialog.GetValues(), SomeValues());
}

TEST_F(DialogTest, OptionsSetDefaultsThenOkTakesTheDefaultsButNotTheAddress) {
    OptionsDialog dialog(frame, wxID_ANY, SomeValues());
    const int result =
        RunModal(dialog, {[&] { ClickOn(dialog.defaults_button); }, [&] { ClickOn(dialog.ok_button); }});
    EXPECT_EQ(result, 5100);
    EXPECT_TRUE(dialog.DefaultsSet());
    // Defaults reset the three flags while keeping the address.
    EXPECT_EQ(dialog.GetValues(), (OptionValues{false, true, true, "192.168.1.20"}));
}

TEST_F(DialogTest, OptionsChangeWithoutAddressesShowsTheErrorAndStaysOpen) {
    OptionsDialog dialog(frame, wxID_ANY, SomeValues(), [] { return std::vector<std::string>{}; });
    bool still_open = false;
    const int result =
        RunModal(dialog, {[&] {
                              // wxTEST_DIALOG answers the error box opened by the click; pumping
                              // events lets the click reach its handler before the expected
                              // message is checked.
                              wxTEST_DIALOG(ClickOn(dialog.change_button);
                                            vn2test::PumpEvents(200),
                                            ExpectMessage("Unable to find valid IP addresses. Please "
                                                          "check your connection and try again."));
                              still_open = dialog.IsModal();
                          },
                          [&] { ClickOn(dialog.ok_button); }});
    EXPECT_TRUE(still_open);
    EXPECT_EQ(result, 5100);
    // No address was chosen, so the one given is kept.
    EXPECT_EQ(dialog.GetValues().ip_addr, "192.168.1.20");
}

// Answers the address dialog by choosing an entry.
class ChooseAddress : public wxExpectModalBase<IPAddrDialog> {
public:
    ChooseAddress(int index, int answer) : index(index), answer(answer) {}

protected:
    int OnInvoked(IPAddrDialog* dlg) const override {
        dlg->address_list->SetSelection(index);
        wxCommandEvent selected(wxEVT_LISTBOX, dlg->address_list->GetId());
        selected.SetInt(index);
        selected.SetEventObject(dlg->address_list);
        dlg->address_list->ProcessWindowEvent(selected);
        return answer;
    }

private:
    int index;
    int answer;
};

TEST_F(DialogTest, OptionsChangeTakesTheChosenAddressOnOkOnly) {
    const auto addresses = [] { return std::vector<std::string>{"10.1.2.3", "192.168.1.20"}; };
    for (int answer : {5100, 5101}) {
        SCOPED_TRACE(answer);
        OptionsDialog dialog(frame, wxID_ANY, SomeValues(), addresses);
        // OnChangeIP is called directly with a throwaway event, freed at the end of the statement.
        // With 5100 the first address replaces the old one, on the label and in the values; with
        // 5101 both keep 192.168.1.20.
        wxTEST_DIALOG(dialog.OnChangeIP(*std::make_unique<wxCommandEvent>()), ChooseAddress(0, answer));
        const std::string expected = answer == 5100 ? "10.1.2.3" : "192.168.1.20";
        EXPECT_EQ(dialog.ip_text->GetLabel(), "IP Address: " + expected);
        EXPECT_EQ(RunModal(dialog, {[&] { ClickOn(dialog.ok_button); }}), 5100);
        EXPECT_EQ(dialog.GetValues().ip_addr, expected);
    }
}

}  // namespace

namespace {
// Pictures of each dialog as shown, for a look by eye (written below the test's HOME).
TEST_F(DialogTest, PicturesOfTheDialogs) {
    // Pictures go into a pictures folder below HOME, created if it is missing.
    const std::string folder = std::string(std::getenv("HOME")) + "/pictures";
    std::filesystem::create_directories(folder);
    // Each dialog gets events pumped so it is drawn, is saved as a PNG, then is ended with 5101
    // from inside its own modal loop; RunModal has to return that 5101.
    auto snap = [&](wxDialog& dialog, const std::string& name) {
        EXPECT_EQ(RunModal(dialog, {[&] {
                               vn2test::PumpEvents(100);
                               EXPECT_TRUE(vn2test::SaveWindowPicture(&dialog, folder + "/" + name + ".png"));
                               dialog.EndModal(5101);
                           }}),
                  5101);
    };
    ConfirmCancelDialog confirm(frame, wxID_ANY, "Orvane Audio",
                                "This will clear the current EQ preset. Are you sure?", true);
    snap(confirm, "confirm");
    OptionsDialog options(frame, wxID_ANY, SomeValues());
    snap(options, "options");
    IPAddrDialog ip(frame, wxID_ANY, "192.168.1.20", {"10.0.0.5", "192.168.1.20"});
    snap(ip, "ipaddr");
    NewConfigDialog new_config(frame);
    snap(new_config, "newconfig");
}
}  // namespace
