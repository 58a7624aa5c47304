#pragma once
// The arithmetic of the room view and its speaker icons, kept apart from the windows so it
// can be checked without a display: where an icon goes, how a drag moves it, how the body is
// turned and framed, how the highlight fades and how a new location is named.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace roomview {

struct IntPoint {
    int x = 0;
    int y = 0;
    bool operator==(const IntPoint&) const = default;
};

struct IntSize {
    int w = 0;
    int h = 0;
    bool operator==(const IntSize&) const = default;
};

struct IntRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const IntRect&) const = default;
};

struct Fractions {
    double width_offset = 0;
    double height_offset = 0;
};

// Every icon window has this size; the body drawn inside it is smaller.
inline constexpr IntSize kIconSize{56, 56};
// The grid that draggable icons snap to.
inline constexpr int kGridStep = 8;
// A press turns into a drag on this motion event (counted from 1).
inline constexpr int kDragStartMotion = 5;
// One wheel notch turns an icon by this many degrees.
inline constexpr double kWheelStepDegrees = 5.0;
// Highlight fade: opacity change per tick, and the tick period.
inline constexpr int kFadeStep = 26;
inline constexpr int kFadeIntervalMs = 25;
// The black dot in the middle of the room.
inline constexpr int kCentreDotDiameter = 24;
// Window id of the first icon; later icons count up from it.
inline constexpr int kFirstIconId = 1001;

// Top-left corner of an icon whose centre sits at the given fractions of the room's client
// area, truncated toward zero to whole pixels. A fraction below 0 or above 1 (infinite ones
// too) puts the centre on the nearest edge.
IntPoint IconOrigin(IntSize room_client, double width_offset, double height_offset, IntSize icon = kIconSize);

// Fractions of the room's size at which an icon at `origin` has its centre. None while the
// room has no size yet (the offsets would not be numbers).
std::optional<Fractions> CentreFractions(IntPoint origin, IntSize icon, IntSize room);

// A drop point as fractions of the room's client size; none while the room has no size.
std::optional<Fractions> DropFractions(IntPoint drop, IntSize room_client);

// Where "Add" puts a new location: at `preferred` when an icon there lies in the room clear of
// every rectangle of `taken` (the icons and the "Add" button) by kFreeSpotGap pixels, else at
// the first such place on the snap grid, row by row from the room's top-left corner; the
// fractions of the icon's centre. Nothing when the room has no such place left.
inline constexpr int kFreeSpotGap = 4;
std::optional<Fractions> FreeSpot(const std::vector<IntRect>& taken, IntSize room, Fractions preferred,
                                  IntSize icon = kIconSize);

// Where the "Add" button sits for a room of the given size.
IntPoint AddButtonOrigin(IntSize room);
inline constexpr IntSize kAddButtonSize{32, 16};

// Bounding square of the centre dot.
IntRect CentreDotRect(IntSize room_client);

// Rounds one coordinate to the nearest grid line: remainders of 4 and more go up.
int SnapCoordinate(int v);
IntPoint SnapPoint(IntPoint p);

// Keeps an icon inside the room: first not left of or above the origin, then not past the
// right or bottom edge (so an icon larger than the room ends at a negative position).
IntPoint ClampToRoom(IntPoint p, IntSize icon, IntSize room);

// Where, inside the icon, the pointer holds it when a drag starts. When the pointer has
// already left the icon the icon is held at its centre and must jump there at once
// (`outside` true).
struct Grab {
    IntPoint offset;
    bool outside = false;
};
Grab GrabOffset(IntPoint pointer_screen, IntPoint icon_origin_screen, IntSize icon);

// New position of a dragged icon (relative to the room's client origin) for a pointer at a
// screen position: follow the pointer, clamp, then snap when asked.
IntPoint DragPosition(IntPoint pointer_screen, IntPoint grab_offset, IntPoint room_origin_screen,
                      IntSize icon, IntSize room, bool snap);

// Counts motion events after a press; a drag starts on the fifth.
class PressCounter {
public:
    void Press() { counter = 0; }
    void Reset() { counter = -1; }
    bool Pending() const { return counter != -1; }
    int Value() const { return counter; }
    // One motion event: true exactly when this is the one that starts the drag.
    bool Motion() {
        if (counter == -1)
            return false;
        const int before = counter;
        if (counter <= kDragStartMotion)  // stays small however long the drag goes on
            ++counter;
        return before == kDragStartMotion - 1;
    }

private:
    int counter = -1;
};

// Angle in [0, 360). A value that is no finite number becomes 0.
double NormaliseAngle(double degrees);

// The angle after one wheel event: rolling away from the user turns anticlockwise.
double WheelAngle(double degrees, int wheel_rotation);

// The drawn body: 40 x 30 for shape 1, else 40 x 40, scaled, centred in the client area.
IntRect BodyRect(IntSize client, int shape, double scale = 1.0);

// Affine matrix (a, b, c, d, tx, ty) that turns the icon's drawing about the centre of its
// client area by `degrees`, clockwise on the screen for positive angles. Always finite: an
// angle that is no finite number turns nothing.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
Affine RotationAbout(double degrees, IntSize client);
// The turn of the drawn body for a stored angle: twice the stored degrees, within [0, 720).
// Configuration files written over the years were laid out with this turn, so a stored 45
// draws at 90.
double DrawnBodyTurn(double stored_degrees);
// Applies the matrix to a point (for tests and hit checks).
std::array<double, 2> Apply(const Affine& m, double x, double y);

// The state frames drawn inside-out on a body: mute, then solo, then dim, each only when on;
// the first sits 2 pixels inside the body edge and each further one 3 pixels further out.
enum class FrameKind { Mute, Solo, Dim };
struct Frame {
    FrameKind kind;
    IntRect rect;
};
std::vector<Frame> StateFrames(IntRect body, bool mute, bool solo, bool dim);

// The status dot of a networked speaker.
enum class DotKind { Fault, Limiter, Ok };
DotKind StatusDot(bool amp_fault, bool limiter);
IntPoint StatusDotCentre(IntRect body);
inline constexpr int kStatusDotRadius = 3;

// One tick of the highlight fade. `finished` says the timer stops (step becomes 0).
struct FadeState {
    int alpha = 0;
    int step = 0;
    bool finished = false;
};
FadeState FadeTick(int alpha, int step);
// Whether a halo is drawn at all.
inline bool HaloVisible(bool selected, int fade_step) {
    return selected || fade_step != 0;
}

// Where the label goes so that it is centred, truncated to whole pixels.
IntPoint LabelOrigin(IntSize client, double text_w, double text_h);

// The name as an icon draws it, on one line: the whole name when it is no wider than
// `available_w`, else as many of its first characters as fit followed by "...". `width_of`
// measures a text in the label's font.
std::wstring ShortenedLabel(const std::wstring& name,
                            const std::function<double(const std::wstring&)>& width_of, int available_w);

// "New 1", "New 2", ...: the first that no listed name equals exactly (case included).
std::string MakeUniqueName(const std::vector<std::string>& names);

// Whether `candidate` equals, ignoring letter case, the name of another location than the
// one at `owner` (pass names.size() or more when the owner is not listed).
bool NameTakenByOther(const std::vector<std::wstring>& names, std::size_t owner,
                      const std::wstring& candidate);

}  // namespace roomview
