#pragma once
// The loss of the display: the X server ended, or the connection to it broke (a remote display
// dropped, the desktop's server restarted). Xlib reports it to one handler and ends the program
// when that handler returns; the toolkit installs a handler of its own that ends the program at
// once, keeping nothing. TakeDisplayLoss installs ours in its place, once the display is open:
// it runs `on_loss` (which must make no toolkit call: nothing can be drawn or asked any more),
// writes one line saying why the program ends to standard error, and ends the program with
// `status`, never returning into the toolkit.
//
// The build has no X development files: Xlib's functions are looked up in the library the
// toolkit has loaded, like the shell's other toolkit calls. GUI thread only.
#include <functional>
#include <string>

// Installs the handler; false when Xlib's function could not be found (no X display).
// `display_name` goes into the line (":0").
bool TakeDisplayLoss(const std::string& display_name, std::function<void()> on_loss, int status);

// The line written when the display has gone.
std::string DisplayLostLine(const std::string& display_name);
