#pragma once
// Helpers for tests that run real windows under Xvfb.
#include <chrono>
#include <functional>
#include <string>

class wxWindow;

namespace vn2test {

// Runs the event loop for about `ms` milliseconds (timers, queued events, paint).
void PumpEvents(int ms = 50);

// Runs the event loop until `done` holds or the deadline passes; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int deadline_ms = 5000);

// Saves a picture of the whole screen (X root window) as PNG; returns false without a display
// or without the `import` tool. Used to look at what a window draws.
bool SaveScreenshot(const std::string& png_path);

// Saves what one window draws as PNG (wxWindowDC blit).
bool SaveWindowPicture(wxWindow* win, const std::string& png_path);

}  // namespace vn2test
