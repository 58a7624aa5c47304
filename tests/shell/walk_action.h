#pragma once
// One action of the walk's user (panel_walker.h) as a line of its log, the words a replay reads
// back: "<verb> <path> <fx> <fy> <path2> <fx2> <fy2> <text>[ # <note>]". Each field is one
// word: blanks, "%", "#" and every byte outside printable ASCII are written as %XX, and "-"
// stands for nothing.
#include <optional>
#include <string>
#include <vector>

namespace panelwalk {

struct Action {
    // click, rclick, dclick: a button at a point. drag: pressed at the point, moved, released
    // at the second point. type: a click at the point, then `text` typed after its first
    // character, which says whether the box's text is selected first ("=", Ctrl+A) or kept
    // ("+"). key: keys to whatever has the focus ("Escape", "S-Tab", "Down,Down,Return"). box: a
    // message box's button ("ok", "cancel", "yes", "no"). close: a window's close button in
    // its title bar. drive: the walk's USB stick "in" or "out". rest: nothing for `text`
    // milliseconds (never logged).
    std::string verb;
    std::string path = "-";  // the window (WindowPath), "-" for none
    int fx = 500, fy = 500;  // the point, thousandths of the window's width and height
    std::string path2 = "-";
    int fx2 = 500, fy2 = 500;
    std::string text = "-";
    std::string note;  // for a person reading the log; not read back

    // The keys of a "key" action, one name each ("Down", "S-Tab").
    std::vector<std::string> Keys() const;

    std::string ToLine() const;
    // Nothing for a line that is no action.
    static std::optional<Action> FromLine(const std::string& line);

    // A text as one word of a line, and back.
    static std::string Word(const std::string& text);
    static std::string FromWord(const std::string& word);
};

}  // namespace panelwalk
