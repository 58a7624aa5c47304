// The main road, for real: the whole VN2 panel, built the way the program builds it, runs in a
// network namespace of the test's own; four emulated speakers run in a second namespace on
// the other end of one veth link. The test works the panel through the X server
// (wxUIActionSimulator): it presses Discover, drags speakers from the list onto the room view,
// picks one, sets mute, dim, standby and its time, name, delay and trim (through the pop-ups
// their buttons open) and drags an EQ handle, and checks at the emulated speakers that every
// change arrived. Then speakers vanish, disconnect and report an amplifier fault; the
// configuration is saved, the panel is closed (every remaining speaker hears "DISCONNECT"), a
// new panel starts with the saved file, and applying the scene puts the saved tuning back on
// the speaker.
//
// How the panel gets into its namespace, and why the display still works there:
// - The GUI test main starts wx (and with it GTK's display connection) before any test runs,
//   in the process's own namespace. The test then moves the GUI thread itself into the panel
//   namespace with setns(CLONE_NEWNET) and moves it back at the end. Every socket the panel
//   makes from then on (announcement server, discovery broadcast, speaker connections, the
//   address table read by getifaddrs) is made by the GUI thread or by a thread it starts
//   afterwards, and a new thread starts in the namespace of the thread that makes it.
// - A socket keeps the namespace it was made in, so GTK's open X connection keeps working.
//   New X connections made after the move (wxUIActionSimulator opens its own) also work:
//   Xvfb listens on the abstract unix socket "@/tmp/.X11-unix/X<n>" and on the file
//   "/tmp/.X11-unix/X<n>". Abstract unix sockets belong to a network namespace, so from the
//   panel namespace the abstract connect is refused (ECONNREFUSED); libxcb then falls back to
//   the file socket, which lives in the (shared) mount namespace and connects. Checked with
//   `xvfb-run sh -c 'unshare -n strace -e connect xdpyinfo'`. xvfb-run starts Xvfb with
//   "-nolisten tcp", so no X traffic ever goes over IP.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/fileconf.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/Utf8.h"
#include "app/eqeditor/EQDrop.h"
#include "app/eqeditor/EQWindow.h"
#include "app/eqeditor/Spectrum.h"
#include "app/mainframe/main_frame.h"
#include "app/model/UiStrings.h"
#include "app/popups/SpeakerName.h"
#include "app/popups/SpeakerTrim.h"
#include "app/popups/StandbyDialog.h"
#include "app/roomview/HeldSpeakerDropTarget.h"
#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/Visualizer.h"
#include "app/shell/GtkModalLoops.h"
#include "app/shell/orvane_wx.h"
#include "app/widgets/Flyout.h"
#include "app/widgets/ImgButton.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/YButton.h"
#include "platform/local_addresses.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"
#include "support/netns.h"
#include "support/test_support.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using namespace std::chrono_literals;
using vn2test::NetnsPair;
using vn2test::PumpEvents;
using vn2test::PumpUntil;
using Side = NetnsPair::Side;

// Every wait of the test is bounded by one of these. Each waits for a state, which a passing
// run reaches long before: they are generous, since on a busy machine the window or a speaker
// may be held up for seconds.
constexpr int kShortMs = 10000;
constexpr int kLongMs = 30000;

// Moves the calling thread (here: the GUI thread) into a network namespace and back to where
// it was when the object goes.
class ThreadInNamespace {
public:
    explicit ThreadInNamespace(const std::string& namespace_path) {
        home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home < 0)
            throw vn2test::NetnsError("cannot open the thread's own namespace");
        const int target = open(namespace_path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = target >= 0 && setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            close(target);
        if (!entered) {
            close(home);
            throw vn2test::NetnsError("cannot enter " + namespace_path);
        }
    }
    ~ThreadInNamespace() {
        if (setns(home, CLONE_NEWNET) != 0)
            ADD_FAILURE() << "the GUI thread could not return to its namespace";
        close(home);
    }
    ThreadInNamespace(const ThreadInNamespace&) = delete;
    ThreadInNamespace& operator=(const ThreadInNamespace&) = delete;

private:
    int home = -1;
};

// Answers a message box and keeps its text.
class CaptureMessage : public wxExpectModal<wxMessageDialog> {
public:
    CaptureMessage(std::string* text, int answer)
        : wxExpectModal<wxMessageDialog>(answer), text(text), answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *text = ToUtf8(dialog->GetMessage());
        return answer;
    }

private:
    std::string* text;
    int answer;
};

// --- real input ---------------------------------------------------------------------------

void ClickAt(wxWindow* window, const wxPoint& client_point) {
    wxUIActionSimulator sim;
    sim.MouseMove(window->ClientToScreen(client_point));
    PumpEvents(40);
    sim.MouseClick();
    PumpEvents(60);
}

void ClickCentre(wxWindow* window) {
    const wxSize s = window->GetClientSize();
    ClickAt(window, wxPoint(s.x / 2, s.y / 2));
}

// Replaces what a text box holds by `text`, typed, once the box has the keyboard focus (keys
// typed before the click into it has been handled go elsewhere), and waits until it holds it.
bool TypeText(wxTextCtrl* box, const std::string& text) {
    ClickCentre(box);
    if (!PumpUntil([&] { return wxWindow::FindFocus() == box; }, kShortMs))
        return false;
    // A pop-up selects the whole text of a box that has taken the focus at its next idle time:
    // that comes first, or it would select what has been typed so far.
    wxTheApp->ProcessIdle();
    wxUIActionSimulator sim;
    // The whole text selected by the keys a user presses, which come after the click's release
    // (a release inside a selection puts the cursor there).
    sim.Char('a', wxMOD_CONTROL);
    sim.Text(text.c_str());
    return PumpUntil([&] { return box->GetValue() == FromUtf8(text); }, kShortMs);
}

// Types `text` into a text box as above and presses Enter.
void TypeIntoBox(wxTextCtrl* box, const std::string& text) {
    EXPECT_TRUE(TypeText(box, text)) << "the box holds \"" << ToUtf8(box->GetValue()) << "\", not \"" << text
                                     << "\"";
    wxUIActionSimulator().Char(WXK_RETURN);
}

// A point inside list entry `index` (found by hit-testing down the list, right of the check
// box so the click selects without toggling the check mark).
std::optional<wxPoint> ListEntryPoint(wxCheckListBox* list, int index) {
    const wxSize s = list->GetClientSize();
    const int x = s.x * 2 / 3;
    for (int y = 1; y < s.y; y += 2)
        if (list->HitTest(wxPoint(x, y)) == index)
            return wxPoint(x, y + 3);
    return std::nullopt;
}

// The toolkit's drags as the test follows them: a press on a speaker list entry starts one, in
// which the framework's DoDragDrop runs a loop of its own until the button goes up, and a drop
// target is told of each place the pointer reaches over it, one after the other (the source
// tells the next place only once the target has answered the one before). GTK is reached
// through the functions the framework has loaded (the build has no GTK headers).
class DragWatch {
public:
    DragWatch()
        : loops([this](gtkloops::LoopWatch::What what, void* object, bool begins) {
              OnLoop(what, object, begins);
          }) {
        lookup = Find<unsigned (*)(const char*, GType)>("g_signal_lookup");
        add_hook = Find<unsigned long (*)(unsigned, std::uint32_t, Hook, void*, void (*)(void*))>(
            "g_signal_add_emission_hook");
        remove_hook = Find<void (*)(unsigned, unsigned long)>("g_signal_remove_emission_hook");
        value_object = Find<void* (*)(const void*)>("g_value_get_object");
        const auto widget_type = Find<GType (*)()>("gtk_widget_get_type");
        if (lookup && add_hook && remove_hook && value_object && widget_type)
            motion_signal = lookup("drag-motion", widget_type());
        if (motion_signal != 0)
            motion_hook = add_hook(motion_signal, 0, &DragWatch::OnMotion, this, nullptr);
    }
    ~DragWatch() {
        if (motion_hook != 0)
            remove_hook(motion_signal, motion_hook);
    }
    DragWatch(const DragWatch&) = delete;
    DragWatch& operator=(const DragWatch&) = delete;

    bool Watching() const { return loops.Watching() && motion_hook != 0; }
    int Begun() const { return begun; }
    int Ended() const { return ended; }
    // The drag under way (the toolkit's drag context), or null.
    void* Running() const { return running; }
    // How many places of the pointer the drop target of `window` has been told of.
    int PlacesTold(wxWindow* window) const {
        const auto it = told.find(window->GetHandle());
        return it == told.end() ? 0 : it->second;
    }

private:
    using GType = unsigned long;
    using Hook = int (*)(void* hint, unsigned n_values, const void* values, void* data);
    // A GValue: its type, then two 64-bit data words; an emission's values are an array of them.
    struct GValueStorage {
        GType type;
        std::uint64_t data[2];
    };

    template <typename F>
    static F Find(const char* name) {
        return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    }

    void OnLoop(gtkloops::LoopWatch::What what, void* object, bool begins) {
        if (what != gtkloops::LoopWatch::What::Drag)
            return;
        if (begins) {
            ++begun;
            running = object;
        } else {
            ++ended;
            if (running == object)
                running = nullptr;
        }
    }

    // The first value is the widget whose drop target is told.
    static int OnMotion(void*, unsigned n_values, const void* values, void* data) {
        auto* self = static_cast<DragWatch*>(data);
        if (n_values >= 1)
            ++self->told[self->value_object(static_cast<const GValueStorage*>(values))];
        return 1;  // stay installed
    }

    gtkloops::LoopWatch loops;
    unsigned (*lookup)(const char*, GType) = nullptr;
    unsigned long (*add_hook)(unsigned, std::uint32_t, Hook, void*, void (*)(void*)) = nullptr;
    void (*remove_hook)(unsigned, unsigned long) = nullptr;
    void* (*value_object)(const void*) = nullptr;
    unsigned motion_signal = 0;
    unsigned long motion_hook = 0;
    int begun = 0;
    int ended = 0;
    void* running = nullptr;
    std::map<void*, int> told;
};

// Presses the left button at `from`, moves the pointer to `to` in steps and releases it there,
// each step once the state it needs has come. A press on a speaker list entry starts a real
// drag, and the toolkit follows the pointer only once the drag has begun: a move or a release
// before that is lost to it. Over `target` (when given) the button goes up only once its drop
// target has been told of the pointer there twice: the place before the last one has been
// answered then, so the source knows that the target takes the drop (with one answer still on
// its way, the source takes the release for a drop nowhere). A timer does it, since the drag
// runs a loop of its own; a drag that has not ended long after the release is cancelled. False
// when no drag came, or it had to be cancelled.
bool PressMoveRelease(const wxPoint& from, const wxPoint& to, wxWindow* target, int steps = 8) {
    DragWatch drags;
    EXPECT_TRUE(drags.Watching()) << "the toolkit's drags cannot be followed";
    wxUIActionSimulator sim;
    sim.MouseMove(from);
    PumpEvents(40);
    enum class Phase { Begin, Move, Over, Ended } phase = Phase::Begin;
    int step = 0;
    int told_at_end = 0;  // places told over the target once the pointer was there
    bool nudged = false;
    bool began = false;
    bool cancelled = false;
    auto phase_start = std::chrono::steady_clock::now();
    const auto waited = [&](int ms) {
        return std::chrono::steady_clock::now() - phase_start > std::chrono::milliseconds(ms);
    };
    const auto release = [&] {
        sim.MouseUp();
        phase = Phase::Ended;
        phase_start = std::chrono::steady_clock::now();
    };
    bool finished = false;  // released, and no drag runs any more
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        switch (phase) {
            case Phase::Begin:
                if (drags.Begun() > 0) {
                    began = true;
                    phase = from != to ? Phase::Move : Phase::Over;
                    phase_start = std::chrono::steady_clock::now();
                } else if (waited(kShortMs)) {
                    release();  // no drag came
                }
                break;
            case Phase::Move:
                ++step;
                sim.MouseMove(wxPoint(from.x + (to.x - from.x) * step / steps,
                                      from.y + (to.y - from.y) * step / steps));
                if (step >= steps) {
                    phase = Phase::Over;
                    phase_start = std::chrono::steady_clock::now();
                }
                break;
            case Phase::Over:
                if (!target) {
                    release();
                } else if (told_at_end > 0 && drags.PlacesTold(target) > told_at_end) {
                    release();
                } else if (waited(kShortMs)) {
                    release();  // the target was never told: the drop is missed, and said so
                } else if (told_at_end > 0 || drags.PlacesTold(target) > 0) {
                    // Told of the pointer over it: one more place to be told of, a pixel on and
                    // back while it has not come.
                    told_at_end = told_at_end > 0 ? told_at_end : drags.PlacesTold(target);
                    nudged = !nudged;
                    sim.MouseMove(nudged ? to + wxPoint(1, 0) : to);
                }
                break;
            case Phase::Ended:
                if (!drags.Running()) {
                    finished = true;
                    timer.Stop();
                } else if (waited(kShortMs)) {
                    cancelled = true;
                    gtkloops::CancelDrag(drags.Running());
                }
                break;
        }
    });
    timer.Start(40);
    sim.MouseDown();
    const bool ended = PumpUntil([&] { return finished; }, kLongMs);
    timer.Stop();
    return ended && began && !cancelled;
}

template <typename T>
T* FindTopLevel() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* t = dynamic_cast<T*>(w); t && !t->IsBeingDeleted() && t->IsShown())
            return t;
    return nullptr;
}

bool WaitGone(wxWindow* window, int ms = kShortMs) {
    return PumpUntil([&] { return wxTopLevelWindows.Find(window) == nullptr; }, ms);
}

// A pop-up slid fully open, and no longer moving on the screen: `still` counts the checks in a
// row that found it where it was (the window's place on the screen is the X server's, read
// back). A click aimed at a control of a pop-up that still slides or moves lands elsewhere.
bool OpenAndStill(Flyout* popup, wxRect& last, int& still) {
    const wxRect now = popup->GetScreenRect();
    still = now == last ? still + 1 : 0;
    last = now;
    return !popup->IsSliding() && popup->SlideHeight() >= popup->FullSize().y && still >= 3;
}

// Clicks `opener`, which opens a pop-up of type T that runs a modal loop of its own. A timer
// running inside that loop hands the pop-up to `user` once it has slid open and stands still;
// `user` does there what a user does. The timer watches until the pop-up has closed, however
// long the window takes to open it; a pop-up still open long after is closed by force. Dialogs
// show for real meanwhile (a message box still fails the test). False when no such pop-up came,
// or it had to be closed by force.
template <typename T>
bool UsePopup(wxWindow* opener, const std::function<void(T*)>& user) {
    const vn2test::RealDialogs popups;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongMs);
    bool used = false;
    bool stuck = false;
    wxRect last;
    int still = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        T* popup = FindTopLevel<T>();
        if (!popup)
            return;
        if (!used && OpenAndStill(popup, last, still)) {
            used = true;
            user(popup);
        } else if (popup->IsModal() && std::chrono::steady_clock::now() > give_up) {
            stuck = true;
            popup->EndModal(wxID_CANCEL);
        }
    });
    timer.Start(30);
    ClickCentre(opener);
    PumpUntil([&] { return used && FindTopLevel<T>() == nullptr; }, kLongMs);
    timer.Stop();
    return used && !stuck && FindTopLevel<T>() == nullptr;
}

// Counts pixels of one pure colour in what a window shows now (the status dot of a room-view
// icon is drawn in pure green, yellow or red).
int CountPixels(wxWindow* window, const wxColour& colour) {
    PumpEvents(60);
    const wxSize size = window->GetClientSize();
    if (size.x <= 0 || size.y <= 0)
        return 0;
    wxBitmap bmp(size);
    {
        wxMemoryDC mem(bmp);
        wxClientDC client(window);
        mem.Blit(0, 0, size.x, size.y, &client, 0, 0);
    }
    const wxImage image = bmp.ConvertToImage();
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (std::abs(image.GetRed(x, y) - colour.Red()) < 24 &&
                std::abs(image.GetGreen(x, y) - colour.Green()) < 24 &&
                std::abs(image.GetBlue(x, y) - colour.Blue()) < 24)
                ++n;
    return n;
}

// --- the speakers ---------------------------------------------------------------------------

// Waits for a speaker's settings while the panel's event loop runs (the panel sends from its
// handlers and timers, so the GUI thread must not simply block).
template <typename Pred>
bool PumpUntilState(const vn2emu::EmulatedSpeaker& speaker, Pred pred, int ms = kShortMs) {
    return PumpUntil([&] { return pred(speaker.State()); }, ms);
}

bool PumpUntilCommand(const vn2emu::EmulatedSpeaker& speaker, const std::string& word, int ms = kShortMs) {
    return PumpUntil([&] { return !speaker.Commands(word).empty(); }, ms);
}

bool SameBand(const vn2emu::EmuBand& a, const EQInfo& b) {
    // By the panel's rounding rule: frequency and Q to 0.1, gain to 0.05 (plus the wire's
    // two decimals).
    return std::fabs(a.freq - b.freq) <= 0.11 && std::fabs(a.gain - b.gain) <= 0.06 &&
           std::fabs(a.q - b.q) <= 0.11;
}

const SpeakerInfo* FindRecord(const VN2MainFrame& frame, const std::string& id) {
    const ConfigInfo& config = frame.GetCurrentConfig();
    const int scene = config.CurrentScene;
    if (scene < 0 || scene >= NumScenes)
        return nullptr;
    for (const SpeakerInfo& r : config.Scenes[static_cast<std::size_t>(scene)].Layout.Speakers)
        if (r.SpeakerId == id)
            return &r;
    return nullptr;
}

ISpeakerClient* ClientAt(const VN2MainFrame& frame, const std::string& address) {
    for (ISpeakerClient* c : frame.GetClients())
        if (c->GetIPAddress() == address)
            return c;
    return nullptr;
}

int ListIndex(const VN2MainFrame& frame, const ISpeakerClient* client) {
    const auto& clients = frame.GetClients();
    const auto it = std::find(clients.begin(), clients.end(), client);
    return it == clients.end() ? -1 : static_cast<int>(it - clients.begin());
}

VN2MainFrame* StartPanel(const std::string& config_file) {
    // The window as the program opens it: built, titled, sized, shown and loaded with the
    // file named on the command line (or a new configuration).
    auto* frame = dynamic_cast<VN2MainFrame*>(MakeVN2MainWindow(wxPoint(0, 0), config_file));
    if (!frame)
        return nullptr;
    frame->Move(0, 0);
    // Real waits, except that the lost report comes sooner than its 2000 ms.
    frame->SetSpeakerDelays({3000, 4000, 300});
    PumpEvents(200);  // the first idle event reads the addresses of the panel namespace
    return frame;
}

// Presses Discover and waits until `count` speakers are listed.
bool Discover(VN2MainFrame* frame, unsigned count) {
    ClickCentre(frame->discover_button);
    const bool listed = PumpUntil([&] { return frame->speaker_list->GetCount() >= count; }, kLongMs);
    // The discovery holds the busy cursor for its 3 s; the next steps may run meanwhile.
    return listed && frame->speaker_list->GetCount() == count;
}

void CloseAndWait(VN2MainFrame*& frame) {
    VN2MainFrame* f = frame;
    frame = nullptr;
    f->Close();  // the close box: no question for a saved configuration
    EXPECT_TRUE(WaitGone(f, kLongMs)) << "the panel did not close";
}

const std::vector<std::string> kIds = {
    "7e2e0000-0000-4000-8000-00000000000a", "7e2e0000-0000-4000-8000-00000000000b",
    "7e2e0000-0000-4000-8000-00000000000c", "7e2e0000-0000-4000-8000-00000000000d"};
const std::vector<std::string> kNames = {"Main A", "Main B", "Main C", "Main D"};

TEST(MainRoad, DiscoverSetEverythingLoseSomeSaveRestartAndRestoreTheScene) {
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    // Whatever way the test ends, the process-wide replacements go back (after the panel).
    struct GlobalsBack {
        ~GlobalsBack() {
            SetLocalAddressTable(nullptr);
            SpeakerLocator::SetDefaultHostLookup(nullptr);
        }
    } globals_back;
    const NetnsPair pair(4);
    const auto& addresses = pair.SpeakerAddresses();

    // The emulator's network thread starts inside the speaker namespace: all its sockets are
    // there, and its discovery listener hears the panel's subnet broadcast on the link.
    std::unique_ptr<vn2emu::SpeakerEmulator> emulator;
    std::vector<vn2emu::EmulatedSpeaker*> spk;
    pair.Run(Side::Speakers, [&] {
        vn2emu::EmulatorOptions options;
        options.allow_remote_panels = true;
        emulator = std::make_unique<vn2emu::SpeakerEmulator>(options);
        for (std::size_t i = 0; i < 4; ++i) {
            vn2emu::SpeakerConfig config;
            config.address = addresses[i];
            config.state.speaker_id = kIds[i];
            config.state.name = kNames[i];
            // One visible band to drag.
            config.state.Band('U', 1, 1) = {"PEQ", 1000, 6, 1};
            spk.push_back(&emulator->AddSpeaker(config));
        }
        emulator->StartDiscovery("0.0.0.0", DiscoveryBroadcastPort);
    });
    vn2emu::EmulatedSpeaker& a = *spk[0];  // set by hand, then restored by the scene
    vn2emu::EmulatedSpeaker& b = *spk[1];  // vanishes
    vn2emu::EmulatedSpeaker& c = *spk[2];  // disconnects by itself
    vn2emu::EmulatedSpeaker& d = *spk[3];  // reports an amplifier fault

    mftest::ResetSettingsFile();
    mftest::WriteSafeSettings();
    const vn2test::TempDir files;
    const std::string config_path = (files / "main road.orvane").string();
    // The address table is the system's (read in the panel namespace: the link address only);
    // the host-name lookup never asks a name server.
    SetLocalAddressTable(nullptr);
    SpeakerLocator::SetDefaultHostLookup([] { return std::string(NoNetworkAddress); });

    const ThreadInNamespace in_panel_namespace(pair.NamespacePath(Side::Panel));
    const vn2test::ActiveEventLoop loop;
    VN2MainFrame* frame = nullptr;
    // A step that fails ends the test early: the panel still goes, inside its namespace and
    // before the speakers.
    struct PanelCloser {
        VN2MainFrame*& frame;
        ~PanelCloser() {
            // What the screen showed when a step failed, for a run nobody watched.
            if (::testing::Test::HasFailure())
                vn2test::SaveScreenshot((vn2test::BinaryDir() / "main_road_e2e_failure.png").string());
            if (!frame)
                return;
            frame->ShutDown();
            WaitGone(frame);
        }
    } closer{frame};

    // ---- the first panel ----------------------------------------------------------------
    frame = StartPanel(std::string());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetIPAddress() == pair.PanelAddress(); }, kShortMs))
        << "the panel took " << frame->GetIPAddress();
    frame->SetFileChooser([&](const FileRequest& r) -> std::optional<std::string> {
        EXPECT_TRUE(r.save);
        return config_path;
    });

    {
        SCOPED_TRACE("discovery");
        ASSERT_TRUE(Discover(frame, 4)) << frame->speaker_list->GetCount() << " speakers listed";
        for (std::size_t i = 0; i < 4; ++i) {
            ISpeakerClient* client = ClientAt(*frame, addresses[i]);
            ASSERT_NE(client, nullptr) << addresses[i];
            const int index = ListIndex(*frame, client);
            EXPECT_EQ(ToUtf8(frame->speaker_list->GetString(static_cast<unsigned>(index))), kNames[i]);
        }
        for (auto* s : spk)
            EXPECT_TRUE(s->HasCommandConnection());
    }
    ISpeakerClient* client_a = ClientAt(*frame, a.Address());
    ISpeakerClient* client_d = ClientAt(*frame, d.Address());

    {
        SCOPED_TRACE("placing A, then D: dragged from the speaker list onto a location");
        const auto& icons = frame->visualizer->GetSpeakers();
        ASSERT_GE(icons.size(), 2u);
        auto icon = icons.begin();
        VisualizedSpeaker* icon_a = *icon++;
        VisualizedSpeaker* icon_d = *icon;
        for (const auto& placing : {std::pair{icon_a, client_a}, std::pair{icon_d, client_d}}) {
            // Named, not bound: the lambdas below capture them.
            VisualizedSpeaker* const target = placing.first;
            ISpeakerClient* const client = placing.second;
            const auto at = ListEntryPoint(frame->speaker_list, ListIndex(*frame, client));
            ASSERT_TRUE(at.has_value());
            const wxPoint to =
                target->ClientToScreen(wxPoint(target->GetClientSize().x / 2, target->GetClientSize().y / 2));
            EXPECT_TRUE(PressMoveRelease(frame->speaker_list->ClientToScreen(*at), to, target));
            if (!PumpUntil([&] { return target->GetSpeaker() == client; }, kShortMs)) {
                ADD_FAILURE() << "the drag from the list did not place " << client->GetIPAddress();
                // Go on with what the drop target would have been given: the speaker's hold.
                auto* drop = dynamic_cast<HeldSpeakerDropTarget*>(target->GetDropTarget());
                ASSERT_NE(drop, nullptr);
                drop->OnDropSpeaker(5, 5, Hold(client));
                ASSERT_TRUE(PumpUntil([&] { return target->GetSpeaker() == client; }, kShortMs));
            }
        }
        ASSERT_TRUE(PumpUntil(
            [&] {
                return frame->speaker_list->IsChecked(static_cast<unsigned>(ListIndex(*frame, client_a))) &&
                       frame->speaker_list->IsChecked(static_cast<unsigned>(ListIndex(*frame, client_d))) &&
                       FindRecord(*frame, kIds[0]) != nullptr && FindRecord(*frame, kIds[3]) != nullptr;
            },
            kShortMs))
            << "the list's check marks and the scene show both placed";
    }

    {
        SCOPED_TRACE("selecting A in the speaker list");
        // The last drag made D active; a click on A's entry makes A active. (A press on an
        // entry starts a drag as well; this one ends on the spot.)
        ASSERT_EQ(frame->GetActiveClient(), client_d);
        const auto at = ListEntryPoint(frame->speaker_list, ListIndex(*frame, client_a));
        ASSERT_TRUE(at.has_value());
        const wxPoint on_screen = frame->speaker_list->ClientToScreen(*at);
        EXPECT_TRUE(PressMoveRelease(on_screen, on_screen, nullptr));
        EXPECT_EQ(frame->speaker_list->GetSelection(), ListIndex(*frame, client_a));
        ASSERT_TRUE(PumpUntil([&] { return frame->GetActiveClient() == client_a; }, kShortMs))
            << "a press on the list entry did not make the speaker active";
        // Its controls are usable once its values have been read beside the window.
        EXPECT_TRUE(PumpUntil([&] { return frame->mute_box->IsEnabled(); }, kShortMs));
    }

    {
        SCOPED_TRACE("mute");
        ClickCentre(frame->mute_box);
        EXPECT_TRUE(PumpUntilState(a, [](const vn2emu::SpeakerState& s) { return s.mute; }));
        for (auto* s : {&b, &c, &d})
            EXPECT_FALSE(s->State().mute);
    }
    {
        SCOPED_TRACE("dim, on every speaker");
        ClickCentre(frame->dim_box);
        for (auto* s : spk)
            EXPECT_TRUE(PumpUntilState(*s, [](const vn2emu::SpeakerState& x) { return x.dim; }))
                << s->Address();
    }
    {
        SCOPED_TRACE("standby, on every speaker");
        ClickCentre(frame->standby_box);
        for (auto* s : spk)
            EXPECT_TRUE(PumpUntilState(*s, [](const vn2emu::SpeakerState& x) { return x.standby_enable; }))
                << s->Address();
    }
    {
        SCOPED_TRACE("standby time, through the standby text and its pop-up");
        EXPECT_EQ(frame->standby_text->GetLabel(), "0:05");
        EXPECT_TRUE(UsePopup<StandbyDialog>(frame->standby_text, [](StandbyDialog* popup) {
            EXPECT_TRUE(TypeText(popup->HoursBox(), "1"));
            EXPECT_TRUE(TypeText(popup->MinutesBox(), "15"));
            ClickCentre(popup->FindWindow(wxID_OK));
        })) << "the standby text opened no pop-up, or it did not close";
        EXPECT_TRUE(PumpUntilState(a, [](const vn2emu::SpeakerState& s) { return s.standby_delay == 75; }))
            << a.State().standby_delay;
        EXPECT_EQ(frame->standby_text->GetLabel(), "1:15");
    }
    {
        SCOPED_TRACE("name, through the rename button and its pop-up");
        ASSERT_TRUE(frame->rename_button->IsEnabled());
        EXPECT_TRUE(UsePopup<SpeakerNameDialog>(frame->rename_button, [](SpeakerNameDialog* popup) {
            TypeIntoBox(popup->NameText(), "Studio Left");
        })) << "the rename button opened no pop-up, or it did not close";
        PumpUntil([&] { return a.State().name == "Studio Left"; }, kShortMs);
        EXPECT_EQ(a.State().name, "Studio Left");
        const int index = ListIndex(*frame, client_a);
        ASSERT_GE(index, 0);
        EXPECT_TRUE(PumpUntil(
            [&] {
                return ToUtf8(frame->speaker_list->GetString(static_cast<unsigned>(index))) == "Studio Left";
            },
            kShortMs));
        EXPECT_TRUE(frame->speaker_list->IsChecked(static_cast<unsigned>(index)))
            << "renaming keeps the check mark";
    }
    {
        SCOPED_TRACE("delay, through the delay button and its pop-up");
        ASSERT_TRUE(frame->speaker_delay_button->IsEnabled());
        ClickCentre(frame->speaker_delay_button);
        SpeakerTrim* popup = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (popup = FindTopLevel<SpeakerTrim>()) != nullptr; }, kShortMs))
            << "the delay button opened no pop-up";
        wxRect last;
        int still = 0;
        EXPECT_TRUE(PumpUntil([&] { return OpenAndStill(popup, last, still); }, kShortMs)) << "opening slide";
        TypeIntoBox(popup->MsBox(), "2.5");
        EXPECT_TRUE(PumpUntilState(a, [](const vn2emu::SpeakerState& s) {
            return std::fabs(s.delay_ms - 2.5) < 1e-6;
        })) << a.State().delay_ms;
        const SpeakerInfo* record = FindRecord(*frame, kIds[0]);
        ASSERT_NE(record, nullptr);
        EXPECT_DOUBLE_EQ(record->Delay, 2.5);
        ClickCentre(popup->OkButton());
        EXPECT_TRUE(WaitGone(popup));
    }
    {
        SCOPED_TRACE("trim, through the trim button and its pop-up");
        ASSERT_TRUE(frame->speaker_trim_button->IsEnabled());
        ClickCentre(frame->speaker_trim_button);
        SpeakerTrim* popup = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (popup = FindTopLevel<SpeakerTrim>()) != nullptr; }, kShortMs))
            << "the trim button opened no pop-up";
        wxRect last;
        int still = 0;
        EXPECT_TRUE(PumpUntil([&] { return OpenAndStill(popup, last, still); }, kShortMs)) << "opening slide";
        TypeIntoBox(popup->TrimBox(), "-3");
        EXPECT_TRUE(PumpUntilState(a, [](const vn2emu::SpeakerState& s) {
            return std::fabs(s.trim_db + 3) < 1e-6;
        })) << a.State().trim_db;
        const SpeakerInfo* record = FindRecord(*frame, kIds[0]);
        ASSERT_NE(record, nullptr);
        EXPECT_DOUBLE_EQ(record->Trim, -3);
        ClickCentre(popup->OkButton());
        EXPECT_TRUE(WaitGone(popup));
    }

    EQInfo dragged;
    {
        SCOPED_TRACE("one EQ band, by dragging its handle");
        ASSERT_TRUE(frame->IsEQPanelShown());
        EQWindow* eq = frame->eq_window;
        Spectrum* plot = eq->GetSpectrum();
        EQDrop* handle = eq->GetDrop(0);
        ASSERT_TRUE(PumpUntil([&] { return handle->IsShown(); }, kShortMs)) << "band 1 of A shows no handle";
        a.ClearCommands();
        wxUIActionSimulator sim;
        const wxPoint start =
            handle->ClientToScreen(wxPoint(handle->GetClientSize().x / 2, handle->GetClientSize().y / 2));
        sim.MouseMove(start);
        PumpEvents(40);
        sim.MouseDown();
        ASSERT_TRUE(PumpUntil([&] { return handle->IsDragging(); }, kShortMs));
        wxPoint at = start;
        for (int step = 0; step < 8; ++step) {
            at += wxPoint(-15, 5);
            sim.MouseMove(at);
            PumpEvents(15);
        }
        sim.MouseUp();
        ASSERT_TRUE(PumpUntil([&] { return !handle->IsDragging(); }, kShortMs));
        dragged = plot->Band(0);
        EXPECT_LT(dragged.freq, 1000.0);
        EXPECT_LT(dragged.gain, 6.0);
        EXPECT_TRUE(PumpUntilState(
            a, [&](const vn2emu::SpeakerState& s) { return SameBand(s.Band('U', 1, 1), dragged); }))
            << "speaker has " << vn2emu::FormatBand(a.State().Band('U', 1, 1)) << ", plot " << dragged.freq
            << " Hz " << dragged.gain << " dB";
        const SpeakerInfo* record = FindRecord(*frame, kIds[0]);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(
            PumpUntil([&] { return FindRecord(*frame, kIds[0])->Presets[0].Bands[0] == dragged; }, kShortMs))
            << "the scene record took the band";
    }

    {
        SCOPED_TRACE("an amplifier fault shows on the room-view icon");
        VisualizedSpeaker* icon = frame->visualizer->FindSpeaker(client_d);
        ASSERT_NE(icon, nullptr);
        EXPECT_GT(CountPixels(icon, wxColour(0, 255, 0)), 0) << "the status dot is green first";
        d.SendAmpFault(true);
        ASSERT_TRUE(PumpUntil([&] { return client_d->IsAmpFault(); }, kShortMs));
        EXPECT_TRUE(PumpUntil([&] { return CountPixels(icon, wxColour(0, 255, 0)) == 0; }, kShortMs));
        EXPECT_GT(CountPixels(icon, wxColour(255, 0, 0)), 0) << "the dot turns red (D is not muted)";
    }

    {
        SCOPED_TRACE("B vanishes: reported lost");
        const std::string address_b = b.Address();
        std::string report;
        wxTEST_DIALOG(
            {
                emulator->RemoveSpeaker(b);
                PumpUntil([&] { return !report.empty(); }, kLongMs);
            },
            CaptureMessage(&report, wxID_OK));
        EXPECT_NE(report.find("The application has lost contact with:"), std::string::npos) << report;
        EXPECT_NE(report.find("IP: " + address_b + ", Name: \"Main B\""), std::string::npos) << report;
        EXPECT_EQ(ClientAt(*frame, address_b), nullptr);
        EXPECT_EQ(frame->speaker_list->GetCount(), 3u);
    }
    {
        SCOPED_TRACE("C disconnects: removed without a report");
        c.SendDisconnect();
        EXPECT_TRUE(PumpUntil([&] { return ClientAt(*frame, c.Address()) == nullptr; }, kShortMs));
        PumpEvents(500);  // past the lost report's delay: nothing may come
        EXPECT_EQ(frame->speaker_list->GetCount(), 2u);
        EXPECT_EQ(frame->GetActiveClient(), client_a);
    }

    {
        SCOPED_TRACE("saving, through the save button");
        ClickCentre(frame->save_config_button);
        ASSERT_TRUE(PumpUntil([&] { return frame->GetConfigFile() == config_path; }, kShortMs));
        EXPECT_TRUE(std::filesystem::exists(config_path));
        EXPECT_FALSE(frame->IsConfigDirty());
        const SceneInfo& first = frame->GetCurrentConfig().Scenes[0];
        const auto record = std::find_if(first.Layout.Speakers.begin(), first.Layout.Speakers.end(),
                                         [](const SpeakerInfo& r) { return r.SpeakerId == kIds[0]; });
        ASSERT_NE(record, first.Layout.Speakers.end()) << "scene 1 keeps A";
        EXPECT_DOUBLE_EQ(record->Delay, 2.5);
        EXPECT_DOUBLE_EQ(record->Trim, -3);
        EXPECT_EQ(record->Presets[0].Bands[0], dragged);
    }
    {
        SCOPED_TRACE("closing: every remaining speaker hears DISCONNECT");
        a.ClearCommands();
        d.ClearCommands();
        CloseAndWait(frame);
        EXPECT_TRUE(PumpUntilCommand(a, "DISCONNECT"));
        EXPECT_TRUE(PumpUntilCommand(d, "DISCONNECT"));
    }

    // Meanwhile someone retunes A at the speaker itself.
    a.UpdateState([](vn2emu::SpeakerState& s) {
        s.Band('U', 1, 1) = {"PEQ", 1000, 6, 1};
        s.delay_ms = 0;
        s.trim_db = 0;
    });
    ASSERT_TRUE(PumpUntil([&] { return !a.IsAnnounced(); }, kShortMs));

    // ---- the second panel, started with the file ------------------------------------------
    frame = StartPanel(config_path);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetConfigFile(), config_path);
    EXPECT_EQ(frame->GetCurrentConfig().CurrentScene, 0);
    const auto restored = [&](const vn2emu::SpeakerState& st) {
        return std::fabs(st.delay_ms - 2.5) < 1e-6 && std::fabs(st.trim_db + 3) < 1e-6 &&
               SameBand(st.Band('U', 1, 1), dragged);
    };
    const auto describe = [&] {
        const auto st = a.State();
        return "delay " + std::to_string(st.delay_ms) + ", trim " + std::to_string(st.trim_db) + ", band " +
               vn2emu::FormatBand(st.Band('U', 1, 1));
    };
    {
        SCOPED_TRACE("discovery again: the speakers find their saved locations and get the scene");
        ASSERT_TRUE(PumpUntil([&] { return frame->GetIPAddress() == pair.PanelAddress(); }, kShortMs));
        ASSERT_TRUE(Discover(frame, 3)) << frame->speaker_list->GetCount() << " speakers listed";  // A, C, D
        ASSERT_TRUE(PumpUntil(
            [&] {
                ISpeakerClient* ca = ClientAt(*frame, a.Address());
                ISpeakerClient* cd = ClientAt(*frame, d.Address());
                return ca && cd && frame->visualizer->FindSpeaker(ca) && frame->visualizer->FindSpeaker(cd);
            },
            kShortMs))
            << "A and D are back on their locations";
        EXPECT_TRUE(PumpUntilState(a, restored, kLongMs)) << describe();
        EXPECT_EQ(a.State().name, "Studio Left") << "the name lives in the speaker";
        ISpeakerClient* cc = ClientAt(*frame, c.Address());
        ASSERT_NE(cc, nullptr);
        EXPECT_FALSE(frame->speaker_list->IsChecked(static_cast<unsigned>(ListIndex(*frame, cc))))
            << "C was never placed";
    }
    {
        SCOPED_TRACE("selecting the scene applies it again");
        // Retuned at the speaker once more; choosing the scene puts its tuning back.
        a.UpdateState([](vn2emu::SpeakerState& s) {
            s.Band('U', 1, 1) = {"PEQ", 1000, 6, 1};
            s.delay_ms = 0;
            s.trim_db = 0;
        });
        PumpEvents(500);
        ASSERT_DOUBLE_EQ(a.State().delay_ms, 0) << "nothing but the scene may put the tuning back";
        // The scene radio buttons are created disabled and nothing in the window enables them,
        // so no pointer click can reach one: the test sends the selection event the toolkit
        // sends for a chosen radio button.
        wxTEST_DIALOG(
            {
                wxCommandEvent choose(wxEVT_RADIOBUTTON, frame->scene_buttons[0]->GetId());
                choose.SetEventObject(frame->scene_buttons[0]);
                choose.SetInt(1);
                frame->scene_buttons[0]->GetEventHandler()->ProcessEvent(choose);
            },
            wxExpectModal<wxMessageDialog>(wxID_NO).Optional());
        EXPECT_TRUE(PumpUntilState(a, restored, kLongMs)) << describe();
        EXPECT_EQ(frame->GetCurrentConfig().CurrentScene, 0);
    }
    {
        SCOPED_TRACE("closing the second panel");
        a.ClearCommands();
        CloseAndWait(frame);
        EXPECT_TRUE(PumpUntilCommand(a, "DISCONNECT"));
    }
}

}  // namespace
