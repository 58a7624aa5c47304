// What the room view draws: pixels of the icons' bodies, state frames and status dots, and a
// picture of the room view for every standard layout (kept in the build folder to look at).
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>

#include <wx/dcclient.h>
#include <wx/image.h>

#include "QVRConnect/Utf8.h"
#include "app/model/StandardLayouts.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/geometry/RoomGeometry.h"
#include "roomview/room_view_frame.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

using vn2test::FakeSpeaker;
using vn2test::PumpEvents;
using vn2test::RoomViewFrame;

namespace {

// The room view as the screen shows it now.
wxImage RoomPicture(Visualizer* room, const std::string& png) {
    // Refresh and Update repaint the room at once, and pumping events gives its icon windows time
    // to paint before the screen is captured.
    room->Refresh();
    room->Update();
    PumpEvents(80);
    // A failed screenshot returns an invalid image, which each test checks with IsOk.
    if (!vn2test::SaveScreenshot(png))
        return wxImage();
    wxImage screen(png, wxBITMAP_TYPE_PNG);
    if (!screen.IsOk())
        return screen;
    // The room's screen rectangle cuts it out of the whole-screen capture, so pixel (x, y) of the
    // result is room pixel (x, y); the cut replaces the full capture in the same file.
    const wxRect r = room->GetScreenRect();
    wxImage cut = screen.GetSubImage(r);
    cut.SaveFile(png, wxBITMAP_TYPE_PNG);
    return cut;
}

std::string Rgb(const wxImage& img, int x, int y) {
    return std::to_string(img.GetRed(x, y)) + "," + std::to_string(img.GetGreen(x, y)) + "," +
           std::to_string(img.GetBlue(x, y));
}

// create_directories succeeds when the folder already exists, so every test may call this.
std::filesystem::path PictureDir() {
    auto dir = vn2test::BinaryDir() / "roomview-pictures";
    std::filesystem::create_directories(dir);
    return dir;
}

class RoomPictureTest : public ::testing::Test {
protected:
    // The frame is shown and raised so that nothing covers it in the capture, then events are
    // pumped so that it gets painted.
    void SetUp() override {
        frame = new RoomViewFrame;
        frame->Show();
        frame->Raise();
        PumpEvents(50);
        room = frame->room;
    }
    // The frame is destroyed and events pumped before the fakes are released, because its client
    // list holds raw pointers to them.
    void TearDown() override {
        frame->Destroy();
        PumpEvents(20);
        fakes.clear();
    }
    // Each fake gets an address numbered from 1 by how many fakes exist, and it is appended to the
    // client list the room was built with.
    FakeSpeaker* Fake(const std::string& id) {
        fakes.push_back(std::make_unique<FakeSpeaker>(id, "10.0.0." + std::to_string(fakes.size() + 1)));
        frame->clients.push_back(fakes.back().get());
        return fakes.back().get();
    }
    // i must be below the number of icons; std::advance does no bounds check.
    VisualizedSpeaker* Icon(std::size_t i) const {
        auto it = room->GetSpeakers().begin();
        std::advance(it, i);
        return *it;
    }
    // Replaces the room's icons with one at the room's centre, whose window origin is (130, 121)
    // in the 317 × 298 room.
    VisualizedSpeaker* PlaceOne(double angle = 0, const std::string& name = "L") {
        StandardLayout layout;
        SpeakerPosInfo p;
        p.Name = name;
        p.WidthOffset = 0.5;
        p.HeightOffset = 0.5;
        p.Angle = angle;
        layout.speakers.push_back(p);
        room->SetSpeakers(layout);
        return Icon(0);
    }

    vn2test::ActiveEventLoop event_loop;
    RoomViewFrame* frame = nullptr;
    Visualizer* room = nullptr;
    std::vector<std::unique_ptr<FakeSpeaker>> fakes;
};

}  // namespace

TEST_F(RoomPictureTest, BodyFramesAndDotAreWhereTheyBelong) {
    VisualizedSpeaker* icon = PlaceOne();  // window at (130, 121)
    const std::string png = (PictureDir() / "icon-states.png").string();
    wxImage img = RoomPicture(room, png);
    ASSERT_TRUE(img.IsOk()) << "no screenshot";
    const int x0 = 130, y0 = 121;
    // The body spans x 8..47 and y 13..42 in the icon, so (16, 34) is inside it and (28, 8) above
    // it.
    EXPECT_EQ(Rgb(img, x0 + 16, y0 + 34), "83,186,235") << "body fill";
    EXPECT_EQ(Rgb(img, x0 + 28, y0 + 8), "255,255,255") << "above the 40 x 30 body";
    EXPECT_EQ(Rgb(img, 20, 20), "255,255,255") << "the room's ground";

    FakeSpeaker* spk = Fake("ID-1");
    spk->SetFaults(true, true);
    spk->SetMute(true);
    spk->SetDim(true);
    icon->SetSpeaker(spk);
    img = RoomPicture(room, png);
    ASSERT_TRUE(img.IsOk());
    // The dot is centred at (42, 19) in the icon; with both fault flags set, the fault's red wins.
    EXPECT_EQ(Rgb(img, x0 + 42, y0 + 19), "255,0,0") << "fault dot";
    // With mute and dim set, the mute frame is the first ring at x 10 and dim the second at x 7.
    EXPECT_EQ(Rgb(img, x0 + 10, y0 + 28), "255,0,0") << "mute frame 2 px inside the edge";
    EXPECT_EQ(Rgb(img, x0 + 7, y0 + 28), "0,255,255") << "dim frame 1 px outside the edge";

    // Solo alone takes the first ring, so x 7 shows the ground; only the second fault flag stays
    // set, so the dot turns yellow.
    spk->SetFaults(false, true);
    spk->SetMute(false);
    spk->SetDim(false);
    spk->SetSolo(true);
    // The icon is repainted explicitly after the fake's state changes.
    icon->Refresh();
    img = RoomPicture(room, png);
    ASSERT_TRUE(img.IsOk());
    EXPECT_EQ(Rgb(img, x0 + 42, y0 + 19), "255,255,0") << "limiter dot";
    EXPECT_EQ(Rgb(img, x0 + 10, y0 + 28), "255,255,0") << "solo frame 2 px inside";
    EXPECT_EQ(Rgb(img, x0 + 7, y0 + 28), "255,255,255") << "nothing outside";

    spk->SetFaults(false, false);
    icon->Refresh();
    img = RoomPicture(room, png);
    ASSERT_TRUE(img.IsOk());
    EXPECT_EQ(Rgb(img, x0 + 42, y0 + 19), "0,255,0") << "healthy dot";

    spk->SetOnline(false);  // a simulated speaker has no dot
    icon->Refresh();
    img = RoomPicture(room, png);
    ASSERT_TRUE(img.IsOk());
    EXPECT_EQ(Rgb(img, x0 + 42, y0 + 19), "83,186,235");
    // Detached so that no icon points at the fake once TearDown releases it.
    icon->SetSpeaker(nullptr);
}

TEST_F(RoomPictureTest, StoredAngleTurnsTheBodyByTwiceThatManyDegrees) {
    // A stored 45 draws a turn of 90: the body spans 15 pixels each side of the centre across and
    // 20 up and down, so (28, 10) is 18 above the centre and inside it, and (10, 28) is 18 to its
    // left and outside it.
    PlaceOne(45);
    wxImage img = RoomPicture(room, (PictureDir() / "icon-turned.png").string());
    ASSERT_TRUE(img.IsOk()) << "no screenshot";
    // A stored 45 turns the body a quarter: the 40 x 30 body stands 30 wide and 40 high.
    EXPECT_EQ(Rgb(img, 130 + 28, 121 + 10), "83,186,235") << "above the centre, inside the body";
    EXPECT_EQ(Rgb(img, 130 + 10, 121 + 28), "255,255,255") << "left of the centre, outside it";
}

TEST_F(RoomPictureTest, AnAngleThatIsNoNumberDrawsTheBodyUnturnedAndSpoilsNoOtherDrawing) {
    // The window draws its parts one after the other: a turn that is not finite left every
    // part drawn after it blank, here every icon after the first.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double x, y, angle;
    } places[] = {{"A", 0.2, 0.3, -inf},
                  {"B", 0.5, 0.3, 1.7e308},
                  {"C", 0.8, 0.3, std::numeric_limits<double>::quiet_NaN()},
                  {"D", 0.5, 0.8, 0}};
    StandardLayout layout;
    for (const auto& place : places) {
        SpeakerPosInfo p = vn2test::Place(place.name, place.x, place.y);
        p.Angle = place.angle;
        layout.speakers.push_back(p);
    }
    room->SetSpeakers(layout);
    const wxImage img = RoomPicture(room, (PictureDir() / "icon-angle-no-number.png").string());
    ASSERT_TRUE(img.IsOk()) << "no screenshot";
    // (20, 20) is about 11.3 pixels from the centre (28, 28), less than half the body's 30-pixel
    // short side, so it lies inside the body at any turn.
    for (std::size_t i = 0; i < 4; ++i) {
        const wxPoint at = Icon(i)->GetPosition();
        SCOPED_TRACE(Icon(i)->GetLocationName());
        // Inside the body however it is turned, clear of the name.
        EXPECT_EQ(Rgb(img, at.x + 20, at.y + 20), "83,186,235") << "near the body's middle";
        if (i != 1) {  // 1.7e308 degrees is a turn of its own
            // (10, 28) lies inside the unturned 40-wide body but outside a quarter-turned one;
            // (28, 8) is above the unturned body's top edge at 13.
            EXPECT_EQ(Rgb(img, at.x + 10, at.y + 28), "83,186,235") << "left of the middle: unturned";
            EXPECT_EQ(Rgb(img, at.x + 28, at.y + 8), "255,255,255") << "above the 40 x 30 body";
        }
    }
    // The centre dot's 24 × 24 rectangle at (146, 137) covers (158, 149), which must still show
    // black with all four icons in place.
    EXPECT_EQ(Rgb(img, 158, 149), "0,0,0") << "the black dot in the room's centre";
}

// The pixels a name adds to its icon: the icon with the name against the icon with a blank.
static wxRect LabelPixels(const wxImage& named, const wxImage& blank, const wxRect& icon) {
    // The box starts empty and grows by each pixel that differs between the two captures; GetRight
    // and GetBottom are inclusive, so the loops stop before the icon's last column and row.
    wxRect box;
    for (int y = icon.y; y < icon.GetBottom(); ++y)
        for (int x = icon.x; x < icon.GetRight(); ++x)
            if (Rgb(named, x, y) != Rgb(blank, x, y))
                box = box.IsEmpty() ? wxRect(x, y, 1, 1) : box.Union(wxRect(x, y, 1, 1));
    return box;
}

TEST_F(RoomPictureTest, ANameIsDrawnOnOneLineCentredOnTheIcon) {
    struct Row {
        const char* name;
        bool whole;  // narrower than the icon
    };
    for (const Row& row :
         {Row{"New 1", true}, Row{"Front", true}, Row{"L", true}, Row{"Surround Left Rear", false}}) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty room, so only this row's icon is drawn.
        room->ClearSpeakers();
        VisualizedSpeaker* icon = PlaceOne(0, row.name);
        const wxRect at(icon->GetPosition(), icon->GetSize());
        const std::string png = (PictureDir() / "icon-name.png").string();
        const wxImage named = RoomPicture(room, png);
        ASSERT_TRUE(named.IsOk()) << "no screenshot";
        // A single blank replaces the name, giving a capture that differs from the named one only
        // where the name was drawn; both captures overwrite the same file.
        icon->SetVisualizedName(" ");
        const wxImage blank = RoomPicture(room, png);
        ASSERT_TRUE(blank.IsOk());
        const wxRect drawn = LabelPixels(named, blank, at);
        ASSERT_FALSE(drawn.IsEmpty()) << "the name is drawn";

        wxClientDC dc(icon);
        dc.SetFont(icon->GetFont());
        // The name's extent on one line in the icon's own font bounds the drawn height and, for a
        // whole name, the drawn width, with up to 4 pixels of slack.
        const wxSize one_line = dc.GetTextExtent(row.name);
        EXPECT_LE(drawn.height, one_line.y) << "one line of " << one_line.y << " pixels";
        EXPECT_LE(drawn.width, at.width) << "inside the icon";
        // The middle of the drawn box, taken relative to the icon, must lie within 2 pixels of the
        // icon's half width, 28.
        const int middle = drawn.x + drawn.width / 2 - at.x;
        EXPECT_NEAR(middle, at.width / 2, 2) << "centred";
        // A shortened name still fills at least the icon's width less 12 pixels, so it was cut to
        // fit rather than drawn smaller.
        if (row.whole)
            EXPECT_GE(drawn.width, one_line.x - 4) << "the whole name, at the icon's font size";
        else
            EXPECT_GE(drawn.width, at.width - 12) << "shortened to the icon's width, not shrunk";
    }
}

TEST_F(RoomPictureTest, PictureOfEveryStandardLayout) {
    const auto& names = GetConfigNames();
    // names[i] gives the file name for configs[i].
    for (std::size_t i = 0; i < configs.size(); ++i) {
        // Icons, fakes and the client list are cleared in that order, so no icon still points at a
        // fake when it is freed.
        room->ClearSpeakers();
        fakes.clear();
        frame->clients.clear();
        room->SetSpeakers(*configs[i]);
        // A few speakers in every state, and one location selected.
        std::size_t n = 0;
        for (VisualizedSpeaker* icon : room->GetSpeakers()) {
            // Every third icon gets a fake: icon 0 is muted and solo, icon 3 has only the first
            // fault flag, and icon 6 is muted with only the second.
            if (n % 3 == 0) {
                FakeSpeaker* spk = Fake("ID-" + std::to_string(n));
                spk->SetMute(n % 2 == 0);
                spk->SetSolo(n % 4 == 0);
                spk->SetFaults(n == 3, n == 6);
                icon->SetSpeaker(spk);
            }
            ++n;
        }
        room->SelectSpeaker(Icon(0)->GetSpeaker());
        // Selecting starts a fade; the capture waits, up to the given limit of 3000, until the
        // first icon's fade step is 0, so the halo is fully drawn.
        ASSERT_TRUE(vn2test::PumpUntil([&] { return Icon(0)->GetFadeStep() == 0; }, 3000));
        std::string file = ToUtf8(names[i]) + ".png";
        const wxImage img = RoomPicture(room, (PictureDir() / file).string());
        ASSERT_TRUE(img.IsOk()) << file;
        EXPECT_EQ(img.GetSize(), wxSize(317, 298));
        // Only the first layout checks fixed pixels: the centre dot and a ground pixel above it.
        if (i == 0) {
            EXPECT_EQ(Rgb(img, 158, 149), "0,0,0") << "the black dot in the room's centre";
            EXPECT_EQ(Rgb(img, 158, 60), "255,255,255") << "the room's ground";
        }
    }
    room->ClearSpeakers();
}

// A location added in the custom layout close to another covers nothing of it but what it draws
// (its body and name): the corners of its window show the neighbour's body, and the ground.
TEST_F(RoomPictureTest, ALocationAddedNearAnotherPaintsNothingOverIt) {
    StandardLayout layout;
    layout.AllowAdd = true;
    layout.speakers.push_back(vn2test::Place("A", 0.5, 0.5));
    room->SetSpeakers(layout);
    VisualizedSpeaker* neighbour = Icon(0);
    // "B" at 0.62, 0.58 lands at origin 196.54 − 28 → 168 and 172.84 − 28 → 144, so its window
    // overlaps the neighbour's body, which spans 138..177 by 134..163.
    VisualizedSpeaker* added = room->AddSpeaker(vn2test::Place("B", 0.62, 0.58), true);
    const wxImage img = RoomPicture(room, (PictureDir() / "added-near-another.png").string());
    ASSERT_TRUE(img.IsOk()) << "no screenshot";

    // In the room's pixels: the neighbour's body without its outline, and the added body with
    // a margin for its outline and smoothing.
    const auto body_of = [](VisualizedSpeaker* icon) {
        const wxSize cs = icon->GetClientSize();
        // Shape 1 is the 40 × 30 rectangle, moved from icon coordinates to room coordinates by the
        // window's position.
        const roomview::IntRect b = roomview::BodyRect({cs.x, cs.y}, 1);
        return wxRect(icon->GetPosition().x + b.x, icon->GetPosition().y + b.y, b.w, b.h);
    };
    // Shrinking the neighbour's body by 2 skips its outline; growing the added body by 2 covers
    // its outline and smoothing.
    const wxRect neighbour_body = body_of(neighbour).Deflate(2);
    const wxRect added_body = body_of(added).Inflate(2);
    const wxRect under_added = added->GetRect().Intersect(neighbour_body);
    ASSERT_FALSE(under_added.IsEmpty()) << "the added location's window lies over the neighbour's body";
    int seen = 0;
    for (int y = under_added.GetTop(); y <= under_added.GetBottom(); ++y) {
        for (int x = under_added.GetLeft(); x <= under_added.GetRight(); ++x) {
            // Pixels of the added body are skipped; every other pixel of the overlap must show the
            // neighbour's fill.
            if (added_body.Contains(x, y))
                continue;
            ++seen;
            ASSERT_EQ(Rgb(img, x, y), "83,186,235") << "the neighbour's body at " << x << "," << y;
        }
    }
    // The count shows that a real part of the overlap was checked.
    EXPECT_GT(seen, 20);
    // Outside both bodies the added window shows the ground.
    const wxRect window = added->GetRect();
    // The pixel next to the window's bottom-right corner lies outside both bodies.
    EXPECT_EQ(Rgb(img, window.GetRight() - 1, window.GetBottom() - 1), "255,255,255");
}
