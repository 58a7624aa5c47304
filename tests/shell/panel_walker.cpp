/*
 * A seeded random user that drives the panel's windows with real X input and writes each step to
 * standard output. A 30 ms timer calls Tick, which sends one queued Input per tick. When the queue
 * is empty, and the walker is neither held nor resting, Tick calls Next. Next takes the next ACT
 * line of a replay, or draws an action through Choose, which looks at the innermost modal loop
 * first and otherwise at every shown top-level window. ChooseFor then picks what to do to the one
 * control drawn, and Plan turns the action into queued Inputs. The walker keeps its own list of
 * open dialogs from DialogOpened and DialogClosed, and AnswerFile numbers and logs the panel's
 * file questions alongside the actions.
 */
#include "panel_walker.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <wx/anybutton.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "app/dialogs/OptionsDialog.h"
#include "app/eqeditor/EQDrop.h"
#include "app/eqeditor/Spectrum.h"
#include "app/mainframe/main_frame.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/widgets/CheckBoxStatic.h"
#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/YButton.h"
#include "panel_driver.h"

namespace panelwalk {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using paneldriver::Say;

// Negative weights count as zero. The draw lands in [0, total) and is walked down the weights: for
// {3, 0, 5} the total is 8, and a draw of 4 passes index 0 (4 - 3 = 1), skips index 1 and stops at
// index 2.
std::size_t Draws::Weighted(const std::vector<int>& weights) {
    int total = 0;
    for (int w : weights)
        total += std::max(w, 0);
    int at = Between(0, total - 1);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (weights[i] <= 0)
            continue;
        if (at < weights[i])
            return i;
        at -= weights[i];
    }
    return weights.size() - 1;
}

namespace {

// What a window is, for a person reading the log.
std::string Describe(wxWindow* window) {
    // A null window, such as no focused window at all, shows as "-".
    if (!window)
        return "-";
    std::string text = ClassName(window);
    // A text box is described by what is typed in it, not by its label.
    auto* text_box = dynamic_cast<wxTextCtrl*>(window);
    std::string label = paneldriver::OneLine(text_box ? text_box->GetValue() : window->GetLabel());
    // Long labels are cut to 30 characters and "..." is added, so each log line stays short.
    if (label.size() > 30)
        label = label.substr(0, 30) + "...";
    return label.empty() ? text : text + " \"" + label + "\"";
}

// The whole screen as the X server has it now, into a PNG file (ImageMagick's import: what the
// toolkit's own screen copy returns may be older than the screen).
void Picture(const std::string& file) {
    // The file name is put in single quotes for the shell, and the tool's error output is dropped.
    // If the picture fails, only a WALK line is written and the walk goes on.
    const std::string command = "import -window root '" + file + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        Say("WALK no picture " + file);
}

// The whole display from its origin; ChooseOver clips each window to it so that controls off the
// screen are never targets.
wxRect Screen() {
    return wxRect(wxPoint(0, 0), wxGetDisplaySize());
}

// --- keys by name ---

struct NamedKey {
    const char* name;
    int key;
};
// The names KeyNamed reads; ChooseKey, ChooseInMenu and the Escape fallbacks write only these
// names or single characters.
constexpr NamedKey kKeys[] = {
    {"Escape", WXK_ESCAPE},
    {"Return", WXK_RETURN},
    {"Tab", WXK_TAB},
    {"Up", WXK_UP},
    {"Down", WXK_DOWN},
    {"Left", WXK_LEFT},
    {"Right", WXK_RIGHT},
    {"Home", WXK_HOME},
    {"End", WXK_END},
    {"PageUp", WXK_PAGEUP},
    {"PageDown", WXK_PAGEDOWN},
    {"Delete", WXK_DELETE},
    {"BackSpace", WXK_BACK},
    {"space", ' '},
    {"F4", WXK_F4},
    {"F10", WXK_F10},
};

// "S-Tab", "C-a", "A-F4": the key and its modifiers; nothing for a name it does not know.
std::optional<std::pair<int, int>> KeyNamed(std::string name) {
    int modifiers = wxMOD_NONE;
    // Each leading "X-" adds one modifier: S is shift, C is control, and any other letter is alt.
    // So "S-Tab" gives Tab with shift, and "A-F4" gives F4 with alt. A name must keep at least one
    // character after its prefixes.
    while (name.size() > 2 && name[1] == '-') {
        modifiers |= name[0] == 'S' ? wxMOD_SHIFT : name[0] == 'C' ? wxMOD_CONTROL : wxMOD_ALT;
        name = name.substr(2);
    }
    for (const NamedKey& k : kKeys)
        if (name == k.name)
            return std::make_pair(k.key, modifiers);
    // A single printable character other than space stands for itself ("C-a" gives 'a'); a space
    // must be written "space".
    if (name.size() == 1 && name[0] > ' ' && name[0] <= '~')
        return std::make_pair(static_cast<int>(name[0]), modifiers);
    // An unknown name makes Plan return false, and the action is logged as a MISS.
    return std::nullopt;
}

// What is typed into text boxes: numbers in and out of every range the panel has, the ways a
// delay is written, names, and what a name must not break (the protocol's separators).
const std::vector<std::string>& Texts() {
    // Built once on first use; ChooseFor's type draws from it by index.
    static const std::vector<std::string> texts = {
        "0",        "1",           "2",          "7",
        "-3",       "-12.5",       "0.5",        "12.5",
        "100",      "250",         "1000",       "2000",
        "20000",    "99999",       "-99999",     "1e3",
        "-0",       "+6",          ".5",         "5.",
        "2' 3\"",   "10'",         "3\"",        "1.5 m",
        "abc",      "Studio",      "Left",       "Right Main",
        "Sub",      "X",           "a;b,c",      "\"q\"",
        "%d%s",     "\\n",         "   ",        "12345678901234567890",
        "NaN",      "inf",         "0x1F",       "?",
        "<b>x</b>", "QVR;ACK;;62", "DISCONNECT", std::string(70, 'W'),
    };
    return texts;
}

}  // namespace

// --- the user ---

struct Walker::Input {
    // Each kind is one X event. Click and DoubleClick act where the pointer already is, so Plan
    // always queues a Move to the point first.
    enum class Kind { Move, Down, Up, Click, DoubleClick, Key };
    Kind kind = Kind::Move;
    wxPoint at;
    int button = wxMOUSE_BTN_LEFT;
    int key = 0;
    int modifiers = wxMOD_NONE;
};

// `options` is declared before `draws`, so the seed is read from the moved options. The timer runs
// until the destructor stops it.
Walker::Walker(Options given) : options(std::move(given)), draws(options.seed) {
    started = Clock::now();
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
    timer.Start(30);
}

Walker::~Walker() {
    timer.Stop();
}

void Walker::DialogOpened(wxDialog* dialog) {
    // Pushed last, so the most recently opened dialog is the innermost.
    dialogs.push_back(dialog);
}

void Walker::DialogClosed(wxDialog* dialog) {
    // Every copy of the pointer is removed. The box counter forgets a closed box, so a new box at
    // the same address starts its count again.
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
    if (box_seen == dialog)
        box_seen = nullptr;
}

wxDialog* Walker::InnermostDialog() const {
    return dialogs.empty() ? nullptr : dialogs.back();
}

wxMessageDialog* Walker::OpenBox() const {
    // Null unless the innermost dialog is a message box.
    return dynamic_cast<wxMessageDialog*>(InnermostDialog());
}

void Walker::Rest(int ms) {
    // Only new actions wait for this; inputs already queued go on being sent.
    resting_until = Clock::now() + std::chrono::milliseconds(ms);
}

void Walker::Tick() {
    // Also once the main window has closed: a box still open over it is answered.
    if (ticking)
        return;
    ticking = true;
    // One input per tick, so a click's Move and Click reach the program 30 ms apart, and it can
    // handle each before the next.
    if (!inputs.empty()) {
        const Input input = inputs.front();
        inputs.pop_front();
        // Sent to the X server; the program takes it from its own event loop.
        switch (input.kind) {
            case Input::Kind::Move:
                hand.Move(input.at);
                break;
            case Input::Kind::Down:
                hand.Button(input.button, true);
                break;
            case Input::Kind::Up:
                hand.Button(input.button, false);
                break;
            case Input::Kind::Click:
                hand.Click(input.button);
                break;
            case Input::Kind::DoubleClick:
                hand.DoubleClick(input.button);
                break;
            case Input::Kind::Key:
                hand.Key(input.key, input.modifiers);
                break;
        }
    } else if (!held && Clock::now() >= resting_until) {
        Next();
    }
    ticking = false;
}

void Walker::Next() {
    const auto now = Clock::now();
    // The time since the start is written in each ACT line, and in a replay it is compared with
    // the time logged then.
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
    Action action;
    if (!options.replay.empty()) {
        // The next action of the log, at the time it came then.
        while (replayed < options.replay.size() && options.replay[replayed].rfind("ACT ", 0) != 0)
            ++replayed;
        // Once the replay is used up, nothing new is drawn: the walker looks again every second.
        if (replayed >= options.replay.size()) {
            Rest(1000);
            return;
        }
        std::istringstream in(options.replay[replayed]);
        std::string word;
        int n = 0;
        long long at = 0;
        in >> word >> n >> at;
        // An action logged later than now is not taken yet; the same line is read again on the
        // next tick. So a replay never runs ahead of the logged pace.
        if (at > ms)
            return;
        std::string rest;
        std::getline(in, rest);
        ++replayed;
        // What follows the time starts with a space, which is dropped before FromLine reads it.
        const auto parsed = Action::FromLine(rest.empty() ? rest : rest.substr(1));
        // An unreadable line still takes an action number, so the numbers stay in step with the
        // log being replayed.
        if (!parsed) {
            Say("MISS " + std::to_string(actions + 1) + " unreadable");
            ++actions;
            return;
        }
        action = *parsed;
    } else {
        action = Choose();
        if (action.verb.empty()) {
            // Nothing to do yet: look again at the next tick. A window that never comes on
            // the screen (a dialog's loop with nothing shown) gets Escape, as a person would
            // press it in the end.
            if (nothing_since == Clock::time_point())
                nothing_since = now;
            // For up to three seconds the walker only waits; after that it sends Escape as an
            // action.
            if (now - nothing_since < 3s)
                return;
            action.verb = "key";
            action.text = "Escape";
            action.note = "nothing to act on";
        }
        nothing_since = Clock::time_point();
        // A rest is neither counted nor logged; its length shows only in the time of the next ACT
        // line.
        if (action.verb == "rest") {
            Rest(std::atoi(action.text.c_str()));
            return;
        }
    }
    ++actions;
    // The picture is taken before the action is carried out. The number is padded to four digits:
    // action 42 gives 10042, and then "0042". Using at least 1 keeps a zero `picture_every` from
    // being used as a modulus.
    if (!options.pictures.empty() && actions % std::max(options.picture_every, 1) == 0)
        Picture(options.pictures + "/" + std::to_string(10000 + actions).substr(1) + ".png");
    // Written before the input is planned, so if the program ends during the action, the log still
    // names it.
    Say("ACT " + std::to_string(actions) + " " + std::to_string(ms) + " " + action.ToLine());
    if (!Plan(action))
        Say("MISS " + std::to_string(actions));
    // A replay takes its pace from the logged times, so it has no rests of its own.
    if (options.replay.empty()) {
        // A person looks before the next action, now and then for longer.
        Rest(draws.Percent(4) ? draws.Between(1000, 3000) : draws.Between(30, 400));
    }
}

Action Walker::Choose() {
    const auto since = Clock::now() - started;
    // The planned close comes before everything else, even over open dialogs. It is tried at most
    // once every 4 s, and only while the main window exists.
    if (options.close_after.count() > 0 && since >= options.close_after && Clock::now() - last_close >= 4s &&
        paneldriver::Panel()) {
        last_close = Clock::now();
        return PlannedClose();
    }
    // The drive is tried in 1% of choices, and only when the driver gave `plug_drive`; 60% of
    // those put the stick in.
    if (options.world.plug_drive && draws.Percent(1)) {
        Action a;
        a.verb = "drive";
        a.text = draws.Percent(60) ? "in" : "out";
        return a;
    }
    const ModalDialogs& loops = paneldriver::Loops();
    // The innermost modal loop decides, as it is the one that takes the input.
    if (loops.AnyOpen()) {
        switch (loops.Innermost()) {
            case ModalDialogs::Kind::Menu:
                return ChooseInMenu();
            case ModalDialogs::Kind::Drag: {
                // A drag that the release did not end (the toolkit waits for the drop's answer).
                Action a;
                a.verb = "key";
                a.text = "Escape";
                a.note = "a drag left over";
                return a;
            }
            case ModalDialogs::Kind::Dialog:
                // A message box first; then the innermost dialog, if it is on the screen.
                // Otherwise there is nothing to do, and after 3 s Next sends Escape.
                if (wxMessageDialog* box = OpenBox())
                    return ChooseInBox(box);
                if (wxDialog* dialog = InnermostDialog(); dialog && dialog->IsShownOnScreen())
                    return ChooseOver({dialog});
                return {};
        }
    }
    if (!paneldriver::Panel())
        return {};  // the main window has closed: nothing but what it left open
    // With no modal loop open, every shown top-level window can be acted on.
    return ChooseOver(ShownTopLevels());
}

Action Walker::ChooseInBox(wxMessageDialog* box) {
    // Only a box that is on the screen and stays where the window manager put it.
    const wxRect any =
        paneldriver::BoxButtonOnScreen(box, wxID_OK).Union(paneldriver::BoxButtonOnScreen(box, wxID_YES));
    // Counts the looks in a row at which the same box has its OK or Yes button, whichever it
    // shows, at the same place. The first look sets 0, so the box is acted on at the fourth look
    // in a row.
    box_still = box == box_seen && any == box_button && !any.IsEmpty() ? box_still + 1 : 0;
    box_seen = box;
    box_button = any;
    if (box_still < 3)
        return {};
    Action a;
    a.note = "box \"" + paneldriver::OneLine(box->GetMessage()).substr(0, 60) + "\"";
    // p 0-59 clicks a button, if any is shown; 60-75 presses Return, 76-91 presses Escape, and
    // 92-99 rests. With no button shown, p below 60 falls through to Return.
    const int p = draws.Between(0, 99);
    if (p < 60) {
        std::vector<std::string> answers;
        const std::pair<int, const char*> buttons[] = {
            {wxID_OK, "ok"}, {wxID_CANCEL, "cancel"}, {wxID_YES, "yes"}, {wxID_NO, "no"}};
        for (const auto& [button, name] : buttons)
            if (!paneldriver::BoxButtonOnScreen(box, button).IsEmpty())
                answers.push_back(name);
        if (!answers.empty()) {
            // The box has to settle again before the next answer.
            box_still = 0;  // looked at again once the click has had its effect
            a.verb = "box";
            a.text =
                answers[static_cast<std::size_t>(draws.Between(0, static_cast<int>(answers.size()) - 1))];
            return a;
        }
    }
    if (p < 92) {
        box_still = 0;
        a.verb = "key";
        a.text = p < 76 ? "Return" : "Escape";
        return a;
    }
    // Left open a while: the panel goes on underneath.
    a.verb = "rest";
    a.text = std::to_string(draws.Between(500, 2500));
    return a;
}

Action Walker::ChooseInMenu() {
    std::string keys;
    // One to six Downs. In a quarter of menus, Right opens a submenu and 0 to 3 more Downs follow.
    // The menu then ends with Return (70%), Escape (25%) or Left then Escape (5%). For example:
    // "Down,Down,Right,Down,Return".
    for (int i = draws.Between(1, 6); i > 0; --i)
        keys += "Down,";
    if (draws.Percent(25)) {
        keys += "Right,";
        for (int i = draws.Between(0, 3); i > 0; --i)
            keys += "Down,";
    }
    const int p = draws.Between(0, 99);
    keys += p < 70 ? "Return" : p < 95 ? "Escape" : "Left,Escape";
    Action a;
    a.verb = "key";
    a.text = keys;
    a.note = "in a menu";
    return a;
}

Action Walker::PlannedClose() {
    Action a;
    a.verb = "close";
    // Plan clicks the close button in the main window's title bar.
    a.path = WindowPath(paneldriver::Panel());
    a.note = "the main window's close button";
    return a;
}

namespace {

// Whether the walk leaves `window` alone: the options dialog's "Discover on start" box, and a
// link to a web site (the About box's), which would start a browser.
bool LeftAlone(wxWindow* window) {
    // The check is on the generic link class, which the toolkit's own link derives from.
    if (dynamic_cast<wxGenericHyperlinkCtrl*>(window))  // the toolkit's link derives from it
        return true;
    // Walks up from the window to its top level. Inside the options dialog, the window is left
    // alone when it, or any parent below the dialog, is the discover box.
    for (wxWindow* w = window; w; w = w->GetParent()) {
        if (auto* options = dynamic_cast<OptionsDialog*>(w))
            for (wxWindow* v = window; v && v != options; v = v->GetParent())
                if (v == options->discover_box)
                    return true;
        // Stops at the top-level window, so a dialog's parents outside it are never looked at.
        if (w->IsTopLevel())
            break;
    }
    return false;
}

// How much the walk wants `window`: by what it is, more for what leads deeper (the speaker
// list: a speaker made active, dragged into the room view), little for a plain label.
int WeightOf(wxWindow* window) {
    // The ways out of where the walk would stay with little to do: no speakers listed, the
    // panel offline, the EQ column closed.
    VN2MainFrame* panel = paneldriver::Panel();
    // These panel controls are checked before the class checks below, since those would match them
    // too. The discover button weighs 60 while fewer than two speakers are listed, and 8 after
    // that.
    if (panel && window == panel->discover_button)
        return panel->speaker_list->GetCount() < 2 ? 60 : 8;
    if (panel && window == panel->online_box)
        return panel->IsOnline() ? 4 : 50;
    if (panel && window == panel->eq_toggle_button)
        return panel->IsEQPanelShown() ? 4 : 16;
    if (panel && window == panel->standby_text)
        return 12;
    // Checked before wxListBox, from which the check list derives, so it gets its own weight.
    if (dynamic_cast<wxCheckListBox*>(window))
        return 30;
    if (dynamic_cast<VisualizedSpeaker*>(window) || dynamic_cast<EQDrop*>(window))
        return 10;
    if (dynamic_cast<wxComboBox*>(window) || dynamic_cast<YButton*>(window) ||
        dynamic_cast<ImgButton*>(window) || dynamic_cast<wxAnyButton*>(window))
        return 8;
    if (dynamic_cast<wxTextCtrl*>(window) || dynamic_cast<wxSlider*>(window) ||
        dynamic_cast<wxCheckBox*>(window) || dynamic_cast<wxListBox*>(window) ||
        dynamic_cast<Visualizer*>(window) || dynamic_cast<Spectrum*>(window) ||
        dynamic_cast<EditableTransparentText*>(window) || dynamic_cast<wxMenuBar*>(window))
        return 6;
    if (dynamic_cast<wxChoice*>(window) || dynamic_cast<wxRadioButton*>(window))
        return 4;
    return 1;
}

void Collect(wxWindow* window, const wxRect& within, std::vector<wxWindow*>& out) {
    // Walks depth first. Top-level children are roots of their own and are skipped here, as are
    // hidden windows and anything left alone, with all that lies under them.
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShownOnScreen() || LeftAlone(child))
            continue;
        const wxRect r = child->GetScreenRect();
        // Windows smaller than 4 px either way, or wholly outside the visible part of the root,
        // are skipped with their children.
        if (r.width < 4 || r.height < 4 || !r.Intersects(within))
            continue;
        // A disabled window is not a target, but its children are still walked.
        if (child->IsEnabled())
            out.push_back(child);
        Collect(child, within, out);
    }
}

int Fraction(int at, int from, int size) {
    // A screen position as thousandths of the range: at 150 in a range from 100 of size 200 gives
    // 250. An empty size gives the middle, 500. Results are held to 0 to 999.
    return size <= 0 ? 500 : std::clamp((at - from) * 1000 / size, 0, 999);
}

}  // namespace

Action Walker::ChooseOver(const std::vector<wxWindow*>& roots) {
    std::vector<wxWindow*> targets;
    for (wxWindow* root : roots) {
        // A root wholly off the screen adds nothing.
        const wxRect within = root->GetScreenRect().Intersect(Screen());
        if (within.IsEmpty())
            continue;
        const std::size_t before = targets.size();
        // A frame's shown menu bar comes first, as a target of its own.
        if (auto* frame = dynamic_cast<wxFrame*>(root);
            frame && frame->GetMenuBar() && frame->GetMenuBar()->IsShownOnScreen())
            targets.push_back(frame->GetMenuBar());
        Collect(root, within, targets);
        if (targets.size() == before)
            targets.push_back(root);  // a window of no controls: its own face
    }
    std::vector<int> weights;
    for (wxWindow* t : targets)
        weights.push_back(WeightOf(t));
    // Keys to whatever has the focus, and the close buttons of the dialogs' title bars.
    weights.push_back(20);
    weights.push_back(roots.size() == 1 && dynamic_cast<wxDialog*>(roots.front()) ? 2 : 0);
    const std::size_t pick = draws.Weighted(weights);
    if (pick == targets.size())
        return ChooseKey(wxWindow::FindFocus());
    if (pick == targets.size() + 1) {
        Action a;
        a.verb = "close";
        a.path = WindowPath(roots.front());
        a.note = Describe(roots.front()) + "'s close button";
        return a;
    }
    return ChooseFor(targets[pick]);
}

Action Walker::ChooseKey(wxWindow* focus) {
    // Weights out of 40; Escape, Return and Tab are the most common.
    static const std::vector<std::pair<const char*, int>> keys = {
        {"Escape", 6}, {"Return", 6}, {"Tab", 5},      {"S-Tab", 2},  {"Up", 3},        {"Down", 3},
        {"Left", 2},   {"Right", 2},  {"space", 3},    {"Delete", 1}, {"BackSpace", 1}, {"Home", 1},
        {"End", 1},    {"PageUp", 1}, {"PageDown", 1}, {"C-a", 1},    {"A-f", 1},       {"F10", 1},
    };
    std::vector<int> weights;
    for (const auto& k : keys)
        weights.push_back(k.second);
    // Alt+F4 closes the focused window, the main window too: seldom.
    std::string name = draws.Percent(1) ? "A-F4" : keys[draws.Weighted(weights)].first;
    // A focused check box or link takes Space and Return as a click.
    if (focus && LeftAlone(focus) && (name == "space" || name == "Return"))
        name = "Tab";
    Action a;
    a.verb = "key";
    a.text = name;
    a.note = "focus " + Describe(focus);
    return a;
}

Action Walker::ChooseFor(wxWindow* target) {
    Action a;
    a.path = WindowPath(target);
    a.note = Describe(target);
    // Points in the target are given in thousandths of its size; 100 to 900 keeps clear of its
    // edges.
    a.fx = draws.Between(100, 900);
    a.fy = draws.Between(100, 900);
    const wxRect r = target->GetScreenRect();
    const int p = draws.Between(0, 99);
    VN2MainFrame* panel = paneldriver::Panel();
    auto drag_to = [&](wxWindow* to, int fx, int fy) {
        a.verb = "drag";
        a.path2 = WindowPath(to);
        a.fx2 = fx;
        a.fy2 = fy;
    };
    // 80% of the time the text comes from Texts; otherwise it is 1 to 30 random printable ASCII
    // characters. A leading '=' (75%) makes Plan send Ctrl+A first, so the text replaces what is
    // there; '+' adds it where the click put the caret.
    auto type = [&] {
        a.verb = "type";
        std::string text =
            draws.Percent(80)
                ? Texts()[static_cast<std::size_t>(draws.Between(0, static_cast<int>(Texts().size()) - 1))]
                : std::string();
        if (text.empty())
            for (int i = draws.Between(1, 30); i > 0; --i)
                text += static_cast<char>(draws.Between(' ', '~'));
        a.text = (draws.Percent(75) ? "=" : "+") + text;
    };

    if (auto* list = dynamic_cast<wxCheckListBox*>(target)) {
        const int count = static_cast<int>(list->GetCount());
        if (count > 0) {
            // Aims at one entry of the list, chosen at random, instead of an arbitrary point.
            const wxPoint entry = paneldriver::ListEntryOnScreen(list, draws.Between(0, count - 1));
            a.fx = Fraction(entry.x, r.x, r.width);
            a.fy = Fraction(entry.y, r.y, r.height);
        }
        if (p < 35) {
            a.verb = "click";
        } else if (p < 55 || !panel || !panel->visualizer->IsShownOnScreen()) {
            a.verb = "rclick";
        } else {
            // Onto a location of the room view, or its ground.
            std::vector<wxWindow*> icons;
            for (wxWindow* icon : panel->visualizer->GetChildren())
                if (dynamic_cast<VisualizedSpeaker*>(icon) && icon->IsShownOnScreen())
                    icons.push_back(icon);
            // 65% of drags end near the middle of a speaker already in the room; the rest end
            // anywhere on its ground.
            if (!icons.empty() && draws.Percent(65))
                drag_to(icons[static_cast<std::size_t>(draws.Between(0, static_cast<int>(icons.size()) - 1))],
                        draws.Between(300, 700), draws.Between(300, 700));
            else
                drag_to(panel->visualizer, draws.Between(50, 950), draws.Between(50, 950));
        }
    } else if (auto* combo = dynamic_cast<wxComboBox*>(target)) {
        // A read-only combo is always clicked, at 880 to 980 thousandths of its width, where its
        // arrow is.
        if (p < 45 || combo->HasFlag(wxCB_READONLY)) {
            a.verb = "click";
            a.fx = draws.Between(880, 980);  // its arrow
        } else if (p < 85 || !options.text_menus) {
            type();
        } else {
            a.verb = "rclick";
        }
    } else if (dynamic_cast<wxTextCtrl*>(target)) {
        // p 0-54 types, 55-79 clicks, 80-87 double-clicks and 88-94 right-clicks, or clicks when
        // text menus are off. The rest drag along the same row to select text.
        if (p < 55)
            type();
        else if (p < 80)
            a.verb = "click";
        else if (p < 88)
            a.verb = "dclick";
        else if (p < 95)
            a.verb = options.text_menus ? "rclick" : "click";
        else
            drag_to(target, draws.Between(0, 999), a.fy);
    } else if (dynamic_cast<wxSlider*>(target)) {
        if (p < 50)
            a.verb = "click";
        else
            drag_to(target, draws.Between(0, 999), draws.Between(0, 999));
    } else if (dynamic_cast<VisualizedSpeaker*>(target) || dynamic_cast<EQDrop*>(target)) {
        if (p < 30)
            a.verb = "click";
        else if (p < 50)
            a.verb = "rclick";
        else if (p < 62)
            a.verb = "dclick";
        else
            drag_to(target->GetParent(), draws.Between(0, 999), draws.Between(0, 999));
    } else if (dynamic_cast<Visualizer*>(target) || dynamic_cast<Spectrum*>(target)) {
        a.verb = p < 40 ? "rclick" : p < 85 ? "click" : "dclick";
    } else if (dynamic_cast<wxMenuBar*>(target)) {
        // On the menu's title.
        a.verb = "click";
        // 4 to 40 px from the bar's left edge, which is on the first menu's title.
        a.fx = Fraction(r.x + draws.Between(4, 40), r.x, r.width);
        a.fy = 500;
    } else {
        // Other controls are hit in their middle half, with 85% clicks, 8% double clicks and 7%
        // right clicks.
        a.fx = draws.Between(250, 750);
        a.fy = draws.Between(250, 750);
        a.verb = p < 85 ? "click" : p < 93 ? "dclick" : "rclick";
    }
    return a;
}

bool Walker::Plan(const Action& a) {
    auto point_in = [](wxWindow* w, int fx, int fy) {
        const wxRect r = w->GetScreenRect();
        // For a rectangle at x = 100 with width 200, fx = 250 gives x = 150.
        return wxPoint(r.x + r.width * fx / 1000, r.y + r.height * fy / 1000);
    };
    auto add = [this](Input::Kind kind, wxPoint at = {}, int button = wxMOUSE_BTN_LEFT) {
        Input i;
        i.kind = kind;
        i.at = at;
        i.button = button;
        inputs.push_back(i);
    };
    auto key = [this](int code, int modifiers) {
        Input i;
        i.kind = Input::Kind::Key;
        i.key = code;
        i.modifiers = modifiers;
        inputs.push_back(i);
    };
    auto click_at = [&](wxPoint at, int button) {
        add(Input::Kind::Move, at);
        add(Input::Kind::Click, at, button);
    };

    // Drive, key and box actions need no window path; every other verb needs its window found
    // again, or the action is a MISS.
    if (a.verb == "drive") {
        if (options.world.plug_drive)
            options.world.plug_drive(a.text == "in");
        return true;
    }
    if (a.verb == "key") {
        for (const std::string& name : a.Keys()) {
            const auto k = KeyNamed(name);
            if (!k)
                return false;
            key(k->first, k->second);
        }
        return true;
    }
    if (a.verb == "box") {
        // Any answer other than ok, cancel or yes means No.
        const int button = a.text == "ok"       ? wxID_OK
                           : a.text == "cancel" ? wxID_CANCEL
                           : a.text == "yes"    ? wxID_YES
                                                : wxID_NO;
        const wxRect r = paneldriver::BoxButtonOnScreen(OpenBox(), button);
        if (r.IsEmpty())
            return false;
        // Clicks the middle of the button.
        click_at(r.GetPosition() + wxPoint(r.width / 2, r.height / 2), wxMOUSE_BTN_LEFT);
        return true;
    }
    wxWindow* window = WindowAt(a.path);
    if (!window)
        return false;
    if (a.verb == "close") {
        auto* top = dynamic_cast<wxTopLevelWindow*>(window);
        const wxPoint at = top ? paneldriver::CloseButtonOnScreen(top) : wxPoint();
        // A window without a title bar (a pop-up) has no close button.
        if (at == wxPoint() || window->ClientToScreen(wxPoint(0, 0)).y - at.y < 5)
            return false;
        click_at(at, wxMOUSE_BTN_LEFT);
        return true;
    }
    const wxPoint at = point_in(window, a.fx, a.fy);
    if (a.verb == "click" || a.verb == "rclick") {
        click_at(at, a.verb == "click" ? wxMOUSE_BTN_LEFT : wxMOUSE_BTN_RIGHT);
    } else if (a.verb == "dclick") {
        add(Input::Kind::Move, at);
        add(Input::Kind::DoubleClick, at);
    } else if (a.verb == "type") {
        click_at(at, wxMOUSE_BTN_LEFT);
        // With '=', Ctrl+A selects all first, so the text replaces what is there.
        if (!a.text.empty() && a.text[0] == '=')
            key('a', wxMOD_CONTROL);
        for (const auto& [code, modifiers] : paneldriver::KeysOf(a.text.substr(1)))
            key(code, modifiers);
    } else if (a.verb == "drag") {
        wxWindow* to = WindowAt(a.path2);
        if (!to)
            return false;
        // The end is worked out from the second window as it is now, so a replay ends the drag on
        // the same window even if it has moved.
        const wxPoint end = point_in(to, a.fx2, a.fy2);
        add(Input::Kind::Move, at);
        add(Input::Kind::Down, at);
        // Past the toolkit's drag threshold first, then on in steps, as a hand moves.
        add(Input::Kind::Move, at + wxPoint(4, 4));
        add(Input::Kind::Move, at + wxPoint(9, 9));
        for (int step = 1; step <= 6; ++step)
            add(Input::Kind::Move, at + (end - at) * step / 6);
        add(Input::Kind::Move, end);
        add(Input::Kind::Up, end);
    } else {
        return false;
    }
    return true;
}

std::optional<std::string> Walker::AnswerFile(const FileRequest& request) {
    // File questions are numbered separately from the actions; a FILE line carries this number.
    ++files;
    std::optional<std::string> answer;
    if (!options.replay.empty()) {
        const std::string head = "FILE " + std::to_string(files) + " ";
        // Every line with this number is read, so the last one wins; "-" stands for no answer.
        for (const std::string& line : options.replay)
            if (line.rfind(head, 0) == 0) {
                const std::string word = line.substr(head.size());
                if (word != "-")
                    answer = Action::FromWord(word);
            }
    } else if (options.world.answer_file) {
        // The driver's draws come from the walker's own Draws, so the seed also decides the file
        // answers.
        answer = options.world.answer_file(request, [this](int lo, int hi) { return draws.Between(lo, hi); });
    }
    // The answer is logged in the same words the replay reads back; with no replay line and no
    // `answer_file`, there is no answer, written as "-".
    Say("FILE " + std::to_string(files) + " " + (answer ? Action::Word(*answer) : "-"));
    return answer;
}

}  // namespace panelwalk
