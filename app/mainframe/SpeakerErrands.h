#pragma once
// Requests the main window makes of a speaker beside the window, on a thread of their own, so
// that the GUI thread never waits for more than one answer: the rest of what a click does (the
// bands of a preset just picked, the bands a Clear EQ resets, a rename's second step, the icon's
// states) is asked here, in the order the window used to ask it itself, and the window finishes
// the click when the answers have come.
//
// An errand's thread touches its speaker and the errand's own values (plain values shared with
// its `done` through the errand, no wx object) and nothing else. `done` runs on the GUI thread
// through the window's link unless the errand was abandoned first (Abandon, the speaker let go
// of, the window ending). The window keeps a speaker while an errand still uses it (Uses), and
// every errand is joined before the window goes; the ending cuts short the wait under way. An
// errand may ask several speakers (the solo-mute of every speaker): it uses each of them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/ThreadToWindow.h"

class SpeakerErrands {
public:
    explicit SpeakerErrands(const WindowLink& window);
    // Abandons and joins every errand.
    ~SpeakerErrands();
    SpeakerErrands(const SpeakerErrands&) = delete;
    SpeakerErrands& operator=(const SpeakerErrands&) = delete;

    // GUI thread. Runs `errand` (which asks `client`) with `own_thread` on a thread of its own
    // (without a thread to be had, here), else here; then `done` on the GUI thread, after the
    // events queued meanwhile, unless abandoned by then. The errand is given whether it should
    // go on (false once abandoned): it asks nothing more then.
    void Start(ISpeakerClient* client, std::function<void(const std::function<bool()>& go_on)> errand,
               std::function<void()> done, bool own_thread);
    // The same for an errand that asks every speaker of `clients`.
    void Start(std::vector<ISpeakerClient*> clients,
               std::function<void(const std::function<bool()>& go_on)> errand, std::function<void()> done,
               bool own_thread);
    // GUI thread. No `done` of the errands under way runs.
    void Abandon();
    // An errand that asks `client` (null: any) has started and its `done` has neither run nor been
    // abandoned.
    bool Running(const ISpeakerClient* client = nullptr) const;
    // Whether an errand, under way or abandoned, still uses `client`; those that have ended are
    // let go of.
    bool Uses(const ISpeakerClient* client);
    // Abandons the errands of `client` (null: all) and waits for their threads (the window is
    // ending, or deletes the speaker).
    void EndErrandsOf(const ISpeakerClient* client);

private:
    struct Errand;

    const WindowLink window;
    std::vector<std::unique_ptr<Errand>> errands;
};
