// Table tests of the room view's arithmetic; every expected value is worked out by hand.
#include "app/roomview/geometry/RoomGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

using namespace roomview;

namespace {
// Formats a point as "(x,y)" so that one string comparison checks both coordinates, and a failure
// prints both of them readably.
std::string Show(IntPoint p) {
    std::ostringstream s;
    s << "(" << p.x << "," << p.y << ")";
    return s.str();
}
}  // namespace

// Stands for fractions read far outside the room; the rows expect such icons to land on the
// nearest edge.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The rows fit origin = fraction × room size − 28, truncated toward zero, with fractions held to
// 0..1 first: 0.2 × 317 = 63.4, less 28 is 35.4, so 35; 0.05 gives −12.15, so −12 rather than −13.
TEST(RoomGeometry, IconOriginFromFractions) {
    struct Row {
        const char* name;
        IntSize room;
        double wo, ho;
        IntPoint expected;
    } rows[] = {
        {"centre of 317x298", {317, 298}, 0.5, 0.5, {130, 121}},  // 158.5-28, 149-28
        {"stereo L", {317, 298}, 0.2, 0.2, {35, 31}},             // 63.4-28, 59.6-28
        {"front row", {317, 298}, 0.2, 0.1, {35, 1}},             // 29.8-28 = 1.8
        {"left edge", {317, 298}, 0.0, 0.0, {-28, -28}},
        {"truncates toward zero", {317, 298}, 0.05, 0.05, {-12, -13}},  // -12.15, -13.1
        {"right edge", {400, 300}, 1.0, 1.0, {372, 272}},
        // Beyond the room (a hand-edited file): on the nearest edge.
        {"infinitely far right and down", {400, 300}, kInf, kInf, {372, 272}},
        {"infinitely far left and up", {400, 300}, -kInf, -kInf, {-28, -28}},
        {"very large", {317, 298}, 1e300, -1e300, {289, -28}},
        {"just outside", {400, 300}, 1.5, -0.25, {372, -28}},
    };
    // SCOPED_TRACE adds the row's name to any failure inside the loop, so the failing row can be
    // told apart.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Show(IconOrigin(r.room, r.wo, r.ho)), Show(r.expected));
    }
}

// CentreFractions adds the half icon back and divides by the room: (130 + 28) / 317 = 158 / 317,
// not 0.5, because 158.5 was truncated on the way to the origin.
TEST(RoomGeometry, CentreFractionsFollowTheIcon) {
    auto f = CentreFractions({130, 121}, kIconSize, {317, 298});
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->width_offset, 158.0 / 317.0);
    EXPECT_DOUBLE_EQ(f->height_offset, 0.5);  // (121 + 28) / 298
    // An origin of (−28, 272) in 400 × 300 puts the centre at (0, 300), the room's left and bottom
    // edges, giving exactly 0 and 1.
    f = CentreFractions({-28, 272}, kIconSize, {400, 300});
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->width_offset, 0.0);
    EXPECT_DOUBLE_EQ(f->height_offset, 1.0);
    // A room with no width or no height yields no fractions instead of dividing by zero.
    EXPECT_FALSE(CentreFractions({10, 10}, kIconSize, {0, 298}));
    EXPECT_FALSE(CentreFractions({10, 10}, kIconSize, {317, 0}));
}

// A drop point is divided straight by the room size, with no half-icon offset: 158 / 316 and 149 /
// 298 are both 0.5.
TEST(RoomGeometry, DropFractions) {
    auto f = DropFractions({158, 149}, {316, 298});
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->width_offset, 0.5);
    EXPECT_DOUBLE_EQ(f->height_offset, 0.5);
    f = DropFractions({0, 298}, {316, 298});
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->width_offset, 0.0);
    EXPECT_DOUBLE_EQ(f->height_offset, 1.0);
    // As with CentreFractions, a room of zero size yields nothing.
    EXPECT_FALSE(DropFractions({1, 1}, {0, 0}));
}

// The expected origins lie on the 8-pixel grid and keep at least 4 pixels between the new icon and
// each taken rectangle, the add button included.
TEST(RoomGeometry, FreeSpotKeepsANewIconClearOfTheOthers) {
    const IntSize room{328, 328};
    const IntRect add{284, 300, 32, 16};   // AddButtonOrigin(room), kAddButtonSize
    const IntRect left{37, 37, 56, 56};    // stereo L at 0.2: 65.6 - 28
    const IntRect right{234, 37, 56, 56};  // stereo R at 0.8: 262.4 - 28
    // 0.1 × 328 = 32.8, less 28 gives the origin 4 on both axes; this is the place the rows expect
    // whenever it is clear.
    const Fractions tenth{0.1, 0.1};       // an icon at (4,4): 32.8 - 28
    struct Row {
        const char* name;
        std::vector<IntRect> taken;
        IntSize room;
        std::optional<IntPoint> origin;  // of the icon at the spot; none: no spot left
    } rows[] = {
        {"an empty room: one tenth", {add}, room, IntPoint{4, 4}},
        // At one tenth the icon would cover L (4..60 reaches into 37..93); the first clear place
        // on the 8-pixel grid is right of L and its 4-pixel gap: 93 + 4 = 97, up to 104.
        {"stereo in the custom layout", {left, right, add}, room, IntPoint{104, 8}},
        {"a neighbour 4 pixels away still leaves one tenth", {{64, 4, 56, 56}, add}, room, IntPoint{4, 4}},
        {"a neighbour 3 pixels away does not", {{63, 4, 56, 56}, add}, room, IntPoint{128, 8}},
        {"no place left", {{0, 0, 60, 60}}, {60, 60}, std::nullopt},
        {"a room without a size", {}, {0, 328}, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // FreeSpot returns centre fractions, not an origin, so each row's origin is turned into
        // fractions below before comparing.
        const auto spot = FreeSpot(r.taken, r.room, tenth);
        // Asserted rather than expected, so the dereferences below never run on an empty optional.
        ASSERT_EQ(spot.has_value(), r.origin.has_value());
        if (!spot)
            continue;
        // The expected fractions come from CentreFractions, so the exact comparison holds only if
        // FreeSpot derives them the same way: with a neighbour at x 63..119, 119 + 4 = 123 goes up
        // on the grid to 128, giving (128 + 28) / 328 and (8 + 28) / 328.
        const auto expected = CentreFractions(*r.origin, kIconSize, r.room);
        // At the preferred place the exact fractions 0.1 are expected; CentreFractions of (4, 4)
        // would give 32 / 328, which is not 0.1.
        if (*r.origin == IntPoint{4, 4})
            EXPECT_TRUE(spot->width_offset == 0.1 && spot->height_offset == 0.1) << "one tenth exactly";
        else
            EXPECT_TRUE(spot->width_offset == expected->width_offset &&
                        spot->height_offset == expected->height_offset);
        // The icon the window makes there covers nothing.
        const IntPoint o = IconOrigin(r.room, spot->width_offset, spot->height_offset);
        // Strict comparisons make this a half-open overlap test: rectangles that only share an
        // edge count as clear.
        for (const IntRect& t : r.taken)
            EXPECT_FALSE(o.x < t.x + t.w && t.x < o.x + kIconSize.w && o.y < t.y + t.h &&
                         t.y < o.y + kIconSize.h)
                << Show(o) << " covers " << t.x << "," << t.y;
    }
}

// The add button's origin is 44 pixels in from the right and 28 up from the bottom: 317 − 44 = 273
// and 298 − 28 = 270, as 328 − 44 = 284 and 328 − 28 = 300 above.
TEST(RoomGeometry, FixedPlaces) {
    EXPECT_EQ(Show(AddButtonOrigin({317, 298})), "(273,270)");
    const IntRect dot = CentreDotRect({317, 298});
    EXPECT_EQ(dot, (IntRect{146, 137, 24, 24}));  // (317-24)/2, (298-24)/2
}

// The rows match (x + 4) / 8 × 8 with C++ division, which truncates toward zero: 4 goes up to 8
// and 12 to 16, while −5 gives (−1) / 8 = 0 rather than −8, and −12 gives −8.
TEST(RoomGeometry, SnapToEightPixelGrid) {
    struct Row {
        int in, out;
    } rows[] = {{0, 0},   {3, 0},     {4, 8},     {7, 8},  {8, 8},  {11, 8},
                {12, 16}, {100, 104}, {261, 264}, {-3, 0}, {-5, 0}, {-12, -8}};
    for (const auto& r : rows)
        EXPECT_EQ(SnapCoordinate(r.in), r.out) << "coordinate " << r.in;
}

// The upper bound is room − icon: 317 − 56 = 261 and 298 − 56 = 242; when the icon is larger than
// the room, that bound, 40 − 56 = −16, wins over 0.
TEST(RoomGeometry, ClampKeepsTheIconInTheRoom) {
    struct Row {
        const char* name;
        IntPoint in;
        IntSize room;
        IntPoint out;
    } rows[] = {
        {"inside", {10, 20}, {317, 298}, {10, 20}},
        {"left and above", {-5, -9}, {317, 298}, {0, 0}},
        {"past the right", {300, 10}, {317, 298}, {261, 10}},
        {"past the bottom", {10, 250}, {317, 298}, {10, 242}},
        {"exactly at the edge", {261, 242}, {317, 298}, {261, 242}},
        {"icon larger than the room", {10, 10}, {40, 40}, {-16, -16}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Show(ClampToRoom(r.in, kIconSize, r.room)), Show(r.out));
    }
}

// The origin is pointer − room origin − grab: 203 − 100 − 10 = 93 and 157 − 100 − 10 = 47,
// snapping to 96 and 48; clamping comes first, so 261 and 242 snap to 264 and 240, and the snapped
// icon's right edge reaches 320, past the 317-pixel room.
TEST(RoomGeometry, DragPositionFollowsClampsThenSnaps) {
    struct Row {
        const char* name;
        IntPoint pointer, grab;
        bool snap;
        IntPoint out;
    } rows[] = {
        // room client origin on screen (100, 100), room 317 x 298
        {"free", {203, 157}, {10, 10}, false, {93, 47}},
        {"snapped", {203, 157}, {10, 10}, true, {96, 48}},
        {"clamped right and bottom", {500, 400}, {20, 20}, false, {261, 242}},
        {"snapped after clamping", {500, 400}, {20, 20}, true, {264, 240}},
        {"clamped left", {90, 90}, {28, 28}, true, {0, 0}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Show(DragPosition(r.pointer, r.grab, {100, 100}, kIconSize, {317, 298}, r.snap)),
                  Show(r.out));
    }
}

// The offset is the pointer minus the icon origin (100, 100) while the pointer is on the 56 × 56
// icon, 0..55 each way; off it, the offset falls back to the icon's centre (28, 28) and outside is
// set.
TEST(RoomGeometry, GrabOffset) {
    struct Row {
        const char* name;
        IntPoint pointer;
        IntPoint offset;
        bool outside;
    } rows[] = {
        {"inside", {120, 130}, {20, 30}, false},     {"top-left pixel", {100, 100}, {0, 0}, false},
        {"last pixel", {155, 155}, {55, 55}, false}, {"just right of it", {156, 100}, {28, 28}, true},
        {"left of it", {99, 110}, {28, 28}, true},   {"below it", {110, 156}, {28, 28}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Grab g = GrabOffset(r.pointer, {100, 100}, kIconSize);
        EXPECT_EQ(Show(g.offset), Show(r.offset));
        EXPECT_EQ(g.outside, r.outside);
    }
}

// Value is −1 while no press is pending, even after motions; Motion reports true only on the fifth
// motion after a press, and only once, and Reset discards a press whose motions fell short.
TEST(RoomGeometry, DragStartsOnTheFifthMotion) {
    PressCounter c;
    EXPECT_FALSE(c.Motion()) << "no press, no drag";
    EXPECT_EQ(c.Value(), -1);

    c.Press();
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(c.Motion()) << "motion " << i;
    c.Reset();
    EXPECT_EQ(c.Value(), -1);

    c.Press();
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(c.Motion()) << "motion " << i;
    EXPECT_TRUE(c.Motion()) << "motion 5";
    for (int i = 6; i <= 50; ++i)
        EXPECT_FALSE(c.Motion()) << "motion " << i;
}

// Results lie in [0, 360): −1e−20 must give 0, not 360, although adding 360 to it in double
// arithmetic yields exactly 360; NaN and both infinities give 0.
TEST(RoomGeometry, AngleNormalisation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double in, out;
    } rows[] = {{0, 0},      {-5, 355},   {725, 5}, {360, 0}, {-360, 0}, {359.5, 359.5},
                {-725, 355}, {-1e-20, 0}, {nan, 0}, {inf, 0}, {-inf, 0}};
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(NormaliseAngle(r.in), r.out) << "angle " << r.in;
}

// Only the sign of the wheel rotation counts: any positive value turns 5 degrees back and any
// negative one 5 degrees on, so 480 from 90 gives 85, not 70; 0 leaves the angle as it is.
TEST(RoomGeometry, WheelTurnsFiveDegrees) {
    struct Row {
        double angle;
        int rotation;
        double out;
    } rows[] = {{0, 120, 355}, {0, 1, 355}, {355, -120, 0}, {355, -1, 0}, {10, 0, 10}, {90, 480, 85}};
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(NormaliseAngle(WheelAngle(r.angle, r.rotation)), r.out)
            << "angle " << r.angle << " rotation " << r.rotation;
}

// The body is centred in the 56-pixel icon: shape 1 is 40 × 30 at ((56 − 40) / 2, (56 − 30) / 2) =
// (8, 13); every other shape is a 40 × 40 square; at scale 0.5 it is 20 × 15 at (18, 20), since
// 20.5 truncates.
TEST(RoomGeometry, BodyRect) {
    struct Row {
        const char* name;
        int shape;
        double scale;
        IntRect out;
    } rows[] = {
        {"rectangle", 1, 1.0, {8, 13, 40, 30}},
        {"square", 0, 1.0, {8, 8, 40, 40}},
        {"any other shape is square", 7, 1.0, {8, 8, 40, 40}},
        {"half scale rectangle", 1, 0.5, {18, 20, 20, 15}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(BodyRect(kIconSize, r.shape, r.scale), r.out);
    }
}

// The matrix turns about the icon's centre (28, 28); with y growing downward, a positive angle is
// clockwise, and at 45 degrees a point 20 to the right moves 20 × √0.5 ≈ 14.14 right and down.
TEST(RoomGeometry, RotationTurnsClockwiseAboutTheCentre) {
    struct Row {
        double degrees;
        double px, py;  // a point 20 px right of the centre (28, 28)
        double ex, ey;
    } rows[] = {
        {0, 48, 28, 48, 28},
        {90, 48, 28, 28, 48},  // clockwise on screen: right goes down
        {180, 48, 28, 8, 28},
        {270, 48, 28, 28, 8},
        {45, 48, 28, 28 + 20 * std::sqrt(0.5), 28 + 20 * std::sqrt(0.5)},
        {5, 28, 28, 28, 28},  // the centre stays put
    };
    for (const auto& r : rows) {
        // Apply returns the transformed point as an indexable pair, x first.
        const auto p = Apply(RotationAbout(r.degrees, kIconSize), r.px, r.py);
        EXPECT_NEAR(p[0], r.ex, 1e-9) << r.degrees << " degrees";
        EXPECT_NEAR(p[1], r.ey, 1e-9) << r.degrees << " degrees";
    }
}

// The stored angle is normalised before doubling, but the doubled value is not: 365 becomes 5 and
// then 10, and −5 becomes 355 and then 710.
TEST(RoomGeometry, BodyTurnsByTwiceTheStoredAngle) {
    struct Row {
        double stored, drawn;
    } rows[] = {{0, 0}, {5, 10}, {45, 90}, {90, 180}, {355, 710}, {365, 10}, {-5, 710}};
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(DrawnBodyTurn(r.stored), r.drawn) << "stored " << r.stored;
}

// Drawing under a matrix that is not finite spoils the rest of the window's drawing: whatever
// the stored angle, the body's matrix is finite, and an angle that is no number turns nothing.
TEST(RoomGeometry, TheBodysTurnIsFiniteForEveryAngle) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double stored;
        bool unturned;
    } rows[] = {{inf, true}, {-inf, true}, {nan, true}, {1.7e308, false}, {-1.7e308, false}};
    for (const auto& r : rows) {
        // ±1.7e308 is finite, so after normalising it still turns the body; only the infinities
        // and NaN are expected to leave it unturned.
        const Affine m = RotationAbout(DrawnBodyTurn(r.stored), kIconSize);
        for (const double v : {m.a, m.b, m.c, m.d, m.tx, m.ty})
            EXPECT_TRUE(std::isfinite(v)) << "stored " << r.stored;
        if (r.unturned) {
            // A point 20 pixels right of the centre stays at (48, 28) only under the identity
            // turn.
            const auto p = Apply(m, 48, 28);
            EXPECT_DOUBLE_EQ(p[0], 48) << "stored " << r.stored;
            EXPECT_DOUBLE_EQ(p[1], 28) << "stored " << r.stored;
        }
    }
    // RotationAbout on its own also treats non-finite degrees as no turn: the a entry of the
    // identity is 1.
    for (const double degrees : {inf, -inf, nan})
        EXPECT_DOUBLE_EQ(RotationAbout(degrees, kIconSize).a, 1.0) << degrees;
}

// Frames come in the order mute, solo, dim, only for the states set; the first lies 2 pixels
// inside the body and each later one 3 pixels further out: (10, 15, 36, 26), then (7, 12, 42, 32),
// then (4, 9, 48, 38); with solo off, dim takes the second ring.
TEST(RoomGeometry, StateFramesNestInsideOut) {
    const IntRect body{8, 13, 40, 30};
    struct Row {
        const char* name;
        bool mute, solo, dim;
        std::vector<Frame> out;
    } rows[] = {
        {"none", false, false, false, {}},
        {"mute and dim",
         true,
         false,
         true,
         {{FrameKind::Mute, {10, 15, 36, 26}}, {FrameKind::Dim, {7, 12, 42, 32}}}},
        {"solo alone", false, true, false, {{FrameKind::Solo, {10, 15, 36, 26}}}},
        {"all three",
         true,
         true,
         true,
         {{FrameKind::Mute, {10, 15, 36, 26}},
          {FrameKind::Solo, {7, 12, 42, 32}},
          {FrameKind::Dim, {4, 9, 48, 38}}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto frames = StateFrames(body, r.mute, r.solo, r.dim);
        ASSERT_EQ(frames.size(), r.out.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].kind, r.out[i].kind) << "frame " << i;
            EXPECT_EQ(frames[i].rect, r.out[i].rect) << "frame " << i;
        }
    }
}

// A fault outranks the limiter; the dot's centre sits 6 pixels in from the body's right and top
// edges: 8 + 40 − 6 = 42 and 13 + 6 = 19.
TEST(RoomGeometry, StatusDot) {
    EXPECT_EQ(StatusDot(true, true), DotKind::Fault);
    EXPECT_EQ(StatusDot(true, false), DotKind::Fault);
    EXPECT_EQ(StatusDot(false, true), DotKind::Limiter);
    EXPECT_EQ(StatusDot(false, false), DotKind::Ok);
    EXPECT_EQ(Show(StatusDotCentre({8, 13, 40, 30})), "(42,19)");
}

// Alpha moves by kFadeStep, 26 as the rows show, on each tick and stops at 0 or 255: the tenth
// fade-in tick goes from 234 to 255 and the tenth fade-out tick from 21 to 0, each setting
// finished and returning a step of 0.
TEST(RoomGeometry, FadeTakesTenTicksEachWay) {
    const int in[] = {26, 52, 78, 104, 130, 156, 182, 208, 234, 255};
    FadeState s{0, kFadeStep, false};
    for (int i = 0; i < 10; ++i) {
        ASSERT_FALSE(s.finished) << "tick " << i;
        s = FadeTick(s.alpha, s.step);
        EXPECT_EQ(s.alpha, in[i]) << "fade in tick " << i + 1;
    }
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.step, 0);

    const int out[] = {229, 203, 177, 151, 125, 99, 73, 47, 21, 0};
    s = {255, -kFadeStep, false};
    for (int i = 0; i < 10; ++i) {
        ASSERT_FALSE(s.finished) << "tick " << i;
        s = FadeTick(s.alpha, s.step);
        EXPECT_EQ(s.alpha, out[i]) << "fade out tick " << i + 1;
    }
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.step, 0);

    // The halo shows while selected or while the second argument is non-zero, as with the fade-out
    // step −26; it hides only when both are off.
    EXPECT_TRUE(HaloVisible(true, 0));
    EXPECT_TRUE(HaloVisible(false, -26));
    EXPECT_FALSE(HaloVisible(false, 0));
}

// The origin centres the text in the icon, (56 − extent) / 2 truncated; text as large as the icon
// starts at (0, 0).
TEST(RoomGeometry, LabelIsCentredAndTruncated) {
    EXPECT_EQ(Show(LabelOrigin(kIconSize, 13.6, 17.2)), "(21,19)");  // 21.2, 19.4
    EXPECT_EQ(Show(LabelOrigin(kIconSize, 56, 56)), "(0,0)");
}

// Every character 6 pixels wide, the ellipsis too (three dots, 18 pixels).
double SixPixelsEach(const std::wstring& text) {
    // std::wstring counts wchar_t units, so the accented letter in the rows counts as one
    // character.
    return 6.0 * static_cast<double>(text.size());
}

// A name wider than the space keeps the longest prefix that fits with "..." appended and drops a
// trailing blank: at 50 pixels, "Rear ..." would be 48 wide but shows as "Rear..."; with room for
// no character, only the dots remain, 18 pixels against 10.
TEST(RoomGeometry, ANameIsShortenedOnlyWhenWiderThanTheIcon) {
    struct Row {
        std::wstring name;
        int available;
        std::wstring shown;
    } rows[] = {
        {L"New 1", 56, L"New 1"},                  // 30 pixels: one line, as it is
        {L"Rear Left", 56, L"Rear Left"},          // 54: still fits
        {L"Rear Left Top", 78, L"Rear Left Top"},  // exactly as wide as the room
        {L"Rear Left Top", 56, L"Rear L..."},      // 6 characters and the dots: 54
        {L"Rear Left Top", 50, L"Rear..."},        // "Rear " fits, the blank before the dots goes
        {L"Surround\u00e9", 42, L"Surr..."},       // counted in characters, not bytes
        {L"Centre", 10, L"..."},                   // not even one character with the dots
    };
    for (const auto& r : rows)
        EXPECT_EQ(ShortenedLabel(r.name, SixPixelsEach, r.available), r.shown)
            << std::string(r.name.begin(), r.name.end()) << " in " << r.available;
}

// The result is "New " followed by the lowest number from 1 not already used exactly; "new 1"
// differs in case and a bare "New" has no number, so neither takes 1.
TEST(RoomGeometry, MakeUniqueName) {
    struct Row {
        std::vector<std::string> names;
        std::string out;
    } rows[] = {
        {{}, "New 1"},
        {{"New 1", "New 3"}, "New 2"},
        {{"new 1"}, "New 1"},  // case counts
        {{"New 2", "New 1"}, "New 3"},
        {{"L", "R", "New"}, "New 1"},
    };
    for (const auto& r : rows) {
        std::string shown;
        for (const auto& n : r.names)
            shown += "[" + n + "]";
        EXPECT_EQ(MakeUniqueName(r.names), r.out) << "names " << shown;
    }
}

// Names compare in full and without regard to case; the name at index owner is skipped, and an
// owner past the end of the list skips nothing.
TEST(RoomGeometry, NameTakenByOtherIgnoresCase) {
    const std::vector<std::wstring> names{L"L", L"R", L"Centre"};
    struct Row {
        const char* name;
        std::size_t owner;
        std::wstring candidate;
        bool taken;
    } rows[] = {
        {"other icon in other case", 0, L"r", true},
        {"own name in other case", 1, L"r", false},
        {"own name unchanged", 0, L"L", false},
        {"owner not listed", 5, L"CENTRE", true},
        {"prefix only", 0, L"Cent", false},
        {"new name", 0, L"Sub", false},
        {"empty against no empty names", 0, L"", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(NameTakenByOther(names, r.owner, r.candidate), r.taken);
    }
}
