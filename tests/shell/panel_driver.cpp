#include "panel_driver.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/dnd.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"
#include "app/roomview/HeldSpeakerDropTarget.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/shell/orvane_wx.h"
#include "app/widgets/YButton.h"

namespace paneldriver {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Home() {
    const char* home = std::getenv("HOME");
    return home ? home : "/tmp";
}

std::vector<std::string> RowParts(const char* variable) {
    const char* text = std::getenv(variable);
    const std::string row = text ? text : "";
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = row.find(',', start);
        parts.push_back(row.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

VN2MainFrame* Panel() {
    // A closed frame stays shown until its deletion at the next idle time when it is the last
    // window.
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* f = dynamic_cast<VN2MainFrame*>(w);
            f && !f->IsBeingDeleted() && !wxTheApp->IsScheduledForDestruction(f) && f->IsShown())
            return f;
    return nullptr;
}

const ModalDialogs& Loops() {
    return *static_cast<OrvaneApp*>(wxTheApp)->GetModalDialogs();
}

bool InnermostIs(ModalDialogs::Kind kind) {
    return Loops().AnyOpen() && Loops().Innermost() == kind;
}

void ClickAt(const wxPoint& screen_point, bool right) {
    wxUIActionSimulator sim;
    sim.MouseMove(screen_point);
    wxMilliSleep(30);
    sim.MouseClick(right ? wxMOUSE_BTN_RIGHT : wxMOUSE_BTN_LEFT);
}

void ClickCentre(wxWindow* window, bool right) {
    const wxRect r = window->GetScreenRect();
    ClickAt(r.GetPosition() + wxPoint(r.width / 2, r.height / 2), right);
}

void Key(int key, int modifiers) {
    wxUIActionSimulator().Char(key, modifiers);
}

std::vector<std::pair<int, int>> KeysOf(const std::string& text) {
    // The simulator finds the key of a sign but not the Shift it needs.
    static const std::string upper = "~!@#$%^&*()_+{}|:\"<>?";
    static const std::string lower = "`1234567890-=[]\\;',./";
    std::vector<std::pair<int, int>> keys;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z')
            keys.emplace_back(c - 'A' + 'a', wxMOD_SHIFT);
        else if (const auto at = upper.find(c); at != std::string::npos)
            keys.emplace_back(lower[at], wxMOD_SHIFT);
        else
            keys.emplace_back(static_cast<unsigned char>(c), wxMOD_NONE);
    }
    return keys;
}

wxPoint ListEntryOnScreen(wxCheckListBox* list, int index) {
    const wxSize s = list->GetClientSize();
    const int x = s.x * 2 / 3;
    for (int y = 1; y < s.y; y += 2)
        if (list->HitTest(wxPoint(x, y)) == index)
            return list->ClientToScreen(wxPoint(x, y + 3));
    return list->ClientToScreen(wxPoint(x, 8));
}

wxRect BoxButtonOnScreen(wxMessageDialog* box, BoxButton button) {
    // The build has no GTK headers: the few functions are found in the GTK the framework
    // loaded.
    struct Allocation {
        int x, y, width, height;
    };
    using ForResponse = void* (*)(void*, int);
    using Window = void* (*)(void*);
    using Mapped = int (*)(void*);
    using Origin = int (*)(void*, int*, int*);
    using Allocated = void (*)(void*, Allocation*);
    static const auto for_response =
        reinterpret_cast<ForResponse>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_widget_for_response"));
    static const auto window_of = reinterpret_cast<Window>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto mapped = reinterpret_cast<Mapped>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    static const auto origin = reinterpret_cast<Origin>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
    static const auto allocation =
        reinterpret_cast<Allocated>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    // GTK_RESPONSE_OK, _CANCEL, _YES, _NO.
    const int response = button == BoxButton::Ok       ? -5
                         : button == BoxButton::Cancel ? -6
                         : button == BoxButton::Yes    ? -8
                                                       : -9;
    void* dialog = box ? box->GetHandle() : nullptr;
    if (!dialog || !for_response || !window_of || !mapped || !origin || !allocation || !mapped(dialog))
        return {};
    void* widget = for_response(dialog, response);
    void* window = window_of(dialog);
    if (!widget || !window || !mapped(widget))
        return {};
    int x = 0, y = 0;
    origin(window, &x, &y);
    // The button's allocation is relative to the dialog's window (it has none of its own).
    Allocation a{};
    allocation(widget, &a);
    return wxRect(x + a.x, y + a.y, a.width, a.height);
}

ISpeakerClient* ClientNamed(VN2MainFrame* panel, const std::string& name) {
    for (ISpeakerClient* c : panel->GetClients())
        if (c->CachedName() == name)
            return c;
    return nullptr;
}

int IndexOf(VN2MainFrame* panel, ISpeakerClient* client) {
    const auto& clients = panel->GetClients();
    for (std::size_t i = 0; i < clients.size(); ++i)
        if (clients[i] == client)
            return static_cast<int>(i);
    return 0;
}

void Place(VN2MainFrame* panel, ISpeakerClient* client, std::size_t location) {
    const auto& icons = panel->visualizer->GetSpeakers();
    if (location >= icons.size())
        return;
    auto it = icons.begin();
    std::advance(it, static_cast<long>(location));
    if (auto* drop = dynamic_cast<HeldSpeakerDropTarget*>((*it)->GetDropTarget()))
        drop->OnDropSpeaker(5, 5, Hold(client));
}

bool Placed(VN2MainFrame* panel, ISpeakerClient* client) {
    return client && panel->visualizer->FindSpeaker(client) != nullptr;
}

Step Once(const std::string& name, std::function<void()> act, std::function<bool()> until, int deadline_ms) {
    auto acted = std::make_shared<bool>(false);
    return Step{name,
                [act, until, acted] {
                    if (!*acted) {
                        *acted = true;
                        // Leave the tick first: the action may open a modal loop.
                        wxTheApp->CallAfter([act] { act(); });
                        return false;
                    }
                    return until();
                },
                deadline_ms};
}

Step Pause(const std::string& name, int ms) {
    auto until = std::make_shared<std::chrono::steady_clock::time_point>();
    return Step{name, [ms, until] {
                    const auto now = std::chrono::steady_clock::now();
                    if (*until == std::chrono::steady_clock::time_point())
                        *until = now + std::chrono::milliseconds(ms);
                    return now >= *until;
                }};
}

void AddStartAndDiscovery(Steps& steps, VN2MainFrame*& panel, ISpeakerClient*& a, ISpeakerClient*& b) {
    steps.Add({"window", [&panel] {
                   panel = Panel();
                   return panel && !panel->GetIPAddress().empty() && panel->GetIPAddress() != "0.0.0.0";
               }});
    steps.Add(Once(
        "discover", [&panel] { ClickCentre(panel->discover_button); },
        [&panel, &a, &b] {
            a = ClientNamed(panel, "Speaker A");
            b = ClientNamed(panel, "Speaker B");
            return a && b && panel->speaker_list->GetCount() == 2;
        }));
}

Steps::Steps() {
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
    timer.Start(40);
}

void Steps::Tick() {
    if (ticking || next >= steps.size())
        return;
    ticking = true;
    if (!started)
        step_start = std::chrono::steady_clock::now(), started = true;
    Step& step = steps[next];
    if (step.done()) {
        Say("STEP " + step.name);
        ++next;
        started = false;
    } else if (std::chrono::steady_clock::now() - step_start > std::chrono::milliseconds(step.deadline_ms)) {
        Say("FAIL " + step.name);
        next = steps.size();
    }
    ticking = false;
}

}  // namespace paneldriver
