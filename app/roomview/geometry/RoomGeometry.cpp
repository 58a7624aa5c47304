/*
 * Pure arithmetic over integer pixels and fractions of the room's size, with no window involved.
 * IconOrigin turns fractions into icon positions, and CentreFractions and DropFractions turn
 * positions back into fractions, refusing a room with no size; FreeSpot builds on both with a scan
 * of the snap grid. DragPosition goes from pointer to room coordinates, then ClampToRoom, then
 * SnapPoint, in that order.
 */
#include "app/roomview/geometry/RoomGeometry.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <numbers>

namespace roomview {

namespace {

// A fraction from a file may be anything a double holds (1e400 reads as infinity): beyond the
// room it is drawn at the nearest edge, where the user sees it and can drag it back.
double OnTheRoom(double fraction) {
    // NaN fails every comparison, so clamp cannot place it; it goes to the middle. -0.2 becomes 0
    // and infinity becomes 1.
    if (std::isnan(fraction))
        return 0.5;
    return std::clamp(fraction, 0.0, 1.0);
}

}  // namespace

IntPoint IconOrigin(IntSize room_client, double width_offset, double height_offset, IntSize icon) {
    // icon.w / 2 is integer division: in a 101-pixel room at 0.5, 50.5 - 28 = 22.5 becomes 22.
    const double x = room_client.w * OnTheRoom(width_offset) - icon.w / 2;
    const double y = room_client.h * OnTheRoom(height_offset) - icon.h / 2;
    // static_cast truncates toward zero, as placement asks
    return {static_cast<int>(x), static_cast<int>(y)};
}

std::optional<Fractions> CentreFractions(IntPoint origin, IntSize icon, IntSize room) {
    if (room.w <= 0 || room.h <= 0)
        return std::nullopt;
    // Inverse of IconOrigin up to its truncation: origin 172 of a 56-wide icon in a 400-wide room
    // gives (172 + 28) / 400 = 0.5.
    return Fractions{(origin.x + icon.w * 0.5) / room.w, (origin.y + icon.h * 0.5) / room.h};
}

std::optional<Fractions> DropFractions(IntPoint drop, IntSize room_client) {
    if (room_client.w <= 0 || room_client.h <= 0)
        return std::nullopt;
    return Fractions{static_cast<double>(drop.x) / room_client.w,
                     static_cast<double>(drop.y) / room_client.h};
}

std::optional<Fractions> FreeSpot(const std::vector<IntRect>& taken, IntSize room, Fractions preferred,
                                  IntSize icon) {
    if (room.w <= 0 || room.h <= 0)
        return std::nullopt;
    const auto clear = [&](IntPoint origin) {
        // The icon must fit wholly inside the room; it is then grown by the gap on every side and
        // compared with each taken rectangle as half-open spans, so a rectangle exactly
        // kFreeSpotGap pixels away still counts as clear.
        if (origin.x < 0 || origin.y < 0 || origin.x + icon.w > room.w || origin.y + icon.h > room.h)
            return false;
        const int left = origin.x - kFreeSpotGap, top = origin.y - kFreeSpotGap;
        const int right = origin.x + icon.w + kFreeSpotGap, bottom = origin.y + icon.h + kFreeSpotGap;
        return std::none_of(taken.begin(), taken.end(), [&](const IntRect& t) {
            return left < t.x + t.w && t.x < right && top < t.y + t.h && t.y < bottom;
        });
    };
    if (clear(IconOrigin(room, preferred.width_offset, preferred.height_offset, icon)))
        return preferred;
    // Rows run outer and start at 8, not 0, so a grid spot never touches the top or left edge; in
    // a 400 x 300 room with nothing taken the first is (8, 8), returned as (0.09, 0.12).
    for (int y = kGridStep; y + icon.h <= room.h; y += kGridStep)
        for (int x = kGridStep; x + icon.w <= room.w; x += kGridStep)
            if (clear({x, y}))
                return CentreFractions({x, y}, icon, room);
    return std::nullopt;
}

IntPoint AddButtonOrigin(IntSize room) {
    return {room.w - 44, room.h - 28};
}

IntRect CentreDotRect(IntSize room_client) {
    return {(room_client.w - kCentreDotDiameter) / 2, (room_client.h - kCentreDotDiameter) / 2,
            kCentreDotDiameter, kCentreDotDiameter};
}

int SnapCoordinate(int v) {
    // Half a step is added before the integer division: 11 becomes 8, 12 becomes 16. Division
    // truncates toward zero, so -6 becomes 0 and -13 becomes -8.
    return ((v + kGridStep / 2) / kGridStep) * kGridStep;
}

IntPoint SnapPoint(IntPoint p) {
    return {SnapCoordinate(p.x), SnapCoordinate(p.y)};
}

IntPoint ClampToRoom(IntPoint p, IntSize icon, IntSize room) {
    if (p.x < 0)
        p.x = 0;
    if (p.y < 0)
        p.y = 0;
    if (p.x + icon.w > room.w)
        p.x = room.w - icon.w;
    if (p.y + icon.h > room.h)
        p.y = room.h - icon.h;
    return p;
}

Grab GrabOffset(IntPoint pointer_screen, IntPoint icon_origin_screen, IntSize icon) {
    const IntPoint off{pointer_screen.x - icon_origin_screen.x, pointer_screen.y - icon_origin_screen.y};
    if (off.x < 0 || off.x >= icon.w || off.y < 0 || off.y >= icon.h)
        return {{icon.w / 2, icon.h / 2}, true};
    return {off, false};
}

IntPoint DragPosition(IntPoint pointer_screen, IntPoint grab_offset, IntPoint room_origin_screen,
                      IntSize icon, IntSize room, bool snap) {
    IntPoint p{pointer_screen.x - grab_offset.x - room_origin_screen.x,
               pointer_screen.y - grab_offset.y - room_origin_screen.y};
    p = ClampToRoom(p, icon, room);
    return snap ? SnapPoint(p) : p;
}

double NormaliseAngle(double degrees) {
    if (!std::isfinite(degrees))
        return 0.0;
    // fmod keeps the sign of its dividend, so -30 gives -30 and the next step turns it into 330.
    double r = std::fmod(degrees, 360.0);
    if (r < 0)
        r += 360.0;
    // a tiny negative remainder plus 360 rounds to exactly 360
    if (r >= 360.0)
        r -= 360.0;
    return r;
}

double WheelAngle(double degrees, int wheel_rotation) {
    if (wheel_rotation > 0)
        return degrees - kWheelStepDegrees;
    if (wheel_rotation < 0)
        return degrees + kWheelStepDegrees;
    return degrees;
}

IntRect BodyRect(IntSize client, int shape, double scale) {
    const int bw = static_cast<int>(40 * scale);
    const int bh = static_cast<int>((shape == 1 ? 30 : 40) * scale);
    return {(client.w - bw) / 2, (client.h - bh) / 2, bw, bh};
}

Affine RotationAbout(double degrees, IntSize client) {
    // Drawing under a matrix that is not finite fails, and the toolkit's drawing context keeps
    // failing after it: every part of the window drawn later in the same frame stays blank.
    const double theta = NormaliseAngle(degrees) * std::numbers::pi / 180.0;
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    const double cx = client.w / 2;
    const double cy = client.h / 2;
    // The translation keeps the centre fixed. At 90 degrees in a 56 x 56 client, cs = 0, sn = 1,
    // tx = 56 and ty = 0, so the top centre (28, 0) goes to (56, 28), the right middle, which is
    // clockwise on screen.
    return {cs, sn, -sn, cs, cx - cs * cx + sn * cy, cy - sn * cx - cs * cy};
}

double DrawnBodyTurn(double stored_degrees) {
    // Twice the angle within one turn: the same turn, and finite for every finite angle (twice
    // 1.7e308 is not).
    return 2.0 * NormaliseAngle(stored_degrees);
}

std::array<double, 2> Apply(const Affine& m, double x, double y) {
    return {m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty};
}

std::vector<Frame> StateFrames(IntRect body, bool mute, bool solo, bool dim) {
    std::vector<Frame> frames;
    // A state that is off takes no ring: for body (8, 13, 40, 30) with mute and dim on, mute is
    // (10, 15, 36, 26) and dim (7, 12, 42, 32).
    IntRect r{body.x + 2, body.y + 2, body.w - 4, body.h - 4};
    const std::pair<FrameKind, bool> states[] = {
        {FrameKind::Mute, mute}, {FrameKind::Solo, solo}, {FrameKind::Dim, dim}};
    for (const auto& [kind, on] : states) {
        if (!on)
            continue;
        frames.push_back({kind, r});
        r = {r.x - 3, r.y - 3, r.w + 6, r.h + 6};
    }
    return frames;
}

DotKind StatusDot(bool amp_fault, bool limiter) {
    if (amp_fault)
        return DotKind::Fault;
    if (limiter)
        return DotKind::Limiter;
    return DotKind::Ok;
}

IntPoint StatusDotCentre(IntRect body) {
    return {body.x + body.w - 6, body.y + 6};
}

FadeState FadeTick(int alpha, int step) {
    int a = alpha + step;
    // Clamped to [0, 255]; reaching either end stops the fade: 240 + 26 gives 255, finished, step
    // 0.
    if (a >= 256)
        a = 255;
    if (a < 0)
        a = 0;
    if (a == 0 || a == 255)
        return {a, 0, true};
    return {a, step, false};
}

IntPoint LabelOrigin(IntSize client, double text_w, double text_h) {
    return {static_cast<int>((client.w - text_w) / 2), static_cast<int>((client.h - text_h) / 2)};
}

std::wstring ShortenedLabel(const std::wstring& name,
                            const std::function<double(const std::wstring&)>& width_of, int available_w) {
    if (width_of(name) <= available_w)
        return name;
    const std::wstring ellipsis = L"...";
    // The longest start that fits with the ellipsis; widths grow with the length.
    std::size_t low = 0, high = name.size();
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (width_of(name.substr(0, mid) + ellipsis) <= available_w)
            low = mid;
        else
            high = mid - 1;
    }
    std::wstring start = name.substr(0, low);
    // Trailing spaces are trimmed so the ellipsis follows a letter: a cut at "Left " gives
    // "Left...".
    while (!start.empty() && start.back() == L' ')
        start.pop_back();
    return start + ellipsis;
}

std::string MakeUniqueName(const std::vector<std::string>& names) {
    // Ends after at most names.size() + 1 candidates, since each name can rule out only one.
    for (unsigned long n = 1;; ++n) {
        std::string candidate = "New " + std::to_string(n);
        bool used = false;
        for (const auto& name : names)
            if (name == candidate) {
                used = true;
                break;
            }
        if (!used)
            return candidate;
    }
}

bool NameTakenByOther(const std::vector<std::wstring>& names, std::size_t owner,
                      const std::wstring& candidate) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i == owner)
            continue;
        const std::wstring& name = names[i];
        // Different lengths never match; equal ones are compared character by character through
        // std::towlower, which follows the current C locale.
        if (name.size() != candidate.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k)
            same = std::towlower(static_cast<wint_t>(name[k])) ==
                   std::towlower(static_cast<wint_t>(candidate[k]));
        if (same)
            return true;
    }
    return false;
}

}  // namespace roomview
