/*
 * Gives widget tests a shown frame with a panel in the window background colour, real pointer
 * input through the simulator, and read-back of the screen. SetUp must make the event loop active
 * before anything is pumped. The helpers move, click and flush, then pump events so the windows
 * react before a test checks them. WhenModal and ShowModalBounded use timers to act inside a modal
 * loop and to put a limit on it.
 */
#include "widget_fixture.h"

#include <wx/dcclient.h>

#include <unistd.h>

#include <filesystem>

#include <wx/app.h>
#include <wx/timer.h>

#include "app/widgets/ThemeColours.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"

void WidgetTest::SetUp() {
    // Comes first, so that the PumpEvents below can deliver the frame's map and paint events.
    event_loop.emplace();
    frame = new wxFrame(nullptr, wxID_ANY, "widgets", wxPoint(40, 40), wxSize(520, 420));
    panel = new wxPanel(frame);
    panel->SetBackgroundColour(ThemeColours::WindowBackground);
    frame->Show();
    frame->Raise();
    // Lets the frame be mapped and painted before any test sends input to it.
    vn2test::PumpEvents(150);
}

void WidgetTest::TearDown() {
    // Park the pointer away from the next test's controls.
    sim.MouseMove(5, 900);
    // Drops a pending modal watch before the windows its lambda searches go away.
    modal_watch.reset();
    frame->Destroy();
    // wxWidgets defers Destroy of a top-level window; pumping lets it finish while the event loop
    // is still active.
    vn2test::PumpEvents(50);
    event_loop.reset();
}

void WidgetTest::MoveTo(wxWindow* win, wxPoint client_point) {
    sim.MouseMove(win->ClientToScreen(client_point));
    vn2test::PumpEvents(80);
}

void WidgetTest::MoveToCentre(wxWindow* win) {
    const wxSize size = win->GetClientSize();
    MoveTo(win, wxPoint(size.x / 2, size.y / 2));
}

void WidgetTest::ClickCentre(wxWindow* win) {
    MoveToCentre(win);
    sim.MouseClick();
    // Sends the buffered button events now, instead of leaving them until the next pointer move.
    Flush();
    vn2test::PumpEvents(120);
}

void WidgetTest::Flush() {
    sim.MouseMove(wxGetMousePosition());
}

wxWindow* WidgetTest::GradientArea(wxPoint pos, wxSize size) {
    auto* area = new wxWindow(panel, wxID_ANY, pos, size);
    // The paint handler covers the whole client area, so no background erase is needed.
    area->SetBackgroundStyle(wxBG_STYLE_PAINT);
    area->Bind(wxEVT_PAINT, [area](wxPaintEvent&) {
        wxPaintDC dc(area);
        // Runs from (84, 86, 89) at the top to (43, 44, 44) at the bottom.
        dc.GradientFillLinear(wxRect(area->GetClientSize()), wxColour(84, 86, 89), wxColour(43, 44, 44),
                              wxSOUTH);
    });
    return area;
}

wxImage WidgetTest::GrabScreen() {
    // The process id keeps test processes that run in parallel from writing the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("widgets-screen-" + std::to_string(::getpid()) + ".png"))
            .string();
    if (!vn2test::SaveScreenshot(path))
        return wxImage();
    wxImage image(path, wxBITMAP_TYPE_PNG);
    // Deleted once loaded, since the wxImage holds its pixels in memory.
    std::filesystem::remove(path);
    return image;
}

wxColour WidgetTest::PixelAt(const wxImage& screen, wxWindow* win, wxPoint client_point) {
    const wxPoint p = win->ClientToScreen(client_point);
    // Returns an invalid wxColour (IsOk false) when there is no screen image or the point falls
    // outside it, for example part of a window above or left of the screen.
    if (!screen.IsOk() || p.x < 0 || p.y < 0 || p.x >= screen.GetWidth() || p.y >= screen.GetHeight())
        return wxColour();
    return wxColour(screen.GetRed(p.x, p.y), screen.GetGreen(p.x, p.y), screen.GetBlue(p.x, p.y));
}

void WidgetTest::WhenModal(std::function<void()> action) {
    // A timer, not CallAfter: pending calls can run before the dialog opens, timers fire
    // inside its modal loop.
    modal_watch = std::make_unique<wxTimer>();
    // A raw pointer for the lambda. It stays valid while modal_watch owns the timer, until the
    // next WhenModal call or TearDown replaces it.
    wxTimer* watch = modal_watch.get();
    watch->Bind(wxEVT_TIMER, [watch, action = std::move(action)](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(top);
            if (dialog && dialog->IsModal() && dialog->IsShownOnScreen()) {
                watch->Stop();
                vn2test::PumpEvents(150);  // let it map and take the focus
                action();
                return;
            }
        }
    });
    // Polls every 20 ms until a shown modal dialog appears; the timer then stops, so the action
    // runs only once.
    watch->Start(20);
}

int WidgetTest::ShowModalBounded(wxDialog& dialog, int deadline_ms) {
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&dialog](wxTimerEvent&) {
        // Only a dialog still inside its modal loop is ended.
        if (dialog.IsModal())
            dialog.EndModal(kModalTimedOut);
    });
    // The guard lives in this stack frame, so it cannot fire once ShowModal has returned.
    guard.StartOnce(deadline_ms);
    const vn2test::RealDialogs shown(dialog);
    return dialog.ShowModal();
}
