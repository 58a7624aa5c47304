/*
 * Turns a shown window into a text path and back again. WindowPath climbs from the window to its
 * top-level window, recording each step as the child's index among its parent's children, or "m"
 * for a frame's menu bar. It then prefixes the top-level window's class and its count among the
 * shown top-levels before it of that class. WindowAt splits the path and walks back down the same
 * steps. A path therefore only finds the same window while the shown top-levels and each parent's
 * children keep their order.
 */
#include "window_paths.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <typeinfo>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toplevel.h>

namespace panelwalk {

std::string ClassName(const wxWindow* window) {
    int status = 0;
    const char* mangled = typeid(*window).name();
    // __cxa_demangle returns a malloc'd buffer, which std::free releases; on failure it returns
    // null and the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                std::free);
    return name ? name.get() : mangled;
}

std::vector<wxWindow*> ShownTopLevels() {
    std::vector<wxWindow*> out;
    for (wxWindow* w : wxTopLevelWindows)
        if (w->IsShown() && !w->IsBeingDeleted() && !wxTheApp->IsScheduledForDestruction(w))
            out.push_back(w);
    return out;
}

std::string WindowPath(wxWindow* window) {
    if (!window)
        return "-";
    std::vector<std::string> chain;
    wxWindow* top = window;
    while (top && !top->IsTopLevel()) {
        wxWindow* parent = top->GetParent();
        if (!parent)
            return "-";
        // The menu bar is among the frame's children but is named "m" rather than by its index.
        if (auto* frame = dynamic_cast<wxFrame*>(parent); frame && frame->GetMenuBar() == top) {
            chain.push_back("m");
        } else {
            const wxWindowList& children = parent->GetChildren();
            const int at = children.IndexOf(top);
            if (at == wxNOT_FOUND)
                return "-";
            chain.push_back(std::to_string(at));
        }
        top = parent;
    }
    if (!top)
        return "-";
    const std::string name = ClassName(top);
    int same = 0;
    for (wxWindow* w : ShownTopLevels()) {
        if (w == top)
            break;
        if (ClassName(w) == name)
            ++same;
    }
    std::string path = name + "." + std::to_string(same);
    // The chain was built from the bottom up, so it is appended in reverse.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += "/" + *it;
    return path;
}

wxWindow* WindowAt(const std::string& path) {
    std::vector<std::string> parts;
    std::istringstream in(path);
    for (std::string part; std::getline(in, part, '/');)
        parts.push_back(part);
    if (parts.empty())
        return nullptr;
    const auto dot = parts[0].rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    const std::string name = parts[0].substr(0, dot);
    int same = std::atoi(parts[0].c_str() + dot + 1);
    wxWindow* window = nullptr;
    for (wxWindow* w : ShownTopLevels())
        if (ClassName(w) == name && same-- == 0) {
            window = w;
            break;
        }
    for (std::size_t i = 1; window && i < parts.size(); ++i) {
        if (parts[i] == "m") {
            auto* frame = dynamic_cast<wxFrame*>(window);
            window = frame ? frame->GetMenuBar() : nullptr;
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(std::atoi(parts[i].c_str()));
        const wxWindowList& children = window->GetChildren();
        // An index past the end gives null, which ends the loop.
        window = at < children.size() ? children[at] : nullptr;
    }
    // A window that exists but is not shown on screen gives null.
    return window && window->IsShownOnScreen() ? window : nullptr;
}

}  // namespace panelwalk
