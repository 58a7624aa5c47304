// The window and all it opens on a studio laptop's screen: 1280x800 under openbox (see
// tests/mainframe/CMakeLists.txt), eight emulated speakers on loopback. Each state of the main
// window and each pop-up and dialog it opens must lie wholly on the screen, frame included,
// and so must every control in them: measured by the X server, which knows where the window
// manager put a window and how large it let it be.
//
// VN2_FIT_PICTURES=FOLDER keeps a screenshot of each state and pop-up there.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "QVRConnect/Utf8.h"
#include "app/delivery/FWProgress.h"
#include "app/delivery/fstype.h"
#include "app/dialogs/OptionsDialog.h"
#include "app/eqeditor/EQParamWindow.h"
#include "app/eqeditor/EQPresetComboBox.h"
#include "app/eqeditor/EQWindow.h"
#include "app/export_wizard/ExA1.h"
#include "app/export_wizard/ExA1b.h"
#include "app/export_wizard/ExA2.h"
#include "app/export_wizard/ExA5.h"
#include "app/export_wizard/ExB1.h"
#include "app/export_wizard/ExB2.h"
#include "app/export_wizard/ExB3.h"
#include "app/export_wizard/ExB4.h"
#include "app/export_wizard/ExB6.h"
#include "app/export_wizard/ExC5.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/Flyout.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/YButton.h"
#include "online_fixture.h"
#include "speakerlist_support.h"
#include "support/fake_drive_system.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"

namespace {

using vn2test::ScreenGeometry;
using vn2test::ScreenGeometryOf;

const wxSize LaptopScreen(1280, 800);

std::string Describe(wxWindow* w) {
    std::ostringstream s;
    const wxRect r = w->GetScreenRect();
    s << ToUtf8(wxString(w->GetClassInfo()->GetClassName())) << " \"" << ToUtf8(w->GetLabel()) << "\" ("
      << ToUtf8(w->GetName()) << ") at " << r.x << "," << r.y << " size " << r.width << "x" << r.height;
    return s.str();
}

std::string Describe(const wxRect& r) {
    std::ostringstream s;
    s << r.width << "x" << r.height << " at " << r.x << "," << r.y;
    return s.str();
}

// The window with its frame where the X server shows it.
wxRect OuterRect(const ScreenGeometry& g) {
    return wxRect(g.x - g.left, g.y - g.top, g.OuterWidth(), g.OuterHeight());
}

// The X server shows `top` where and as large as the toolkit placed it: the window manager
// has framed and placed it, and a pop-up has ended its slide.
bool Settled(wxTopLevelWindow* top) {
    if (auto* flyout = dynamic_cast<Flyout*>(top); flyout && flyout->IsSliding())
        return false;
    const ScreenGeometry g = ScreenGeometryOf(top);
    return g.found && OuterRect(g) == top->GetRect();
}

// Notes each window that is drawn while it lives.
class PaintWatch {
public:
    bool Drawn(wxWindow* w) const { return drawn.count(w) != 0; }

private:
    std::set<wxObject*> drawn;
    const vn2test::EventWatch watch{[this](wxEvent& event) {
        if (event.GetEventType() == wxEVT_PAINT)
            drawn.insert(event.GetEventObject());
    }};
};

class ScreenFitTest : public mftest::OnlineFrameTest {
protected:
    void SetUp() override {
        if (!vn2test::WindowManagerRunning())
            GTEST_SKIP() << "needs a window manager (run through ctest, or own_display.sh --window-manager)";
        if (vn2test::ScreenSize() != LaptopScreen)
            GTEST_SKIP()
                << "needs a 1280x800 screen (run through ctest, or own_display.sh --screen 1280x800)";
        OnlineFrameTest::SetUp();
        // The window manager's frame reaches the toolkit a moment after the window is mapped.
        ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetSize().x > frame->GetClientSize().x; }, 5000))
            << "the window manager did not frame the window";
        vn2test::PumpUntil([&] { return Settled(frame); }, 5000);
    }

    // `top`, frame included, lies on the screen, and every control shown in it lies inside the
    // client area of its parent (so inside the window), whole; `left_out` and their children
    // are not looked at.
    void ExpectWhollyOnScreen(wxTopLevelWindow* top, const std::string& where,
                              const std::set<wxWindow*>& left_out = {}) {
        vn2test::PumpUntil([&] { return Settled(top); }, 5000);
        const ScreenGeometry g = ScreenGeometryOf(top);
        ASSERT_TRUE(g.found) << where << ": the X server does not show \"" << ToUtf8(top->GetTitle()) << "\"";
        const wxRect screen(wxPoint(0, 0), LaptopScreen);
        EXPECT_TRUE(screen.Contains(OuterRect(g)))
            << where << ": the window with its frame, " << Describe(OuterRect(g)) << ", is not on the screen "
            << Describe(screen);
        const wxRect shown = wxRect(g.x, g.y, g.width, g.height).Intersect(screen);
        ExpectChildrenInside(top, shown, where, left_out);
        vn2test::SaveScreenshotIfAsked("VN2_FIT_PICTURES", where);
    }

    // Opens a pop-up or dialog with `open`, which returns once it has closed. From inside its
    // modal loop, once the X server shows it, `inside` runs (by default: it is checked whole
    // on the screen), then the pop-up is cancelled.
    void CheckOpened(const std::string& where, const std::function<void()>& open,
                     std::function<void(wxDialog*)> inside = {}) {
        const std::set<wxWindow*> before(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
        const auto opened = [before]() -> wxDialog* {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(w);
                if (dialog && !before.count(w) && dialog->IsModal() && dialog->IsShown())
                    return dialog;
            }
            return nullptr;
        };
        if (!inside)
            inside = [this, where](wxDialog* dialog) { ExpectWhollyOnScreen(dialog, where); };
        bool checked = false;
        sltest::WhenReady check([&] { return opened() != nullptr; },
                                [&] {
                                    wxDialog* dialog = opened();
                                    if (!vn2test::PumpUntil([&] { return Settled(dialog); }, 5000)) {
                                        const ScreenGeometry g = ScreenGeometryOf(dialog);
                                        ADD_FAILURE()
                                            << where << ": the toolkit placed it at "
                                            << Describe(dialog->GetRect()) << ", the X server shows "
                                            << (g.found ? Describe(OuterRect(g)) : "nothing");
                                    }
                                    inside(dialog);
                                    checked = true;
                                    dialog->EndModal(wxID_CANCEL);
                                },
                                8000);
        sltest::ModalGuard guard(15000);
        open();
        EXPECT_TRUE(checked) << where << ": nothing opened";
    }

    // The window's handler of a button, as a click on it runs it.
    static void Click(wxWindow* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    // Eight emulated speakers, listed; the first is made the current one, so the EQ editor
    // shows its eight bands.
    void ListEightSpeakers() {
        for (int i = 0; i < 8; ++i) {
            vn2emu::SpeakerState state;
            state.name = "Speaker " + std::to_string(i + 1);
            Announce(state);
        }
        ASSERT_EQ(frame->GetClients().size(), 8u);
        mftest::SelectAndWait(frame, frame->GetClients().front());
        ASSERT_TRUE(frame->eq_window->IsEditable());
        vn2test::PumpEvents(100);
    }

    // The EQ column lies beyond the window's right edge while it is slid away, on purpose.
    std::set<wxWindow*> EQColumn() const {
        return {frame->eq_preset_box, frame->eq_window, frame->rename_eq_button, frame->clear_eq_button};
    }

    void PressEQ(bool shown_after) {
        Click(frame->eq_toggle_button);
        ASSERT_TRUE(vn2test::PumpUntil([&] { return !frame->IsSlideRunning(); }, 8000));
        ASSERT_EQ(frame->IsEQPanelShown(), shown_after);
        vn2test::PumpUntil([&] { return Settled(frame); }, 5000);
    }

private:
    void ExpectChildrenInside(wxWindow* parent, const wxRect& area, const std::string& where,
                              const std::set<wxWindow*>& left_out) {
        for (wxWindow* child : parent->GetChildren()) {
            if (child->IsTopLevel() || !child->IsShown() || left_out.count(child))
                continue;
            const wxRect r = child->GetScreenRect();
            EXPECT_TRUE(area.Contains(r)) << where << ": " << Describe(child) << " is not wholly inside "
                                          << Describe(area) << " (" << Describe(parent) << ")";
            ExpectChildrenInside(child, r.Intersect(area), where, left_out);
        }
    }
};

TEST_F(ScreenFitTest, TheMainWindowInEachOfItsStates) {
    ExpectWhollyOnScreen(frame, "at start");
    PressEQ(false);
    ExpectWhollyOnScreen(frame, "EQ slid away", EQColumn());
    PressEQ(true);
    ExpectWhollyOnScreen(frame, "EQ back");

    ListEightSpeakers();
    ExpectWhollyOnScreen(frame, "eight speakers, the EQ editor with eight bands");
    for (unsigned i = 0; i < frame->config_box->GetCount(); ++i) {
        const std::string layout = ToUtf8(frame->config_box->GetString(i));
        // A configuration with no unsaved changes: another layout asks nothing.
        frame->NewConfiguration("Studio", "Scene 1");
        mftest::SelectInCombo(frame->config_box, static_cast<int>(i));
        vn2test::PumpEvents(60);
        ExpectWhollyOnScreen(frame, "layout " + layout);
    }
    PressEQ(false);
    ExpectWhollyOnScreen(frame, "eight speakers, EQ slid away", EQColumn());
    PressEQ(true);
    ExpectWhollyOnScreen(frame, "eight speakers, EQ back");
}

TEST_F(ScreenFitTest, EachPopUpAndDialogOfTheWindow) {
    vn2test::FakeDriveSystem drives;
    drives.AddDisk({"sdb", vn2test::FakeDriveSystem::Bus::Usb, true, false}, 8, 16);
    drives.AddPartition("sdb", "sdb1", 8, 17);
    drives.AddMount(8, 17, drives.MakeDriveFolder("E").string(), "vfat", "/dev/sdb1");
    drives.Commit();
    ListEightSpeakers();
    ExpectWhollyOnScreen(frame, "with a current speaker");

    CheckOpened("speaker name", [&] { Click(frame->rename_button); });
    // The preset's name is read beside the window; its editor opens once it has come.
    CheckOpened("preset name", [&] {
        Click(frame->rename_eq_button);
        mftest::WaitForErrands(frame);
    });
    CheckOpened("clear question", [&] { Click(frame->clear_eq_button); });
    CheckOpened("standby time",
                [&] { sltest::SendMouse(frame->standby_text, wxEVT_LEFT_DOWN, wxPoint(2, 2)); });
    CheckOpened("speaker information", [&] {
        const std::unique_ptr<wxMenu> menu = frame->MakeSpeakerMenu();
        wxCommandEvent item(wxEVT_MENU);
        item.SetClientData(frame->GetActiveClient());
        frame->OnMenuSpeakerInfo(item);
    });
    CheckOpened("about", [&] {
        wxCommandEvent item(wxEVT_MENU);
        frame->OnAbout(item);
    });
    CheckOpened("new configuration", [&] { Click(frame->new_config_button); });
    CheckOpened("usb firmware disk", [&] {
        wxCommandEvent item(wxEVT_MENU);
        frame->OnCreateUSBFirmware(item);
    });
    CheckOpened(
        "settings",
        [&] {
            wxCommandEvent item(wxEVT_MENU);
            frame->OnMenuSettings(item);
        },
        [&](wxDialog* settings) {
            ExpectWhollyOnScreen(settings, "settings");
            auto* options = dynamic_cast<OptionsDialog*>(settings);
            ASSERT_TRUE(options);
            CheckOpened("ip address", [&] { Click(options->change_button); });
        });
    // A name editor is first shown where the toolkit puts a dialog, then moved over its text,
    // and it follows the height its box needs once it has been drawn: it is checked where it
    // ends up.
    const PaintWatch paints;
    const auto editor_at_rest = [&](const std::string& where, wxWindow* text) {
        return [&, where, text](wxDialog* editor) {
            auto* box = dynamic_cast<wxTextCtrl*>(editor->FindWindow("text"));
            ASSERT_TRUE(box) << where;
            const wxPoint over_text = text->GetScreenRect().GetPosition();
            vn2test::PumpUntil(
                [&] {
                    const ScreenGeometry g = ScreenGeometryOf(editor);
                    box->InvalidateBestSize();
                    // Just after the editor was moved, its box may still be read a pixel off;
                    // a box that stays off still fails the check below.
                    return wxPoint(g.x, g.y) == over_text && paints.Drawn(editor) &&
                           box->GetSize().y >= box->GetBestSize().y && Settled(editor) &&
                           box->GetScreenRect() == wxRect(g.x, g.y, g.width, g.height);
                },
                10000);
            ExpectWhollyOnScreen(editor, where);
        };
    };
    CheckOpened(
        "configuration name editor",
        [&] { sltest::SendMouse(frame->config_name_text, wxEVT_LEFT_DCLICK, wxPoint(4, 4)); },
        editor_at_rest("configuration name editor", frame->config_name_text));
    CheckOpened(
        "scene name editor",
        [&] { sltest::SendMouse(frame->scene_name_text, wxEVT_LEFT_DCLICK, wxPoint(4, 4)); },
        editor_at_rest("scene name editor", frame->scene_name_text));

    // The delay and trim pop-up stays open beside the window (no modal loop).
    Click(frame->speaker_delay_button);
    auto* trim = dynamic_cast<wxTopLevelWindow*>(frame->GetSpeakerTrim());
    ASSERT_TRUE(trim);
    ExpectWhollyOnScreen(trim, "delay and trim");
    trim->Close();
    EXPECT_TRUE(vn2test::PumpUntil([&] { return !frame->GetSpeakerTrim(); }, 5000));
}

// The preset box shows a preset name of the longest length a speaker takes whole, also in
// the widest letters.
TEST_F(ScreenFitTest, ThePresetBoxShowsTheLongestNamesWhole) {
    ListEightSpeakers();
    wxComboBox* box = frame->GetPresetBox();
    for (const std::string name : {"Vocal Boost", "WWWWWWWWWWWW", "Mmmmmmmmmmmm"}) {
        frame->SetCurrentEQName(name);
        vn2test::PumpEvents(50);
        EXPECT_EQ(ToUtf8(box->GetValue()), name);
        EXPECT_GE(box->GetSize().x, box->GetSizeFromText(FromUtf8(name)).x) << name << " is cut";
        vn2test::SaveScreenshotIfAsked("VN2_FIT_PICTURES", "preset " + name);
    }
    ExpectWhollyOnScreen(frame, "the longest preset name");
}

// A double click on the configuration's name or the scene's title opens its editor exactly
// over the text, as wide as it and high enough for the text box to show the text whole, in
// the text's own font.
TEST_F(ScreenFitTest, TheNameEditorsOpenOverTheirText) {
    for (EditableTransparentText* name : {frame->config_name_text, frame->scene_name_text}) {
        const std::string where = ToUtf8(name->GetLabel());
        const wxRect text = name->GetScreenRect();
        const PaintWatch paints;
        CheckOpened(
            where + " editor",
            [&] {
                wxUIActionSimulator sim;
                sim.MouseMove(text.GetPosition() + wxPoint(text.width / 2, text.height / 2));
                sim.MouseDblClick();
                vn2test::PumpEvents(300);
            },
            [&](wxDialog* editor) {
                auto* box = dynamic_cast<wxTextCtrl*>(editor->FindWindow("text"));
                ASSERT_TRUE(box) << where;
                const auto box_needs = [box] {
                    box->InvalidateBestSize();  // measured now, in the box's theme and font
                    return box->GetBestSize().y;
                };
                ScreenGeometry g;
                // The toolkit may show it elsewhere first (GTK centres a dialog on its parent),
                // and the box knows the height its theme and font need only once the editor has
                // been drawn, which the editor follows.
                vn2test::PumpUntil(
                    [&] {
                        g = ScreenGeometryOf(editor);
                        return wxPoint(g.x, g.y) == text.GetPosition() && paints.Drawn(editor) &&
                               box->GetSize().y >= box_needs() && Settled(editor);
                    },
                    10000);
                ASSERT_TRUE(paints.Drawn(editor)) << where << ": the editor was not drawn";
                EXPECT_EQ(wxPoint(g.x, g.y), text.GetPosition()) << where;
                EXPECT_EQ(g.width, text.width) << where;
                EXPECT_GE(g.height, text.height) << where;
                EXPECT_EQ(box->GetValue(), name->GetLabel());
                EXPECT_EQ(box->GetFont(), name->GetFont()) << where;
                EXPECT_GE(box->GetSize().y, box_needs()) << where << ": the text box cuts the text";
                EXPECT_EQ(box->GetScreenRect(), wxRect(g.x, g.y, g.width, g.height)) << where;
                vn2test::SaveScreenshotIfAsked("VN2_FIT_PICTURES", where + " editor");
            });
    }
}

// The pages of the USB export and the firmware progress, each built as the window builds it
// (over the window) with the longest texts a page shows: a location's and a drive's name.
TEST_F(ScreenFitTest, EachPageOfTheUsbExportAndTheFirmwareProgress) {
    vn2test::FakeDriveSystem drives;
    drives.AddDisk({"sdb", vn2test::FakeDriveSystem::Bus::Usb, true, false}, 8, 16);
    drives.AddPartition("sdb", "sdb1", 8, 17);
    drives.AddMount(8, 17, drives.MakeDriveFolder("E").string(), "vfat", "/dev/sdb1");
    drives.Commit();
    const DriveList found = GetRemovableDrives();
    ASSERT_EQ(found.size(), 1u);
    const std::shared_ptr<DriveVolume> drive = found.front();
    const std::string shown = drive->GetDisplayName();
    const std::string location = "Left Surround";
    ListEightSpeakers();

    const auto page = [&](const std::string& where, const std::function<void()>& open) {
        CheckOpened(where, open);
    };
    page("export: insert a drive", [&] { ExA1(frame, wxID_ANY).ShowModal(); });
    page("export: this drive?", [&] { ExA1b(frame, wxID_ANY, shown).ShowModal(); });
    page("export: no drive", [&] { ExA2(frame, wxID_ANY).ShowModal(); });
    page("export: drive back", [&] { ExA5(frame, wxID_ANY, shown).ShowModal(); });
    page("export: choose a drive", [&] { ExB1(frame, wxID_ANY).ShowModal(); });
    page("export: files to overwrite",
         [&] { ExB2(frame, wxID_ANY, drive, location, "Vocal Boost").ShowModal(); });
    // Preset 8 (numbered from 0 here, as the window passes it).
    page("export: switches", [&] { ExB3(frame, wxID_ANY, 7, shown, location).ShowModal(); });
    page("export: plug in", [&] { ExB4(frame, wxID_ANY, shown, location).ShowModal(); });
    page("export: done", [&] { ExB6(frame, wxID_ANY).ShowModal(); });
    page("export: drive missing", [&] { ExC5(frame, wxID_ANY, shown).ShowModal(); });
    // The transfer would start long after the check.
    page("firmware progress", [&] {
        FWProgress(frame, wxID_ANY, frame->GetActiveClient(), mftest::TempPath("VN2V1.bin"), 600000)
            .ShowModal();
    });
}

}  // namespace
