#pragma once
// The work the room view gives the speakers placed on its locations (a scene's tuning pushed
// to each, or a new location's tuning read from its speaker): one task per speaker on a thread
// of its own beside the window. The window waits for a batch a short while (Wait); the tasks
// that have ended by then are read by the caller as before, and the outcome of each task still
// under way reaches the window when it ends (its `late`, on the GUI thread).
//
// A speaker's tasks run one after another in the order they were started: what it is asked
// keeps its order on the wire; a lost speaker is asked nothing more. Abandon ends every task: each asks
// nothing more (its work checks `go_on` before every request) and no late outcome reaches the window. The
// window keeps a speaker while a task still uses it (Uses), and every task is joined before the window goes.
//
// A task's thread touches its speaker and what its work captured and nothing else.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/ThreadToWindow.h"

class LocationTasks {
public:
    // On the task's thread: asks the speaker, checking `go_on` before every request.
    using Work = std::function<void(const std::function<bool()>& go_on)>;
    // GUI thread: what the window does with the outcome of a task that ended after its wait.
    using Late = std::function<void()>;

    explicit LocationTasks(const WindowLink& window);
    // Abandons and joins every task.
    ~LocationTasks();
    LocationTasks(const LocationTasks&) = delete;
    LocationTasks& operator=(const LocationTasks&) = delete;

    // GUI thread. Starts `work` for `speaker`, once the tasks of the same speaker started before
    // have ended, and returns the task's number. Without a thread to be had it runs here.
    std::uint64_t Start(ISpeakerClient* speaker, Work work, Late late);
    // GUI thread. Waits until every task of `tasks` has ended, or `most` has passed; says of
    // each whether it has ended. The caller reads the outcome of those that have; each of the
    // others calls its `late` once it ends (unless abandoned meanwhile).
    std::vector<bool> Wait(const std::vector<std::uint64_t>& tasks, std::chrono::milliseconds most);
    // GUI thread. Whether a task, under way or abandoned, still uses `client`. One that does not
    // may be deleted once EndTasksOf has let go of its tasks.
    bool Uses(const ISpeakerClient* client);
    // GUI thread. Whether a task has not ended yet or its late outcome has not reached the window.
    bool Pending() const;
    // GUI thread. Every task asks nothing more, and no late outcome reaches the window.
    void Abandon();
    // GUI thread. Abandons the tasks of `client` (null: all) and waits for their threads (the
    // window is ending, or deletes the speaker).
    void EndTasksOf(const ISpeakerClient* client);

private:
    struct Task;
    void Ended(std::uint64_t number);

    const WindowLink window;
    std::uint64_t last = 0;
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::condition_variable> ended = std::make_shared<std::condition_variable>();
    std::vector<std::shared_ptr<Task>> tasks;
};
