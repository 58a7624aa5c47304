#include "signal_catcher.h"

#include <csignal>
#include <exception>

#include "QVRConnect/DebugLog.h"

SignalCatcher::SignalCatcher(std::function<void(int)> handler) : on_signal(std::move(handler)) {
    // Registered here, on the creating thread, so that no signal slips through before the
    // thread runs.
    signals = std::make_unique<boost::asio::signal_set>(io, SIGINT, SIGTERM);
    Wait();
    thread = std::thread([this] {
        try {
            io.run();
        } catch (const std::exception& e) {
            QVR_LOG_DEBUG(std::string("Exception: ") + e.what() + "\n");
        }
    });
}

SignalCatcher::~SignalCatcher() {
    io.stop();
    if (thread.joinable())
        thread.join();
    signals.reset();
}

void SignalCatcher::Wait() {
    signals->async_wait([this](const boost::system::error_code& ec, int signal_number) {
        if (ec)
            return;
        QVR_LOG_DEBUG("Signal " + std::to_string(signal_number) + " received, closing the window");
        try {
            if (on_signal)
                on_signal(signal_number);
        } catch (const std::exception& e) {
            QVR_LOG_DEBUG(std::string("Exception: ") + e.what() + "\n");
        }
        // A close the user cancelled can be asked for again.
        Wait();
    });
}
