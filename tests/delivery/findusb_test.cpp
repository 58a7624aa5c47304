// The export tuning dialog: its texts, its fixed look and the code it returns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <wx/frame.h>
#include <wx/timer.h>

#include "QVRConnect/Utf8.h"
#include "app/delivery/FindUSB.h"
#include "app/widgets/YButton.h"
#include "app/widgets/YStaticText.h"
#include "support/gui_test_support.h"

namespace {

// Each test gets its own shown parent frame; TearDown destroys it and pumps events so the deferred
// destruction finishes before the next test starts.
class FindUSBTest : public testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "parent", wxPoint(40, 40), wxSize(300, 200));
        frame->Show();
    }
    void TearDown() override {
        frame->Destroy();
        vn2test::PumpEvents(20);
    }
    // Shows `dialog` modally, runs `action` once it is up, and ends it with -1 if it is still
    // open after a few seconds.
    static int ShowAndDo(wxDialog& dialog, std::function<void()> action) {
        // ShowModal runs its own event loop, so both timers fire inside it. The step runs `action`
        // at 400 ms if the dialog is up, and the guard ends the dialog with -1 at 5 s, so a dialog
        // that never closes fails the test instead of hanging it.
        wxTimer step;
        step.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (dialog.IsModal())
                action();
        });
        step.StartOnce(400);
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (dialog.IsModal())
                dialog.EndModal(-1);
        });
        guard.StartOnce(5000);
        const vn2test::RealDialogs shown(dialog);
        return dialog.ShowModal();
    }
    wxFrame* frame = nullptr;
};

TEST(FindUSBTexts, QuoteWhatTheyAreGiven) {
    struct Case {
        std::string t1, t2, t3, speaker_line, volume_line;
    };
    // The last case passes bytes that are not valid UTF-8 (a lone 0xE9); the line is expected to
    // read them as Latin-1 and give back the UTF-8 bytes 0xC3 0xA9.
    const Case cases[] = {
        {"Left", "VN2-0042", "VN2USB (/media/u/VN2USB)",
         "Export file for speaker \"Left\". (Speaker name is \"VN2-0042\").",
         "Using removable volume \"VN2USB (/media/u/VN2USB)\"."},
        {"", "", "", "Export file for speaker \"\". (Speaker name is \"\").", "Using removable volume \"\"."},
        {"Caf\xC3\xA9", "x", "y", "Export file for speaker \"Caf\xC3\xA9\". (Speaker name is \"x\").",
         "Using removable volume \"y\"."},
        {"Caf\xE9", "x", "y",
         "Export file for speaker \"Caf\xC3\xA9\". (Speaker name is \"x\").",  // Latin-1 bytes
         "Using removable volume \"y\"."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(FindUSBSpeakerLine(c.t1, c.t2)), c.speaker_line) << c.t1;
        EXPECT_EQ(ToUtf8(FindUSBVolumeLine(c.t3)), c.volume_line) << c.t3;
    }
}

TEST_F(FindUSBTest, ShowsItsTextsInAFixedDialog) {
    FindUSB dialog(frame, wxID_ANY, "Left", "VN2-0042", "");
    EXPECT_EQ(dialog.GetTitle(), "Export Tuning File");
    EXPECT_EQ(dialog.GetSize(), wxSize(366, 212));
    EXPECT_FALSE(dialog.HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(dialog.HasFlag(wxCAPTION) && dialog.HasFlag(wxSYSTEM_MENU) && dialog.HasFlag(wxCLOSE_BOX));
    EXPECT_EQ(dialog.GetBackgroundColour(), wxColour(63, 65, 66));
    // A line too wide for the dialog is wrapped at its spaces.
    const auto unwrapped = [](YStaticText* text) {
        wxString label = text->GetLabel();
        label.Replace("\n", " ");
        return label;
    };
    EXPECT_EQ(unwrapped(dialog.speaker_text),
              "Export file for speaker \"Left\". (Speaker name is \"VN2-0042\").");
    EXPECT_EQ(unwrapped(dialog.volume_text), "Using removable volume \"\".");
    // The wrapped text must stay inside the client area on both sides.
    EXPECT_LE(dialog.speaker_text->GetRect().GetRight(), dialog.GetClientSize().x);
    EXPECT_GE(dialog.speaker_text->GetPosition().x, 0);
    EXPECT_EQ(dialog.speaker_text->GetForegroundColour(), *wxWHITE);
    EXPECT_EQ(dialog.export_button->GetLabel(), "Export Tuning");
    EXPECT_EQ(dialog.export_button->GetId(), 0);
    // Centred rows, the button at the bottom with 20 pixels below it.
    const wxSize client = dialog.GetClientSize();
    const wxRect button = dialog.export_button->GetRect();
    // Centred to within a pixel, since halving odd widths rounds down; GetBottom is the last row
    // inside the button, hence the + 1 before the 20-pixel margin.
    EXPECT_NEAR(button.x + button.width / 2, client.x / 2, 1);
    EXPECT_EQ(button.GetBottom() + 1 + 20, client.y);
    EXPECT_EQ(dialog.speaker_text->GetPosition().y, 20);
}

TEST_F(FindUSBTest, ExportTuningConfirmsWithOk) {
    FindUSB dialog(frame, wxID_ANY, "Left", "VN2-0042", "VN2USB");
    EXPECT_EQ(ShowAndDo(dialog,
                        [&] {
                            vn2test::SaveScreenshotIfAsked("VN2_DELIVERY_PICTURES", "findusb");
                            dialog.export_button->Click();
                        }),
              wxID_OK);
    // Pins the number itself, not only the symbol the dialog returns.
    EXPECT_EQ(wxID_OK, 5100);
}

TEST_F(FindUSBTest, ClosingFromTheTitleBarCancels) {
    FindUSB dialog(frame, wxID_ANY, "Left", "VN2-0042", "VN2USB");
    // Closing through the title bar ends the modal loop with wxID_CANCEL, not with the guard's -1.
    EXPECT_EQ(ShowAndDo(dialog, [&] { dialog.Close(); }), wxID_CANCEL);
}

}  // namespace
