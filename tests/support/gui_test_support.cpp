/*
 * Unanswered dialogs are caught by one wxModalDialogHook that checks the list of live RealDialogs;
 * each RealDialogs adds itself to that list when constructed and removes itself when destroyed.
 * ExpectMessage bumps a process-wide counter each time it answers a box. PumpEvents and PumpUntil
 * drive the toolkit by hand under an ActiveEventLoop, and the picture helpers pump first so
 * windows are drawn before they are read. Screen geometry comes from parsing the text that
 * xwininfo and xprop print, obtained through CommandOutput.
 */
#include "support/gui_test_support.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/window.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <sstream>
#include <thread>
#include <typeinfo>
#include <vector>

#include "support/netns.h"

namespace vn2test {

namespace {

// A text as one shell word.
std::string ShellWord(const std::string& text) {
    // Each single quote becomes '\'' (close, escaped quote, reopen): it's gives 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The number after `key` in `text` (such as "Width: 388"), or -1.
int NumberAfter(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    // atoi reads the digits right after the key and stops at the line end, so "Width: 388\n" gives
    // 388; text without digits there gives 0.
    return std::atoi(text.c_str() + at + key.size());
}

}  // namespace

ActiveEventLoop::ActiveEventLoop() {
    // Only when no loop is active is one created and activated; otherwise both members stay empty.
    if (!wxEventLoopBase::GetActive()) {
        loop.reset(wxTheApp->GetTraits()->CreateEventLoop());
        activate = std::make_unique<wxEventLoopActivator>(loop.get());
    }
}

// Members are destroyed in reverse order, so the activator restores the previous active loop
// before the loop itself is deleted.
ActiveEventLoop::~ActiveEventLoop() = default;

void AssertAsTestFailure(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
    // A non-fatal failure reported at the file and line the toolkit passes, so the test goes on.
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wx assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

namespace {

// The live RealDialogs. GUI thread only, as every modal dialog.
std::vector<const RealDialogs*> real_dialogs;

// Message boxes are named by their text and extended text, other dialogs by class description and
// title, matching what the test main's expectations search for.
std::string Describe(wxDialog* dialog) {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
        std::string text = "a message box \"" + box->GetMessage().utf8_string() + "\"";
        if (!box->GetExtendedMessage().empty())
            text += " (\"" + box->GetExtendedMessage().utf8_string() + "\")";
        return text;
    }
    return "a " + wxGetDialogClassDescription(dialog->GetClassInfo(), typeid(*dialog)).utf8_string() +
           " titled \"" + dialog->GetTitle().utf8_string() + "\"";
}

// Registered before any other hook, so asked last: it sees only what no one else answered.
class UnexpectedDialogs : public wxModalDialogHook {
protected:
    // Returning wxID_NONE lets the dialog show normally; any other value makes ShowModal return it
    // without showing the dialog.
    int Enter(wxDialog* dialog) override {
        for (const RealDialogs* real : real_dialogs)
            if (real->Allows(dialog))
                return wxID_NONE;
        // Non-fatal, so the code that opened the dialog carries on with the Cancel answer.
        ADD_FAILURE() << Describe(dialog) << " opened, and no test expected it (answered Cancel)";
        // The hooks asked before this one saw the dialog begin; they see it end.
        wxModalDialogHook::CallExit(dialog);
        return wxID_CANCEL;
    }
};

}  // namespace

void FailUnexpectedDialogsAndAssertions() {
    wxSetAssertHandler(AssertAsTestFailure);
    // For the whole process: never unregistered, so it is not destroyed after the toolkit's
    // own list of hooks.
    static auto* const hook = new UnexpectedDialogs;
    hook->Register();
}

RealDialogs::RealDialogs(Kinds kinds) : kinds(kinds) {
    // Each instance pushes itself here, which is why the destructor's find always locates it.
    real_dialogs.push_back(this);
}

RealDialogs::RealDialogs(const wxDialog& only) : only(&only) {
    real_dialogs.push_back(this);
}

RealDialogs::~RealDialogs() {
    real_dialogs.erase(std::find(real_dialogs.begin(), real_dialogs.end(), this));
}

bool RealDialogs::Allows(const wxDialog* dialog) const {
    // A RealDialogs naming one dialog allows no other, whatever its kinds.
    if (only)
        return dialog == only;
    // With ButMessageBoxes a wxMessageDialog is refused and every other dialog allowed;
    // AndMessageBoxes allows all.
    return kinds == AndMessageBoxes || !dynamic_cast<const wxMessageDialog*>(dialog);
}

namespace {
// Never reset, so it counts across the whole test run.
int answered_messages = 0;
}  // namespace

int AnsweredMessages() {
    return answered_messages;
}

int ExpectMessage::OnInvoked(wxMessageDialog* dialog) const {
    // Incremented before the checks, so a box with the wrong text still counts as answered.
    ++answered_messages;
    EXPECT_EQ(dialog->GetMessage(), text);
    EXPECT_EQ(dialog->GetCaption(), "Orvane Audio");
    // An icon of 0 skips the icon check; otherwise only the wxICON_MASK bits of the style are
    // compared.
    if (icon != 0) {
        EXPECT_EQ(dialog->GetMessageDialogStyle() & wxICON_MASK, icon) << text;
    }
    // The answer is returned even when an expectation above failed.
    return answer;
}

void PumpEvents(int ms) {
    ActiveEventLoop active;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // do-while, so even ms of 0 or less runs one pass; the 2 ms sleep keeps the loop from
    // spinning.
    do {
        wxTheApp->ProcessPendingEvents();
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

bool PumpUntil(const std::function<bool()>& done, int deadline_ms) {
    ActiveEventLoop active;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    // The inner PumpEvents finds this loop already active and creates none of its own.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        PumpEvents(5);
    }
    return true;
}

bool SaveScreenshot(const std::string& png_path) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    // Pumped first so that pending paints reach the screen before the capture.
    PumpEvents(100);
    const std::string cmd = "import -window root '" + png_path + "' >/dev/null 2>&1";
    // A missing import tool gives a nonzero status and false.
    return std::system(cmd.c_str()) == 0;
}

bool ScreenshotToolInstalled() {
    // command -v exits with 0 only when it finds the command.
    return std::system("command -v import >/dev/null 2>&1") == 0;
}

void SaveScreenshotIfAsked(const char* folder_variable, const std::string& name) {
    const char* folder = std::getenv(folder_variable);
    // An unset or empty variable saves nothing; a failing screenshot is ignored here.
    if (folder && *folder)
        SaveScreenshot((std::filesystem::path(folder) / (name + ".png")).string());
}

bool SaveWindowPicture(wxWindow* win, const std::string& png_path) {
    if (!win)
        return false;
    PumpEvents(50);
    const wxSize size = win->GetClientSize();
    // A window with no client area, such as one not yet laid out, gives false.
    if (size.x <= 0 || size.y <= 0)
        return false;
    wxBitmap bmp(size);
    wxMemoryDC mem(bmp);
    wxClientDC client(win);
    mem.Blit(0, 0, size.x, size.y, &client, 0, 0);
    // The bitmap is taken out of the memory DC before it is converted.
    mem.SelectObject(wxNullBitmap);
    return bmp.ConvertToImage().SaveFile(png_path, wxBITMAP_TYPE_PNG);
}

testing::AssertionResult IsCentredOver(const wxRect& box, const wxRect& over) {
    // Twice each centre, so that an odd size compares in whole pixels.
    const int dx = box.GetLeft() + box.GetRight() - over.GetLeft() - over.GetRight();
    const int dy = box.GetTop() + box.GetBottom() - over.GetTop() - over.GetBottom();
    const auto text = [](const wxRect& r) {
        return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) + "," +
               std::to_string(r.y);
    };
    // 2 in doubled units is one pixel of centre offset.
    if (std::abs(dx) <= 2 && std::abs(dy) <= 2)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << text(box) << " is not centred over " << text(over);
}

bool WindowManagerRunning() {
    // xprop prints "window id" only when a manager has set that root property.
    return CommandOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
           std::string::npos;
}

namespace {

// `which` names the window for xwininfo and xprop: "-name TITLE" or "-id NUMBER".
ScreenGeometry ScreenGeometryOfWindow(const std::string& which) {
    ScreenGeometry g;
    const std::string info = CommandOutput("xwininfo " + which + " 2>/dev/null");
    g.x = NumberAfter(info, "Absolute upper-left X: ");
    g.y = NumberAfter(info, "Absolute upper-left Y: ");
    g.width = NumberAfter(info, "Width: ");
    g.height = NumberAfter(info, "Height: ");
    // A window xwininfo cannot find prints nothing, so both sizes are -1 and found is false.
    g.found = g.width >= 0 && g.height >= 0;
    // "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 1, 1": left, right, top, bottom.
    const std::string extents = CommandOutput("xprop " + which + " _NET_FRAME_EXTENTS 2>/dev/null");
    const std::size_t at = extents.find(" = ");
    // Without _NET_FRAME_EXTENTS, as with no manager, the four frame sizes stay 0.
    if (at != std::string::npos) {
        std::istringstream numbers(extents.substr(at + 3));
        // The classic locale keeps digit grouping out of the reads; comma takes each separator.
        numbers.imbue(std::locale::classic());
        char comma = 0;
        numbers >> g.left >> comma >> g.right >> comma >> g.top >> comma >> g.bottom;
    }
    return g;
}

// The X window of a GTK top-level window, through the toolkit libraries the program has
// loaded already (the tests are built without GTK's headers); 0 without one.
unsigned long XWindowOf(wxWindow* top_level) {
    using WidgetWindow = void* (*)(void*);
    using WindowXid = unsigned long (*)(void*);
    // Looked up once per process; RTLD_DEFAULT searches the loaded libraries, so it is null when
    // GTK is not loaded.
    static const auto widget_window =
        reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto window_xid = reinterpret_cast<WindowXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (!top_level || !widget_window || !window_xid)
        return 0;
    // Before the widget is realised it has no GDK window, which gives 0.
    void* gdk_window = widget_window(top_level->GetHandle());
    return gdk_window ? window_xid(gdk_window) : 0;
}

}  // namespace

ScreenGeometry ScreenGeometryOf(const wxString& title) {
    // The title is quoted as one shell word, so spaces and quotes reach xwininfo whole.
    return ScreenGeometryOfWindow("-name " + ShellWord(title.utf8_string()));
}

ScreenGeometry ScreenGeometryOf(wxWindow* top_level) {
    const unsigned long id = XWindowOf(top_level);
    // Default geometry, with found false.
    if (id == 0)
        return {};
    return ScreenGeometryOfWindow("-id " + std::to_string(id));
}

wxSize ScreenSize() {
    const std::string info = CommandOutput("xwininfo -root 2>/dev/null");
    const int width = NumberAfter(info, "Width: ");
    const int height = NumberAfter(info, "Height: ");
    // If either number is missing or not positive, the result is 0 x 0.
    return width > 0 && height > 0 ? wxSize(width, height) : wxSize(0, 0);
}

}  // namespace vn2test
