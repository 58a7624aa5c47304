#pragma once
// The walk's user inside the panel's process (walk_panel_main.cpp): a random user drawn from a
// seed. At every step it looks at what the panel shows, the way a person at the screen would
// (the innermost thing that holds the window: a message box, a menu, a drag, a dialog; else
// every shown window and its controls), picks one action over it and carries it out with real
// X input (real_input.h): clicks, double and right clicks, drags, typed text and keys,
// the wheel, a window's close button in its title bar. File dialogs are not used: the panel's
// file questions are answered through its FileChooser with files of the walk's own (a file
// dialog shown in spite of that is closed at once).
//
// Each action is said on standard output before it is carried out, one line:
//   ACT <n> <ms> <action>      the action in the words Action::FromLine reads back
// and each file answer: "FILE <n> <answer>". A walk's log replays it: given the lines of a
// start, the user carries out those actions and answers in that order instead of drawing
// them (a window that is not there any more is passed over: "MISS <n>").
//
// Some windows are left alone on purpose: the options dialog's "Discover on start" box (the
// walk never turns discovery at start on), links to web sites (a browser would start), the
// window manager's own menus and desktop.
//
// GUI thread only.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/timer.h>

#include "app/widgets/FileChooser.h"
#include "real_input.h"
#include "walk_action.h"
#include "window_paths.h"

class wxDialog;
class wxMessageDialog;
class wxWindow;

namespace panelwalk {

// Integer draws only: std::mt19937_64's sequence is fixed by the standard, the library's
// distributions are not, and a seed must walk alike on every build.
class Draws {
public:
    explicit Draws(std::uint64_t seed) : random(seed) {}
    int Between(int lo, int hi) {
        return lo + static_cast<int>(random() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    bool Percent(int percent) { return Between(0, 99) < percent; }
    // An index drawn by the weights (at least one positive).
    std::size_t Weighted(const std::vector<int>& weights);

private:
    std::mt19937_64 random;
};

// What the user can do besides the panel's windows, given by the driver.
struct World {
    // The walk's USB stick in or out (true: in).
    std::function<void(bool)> plug_drive;
    // The files the walk writes and reads (configurations, EQ files, firmware).
    std::function<std::optional<std::string>(const FileRequest&, std::function<int(int, int)> draw)>
        answer_file;
};

class Walker {
public:
    struct Options {
        std::uint64_t seed = 1;
        // Nothing before this; from then on the main window's close button is used now and
        // then until the program ends (zero: never).
        std::chrono::milliseconds close_after{0};
        // The lines of a start to replay (ACT and FILE lines), or none: draw.
        std::vector<std::string> replay;
        // Whether text boxes are right-clicked for their menu (the toolkit's: cut, paste, and
        // "Insert Emoji", the one way to non-ASCII text here).
        bool text_menus = true;
        // A picture of the screen before every `picture_every`th action goes here, named by
        // the action ("0042.png"; empty: none).
        std::string pictures;
        int picture_every = 10;
        World world;
    };

    explicit Walker(Options options);
    ~Walker();
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // The answer to the panel's question for a file: drawn (or replayed), and said.
    std::optional<std::string> AnswerFile(const FileRequest& request);

    // The modal dialogs as the framework's hook reports them (walk_panel_main.cpp's hook).
    void DialogOpened(wxDialog* dialog);
    void DialogClosed(wxDialog* dialog);

    // Takes no action from now on, once the input of the one under way has been sent.
    void Hold() { held = true; }
    // Held, and the last action's input all sent.
    bool Still() const { return held && inputs.empty(); }

private:
    struct Input;
    void Tick();
    void Next();
    Action Choose();
    Action ChooseInBox(wxMessageDialog* box);
    Action ChooseInMenu();
    Action ChooseOver(const std::vector<wxWindow*>& roots);
    Action ChooseKey(wxWindow* focus);
    Action ChooseFor(wxWindow* target);
    Action PlannedClose();
    // Carries `action` out from now on; false when its window is not there.
    bool Plan(const Action& action);
    void Rest(int ms);
    wxMessageDialog* OpenBox() const;
    wxDialog* InnermostDialog() const;

    Options options;
    Draws draws;
    RealInput hand;
    wxTimer timer;
    bool ticking = false;
    bool held = false;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point resting_until;
    std::chrono::steady_clock::time_point last_close;
    std::chrono::steady_clock::time_point nothing_since;  // when there was last something to do
    std::deque<Input> inputs;
    std::vector<wxDialog*> dialogs;  // open modal dialogs, innermost last
    std::size_t replayed = 0;        // lines of the replay taken
    int actions = 0;
    int files = 0;
    // The open box as last seen, and for how many ticks its button stayed where it is.
    wxMessageDialog* box_seen = nullptr;
    wxRect box_button;
    int box_still = 0;
};

}  // namespace panelwalk
