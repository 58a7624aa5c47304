#pragma once
// The frame both main windows derive from: one way to shut a main window down (ShutDown)
// and the switch from one main window to the other without ending the application.
//
// A switch: SwitchTo(code) keeps the application alive when its last window goes, stores the
// code and calls ShutDown; when the frame is destroyed, OnDestroy queues RestartGuiEvent to
// the application, which opens the requested window at this frame's position.
#include <wx/frame.h>

#include "app/framebase/RestartGuiEvent.h"

class OrvaneFrameBase : public wxFrame {
public:
    OrvaneFrameBase(wxWindow* parent, wxWindowID id, const wxString& title,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = wxDEFAULT_FRAME_STYLE, const wxString& name = wxASCII_STR(wxFrameNameStr));
    // Sends the frame's destroy event while this part of it still exists (the toolkit would
    // otherwise send it from its own base destructor, after ours).
    ~OrvaneFrameBase() override;

    // Ends this main window (each implementation ends with Destroy()).
    virtual void ShutDown() = 0;

    // Ends this main window without asking anything, as a termination signal must: what the
    // user would lose is kept first, then ShutDown. False when the window cannot end yet (the
    // caller asks again a moment later). The application calls it only from its outermost
    // event loop, with no dialog open. This one ends the window at once.
    virtual bool ShutDownWithoutQuestions();

    // The display has gone (the X server ended, or the connection to it broke): nothing can be
    // drawn or asked any more, and no toolkit call may be made. Keeps what the user would lose
    // and ends what talks to a peer (each exchange under its deadline) without a single
    // toolkit call, then returns; the application logs why and ends the program. Runs on the
    // GUI thread, inside whatever handler or modal loop was running when the display went.
    // This one has nothing to keep.
    virtual void EndWithoutDisplay();

    // Replaces this window by the one `screen` names (GuiScreen::VN2 or GuiScreen::TOVEK);
    // GuiScreen::None changes nothing. No close event is sent, so the caller asks any
    // question first.
    void SwitchTo(GuiScreenCode screen);

    GuiScreenCode GetRestartScreen() const { return restart_screen; }

    // The status the program ends with: 0 unless a main window had to end losing work it
    // could not keep anywhere (then 1). The application returns it from its main loop.
    static int ProgramExitStatus();
    // Back to 0 (tests that end several windows in one process).
    static void ForgetProgramExitStatus();

protected:
    // Called by a main window that ends without having kept the user's work.
    static void EndProgramWithFailure();

    void OnDestroy(wxWindowDestroyEvent& event);

private:
    GuiScreenCode restart_screen = GuiScreen::None;
};
