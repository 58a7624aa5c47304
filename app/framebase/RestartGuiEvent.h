#pragma once
// The request to open a main window, queued to the application when a main window that was
// asked to switch (OrvaneFrameBase::SwitchTo) is destroyed. The application opens the
// requested window at the old window's position.
#include <wx/event.h>
#include <wx/gdicmn.h>

// Which main window to open. A plain int on purpose: it travels in events and is stored by
// the frame base.
namespace GuiScreen {
enum : int {
    None = 0,   // no switch requested
    VN2 = 1,    // VN2MainFrame
    TOVEK = 2,  // TOVEKMainFrame
};
}  // namespace GuiScreen
using GuiScreenCode = int;

class RestartGuiEvent;
wxDECLARE_EVENT(EVT_RESTART_GUI, RestartGuiEvent);

class RestartGuiEvent : public wxEvent {
public:
    RestartGuiEvent(const wxPoint& position, GuiScreenCode screen)
        : wxEvent(0, EVT_RESTART_GUI), position(position), screen(screen) {}
    RestartGuiEvent(const RestartGuiEvent& other) = default;

    wxEvent* Clone() const override { return new RestartGuiEvent(*this); }

    wxPoint position;      // where the replaced window stood
    GuiScreenCode screen;  // which window to open
};
