#include "widget_fixture.h"

#include <stdexcept>

#include <wx/log.h>
#include <wx/mstream.h>

#include "app/ImageArchive.h"
#include "app/ImgButton.h"
#include "app/ThemeColours.h"
#include "support/gui_test_support.h"

namespace {

using vn2test::PumpEvents;

const char* const kIcons[] = {"clear_eq",     "export_tunings", "import_tunings", "load_config",
                              "locate_speaker", "new_config",   "rename_eq",      "save_config",
                              "speaker_delay", "speaker_rename", "speaker_trim"};

TEST(ImageArchive, EveryPictureTheWindowsUseOpensWithItsSize)
{
    struct Row {
        std::string path;
        wxSize size;
    };
    std::vector<Row> rows;
    for (const char* folder : {"LightBlue", "DarkBlue", "Grey"}) {
        for (const char* icon : kIcons) {
            const std::string name(icon);
            wxSize size(209, 209);
            if (name == "clear_eq" || name == "locate_speaker" || name == "rename_eq")
                size = wxSize(210, 209);
            if (name == "new_config")
                size = wxSize(242, 272);
            rows.push_back({std::string("images/") + folder + "/" + name + ".png", size});
        }
    }
    for (int n = 0; n < 8; ++n)
        rows.push_back({"images/Dip/dip" + std::to_string(n) + ".png", wxSize(236, 106)});
    rows.push_back({"images/Other/orvanelogo.png", wxSize(418, 497)});
    rows.push_back({"images/Other/FrontUSB.gif", wxSize(263, 368)});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const wxImage image = LoadArchiveImage(row.path);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetSize(), row.size);
        if (row.path.find(".png") != std::string::npos) {
            EXPECT_TRUE(image.HasAlpha());
        }
    }
}

TEST(ImageArchive, TheAnimationHasSeveralFrames)
{
    auto stream = OpenArchiveImageStream("images/Other/FrontUSB.gif");
    char magic[6] = {};
    stream->Read(magic, 6);
    EXPECT_EQ(std::string(magic, 6), "GIF89a");
    stream->SeekI(0);
    EXPECT_GT(wxImage::GetImageCount(*stream, wxBITMAP_TYPE_GIF), 5);
}

// Counts every log message while it is the active target.
class CountingLog : public wxLog {
public:
    int count = 0;

protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }
};

TEST(ImageArchive, MissingEntryThrowsTheReinstallMessageWithoutALogLine)
{
    auto* counting = new CountingLog;
    wxLog* previous = wxLog::SetActiveTarget(counting);
    for (const char* path : {"images/LightBlue/no_such_icon.png", "images/Other/orvanelogo.PNG",
                             "", "../images.zip"}) {
        SCOPED_TRACE(path);
        try {
            OpenArchiveImageStream(path);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unable to open the image file. Please reinstall the application.");
        }
        EXPECT_THROW(LoadArchiveImage(path), std::runtime_error);
    }
    wxLog::FlushActive();
    EXPECT_EQ(counting->count, 0);
    EXPECT_TRUE(wxLog::IsEnabled()) << "logging is back on after the failure";
    wxLog::SetActiveTarget(previous);
    delete counting;
}

TEST(ImageArchive, StreamOwnsItsBytes)
{
    auto first = OpenArchiveImageStream("images/Dip/dip3.png");
    auto second = OpenArchiveImageStream("images/Dip/dip3.png");
    ASSERT_GT(first->GetLength(), 0);
    EXPECT_EQ(first->GetLength(), second->GetLength());
    wxImage image(*first, wxBITMAP_TYPE_PNG);
    EXPECT_EQ(image.GetSize(), wxSize(236, 106));
}

class ImgButtonTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        button = new ImgButton("load_config.png", panel, wxID_ANY, ThemeColours::WindowBackground,
                               "", wxPoint(60, 60), wxSize(48, 48));
        panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { clicks.Record(e); });
        PumpEvents(100);
    }
    ImgButton* button = nullptr;
    CommandLog clicks;
};

TEST_F(ImgButtonTest, OneClickOneCommand)
{
    ClickCentre(button);
    EXPECT_EQ(clicks.count, 1);
    EXPECT_EQ(clicks.last_id, button->GetId());
    EXPECT_EQ(clicks.last_object, button);
}

TEST_F(ImgButtonTest, DoubleClickSendsTwoCommands)
{
    MoveToCentre(button);
    sim.MouseDblClick();
    Flush();
    PumpEvents(200);
    EXPECT_EQ(clicks.count, 2);
}

TEST_F(ImgButtonTest, PressLeaveReleaseSendsNothing)
{
    MoveToCentre(button);
    sim.MouseDown();
    Flush();
    PumpEvents(80);
    MoveTo(button, wxPoint(120, 24));
    sim.MouseUp();
    Flush();
    PumpEvents(80);
    EXPECT_EQ(clicks.count, 0);

    // Pressed outside, released over it.
    sim.MouseDown();
    Flush();
    PumpEvents(80);
    MoveToCentre(button);
    sim.MouseUp();
    Flush();
    PumpEvents(120);
    EXPECT_EQ(clicks.count, 0);
}

TEST_F(ImgButtonTest, PicturesForEachState)
{
    MoveTo(button, wxPoint(150, 150));
    EXPECT_EQ(button->CurrentLook(), ImgButton::Look::Normal);
    MoveToCentre(button);
    EXPECT_EQ(button->CurrentLook(), ImgButton::Look::Hover);
    button->Enable(false);
    EXPECT_EQ(button->CurrentLook(), ImgButton::Look::Disabled) << "grey even under the pointer";
    button->Enable(true);
    EXPECT_EQ(button->CurrentLook(), ImgButton::Look::Hover);

    for (auto look : {ImgButton::Look::Normal, ImgButton::Look::Hover, ImgButton::Look::Disabled})
        EXPECT_EQ(button->PictureFor(look).GetSize(), wxSize(48, 48));
}

TEST_F(ImgButtonTest, DisabledButtonDrawsTheGreyPicture)
{
    button->Enable(false);
    MoveTo(button, wxPoint(150, 150));
    PumpEvents(150);
    const wxImage screen = GrabScreen();
    if (!screen.IsOk())
        GTEST_SKIP() << "no screenshot tool";
    // Find a pixel of the drawing: the grey picture has no blue in it.
    const wxImage& grey = button->PictureFor(ImgButton::Look::Disabled);
    int checked = 0;
    for (int y = 0; y < 48; y += 3) {
        for (int x = 0; x < 48; x += 3) {
            if (grey.GetAlpha(x, y) != 255)
                continue;
            const wxColour seen = PixelAt(screen, button, wxPoint(x, y));
            EXPECT_NEAR(seen.Red(), grey.GetRed(x, y), 8) << x << "," << y;
            EXPECT_NEAR(seen.Blue(), grey.GetBlue(x, y), 8) << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

TEST_F(ImgButtonTest, MissingIconFailsToBuild)
{
    EXPECT_THROW(ImgButton("no_such_icon.png", panel, wxID_ANY, ThemeColours::WindowBackground),
                 std::runtime_error);
}

}  // namespace
