#include "app/framebase/OrvaneFrameBase.h"

#include <wx/app.h>

wxDEFINE_EVENT(EVT_RESTART_GUI, RestartGuiEvent);

namespace {
int program_exit_status = 0;  // GUI thread only
}  // namespace

int OrvaneFrameBase::ProgramExitStatus() {
    return program_exit_status;
}

void OrvaneFrameBase::ForgetProgramExitStatus() {
    program_exit_status = 0;
}

void OrvaneFrameBase::EndProgramWithFailure() {
    program_exit_status = 1;
}

OrvaneFrameBase::OrvaneFrameBase(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style, const wxString& name)
    : wxFrame(parent, id, title, pos, size, style, name) {
    restart_screen = GuiScreen::None;
    // Only the frame's own destruction: child windows' destroy events travel up to the frame
    // and must not queue a restart.
    Bind(wxEVT_DESTROY, &OrvaneFrameBase::OnDestroy, this, GetId());
}

OrvaneFrameBase::~OrvaneFrameBase() {
    SendDestroyEvent();
}

bool OrvaneFrameBase::ShutDownWithoutQuestions() {
    ShutDown();
    return true;
}

void OrvaneFrameBase::EndWithoutDisplay() {}

void OrvaneFrameBase::SwitchTo(GuiScreenCode screen) {
    if (screen == GuiScreen::None)
        return;
    if (wxApp* app = wxTheApp)
        app->SetExitOnFrameDelete(false);
    restart_screen = screen;
    ShutDown();
}

void OrvaneFrameBase::OnDestroy(wxWindowDestroyEvent& event) {
    // A child's destroy event with the same id as ours (wxID_ANY ids are unique, but be sure)
    // is not ours.
    if (event.GetEventObject() != this)
        return;
    if (restart_screen == GuiScreen::None)
        return;
    if (wxApp* app = wxTheApp)
        wxQueueEvent(app, new RestartGuiEvent(GetPosition(), restart_screen));
}
