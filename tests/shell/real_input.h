#pragma once
// Real X input for the walk (panel_walker.h): pointer moves, buttons and keys sent to the X
// server through its XTest extension, as a person's hand sends them. Unlike
// wxUIActionSimulator it processes no events of the program meanwhile (the simulator waits for
// its input in a loop that runs only input events, and what a click opens there, a popup menu,
// runs its whole loop without timers); the program takes the input from its own event loop.
//
// The build has no X development files: the few functions are found in the libX11 and libXtst
// that the toolkit has loaded. GUI thread only.
#include <wx/gdicmn.h>

namespace panelwalk {

class RealInput {
public:
    RealInput();  // its own connection to the display in DISPLAY
    ~RealInput();
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    bool Ready() const { return display != nullptr; }
    void Move(const wxPoint& to);
    // wxMOUSE_BTN_LEFT, _MIDDLE or _RIGHT.
    void Button(int button, bool down);
    void Click(int button);
    void DoubleClick(int button);
    // A key (a printable ASCII character or WXK_...) with modifiers (wxMOD_SHIFT, _CONTROL,
    // _ALT), pressed and released.
    void Key(int key, int modifiers);

private:
    void KeySym(unsigned long keysym, bool down);
    void Flush();

    void* display = nullptr;
};

}  // namespace panelwalk
