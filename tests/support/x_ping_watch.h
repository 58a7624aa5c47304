#pragma once
// Watches from outside whether a program's window answers, as a window manager does: an X
// client of its own sends the window the X server's "_NET_WM_PING" (a WM_PROTOCOLS client
// message) every `every` milliseconds and waits for the toolkit to send it back to the root
// window. The toolkit answers from its event loop (a modal loop's too), so a ping waits exactly
// as long as the window cannot take a click, a key or a repaint. Every ping is kept (when it was
// sent, how long it waited), so that a test can tell which of its steps held the window.
//
// The window is found by its title's beginning and, when given, the process that made it
// (_NET_WM_PID), among the root window's children and theirs (a window manager's frames hold
// the programs' windows); it is looked for again while it is not there. A window that is
// unmapped or destroyed answers nothing more: its pings waited until then.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vn2test {

class XPingWatch {
public:
    using Clock = std::chrono::steady_clock;

    struct Ping {
        Clock::time_point sent;
        // How long it waited for its answer; none while no answer has come.
        std::optional<std::chrono::milliseconds> waited;
    };

    // `display` (":N") and its X authority file (empty: the one XAUTHORITY names); `pid` 0 takes
    // any process's window with that title.
    XPingWatch(std::string display, std::string auth_file, pid_t pid, std::string title = "Orvane Audio VN2",
               std::chrono::milliseconds every = std::chrono::milliseconds(100));
    ~XPingWatch();
    XPingWatch(const XPingWatch&) = delete;
    XPingWatch& operator=(const XPingWatch&) = delete;

    // Stops pinging; a ping still unanswered counts as waiting until now.
    void Stop();

    // The longest wait for an answer of a ping sent in [from, to) (every ping by default); a
    // ping not answered yet waits until now (or until Stop).
    std::chrono::milliseconds Longest(Clock::time_point from = Clock::time_point::min(),
                                      Clock::time_point to = Clock::time_point::max()) const;
    // When the ping that waited longest was sent.
    std::optional<Clock::time_point> LongestSent(Clock::time_point from = Clock::time_point::min(),
                                                 Clock::time_point to = Clock::time_point::max()) const;
    // How long the oldest ping not answered yet has waited so far (0: none waits).
    std::chrono::milliseconds Unanswered() const;
    long Sent() const;
    long Answered() const;
    // Whether the window was found (pings go out only then).
    bool Found() const { return found; }
    // Why the watch could not connect to the display, or empty.
    std::string Problem() const;

private:
    void Run();
    std::chrono::milliseconds WaitOf(const Ping& ping, Clock::time_point now) const;

    const std::string display;
    const std::string auth_file;
    const pid_t pid;
    const std::string title;
    const std::chrono::milliseconds every;
    std::atomic<bool> stop{false};
    std::atomic<bool> found{false};
    mutable std::mutex lock;
    std::vector<Ping> pings;
    std::optional<Clock::time_point> stopped_at;
    std::string problem;
    std::thread pinger;
};

}  // namespace vn2test
