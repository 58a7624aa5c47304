/*
 * Runs one thread per watch that pings a program's window from an X connection of its own and
 * records each ping's wait. The constructor starts `pinger` on Run, which connects to the display,
 * listens on the root window, and loops: every `every` it looks for the window if it has none,
 * sends a numbered ping and appends it to `pings`, then reads the events that came back and fills
 * in waits. `pings`, `stopped_at` and `problem` are shared under `lock` between that thread and
 * the readers, which compute waits with WaitOf. Stop fixes the end time first, then ends and joins
 * the thread; the destructor calls it.
 */
#include "support/x_ping_watch.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace vn2test {

namespace {

using namespace std::chrono_literals;
using Clock = XPingWatch::Clock;

// Marks the watch's own pings in the message's last but one word, their number in the last (the
// toolkit sends the whole message back), so that a window manager's ping is not taken for one.
constexpr std::uint32_t kMark = 0x56324e50;

// The MIT-MAGIC-COOKIE-1 of an X authority file: records of a two-byte family, then address,
// display number, name and data, each a two-byte big-endian length and its bytes.
struct Cookie {
    std::string name;
    std::string data;
};

// Returns the first MIT-MAGIC-COOKIE-1 record whatever its address or display number; a missing or
// unreadable file gives no bytes and so nullopt, as does a record cut short.
std::optional<Cookie> ReadCookie(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    const auto field = [&](std::string& out) {
        if (at + 2 > bytes.size())
            return false;
        const std::size_t length =
            (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
        at += 2;
        if (at + length > bytes.size())
            return false;
        out = bytes.substr(at, length);
        at += length;
        return true;
    };
    // Continues while at least a family's two bytes remain; a trailing single byte ends the loop.
    while (at + 2 <= bytes.size()) {
        at += 2;  // the family
        std::string address, number, name, data;
        if (!field(address) || !field(number) || !field(name) || !field(data))
            return std::nullopt;
        if (name == "MIT-MAGIC-COOKIE-1")
            return Cookie{name, data};
    }
    return std::nullopt;
}

// Deleter for the replies and events libxcb returns, which are released with free.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// Interns the name (creating the atom when absent) with a blocking round trip; an error reply
// yields XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// Reads at most 256 32-bit units (1024 bytes); an unset property gives an empty string.
std::string TextProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 256), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// Reads one 32-bit unit; nullopt when the property is unset, of another type, or holds fewer than
// 4 bytes.
std::optional<std::uint32_t> CardinalProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || reply->type != XCB_ATOM_CARDINAL || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// Children in the order the server lists them; empty when the query fails, for example for a
// window that has just gone.
std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t w) {
    Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!reply)
        return {};
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(reply.get()));
}

// True only when the window and all its ancestors are mapped.
bool Viewable(xcb_connection_t* c, xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

struct Atoms {
    xcb_atom_t protocols, ping, pid, name, utf8;
};

// The shown window below `parent` (down to `depth` levels) whose title begins with `title` and,
// when `pid` is set, that process `pid` made; 0 when there is none.
xcb_window_t FindWindow(xcb_connection_t* c, const Atoms& atoms, xcb_window_t parent, int depth, pid_t pid,
                        const std::string& title) {
    // Depth first, so the first match in the server's order wins, even one nested below a later
    // sibling.
    for (xcb_window_t w : Children(c, parent)) {
        std::string name = TextProperty(c, w, atoms.name, atoms.utf8);
        if (name.empty())
            name = TextProperty(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        // A prefix test: title "Ping watch" matches a window named "Ping watch window".
        if (name.rfind(title, 0) == 0 && Viewable(c, w)) {
            const auto owner = CardinalProperty(c, w, atoms.pid);
            // With `pid` above 0, a window without _NET_WM_PID never matches.
            if (pid <= 0 || (owner && static_cast<pid_t>(*owner) == pid))
                return w;
        }
        // Children are searched even below a window whose title matched but whose process did not.
        if (depth > 1)
            if (const xcb_window_t below = FindWindow(c, atoms, w, depth - 1, pid, title))
                return below;
    }
    return 0;
}

}  // namespace

// `pinger` is initialized last, so every member Run reads exists before the thread starts; it must
// stay the last member declared.
XPingWatch::XPingWatch(std::string display, std::string auth_file, pid_t pid, std::string title,
                       std::chrono::milliseconds every)
    : display(std::move(display)),
      auth_file(std::move(auth_file)),
      pid(pid),
      title(std::move(title)),
      every(every),
      pinger([this] { Run(); }) {}

XPingWatch::~XPingWatch() {
    Stop();
}

// `stopped_at` is set before `stop`, so unanswered pings are charged up to the first Stop only; a
// later call keeps that time, and its join is skipped because the thread is no longer joinable.
void XPingWatch::Stop() {
    {
        std::lock_guard hold(lock);
        if (!stopped_at)
            stopped_at = Clock::now();
    }
    stop = true;
    if (pinger.joinable())
        pinger.join();
}

// Called with `lock` held. An unanswered ping sent at t and stopped at t+1500ms waits 1500ms; one
// sent after `stopped_at` (between its setting and the thread seeing `stop`) clamps to 0.
std::chrono::milliseconds XPingWatch::WaitOf(const Ping& ping, Clock::time_point now) const {
    if (ping.waited)
        return *ping.waited;
    const Clock::time_point end = stopped_at ? *stopped_at : now;
    return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - ping.sent));
}

// Half-open range [from, to); 0 when no ping falls in it.
std::chrono::milliseconds XPingWatch::Longest(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard hold(lock);
    const auto now = Clock::now();
    std::chrono::milliseconds longest{0};
    for (const Ping& ping : pings)
        if (ping.sent >= from && ping.sent < to)
            longest = std::max(longest, WaitOf(ping, now));
    return longest;
}

// Starting at -1 lets a ping that waited 0ms still be chosen; the strict comparison keeps the
// earliest of equal waits. Nullopt only when no ping is in range.
std::optional<Clock::time_point> XPingWatch::LongestSent(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard hold(lock);
    const auto now = Clock::now();
    std::optional<Clock::time_point> when;
    std::chrono::milliseconds longest{-1};
    for (const Ping& ping : pings)
        if (ping.sent >= from && ping.sent < to && WaitOf(ping, now) > longest) {
            longest = WaitOf(ping, now);
            when = ping.sent;
        }
    return when;
}

long XPingWatch::Sent() const {
    std::lock_guard hold(lock);
    return static_cast<long>(pings.size());
}

// Counts pings closed by an unmap or destroy as well as real answers.
long XPingWatch::Answered() const {
    std::lock_guard hold(lock);
    return static_cast<long>(
        std::count_if(pings.begin(), pings.end(), [](const Ping& p) { return p.waited.has_value(); }));
}

// `pings` is in send order, so the first unanswered one is the oldest.
std::chrono::milliseconds XPingWatch::Unanswered() const {
    std::lock_guard hold(lock);
    const auto now = Clock::now();
    for (const Ping& ping : pings)
        if (!ping.waited)
            return WaitOf(ping, now);
    return std::chrono::milliseconds(0);
}

std::string XPingWatch::Problem() const {
    std::lock_guard hold(lock);
    return problem;
}

// Runs on `pinger` only; it alone touches the connection and `numbers`.
void XPingWatch::Run() {
    int screen_number = 0;
    xcb_connection_t* c = nullptr;
    // With no file given, xcb_connect finds the authority itself.
    std::optional<Cookie> cookie = auth_file.empty() ? std::nullopt : ReadCookie(auth_file);
    if (cookie) {
        xcb_auth_info_t auth{static_cast<int>(cookie->name.size()), cookie->name.data(),
                             static_cast<int>(cookie->data.size()), cookie->data.data()};
        c = xcb_connect_to_display_with_auth_info(display.c_str(), &auth, &screen_number);
    } else {
        c = xcb_connect(display.c_str(), &screen_number);
    }
    // Frees the connection on every return; libxcb returns a connection object even on failure,
    // which xcb_connection_has_error reports.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(c, xcb_disconnect);
    if (xcb_connection_has_error(c)) {
        std::lock_guard hold(lock);
        problem = "no connection to the X display " + display;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen the display string named, stopping at the last one there is.
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const Atoms atoms{Atom(c, "WM_PROTOCOLS"), Atom(c, "_NET_WM_PING"), Atom(c, "_NET_WM_PID"),
                      Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING")};
    // The toolkit sends its answer to the root window for those that watch its children.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    xcb_window_t window = 0;
    std::uint32_t next_number = 0;
    // Kept outside `pings` because only this thread reads it, so matching an answer needs no lock
    // until the ping is updated.
    std::vector<std::uint32_t> numbers;  // the pings' numbers, by their index in `pings`
    auto next_ping = Clock::now();
    // Also ends when the X server goes away; `problem` stays empty then.
    while (!stop && !xcb_connection_has_error(c)) {
        const auto now = Clock::now();
        // Scheduling from now rather than from the previous due time keeps a late pass from
        // sending a burst of pings.
        if (now >= next_ping) {
            next_ping = now + every;
            if (!window) {
                // Three levels: the root's children, their children and grandchildren, enough to
                // reach a program's window inside a manager's frame.
                window = FindWindow(c, atoms, root, 3, pid, title);
                if (window) {
                    found = true;
                    // Its own unmapping and end: a window that has gone answers nothing.
                    const std::uint32_t own = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &own);
                }
            }
            if (window) {
                xcb_client_message_event_t ping{};
                ping.response_type = XCB_CLIENT_MESSAGE;
                ping.format = 32;
                ping.window = window;
                ping.type = atoms.protocols;
                ping.data.data32[0] = atoms.ping;
                // No server time: the toolkit may take it as the time of the last user input.
                ping.data.data32[1] = XCB_CURRENT_TIME;
                // Numbers start at 1 and grow by one per ping.
                ping.data.data32[2] = window;
                ping.data.data32[3] = kMark;
                ping.data.data32[4] = ++next_number;
                // Not propagated, with no event mask, so it goes to the client that made the
                // window.
                xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
                xcb_flush(c);
                std::lock_guard hold(lock);
                pings.push_back({Clock::now(), std::nullopt});
                numbers.push_back(next_number);
            }
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_ping - Clock::now());
        // Sleeps until the next ping is due, but at most 20ms so `stop` is noticed soon; an
        // overdue ping gives 0.
        poll(&fd, 1, static_cast<int>(std::clamp<long long>(wait.count(), 0, 20)));
        // Drains every queued event before the next ping is considered.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            Reply<xcb_generic_event_t> event(raw);
            const auto answered_at = Clock::now();
            // Clearing the top bit lets an event sent with SendEvent, as the toolkit's answer is,
            // compare equal to its plain type.
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(raw);
                // Other client messages, and pings without the mark (a window manager's), are
                // passed over.
                if (message->type != atoms.protocols || message->data.data32[0] != atoms.ping ||
                    message->data.data32[3] != kMark)
                    continue;
                const std::uint32_t number = message->data.data32[4];
                const auto at = std::find(numbers.begin(), numbers.end(), number);
                // A number this watch never sent is ignored.
                if (at == numbers.end())
                    continue;
                std::lock_guard hold(lock);
                Ping& ping = pings[static_cast<std::size_t>(at - numbers.begin())];
                // Only the first answer counts; a repeated one leaves the wait as it was.
                if (!ping.waited)
                    ping.waited =
                        std::chrono::duration_cast<std::chrono::milliseconds>(answered_at - ping.sent);
            } else if ((type == XCB_DESTROY_NOTIFY &&
                        reinterpret_cast<const xcb_destroy_notify_event_t*>(raw)->window == window) ||
                       (type == XCB_UNMAP_NOTIFY &&
                        reinterpret_cast<const xcb_unmap_notify_event_t*>(raw)->window == window)) {
                // The window went (it is closing, or its program hid it): the pings it had not
                // answered waited until then, and it is looked for again.
                window = 0;
                // Every ping still open is closed at the moment the window went, so none keeps
                // growing while no window is there.
                std::lock_guard hold(lock);
                for (Ping& ping : pings)
                    if (!ping.waited)
                        ping.waited =
                            std::chrono::duration_cast<std::chrono::milliseconds>(answered_at - ping.sent);
            }
        }
    }
}

}  // namespace vn2test
