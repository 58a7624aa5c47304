/*
 * Checks the images packed into the program's archive and the ImgButton built from them.
 * LoadArchiveImage decodes an entry by its path, and OpenArchiveImageStream gives its raw bytes as
 * a stream. PrescaledArchiveImage hands back a 48 by 48 button picture prepared by the build, or
 * an invalid image for any other size or picture. ArchiveImagesDecoded counts decodes, which shows
 * whether a button took prescaled pictures or decoded its own. Missing entries throw
 * std::runtime_error with the reinstall message and write no log line.
 */
#include "widget_fixture.h"

#include <cstring>
#include <stdexcept>

#include <wx/log.h>
#include <wx/mstream.h>

#include "app/widgets/ImageArchive.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/ThemeColours.h"
#include "support/gui_test_support.h"

namespace {

using vn2test::PumpEvents;

// The icon names shared by the three colour folders; every test that uses them checks each one in
// all three folders.
const char* const kIcons[] = {"clear_eq",       "export_tunings", "import_tunings", "load_config",
                              "locate_speaker", "new_config",     "rename_eq",      "save_config",
                              "speaker_delay",  "speaker_rename", "speaker_trim"};

TEST(ImageArchive, EveryPictureTheWindowsUseOpensWithItsSize) {
    struct Row {
        std::string path;
        wxSize size;
    };
    std::vector<Row> rows;
    // Builds every expected path and size: each icon in each colour folder, 209 square except the
    // ones named below, then the eight dip pictures, the logo and the animation.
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
    rows.push_back({"images/Other/FrontUSB.gif", wxSize(376, 368)});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const wxImage image = LoadArchiveImage(row.path);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetSize(), row.size);
        // Only PNG entries must carry alpha; the GIF is checked for size alone.
        if (row.path.find(".png") != std::string::npos) {
            EXPECT_TRUE(image.HasAlpha());
        }
    }
}

// Same size, channels, mask and every byte of colour and alpha.
::testing::AssertionResult SamePixels(const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk())
        return ::testing::AssertionFailure() << "an image is not valid";
    if (a.GetSize() != b.GetSize())
        return ::testing::AssertionFailure() << "sizes differ";
    if (a.HasAlpha() != b.HasAlpha() || a.HasMask() != b.HasMask())
        return ::testing::AssertionFailure() << "alpha or mask differ";
    if (a.HasMask() && (a.GetMaskRed() != b.GetMaskRed() || a.GetMaskGreen() != b.GetMaskGreen() ||
                        a.GetMaskBlue() != b.GetMaskBlue()))
        return ::testing::AssertionFailure() << "mask colours differ";
    // The pixel count is taken in size_t so width times height cannot overflow int; colour data is
    // three bytes per pixel and alpha one.
    const std::size_t pixels =
        static_cast<std::size_t>(a.GetWidth()) * static_cast<std::size_t>(a.GetHeight());
    if (std::memcmp(a.GetData(), b.GetData(), pixels * 3) != 0)
        return ::testing::AssertionFailure() << "colours differ";
    if (a.HasAlpha() && std::memcmp(a.GetAlpha(), b.GetAlpha(), pixels) != 0)
        return ::testing::AssertionFailure() << "alpha differs";
    return ::testing::AssertionSuccess();
}

// Builds the reference a prescaled picture is held to: decode the archive entry, then rescale it
// with normal quality, so the build's scaling must match this byte for byte.
wxImage DecodedAndScaled(const std::string& path, const wxSize& size) {
    wxImage image = LoadArchiveImage(path);
    image.Rescale(size.x, size.y, wxIMAGE_QUALITY_NORMAL);
    return image;
}

TEST(ImageArchive, PicturesTheBuildScaledAreTheArchivesPicturesScaled) {
    for (const char* folder : {"LightBlue", "DarkBlue", "Grey"}) {
        for (const char* icon : kIcons) {
            const std::string path = std::string("images/") + folder + "/" + icon + ".png";
            SCOPED_TRACE(path);
            const wxImage built = PrescaledArchiveImage(path, wxSize(48, 48));
            ASSERT_TRUE(built.IsOk()) << "every button picture comes scaled";
            EXPECT_TRUE(SamePixels(built, DecodedAndScaled(path, wxSize(48, 48))));
        }
    }
    // Other sizes and the other pictures are decoded from the archive.
    EXPECT_FALSE(PrescaledArchiveImage("images/LightBlue/load_config.png", wxSize(32, 32)).IsOk());
    // The logo is not a button picture and an unknown icon is not in the archive, so neither comes
    // prescaled.
    EXPECT_FALSE(PrescaledArchiveImage("images/Other/orvanelogo.png", wxSize(48, 48)).IsOk());
    EXPECT_FALSE(PrescaledArchiveImage("images/LightBlue/no_such_icon.png", wxSize(48, 48)).IsOk());
}

TEST(ImageArchive, APictureFromTheBuildIsTheCallersOwn) {
    const wxSize size(48, 48);
    wxImage first = PrescaledArchiveImage("images/Grey/clear_eq.png", size);
    ASSERT_TRUE(first.IsOk());
    // Changing a pixel of the returned picture must not reach the next call, so each call must
    // hand out its own pixels.
    first.SetRGB(0, 0, 1, 2, 3);
    first.SetAlpha(0, 0, 4);
    EXPECT_TRUE(SamePixels(PrescaledArchiveImage("images/Grey/clear_eq.png", size),
                           DecodedAndScaled("images/Grey/clear_eq.png", size)));
}

TEST(ImageArchive, TheAnimationHasSeveralFrames) {
    auto stream = OpenArchiveImageStream("images/Other/FrontUSB.gif");
    char magic[6] = {};
    stream->Read(magic, 6);
    EXPECT_EQ(std::string(magic, 6), "GIF89a");
    // After the six-byte signature is read, the stream is rewound so that the frame count is read
    // from the start.
    stream->SeekI(0);
    EXPECT_GT(wxImage::GetImageCount(*stream, wxBITMAP_TYPE_GIF), 5);
}

// Counts every log message while it is the active target.
class CountingLog : public wxLog {
public:
    int count = 0;

protected:
    // Counts each record and writes nothing, so any message logged during a failed open shows up
    // in the count.
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }
};

TEST(ImageArchive, MissingEntryThrowsTheReinstallMessageWithoutALogLine) {
    // Swaps in the counting target for this test; the previous target is restored at the end and
    // the counter is then deleted by the test.
    auto* counting = new CountingLog;
    wxLog* previous = wxLog::SetActiveTarget(counting);
    // Covers an unknown name, an extension in the wrong case, an empty path and a path leading out
    // of the archive; each must throw the same message.
    for (const char* path :
         {"images/LightBlue/no_such_icon.png", "images/Other/orvanelogo.PNG", "", "../images.zip"}) {
        SCOPED_TRACE(path);
        try {
            OpenArchiveImageStream(path);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unable to open the image file. Please reinstall the application.");
        }
        EXPECT_THROW(LoadArchiveImage(path), std::runtime_error);
    }
    // Flushes any buffered messages so they reach the counter before it is read.
    wxLog::FlushActive();
    EXPECT_EQ(counting->count, 0);
    EXPECT_TRUE(wxLog::IsEnabled()) << "logging is back on after the failure";
    wxLog::SetActiveTarget(previous);
    delete counting;
}

TEST(ImageArchive, StreamOwnsItsBytes) {
    auto first = OpenArchiveImageStream("images/Dip/dip3.png");
    auto second = OpenArchiveImageStream("images/Dip/dip3.png");
    // Two streams opened on one entry have the same length, and the first still decodes after the
    // second is opened, so each stream holds its own bytes.
    ASSERT_GT(first->GetLength(), 0);
    EXPECT_EQ(first->GetLength(), second->GetLength());
    wxImage image(*first, wxBITMAP_TYPE_PNG);
    EXPECT_EQ(image.GetSize(), wxSize(236, 106));
}

class ImgButtonTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The icon is named without a folder; the button takes its normal, hover and disabled
        // pictures from the three colour folders.
        button = new ImgButton("load_config.png", panel, wxID_ANY, ThemeColours::WindowBackground, "",
                               wxPoint(60, 60), wxSize(48, 48));
        panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { clicks.Record(e); });
        PumpEvents(100);
    }
    ImgButton* button = nullptr;
    CommandLog clicks;
};

// The picture's transparent corners show what the button stands on, pixel for pixel what the
// parent painted beside the button on the same row.
TEST_F(ImgButtonTest, ShowsTheParentsGradientAroundThePicture) {
    // The button stands on a painted gradient, so a transparent corner must show the colour that
    // changes along it. Comparing each corner with the pixel three to the left on the same row, at
    // the top and bottom edges, shows the corner carries the parent's paint.
    wxWindow* painted = GradientArea(wxPoint(150, 20), wxSize(200, 200));
    auto* on_gradient = new ImgButton("load_config.png", painted, wxID_ANY, ThemeColours::WindowBackground,
                                      "", wxPoint(40, 60), wxSize(48, 48));
    PumpEvents(150);
    const wxImage screen = GrabScreen();
    if (!screen.IsOk())
        GTEST_SKIP() << "no screenshot tool";
    for (const int row : {0, 1, 46, 47}) {
        const wxColour corner = PixelAt(screen, on_gradient, wxPoint(0, row));
        const wxColour beside = PixelAt(screen, on_gradient, wxPoint(-3, row));
        EXPECT_EQ(corner, beside) << "row " << row << ": " << corner.GetAsString(wxC2S_CSS_SYNTAX)
                                  << " in the corner, " << beside.GetAsString(wxC2S_CSS_SYNTAX)
                                  << " beside it";
    }
}

TEST_F(ImgButtonTest, OneClickOneCommand) {
    ClickCentre(button);
    EXPECT_EQ(clicks.count, 1);
    EXPECT_EQ(clicks.last_id, button->GetId());
    EXPECT_EQ(clicks.last_object, button);
}

TEST_F(ImgButtonTest, DoubleClickSendsTwoCommands) {
    MoveToCentre(button);
    sim.MouseDblClick();
    Flush();
    PumpEvents(200);
    // A double click counts as two clicks, each sending a command.
    EXPECT_EQ(clicks.count, 2);
}

TEST_F(ImgButtonTest, PressLeaveReleaseSendsNothing) {
    MoveToCentre(button);
    sim.MouseDown();
    Flush();
    PumpEvents(80);
    // The release point is 120 pixels in, well past the 48-wide button, so the release is outside.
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

TEST_F(ImgButtonTest, PicturesForEachState) {
    MoveTo(button, wxPoint(150, 150));
    // CurrentLook names the picture that would be drawn; disabled takes precedence over hover, and
    // enabling the button again under the pointer brings back hover.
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

TEST_F(ImgButtonTest, DisabledButtonDrawsTheGreyPicture) {
    button->Enable(false);
    MoveTo(button, wxPoint(150, 150));
    PumpEvents(150);
    if (!vn2test::ScreenshotToolInstalled())
        GTEST_SKIP() << "no screenshot tool (ImageMagick's import)";
    const wxImage screen = GrabScreen();
    ASSERT_TRUE(screen.IsOk()) << "the screenshot failed";
    // Find a pixel of the drawing: the grey picture has no blue in it.
    const wxImage& grey = button->PictureFor(ImgButton::Look::Disabled);
    int checked = 0;
    // Samples every third pixel but only fully opaque ones, where the screen must show the
    // picture's own colour rather than the background; red and blue must each be within 8.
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
    // More than ten opaque samples are required, so the check cannot pass on a loop that compared
    // nothing.
    EXPECT_GT(checked, 10);
}

TEST_F(ImgButtonTest, TheButtonsPicturesComeWithoutDecoding) {
    const std::size_t decoded = ArchiveImagesDecoded();
    auto* other = new ImgButton("speaker_trim.png", panel, wxID_ANY, ThemeColours::WindowBackground, "",
                                wxPoint(120, 60), wxSize(48, 48));
    // A 48 by 48 button must take all three pictures prescaled, leaving the decode counter
    // unchanged, while its pixels still equal a fresh decode and rescale.
    EXPECT_EQ(ArchiveImagesDecoded(), decoded);
    const std::pair<ImgButton::Look, const char*> looks[] = {{ImgButton::Look::Normal, "LightBlue"},
                                                             {ImgButton::Look::Hover, "DarkBlue"},
                                                             {ImgButton::Look::Disabled, "Grey"}};
    for (const auto& [look, folder] : looks) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(SamePixels(
            other->PictureFor(look),
            DecodedAndScaled(std::string("images/") + folder + "/speaker_trim.png", wxSize(48, 48))));
    }
}

TEST_F(ImgButtonTest, AButtonOfAnotherSizeScalesTheArchivesPictures) {
    const std::size_t decoded = ArchiveImagesDecoded();
    auto* other = new ImgButton("speaker_trim.png", panel, wxID_ANY, ThemeColours::WindowBackground, "",
                                wxPoint(120, 60), wxSize(30, 20));
    // At another size, each of the three looks is decoded once, which makes three more decodes.
    EXPECT_EQ(ArchiveImagesDecoded(), decoded + 3);
    EXPECT_TRUE(SamePixels(other->PictureFor(ImgButton::Look::Hover),
                           DecodedAndScaled("images/DarkBlue/speaker_trim.png", wxSize(30, 20))));
}

TEST_F(ImgButtonTest, MissingIconFailsToBuild) {
    // The constructor throws for an icon that is not in the archive, so no button is made.
    EXPECT_THROW(ImgButton("no_such_icon.png", panel, wxID_ANY, ThemeColours::WindowBackground),
                 std::runtime_error);
}

}  // namespace
