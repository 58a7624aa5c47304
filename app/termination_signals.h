#pragma once
// SIGINT and SIGTERM for the whole life of a main window, not only while its announcement
// server runs: each signal calls the handler, which posts a close of the window to the GUI
// thread, so the program ends the normal way (speakers disconnected, settings saved). While
// no watcher (and no server) lives, the signals keep their default action.
//
// A window that keeps a watcher sets MainFrameServer::Options::handle_signals to false, so
// one signal asks for one close.
#include <functional>
#include <memory>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

class TerminationSignalWatcher {
public:
    // `on_signal` runs on the watcher's own thread with the signal number; it must only hand
    // work to the GUI thread (CallAfter, wxQueueEvent). The signals are caught from the
    // moment the constructor returns.
    explicit TerminationSignalWatcher(std::function<void(int)> on_signal);
    ~TerminationSignalWatcher();  // stops catching and joins its thread
    TerminationSignalWatcher(const TerminationSignalWatcher&) = delete;
    TerminationSignalWatcher& operator=(const TerminationSignalWatcher&) = delete;

private:
    void Wait();

    std::function<void(int)> on_signal;
    boost::asio::io_context io{1};
    std::unique_ptr<boost::asio::signal_set> signals;
    std::thread thread;
};
