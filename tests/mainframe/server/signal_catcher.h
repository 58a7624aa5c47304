#pragma once
// Stands in for the program's own SIGINT/SIGTERM watcher in the server tests: catches the two
// signals for as long as it lives and calls the handler for each, so a test can check that a
// server told not to handle signals (handle_signals false) leaves them to the window.
#include <functional>
#include <memory>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

class SignalCatcher {
public:
    // `on_signal` runs on the watcher's own thread with the signal number; it must only hand
    // work to the GUI thread (CallAfter, wxQueueEvent). The signals are caught from the
    // moment the constructor returns.
    explicit SignalCatcher(std::function<void(int)> on_signal);
    ~SignalCatcher();  // stops catching and joins its thread
    SignalCatcher(const SignalCatcher&) = delete;
    SignalCatcher& operator=(const SignalCatcher&) = delete;

private:
    void Wait();

    std::function<void(int)> on_signal;
    boost::asio::io_context io{1};
    std::unique_ptr<boost::asio::signal_set> signals;
    std::thread thread;
};
