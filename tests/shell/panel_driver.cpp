#include "panel_driver.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/dnd.h>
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
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* f = dynamic_cast<VN2MainFrame*>(w); f && !f->IsBeingDeleted() && f->IsShown())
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

wxPoint ListEntryOnScreen(wxCheckListBox* list, int index) {
    const wxSize s = list->GetClientSize();
    const int x = s.x * 2 / 3;
    for (int y = 1; y < s.y; y += 2)
        if (list->HitTest(wxPoint(x, y)) == index)
            return list->ClientToScreen(wxPoint(x, y + 3));
    return list->ClientToScreen(wxPoint(x, 8));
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
