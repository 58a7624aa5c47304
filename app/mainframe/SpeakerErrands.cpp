/*
 * Runs errands that ask one or more speakers, either on a thread of their own beside the window or
 * on the GUI thread, and brings each errand's `done` back to the GUI thread through the window
 * link. Each Errand owns its thread and shares an ErrandState with that thread and with the posted
 * `finish`, so the list may erase an errand while its `finish` is still queued. Setting
 * `abandoned` does two things: the errand's `go_on` turns false, and `finish` skips `done`.
 * Erasing an errand joins its thread.
 */
#include "app/mainframe/SpeakerErrands.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "QVRConnect/DebugLog.h"

// What an errand's thread and its `done` on its way share with the list; the list may let go of
// an errand before its `done` arrives.
namespace {

// Held by shared_ptr, so it outlives the Errand whenever a posted `finish` still refers to it.
struct ErrandState {
    std::atomic<bool> abandoned{false};
    std::atomic<bool> ended{false};
    bool done = false;  // GUI thread: its `done` has run
};

}  // namespace

struct SpeakerErrands::Errand {
    std::vector<ISpeakerClient*> clients;
    std::shared_ptr<ErrandState> state = std::make_shared<ErrandState>();
    std::thread thread;

    // Null: any errand.
    bool Asks(const ISpeakerClient* client) const {
        return !client || std::find(clients.begin(), clients.end(), client) != clients.end();
    }

    // `abandoned` is set before the join, so an errand that checks `go_on` stops asking instead of
    // running to its end while the GUI thread waits.
    ~Errand() {
        state->abandoned = true;
        if (thread.joinable())
            thread.join();
    }
};

SpeakerErrands::SpeakerErrands(const WindowLink& window) : window(window) {}

SpeakerErrands::~SpeakerErrands() {
    EndErrandsOf(nullptr);
}

void SpeakerErrands::Start(ISpeakerClient* client, std::function<void(const std::function<bool()>&)> errand,
                           std::function<void()> done, bool own_thread) {
    Start(std::vector<ISpeakerClient*>{client}, std::move(errand), std::move(done), own_thread);
}

void SpeakerErrands::Start(std::vector<ISpeakerClient*> clients,
                           std::function<void(const std::function<bool()>&)> errand,
                           std::function<void()> done, bool own_thread) {
    auto owned = std::make_unique<Errand>();
    owned->clients = std::move(clients);
    const std::shared_ptr<ErrandState> e = owned->state;
    // Runs on the GUI thread. An errand abandoned before this arrives never calls `done` and never
    // counts as done.
    auto finish = [e, done = std::move(done)] {
        if (e->abandoned)
            return;
        e->done = true;
        if (done)
            done();
    };
    const std::function<bool()> go_on = [e] { return !e->abandoned.load(); };
    if (own_thread) {
        try {
            // The thread captures copies of the callables and the link, never the Errand itself,
            // so it touches nothing the list frees.
            owned->thread = std::thread([e, errand, go_on, finish, link = window] {
                try {
                    errand(go_on);
                } catch (const std::exception& ex) {
                    QVR_LOG_DEBUG(std::string("A speaker errand failed: ") + ex.what());
                }
                // `ended` is set only after `finish` is posted. Uses therefore keeps an ended
                // errand until its `done` has run or it is abandoned.
                link.Post(finish);
                e->ended = true;
            });
            errands.push_back(std::move(owned));
            return;
        } catch (const std::system_error& ex) {
            QVR_LOG_DEBUG(std::string("No thread for a speaker errand, run here: ") + ex.what());
        }
    }
    // Without a thread, the errand runs here. It is listed first, so Running reports it as running
    // while its work is under way.
    errands.push_back(std::move(owned));
    try {
        errand(go_on);
    } catch (const std::exception& ex) {
        QVR_LOG_DEBUG(std::string("A speaker errand failed: ") + ex.what());
    }
    e->ended = true;
    finish();
}

void SpeakerErrands::Abandon() {
    for (auto& errand : errands)
        errand->state->abandoned = true;
    // Only errands already marked ended are erased; their join returns at once or nearly so. The
    // others stay until Uses or EndErrandsOf lets go of them.
    errands.erase(std::remove_if(errands.begin(), errands.end(),
                                 [](const auto& errand) { return errand->state->ended.load(); }),
                  errands.end());
}

bool SpeakerErrands::Running(const ISpeakerClient* client) const {
    return std::any_of(errands.begin(), errands.end(), [client](const auto& errand) {
        // For example, an errand for A and B is running for A, for B and for null until its `done`
        // runs.
        return !errand->state->abandoned && !errand->state->done && errand->Asks(client);
    });
}

bool SpeakerErrands::Uses(const ISpeakerClient* client) {
    bool uses = false;
    for (auto it = errands.begin(); it != errands.end();) {
        Errand& errand = **it;
        const ErrandState& state = *errand.state;
        // An ended errand whose `done` is still on its way stays: it is still running.
        if (state.ended && (state.done || state.abandoned)) {
            it = errands.erase(it);
            continue;
        }
        if (!state.ended &&
            std::find(errand.clients.begin(), errand.clients.end(), client) != errand.clients.end())
            uses = true;
        ++it;
    }
    return uses;
}

void SpeakerErrands::EndErrandsOf(const ISpeakerClient* client) {
    for (auto it = errands.begin(); it != errands.end();) {
        if ((*it)->Asks(client)) {
            (*it)->state->abandoned = true;
            // Erasing joins the thread, so this blocks until the errand's current request returns.
            it = errands.erase(it);  // joins
        } else {
            ++it;
        }
    }
}
