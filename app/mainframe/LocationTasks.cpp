#include "app/mainframe/LocationTasks.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "QVRConnect/DebugLog.h"

struct LocationTasks::Task {
    std::uint64_t number = 0;
    ISpeakerClient* speaker = nullptr;
    std::shared_ptr<Task> after;  // the task of the same speaker started before, while it ran
    Work work;
    Late late;
    std::atomic<bool> abandoned{false};
    bool done = false;        // under the mutex
    bool waited_out = false;  // GUI thread: its outcome comes late
    bool told = false;        // GUI thread: its end has reached the window
    std::thread thread;

    ~Task() {
        abandoned = true;
        if (thread.joinable())
            thread.join();
    }
};

LocationTasks::LocationTasks(const WindowLink& window) : window(window) {}

LocationTasks::~LocationTasks() {
    EndTasksOf(nullptr);
}

std::uint64_t LocationTasks::Start(ISpeakerClient* speaker, Work work, Late late) {
    auto task = std::make_shared<Task>();
    task->number = ++last;
    task->speaker = speaker;
    task->work = std::move(work);
    task->late = std::move(late);
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
        if ((*it)->speaker == speaker) {
            task->after = *it;
            break;
        }
    }
    // The thread holds what it waits on and what it runs; the task itself stays the window's.
    Task* const t = task.get();
    auto run = [t, mutex = mutex, ended = ended, link = window, this, number = task->number] {
        // A lost speaker is asked nothing more: it is about to go (its task was started before
        // its loss reached the window).
        const auto go_on = [t] { return !t->abandoned.load() && !t->speaker->IsLost(); };
        if (t->after) {
            std::unique_lock<std::mutex> lock(*mutex);
            ended->wait(lock, [t] { return t->after->done; });
        }
        if (go_on()) {
            try {
                t->work(go_on);
            } catch (const std::exception& e) {
                QVR_LOG_DEBUG(std::string("A location's task failed: ") + e.what());
            }
        }
        {
            const std::lock_guard<std::mutex> lock(*mutex);
            t->done = true;
        }
        ended->notify_all();
        link.Post([this, number] { Ended(number); });
    };
    tasks.push_back(task);
    try {
        task->thread = std::thread(run);
    } catch (const std::system_error& e) {
        QVR_LOG_DEBUG(std::string("No thread for a location's task, run here: ") + e.what());
        run();
    }
    return task->number;
}

std::vector<bool> LocationTasks::Wait(const std::vector<std::uint64_t>& numbers,
                                      std::chrono::milliseconds most) {
    const auto deadline = std::chrono::steady_clock::now() + most;
    std::vector<std::shared_ptr<Task>> waited;
    for (std::uint64_t n : numbers) {
        auto it = std::find_if(tasks.begin(), tasks.end(), [n](const auto& t) { return t->number == n; });
        waited.push_back(it == tasks.end() ? nullptr : *it);
    }
    std::vector<bool> result(numbers.size(), true);
    std::unique_lock<std::mutex> lock(*mutex);
    ended->wait_until(lock, deadline, [&] {
        return std::all_of(waited.begin(), waited.end(), [](const auto& t) { return !t || t->done; });
    });
    for (std::size_t i = 0; i < waited.size(); ++i) {
        if (waited[i] && !waited[i]->done) {
            waited[i]->waited_out = true;
            result[i] = false;
        }
    }
    return result;
}

void LocationTasks::Ended(std::uint64_t number) {
    auto it =
        std::find_if(tasks.begin(), tasks.end(), [number](const auto& t) { return t->number == number; });
    if (it == tasks.end())
        return;
    const std::shared_ptr<Task> task = *it;
    task->told = true;
    // Those that have ended and been told are joined (at once) and let go of; a later task of
    // the same speaker keeps what it waits on.
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(), [](const auto& t) { return t->told; }),
                tasks.end());
    if (task->waited_out && !task->abandoned && task->late)
        task->late();
}

bool LocationTasks::Uses(const ISpeakerClient* client) {
    // A task whose work has ended touches its speaker no more (what it still posts names it
    // only by number).
    const std::lock_guard<std::mutex> lock(*mutex);
    return std::any_of(tasks.begin(), tasks.end(),
                       [client](const auto& t) { return t->speaker == client && !t->done; });
}

bool LocationTasks::Pending() const {
    return !tasks.empty();
}

void LocationTasks::Abandon() {
    for (auto& task : tasks)
        task->abandoned = true;
}

void LocationTasks::EndTasksOf(const ISpeakerClient* client) {
    for (auto& task : tasks)
        if (!client || task->speaker == client)
            task->abandoned = true;
    // The last first: a task may wait for the one before it.
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
        if (!client || (*it)->speaker == client)
            if ((*it)->thread.joinable())
                (*it)->thread.join();
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                               [client](const auto& t) { return !client || t->speaker == client; }),
                tasks.end());
}
