#pragma once
// Where the walk's user (panel_walker.h) finds the program's windows, in words that hold from
// one run to the next: a shown window's path from the top-level windows down
// ("VN2MainFrame.0/3/1": the top-level window's class and its place among the shown ones of
// that class, then each child's place among its parent's children; "m" for a frame's menu
// bar). A replayed action finds its window again by its path.
//
// GUI thread only.
#include <string>
#include <vector>

class wxWindow;

namespace panelwalk {

// The class of a window as the source names it ("VN2MainFrame").
std::string ClassName(const wxWindow* window);
// The top-level windows that are shown and not closed, in the framework's order.
std::vector<wxWindow*> ShownTopLevels();
// The path of a window ("-" when it has none).
std::string WindowPath(wxWindow* window);
// The window at `path` now, shown, or null.
wxWindow* WindowAt(const std::string& path);

}  // namespace panelwalk
