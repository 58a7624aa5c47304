/*
 * Drives the program's panel window from inside its own process for shell tests, and reports
 * progress as lines on standard output. Mouse and key input is simulated with wxUIActionSimulator.
 * Screen positions come from wx, or from GTK functions looked up at run time for message-box
 * buttons and title bars. A test builds a Steps list of Step predicates. Steps' 40 ms timer polls
 * the current step until it returns true, then prints "STEP name" and moves on. If a step passes
 * its deadline, it prints "FAIL name" and the list stops. BoxLog records message boxes as they
 * open and close, so steps can wait for a box and click its buttons.
 */
#include "panel_driver.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"
#include "app/popups/SpeakerInfoDialog.h"
#include "app/popups/SpeakerName.h"
#include "app/popups/SpeakerTrim.h"
#include "app/popups/StandbyDialog.h"
#include "app/roomview/HeldSpeakerDropTarget.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/shell/orvane_wx.h"
#include "app/widgets/Flyout.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/YButton.h"

namespace paneldriver {

// The flush lets a process reading the pipe see each line at once, instead of when the buffer
// fills.
void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// An unset HOME falls back to /tmp.
std::string Home() {
    const char* home = std::getenv("HOME");
    return home ? home : "/tmp";
}

// Splits the variable's value on commas, keeping empty fields, and pads it with empty strings to
// at least `fields` parts; it never truncates. For example, "x,,y" with fields 4 gives {"x", "",
// "y", ""}, and an unset variable gives `fields` empty strings.
std::vector<std::string> RowParts(const char* variable, std::size_t fields) {
    const std::string row = Env(variable);
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = row.find(',', start);
        parts.push_back(row.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() < fields)
        parts.resize(fields);
    return parts;
}

// An unset variable reads as an empty string, so callers cannot tell unset from empty.
std::string Env(const char* variable) {
    const char* text = std::getenv(variable);
    return text ? text : "";
}

// Returns the first top-level VN2MainFrame that is shown and is neither being deleted nor
// scheduled for destruction, or null.
VN2MainFrame* Panel() {
    // A closed frame stays shown until its deletion at the next idle time when it is the last
    // window.
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* f = dynamic_cast<VN2MainFrame*>(w);
            f && !f->IsBeingDeleted() && !wxTheApp->IsScheduledForDestruction(f) && f->IsShown())
            return f;
    return nullptr;
}

SpeakerTrim* TrimPopup(VN2MainFrame* panel) {
    return panel ? static_cast<SpeakerTrim*>(panel->GetSpeakerTrim()) : nullptr;
}

// Any name other than ms, feet or metres gives the trim box itself; the trim popup is used without
// a null check.
wxTextCtrl* TrimPopupBox(VN2MainFrame* panel, const std::string& name) {
    SpeakerTrim* trim = TrimPopup(panel);
    return name == "ms"       ? trim->MsBox()
           : name == "feet"   ? trim->FeetBox()
           : name == "metres" ? trim->MetersBox()
                              : trim->TrimBox();
}

// "trim" is the panel's own popup, while the other names are looked up by dialog type through
// OpenModal; unknown names give null.
wxDialog* PopupNamed(VN2MainFrame* panel, const std::string& name) {
    if (name == "trim")
        return TrimPopup(panel);
    if (name == "rename")
        return OpenModal<SpeakerNameDialog>();
    if (name == "standby")
        return OpenModal<StandbyDialog>();
    if (name == "info")
        return OpenModal<SpeakerInfoDialog>();
    return nullptr;
}

// Null counts as not shown; a Flyout counts as shown only once it has stopped sliding and has a
// height above zero.
bool ShownStill(wxWindow* window) {
    auto* flyout = dynamic_cast<Flyout*>(window);
    return window && window->IsShown() && (!flyout || (!flyout->IsSliding() && flyout->SlideHeight() > 0));
}

// Unknown names click nothing; "info" has no opener here.
void ClickOpener(VN2MainFrame* panel, const std::string& name) {
    if (name == "trim")
        ClickCentre(panel->speaker_delay_button);
    else if (name == "rename")
        ClickCentre(panel->rename_button);
    else if (name == "standby")
        ClickCentre(panel->standby_text);
}

// Takes for granted that the running app is an OrvaneApp; the cast is unchecked.
const ModalDialogs& Loops() {
    return *static_cast<OrvaneApp*>(wxTheApp)->GetModalDialogs();
}

// Innermost is only asked once some modal loop is open.
bool InnermostIs(ModalDialogs::Kind kind) {
    return Loops().AnyOpen() && Loops().Innermost() == kind;
}

// The short sleep lets the move take effect before the button is pressed.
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

// Scans down the list's client area in 2 px steps at two-thirds of its width, for the first y
// whose hit test is `index`. It returns a point 3 px below that hit, inside the row. For example,
// a row first hit at y 21 is clicked at y 24. When no row matches, it clicks at y 8, near the top
// row.
wxPoint ListEntryOnScreen(wxCheckListBox* list, int index) {
    const wxSize s = list->GetClientSize();
    const int x = s.x * 2 / 3;
    for (int y = 1; y < s.y; y += 2)
        if (list->HitTest(wxPoint(x, y)) == index)
            return list->ClientToScreen(wxPoint(x, y + 3));
    return list->ClientToScreen(wxPoint(x, 8));
}

void PressKey(int key, int modifiers) {
    wxUIActionSimulator().Char(key, modifiers);
}

void TypeText(const std::string& text) {
    for (const auto& [key, modifiers] : KeysOf(text))
        PressKey(key, modifiers);
}

// Capitals become their lowercase key with Shift. A shifted sign becomes the key at the same
// position in `lower` with Shift, so '!' (position 1) gives '1' and '"' (position 17) gives '\''.
// Anything else is sent as its own code with no modifier. The unsigned char cast keeps bytes above
// 127 from turning negative.
std::vector<std::pair<int, int>> KeysOf(const std::string& text) {
    // The simulator finds the key of a sign but not the Shift it needs.
    static const std::string upper = "~!@#$%^&*()_+{}|:\"<>?";
    // Must keep the same length and order as `upper`, as the two are matched by position.
    static const std::string lower = "`1234567890-=[]\\;',./";
    std::vector<std::pair<int, int>> keys;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z')
            keys.emplace_back(c - 'A' + 'a', wxMOD_SHIFT);
        else if (const auto at = upper.find(c); at != std::string::npos)
            keys.emplace_back(lower[at], wxMOD_SHIFT);
        else
            keys.emplace_back(static_cast<unsigned char>(c), wxMOD_NONE);
    }
    return keys;
}

namespace {

// The build has no GTK headers: the few functions are found in the GTK the framework loaded.
struct Gtk {
    // Laid out as GDK's rectangle of four ints, so GTK can fill it through a pointer.
    struct Rectangle {
        int x, y, width, height;
    };
    using ForResponse = void* (*)(void*, int);
    using Window = void* (*)(void*);
    using Mapped = int (*)(void*);
    using Origin = int (*)(void*, int*, int*);
    using Allocated = void (*)(void*, Rectangle*);
    using FrameExtents = void (*)(void*, Rectangle*);
    using DefaultScreen = void* (*)();
    using ManagerName = const char* (*)(void*);

    // Each pointer is null when the symbol is not in the loaded process; every caller tests the
    // pointers it uses before calling.
    ForResponse for_response = Find<ForResponse>("gtk_dialog_get_widget_for_response");
    Window window_of = Find<Window>("gtk_widget_get_window");
    Mapped mapped = Find<Mapped>("gtk_widget_get_mapped");
    Origin origin = Find<Origin>("gdk_window_get_origin");
    Allocated allocation = Find<Allocated>("gtk_widget_get_allocation");
    FrameExtents frame_extents = Find<FrameExtents>("gdk_window_get_frame_extents");
    DefaultScreen default_screen = Find<DefaultScreen>("gdk_screen_get_default");
    ManagerName manager_name = Find<ManagerName>("gdk_x11_screen_get_window_manager_name");

    // RTLD_DEFAULT searches the global symbols of libraries already loaded, so nothing is opened
    // here.
    template <typename F>
    static F Find(const char* name) {
        return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    }
    // The lookups run once, on first use.
    static const Gtk& Get() {
        static const Gtk gtk;
        return gtk;
    }
};

}  // namespace

// Newlines become '|' so a box's message prints as a single output line.
std::string OneLine(const wxString& text) {
    std::string line = text.utf8_string();
    for (char& c : line)
        if (c == '\n')
            c = '|';
    return line;
}

// Returns an empty rectangle when a needed function is missing, the dialog is unmapped, or it has
// no mapped button for that response. Any answer other than yes, no or cancel is treated as OK.
wxRect BoxButtonOnScreen(wxMessageDialog* box, int answer) {
    const Gtk& gtk = Gtk::Get();
    // GTK_RESPONSE_OK, _CANCEL, _YES, _NO.
    const int response = answer == wxID_YES ? -8 : answer == wxID_NO ? -9 : answer == wxID_CANCEL ? -6 : -5;
    void* dialog = box ? box->GetHandle() : nullptr;
    if (!dialog || !gtk.for_response || !gtk.window_of || !gtk.mapped || !gtk.origin || !gtk.allocation ||
        !gtk.mapped(dialog))
        return {};
    void* button = gtk.for_response(dialog, response);
    void* window = gtk.window_of(dialog);
    if (!button || !window || !gtk.mapped(button))
        return {};
    // The screen position is the dialog window's origin plus the button's allocation. For example,
    // origin (100, 200) and allocation (300, 400, 80, 30) give (400, 600, 80, 30).
    int x = 0, y = 0;
    gtk.origin(window, &x, &y);
    // The button's allocation is relative to the dialog's window (it has none of its own).
    Gtk::Rectangle a{};
    gtk.allocation(button, &a);
    return wxRect(x + a.x, y + a.y, a.width, a.height);
}

wxPoint CloseButtonOnScreen(wxTopLevelWindow* window) {
    const Gtk& gtk = Gtk::Get();
    void* gdk_window = window && gtk.window_of ? gtk.window_of(window->GetHandle()) : nullptr;
    if (!gdk_window || !gtk.frame_extents || !gtk.origin)
        return {};
    // The point is 10 px in from the frame's right edge, halfway between the frame top and the
    // window top. For example, a frame at (90, 170) that is 820 wide, with the window origin's y
    // at 200, gives (900, 185). It returns (0, 0) when the lookup fails.
    Gtk::Rectangle frame{};
    gtk.frame_extents(gdk_window, &frame);
    int x = 0, y = 0;
    gtk.origin(gdk_window, &x, &y);
    // openbox puts the close button last in the title bar, a few pixels from the frame's edge;
    // the title bar is what the frame has above the window.
    return wxPoint(frame.x + frame.width - 10, (frame.y + y) / 2);
}

// This is 15 px in from the bar's left edge at mid height, where the first menu title sits; the
// frame must have a menu bar.
wxPoint MenuTitleOnScreen(wxFrame* frame) {
    const wxRect bar = frame->GetMenuBar()->GetScreenRect();
    return wxPoint(bar.x + 15, bar.y + bar.height / 2);
}

// With no screen, no manager name, or "unknown", any non-null window counts as framed. Otherwise
// it counts as framed only once its frame reaches above its origin, that is, once a title bar has
// been added.
bool Framed(wxTopLevelWindow* window) {
    const Gtk& gtk = Gtk::Get();
    // Without a window manager (the tables that run none) nothing frames or moves a window.
    void* screen = gtk.default_screen ? gtk.default_screen() : nullptr;
    const char* manager = screen && gtk.manager_name ? gtk.manager_name(screen) : nullptr;
    if (!manager || std::string_view(manager) == "unknown")
        return window != nullptr;
    void* gdk_window = window && gtk.window_of ? gtk.window_of(window->GetHandle()) : nullptr;
    if (!gdk_window || !gtk.frame_extents || !gtk.origin)
        return false;
    Gtk::Rectangle frame{};
    gtk.frame_extents(gdk_window, &frame);
    int x = 0, y = 0;
    gtk.origin(gdk_window, &x, &y);
    // Until the manager has framed it, the window is its own frame.
    return frame.y < y;
}

// Only message dialogs are recorded and announced; other dialogs are ignored. Every call returns
// wxID_NONE.
int BoxLog::Enter(wxDialog* dialog) {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
        open.push_back(box);
        if (said == Said::opening)
            Say("BOX " + OneLine(box->GetMessage()));
    }
    return wxID_NONE;
}

// Removes only the first matching entry and counts it in `closed`; dialogs never recorded are
// neither removed nor counted.
void BoxLog::Exit(wxDialog* dialog) {
    for (auto it = open.begin(); it != open.end(); ++it)
        if (*it == dialog) {
            if (said == Said::closing)
                Say("BOX " + OneLine((*it)->GetMessage()));
            open.erase(it);
            ++closed;
            return;
        }
}

// Tries the OK, then Yes, then Cancel button of the box Open gives. It is ready once the same
// non-empty rectangle has been seen on five calls in a row. The first sighting leaves ready_still
// at 0, and four matches bring it to 4. An empty or changed rectangle starts the count again.
bool BoxLog::Ready() {
    wxMessageDialog* box = Open();
    wxRect button;
    for (int answer : {wxID_OK, wxID_YES, wxID_CANCEL})
        if (button.IsEmpty())
            button = BoxButtonOnScreen(box, answer);
    // A box the window manager has not framed yet is still to be moved where it will stay.
    if (!Framed(box))
        button = wxRect();
    ready_still = !button.IsEmpty() && button == ready_button ? ready_still + 1 : 0;
    ready_button = button;
    return ready_still >= 4;
}

// Deferred, so the button is looked up when the click is made, not now; no click happens if it is
// not found then. The BoxLog must outlive the pending call, as it is captured by pointer.
void BoxLog::Click(int answer) {
    wxTheApp->CallAfter([this, answer] {
        const wxRect button = BoxButtonOnScreen(Open(), answer);
        if (!button.IsEmpty())
            ClickAt(button.GetPosition() + wxPoint(button.width / 2, button.height / 2));
    });
}

// Returns the first client whose cached name matches, or null.
ISpeakerClient* ClientNamed(VN2MainFrame* panel, const std::string& name) {
    for (ISpeakerClient* c : panel->GetClients())
        if (c->CachedName() == name)
            return c;
    return nullptr;
}

// A client not in the list gives 0, the same index as the first row.
int IndexOf(VN2MainFrame* panel, ISpeakerClient* client) {
    const auto& clients = panel->GetClients();
    for (std::size_t i = 0; i < clients.size(); ++i)
        if (clients[i] == client)
            return static_cast<int>(i);
    return 0;
}

// Takes the icon at `location` in the visualizer's order and drops the client on it at (5, 5)
// through its HeldSpeakerDropTarget. An out-of-range location, or an icon without that target,
// does nothing.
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

// The flag is shared so that copies of the step function agree on whether the action ran. The
// first tick only schedules the action; `until` is checked from the next tick on.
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

namespace {

// Whether an action made at `last` may be made again: `wait` has passed, and the program has run
// for ten ticks since (`ticks` counts them), so that input a stopped program found waiting (the
// action's own) has been handled first.
bool MayAgain(std::chrono::steady_clock::time_point& last, int& ticks, std::chrono::milliseconds wait) {
    // A default `last` means nothing has been done yet, so the first call always allows. While
    // ticks stays under 10, the time is not even checked.
    const auto now = std::chrono::steady_clock::now();
    if (last != std::chrono::steady_clock::time_point() && (++ticks < 10 || now - last < wait))
        return false;
    last = now;
    ticks = 0;
    return true;
}

}  // namespace

// `until` is not checked before the first action. After that, the action repeats while `again` (if
// given) holds and MayAgain allows, at least 2 s apart; the deadline is 30000 ms.
Step Repeated(const std::string& name, std::function<void()> act, std::function<bool()> until,
              std::function<bool()> again) {
    auto acted = std::make_shared<std::chrono::steady_clock::time_point>();
    auto ticks = std::make_shared<int>(0);
    return Step{name,
                [act, until, again, acted, ticks] {
                    const bool first = *acted == std::chrono::steady_clock::time_point();
                    if (!first && until())
                        return true;
                    if ((first || !again || again()) && MayAgain(*acted, *ticks, std::chrono::seconds(2)))
                        // Leave the tick first: the action may open a modal loop.
                        wxTheApp->CallAfter([act] { act(); });
                    return false;
                },
                30000};
}

// The wait starts on the step's first tick, not when the step is built.
Step Pause(const std::string& name, int ms) {
    auto until = std::make_shared<std::chrono::steady_clock::time_point>();
    return Step{name, [ms, until] {
                    const auto now = std::chrono::steady_clock::now();
                    if (*until == std::chrono::steady_clock::time_point())
                        *until = now + std::chrono::milliseconds(ms);
                    return now >= *until;
                }};
}

// Prints its line and completes on its first tick.
Step Saying(const std::string& name, const std::string& line) {
    return Step{name, [line] {
                    Say(line);
                    return true;
                }};
}

// Completes when the window is shown, on screen and with the same non-empty rectangle on six ticks
// in a row: the first sighting sets `same` to 0, and five matches follow.
Step Settled(const std::string& name, std::function<wxWindow*()> window) {
    auto last = std::make_shared<wxRect>();
    auto same = std::make_shared<int>(0);
    return Step{name, [window, last, same] {
                    wxWindow* w = window();
                    const wxRect now = ShownStill(w) && w->IsShownOnScreen() ? w->GetScreenRect() : wxRect();
                    *same = !now.IsEmpty() && now == *last ? *same + 1 : 0;
                    *last = now;
                    return *same >= 5;
                }};
}

// On the first tick, if no box is open, the step completes at once. Otherwise it records the
// closed count and clicks, and it completes when any box closes after that. `boxes` is held by
// reference and must outlive the step.
Step BoxAnswered(const std::string& name, BoxLog& boxes, int answer) {
    auto clicked = std::make_shared<std::chrono::steady_clock::time_point>();
    auto ticks = std::make_shared<int>(0);
    auto closed = std::make_shared<int>(-1);
    return Step{name,
                [&boxes, answer, clicked, ticks, closed] {
                    if (*closed < 0) {
                        if (!boxes.Open())
                            return true;
                        *closed = boxes.Closed();
                    }
                    if (boxes.Closed() > *closed)
                        return true;
                    // Clicked again while the box stays open a second after a click, wherever it
                    // is by then: a busy machine may have held the click, or the window manager
                    // have moved the box under it.
                    if (MayAgain(*clicked, *ticks, std::chrono::seconds(1)))
                        boxes.Click(answer);
                    return false;
                },
                30000};
}

// Pointers are captured by reference, so the values that earlier steps store in them are read at
// tick time.
Step Select(const std::string& name, VN2MainFrame*& panel, ISpeakerClient*& client) {
    return Once(
        name, [&panel, &client] { ClickAt(ListEntryOnScreen(panel->speaker_list, IndexOf(panel, client))); },
        [&panel, &client] { return panel->GetActiveClient() == client; });
}

// While nothing modal is open and `dialog` gives null, the row is right-clicked on the first such
// tick and every 25th after, as the counter only advances then. When a menu loop is innermost, it
// presses Down three times and then Return, once per right-click.
Step OpenInfo(VN2MainFrame*& panel, ISpeakerClient*& client, std::function<bool()> opened,
              std::function<wxWindow*()> dialog) {
    auto ticks = std::make_shared<int>(0);
    auto menu_keys = std::make_shared<bool>(false);
    return Step{"open info", [&panel, &client, opened, dialog, ticks, menu_keys] {
                    if (opened())
                        return true;
                    if (InnermostIs(ModalDialogs::Kind::Menu) && !*menu_keys) {
                        *menu_keys = true;
                        for (int i = 0; i < 3; ++i)
                            PressKey(WXK_DOWN);
                        PressKey(WXK_RETURN);
                    } else if (!Loops().AnyOpen() && !dialog() && (*ticks)++ % 25 == 0) {
                        *menu_keys = false;
                        wxTheApp->CallAfter([&panel, &client] {
                            ClickAt(ListEntryOnScreen(panel->speaker_list, IndexOf(panel, client)), true);
                        });
                    }
                    return false;
                }};
}

// The chooser answers `path` to any request and is removed again once the Save As menu event has
// been processed. The step completes when the configuration is not dirty and has a file name.
Step SaveAs(VN2MainFrame*& panel, const std::string& path) {
    return Once(
        "save",
        [&panel, path] {
            panel->SetFileChooser([path](const FileRequest&) { return std::optional<std::string>(path); });
            wxCommandEvent save_as(wxEVT_MENU, panel->save_as_menu_id);
            panel->ProcessWindowEvent(save_as);
            panel->SetFileChooser({});
        },
        [&panel] { return !panel->IsConfigDirty() && !panel->GetConfigFile().empty(); });
}

// When `unsaved` is true, the step also waits until the configuration is marked dirty.
Step Placing(const std::string& name, VN2MainFrame*& panel, ISpeakerClient*& client, std::size_t location,
             bool unsaved) {
    return Once(
        name, [&panel, &client, location] { Place(panel, client, location); },
        [&panel, &client, unsaved] { return Placed(panel, client) && (!unsaved || panel->IsConfigDirty()); });
}

// Prints "VANISH A" for whoever reads the output, then waits until Speaker A is gone from the
// clients.
Step Vanish(const std::string& name, VN2MainFrame*& panel) {
    return Once(
        name, [] { Say("VANISH A"); }, [&panel] { return ClientNamed(panel, "Speaker A") == nullptr; });
}

void AddFocus(Steps& steps, const std::string& name, std::function<wxTextCtrl*()> box) {
    // Clicked again when the focus has not come: the window manager may have been busy giving
    // it to the window that has just opened.
    auto clicks = std::make_shared<int>(0);
    steps.Add({name + ": focus", [box, clicks] {
                   if (wxWindow::FindFocus() == box())
                       return true;
                   // Clicks on the first tick and every 15th after.
                   if ((*clicks)++ % 15 == 0)
                       wxTheApp->CallAfter([box] { ClickCentre(box()); });
                   return false;
               }});
    auto ticks = std::make_shared<int>(0);
    // Completes when the box is empty or all of its text is selected. Ctrl+A is sent once, on
    // exactly the 15th tick without a full selection.
    steps.Add({name + ": select", [box, ticks] {
                   long from = 0, to = 0;
                   box()->GetSelection(&from, &to);
                   if (box()->IsEmpty() || (from == 0 && to == box()->GetLastPosition()))
                       return true;
                   if (++*ticks == 15)
                       PressKey('a', wxMOD_CONTROL);
                   return false;
               }});
}

// Focus, then select all, then type, so the typed text replaces the old value; the step completes
// when the value equals `text`.
void AddTyping(Steps& steps, const std::string& name, std::function<wxTextCtrl*()> box,
               const std::string& text) {
    AddFocus(steps, name, box);
    steps.Add(Once(
        name, [text] { TypeText(text); },
        [box, text] { return box()->GetValue() == wxString::FromUTF8(text); }));
}

void AddStartAndDiscovery(Steps& steps, VN2MainFrame*& panel, ISpeakerClient*& a, ISpeakerClient*& b) {
    // The window where the window manager puts it: a click made before it has been framed and
    // placed lands where the button no longer is.
    steps.Add({"window", [&panel] {
                   panel = Panel();
                   return panel && !panel->GetIPAddress().empty() && panel->GetIPAddress() != "0.0.0.0" &&
                          Framed(panel);
               }});
    // Discover clicked until the button has taken a click (a second one while the discovery
    // runs sends nothing); then the discovery and the speakers' answers take their time.
    auto pressed = std::make_shared<std::optional<bool>>();
    steps.Add(Repeated(
        "discover",
        [&panel, pressed] {
            if (!*pressed) {
                *pressed = false;
                panel->discover_button->Bind(wxEVT_BUTTON, [pressed](wxCommandEvent& event) {
                    *pressed = true;
                    event.Skip();
                });
            }
            ClickCentre(panel->discover_button);
        },
        [&panel, &a, &b] {
            a = ClientNamed(panel, "Speaker A");
            b = ClientNamed(panel, "Speaker B");
            // Completes when both speakers are found and the list has exactly two rows.
            return a && b && panel->speaker_list->GetCount() == 2;
        },
        [pressed] { return !pressed->value_or(false); }));
}

// Steps run in the order they are added, polled every 40 ms.
Steps::Steps() {
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
    timer.Start(40);
}

// `ticking` stops re-entry while a step's check is running. The deadline is measured from a step's
// first tick. A failure moves `next` to the end, so no later step runs and later ticks do nothing.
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
