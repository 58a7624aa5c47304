/*
 * Sends X pointer and key input through the XTest extension, using functions looked up at run time
 * among the libraries already loaded into the process. One table of function pointers is built on
 * first use and shared by every RealInput. The constructor opens a display only when every
 * function was found. Each public call does nothing without a display and flushes after sending,
 * so the server gets the input at once rather than when a buffer fills. Key holds the modifiers
 * around the key and lets them go in reverse order.
 */
#include "real_input.h"

#include <dlfcn.h>

#include <wx/defs.h>
#include <wx/utils.h>

namespace panelwalk {

namespace {

// Each pointer comes from dlsym with RTLD_DEFAULT, which searches the symbols already loaded
// globally, and stays null when libX11 or libXtst is not among them.
struct Functions {
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    using Flush = int (*)(void*);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    using FakeMotion = int (*)(void*, int, int, int, unsigned long);
    using FakeButton = int (*)(void*, unsigned, int, unsigned long);
    using FakeKey = int (*)(void*, unsigned, int, unsigned long);
    Open open = reinterpret_cast<Open>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    Close close = reinterpret_cast<Close>(dlsym(RTLD_DEFAULT, "XCloseDisplay"));
    Flush flush = reinterpret_cast<Flush>(dlsym(RTLD_DEFAULT, "XFlush"));
    KeysymToKeycode keycode = reinterpret_cast<KeysymToKeycode>(dlsym(RTLD_DEFAULT, "XKeysymToKeycode"));
    FakeMotion motion = reinterpret_cast<FakeMotion>(dlsym(RTLD_DEFAULT, "XTestFakeMotionEvent"));
    FakeButton button = reinterpret_cast<FakeButton>(dlsym(RTLD_DEFAULT, "XTestFakeButtonEvent"));
    FakeKey key = reinterpret_cast<FakeKey>(dlsym(RTLD_DEFAULT, "XTestFakeKeyEvent"));
    bool All() const { return open && close && flush && keycode && motion && button && key; }
};

// A function-local static, so the lookups run once, on the first call.
const Functions& X() {
    static const Functions functions;
    return functions;
}

// The X key symbol of a key: printable ASCII is its own symbol (Latin-1).
unsigned long KeySymOf(int key) {
    // Keys not listed and outside printable ASCII give 0, which Key takes as nothing to send: for
    // example 'a' gives 97, while WXK_F5 gives 0.
    switch (key) {
        case WXK_ESCAPE:
            return 0xff1b;
        case WXK_RETURN:
            return 0xff0d;
        case WXK_TAB:
            return 0xff09;
        case WXK_BACK:
            return 0xff08;
        case WXK_DELETE:
            return 0xffff;
        case WXK_HOME:
            return 0xff50;
        case WXK_LEFT:
            return 0xff51;
        case WXK_UP:
            return 0xff52;
        case WXK_RIGHT:
            return 0xff53;
        case WXK_DOWN:
            return 0xff54;
        case WXK_PAGEUP:
            return 0xff55;
        case WXK_PAGEDOWN:
            return 0xff56;
        case WXK_END:
            return 0xff57;
        case WXK_F4:
            return 0xffc1;
        case WXK_F10:
            return 0xffc7;
        default:
            return key >= ' ' && key <= '~' ? static_cast<unsigned long>(key) : 0;
    }
}

// Key presses these around the key when the matching wxMOD_ flag is set.
constexpr unsigned long kShift = 0xffe1;
constexpr unsigned long kControl = 0xffe3;
constexpr unsigned long kAlt = 0xffe9;

// X numbers the buttons left 1, middle 2, right 3; any other value is sent as the left button.
unsigned ButtonOf(int button) {
    return button == wxMOUSE_BTN_RIGHT ? 3 : button == wxMOUSE_BTN_MIDDLE ? 2 : 1;
}

}  // namespace

// The display stays null if any function is missing or the open fails, and Ready then reports
// false.
RealInput::RealInput() {
    if (X().All())
        display = X().open(nullptr);
}

RealInput::~RealInput() {
    if (display)
        X().close(display);
}

// Assumes a display; each caller checks first.
void RealInput::Flush() {
    X().flush(display);
}

void RealInput::Move(const wxPoint& to) {
    if (!display)
        return;
    // Screen -1 moves the pointer on its current screen; delay 0 sends at once.
    X().motion(display, -1, to.x, to.y, 0);
    Flush();
}

void RealInput::Button(int button, bool down) {
    if (!display)
        return;
    // 1 presses and 0 releases.
    X().button(display, ButtonOf(button), down ? 1 : 0, 0);
    Flush();
}

void RealInput::Click(int button) {
    Button(button, true);
    Button(button, false);
}

void RealInput::DoubleClick(int button) {
    Click(button);
    // Well within the toolkit's double-click time.
    wxMilliSleep(40);
    Click(button);
}

// A keycode of 0 means no key in the current keyboard map gives this symbol, so nothing is sent.
// There is no display check here; Key makes it first.
void RealInput::KeySym(unsigned long keysym, bool down) {
    const unsigned code = X().keycode(display, keysym);
    if (code != 0)
        X().key(display, code, down ? 1 : 0, 0);
}

// Example: 's' with wxMOD_CONTROL and wxMOD_SHIFT sends Shift down, Control down, s down, s up,
// Control up, Shift up, then a single flush.
void RealInput::Key(int key, int modifiers) {
    const unsigned long keysym = KeySymOf(key);
    if (!display || keysym == 0)
        return;
    if (modifiers & wxMOD_SHIFT)
        KeySym(kShift, true);
    if (modifiers & wxMOD_CONTROL)
        KeySym(kControl, true);
    if (modifiers & wxMOD_ALT)
        KeySym(kAlt, true);
    KeySym(keysym, true);
    KeySym(keysym, false);
    if (modifiers & wxMOD_ALT)
        KeySym(kAlt, false);
    if (modifiers & wxMOD_CONTROL)
        KeySym(kControl, false);
    if (modifiers & wxMOD_SHIFT)
        KeySym(kShift, false);
    Flush();
}

}  // namespace panelwalk
