#include "TOVEKConnect/asio_serial_link.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "platform/exclusive_tty.h"

namespace asio = boost::asio;

std::string AsioSerialLink::DevicePath(const std::string& port_name) {
    if (port_name.find('/') != std::string::npos)
        return port_name;
    return "/dev/" + port_name;
}

AsioSerialLink::AsioSerialLink(const std::string& port_name) : port(io) {
    port.open(DevicePath(port_name));
    try {
        LockTtyExclusive(port.native_handle());
    } catch (const std::system_error& e) {
        throw boost::system::system_error(e.code().value(), boost::system::generic_category(), "lock");
    }
    try {
        const LineSettings settings;
        port.set_option(settings.baud);
        port.set_option(settings.data_bits);
        port.set_option(settings.stop);
        port.set_option(settings.parity);
        port.set_option(settings.flow);
    } catch (...) {
        UnlockTtyExclusive(port.native_handle());
        throw;
    }
    lines = std::make_unique<TtyModemLines>(port.native_handle());
}

AsioSerialLink::~AsioSerialLink() {
    if (port.is_open()) {
        // After a write the other end did not take, what is left of it is dropped: closing a
        // serial port otherwise waits for its output to drain (up to half a minute on a USB
        // serial bridge). Otherwise every frame was answered, so nothing is pending.
        if (output_stuck)
            ::tcflush(port.native_handle(), TCOFLUSH);
        UnlockTtyExclusive(port.native_handle());
        boost::system::error_code ignored;
        port.close(ignored);
    }
}

template <typename Start>
AsioSerialLink::Outcome AsioSerialLink::RunWithDeadline(std::chrono::microseconds timeout, Start start) {
    asio::steady_timer timer(io);
    bool timer_done = false;
    bool done = false;
    Outcome outcome;
    timer.expires_after(timeout);
    timer.async_wait([&](const boost::system::error_code&) { timer_done = true; });
    start([&](const boost::system::error_code& ec, std::size_t) {
        outcome.error = ec;
        done = true;
    });
    io.restart();
    // Both handlers have run when the loop ends, so none outlives the caller's buffer.
    while (io.run_one() > 0) {
        if (done) {
            timer.cancel();
        } else if (timer_done && !outcome.timed_out) {
            port.cancel();  // a failure here is the port layer's "cancel" error
            outcome.timed_out = true;
        }
    }
    // A cancel that came after the operation had ended by itself (done, or failed on its own)
    // changes nothing.
    if (outcome.error != asio::error::operation_aborted)
        outcome.timed_out = false;
    return outcome;
}

void AsioSerialLink::Write(std::span<const std::uint8_t> frame, std::chrono::microseconds timeout) {
    const Outcome outcome = RunWithDeadline(timeout, [&](auto handler) {
        asio::async_write(port, asio::buffer(frame.data(), frame.size()), handler);
    });
    if (outcome.timed_out) {
        output_stuck = true;
        throw SerialWriteTimeoutError();
    }
    if (outcome.error)
        throw SerialPortGoneError(outcome.error.message());
}

void AsioSerialLink::ReadWithTimeout(std::span<std::uint8_t> buffer, std::chrono::microseconds timeout) {
    const Outcome outcome = RunWithDeadline(timeout, [&](auto handler) {
        asio::async_read(port, asio::buffer(buffer.data(), buffer.size()), handler);
    });
    if (outcome.timed_out)
        throw SerialTimeoutError();
    if (outcome.error)
        throw SerialPortGoneError(outcome.error.message());
}

void AsioSerialLink::DiscardInput() {
    ::tcflush(port.native_handle(), TCIFLUSH);
}

std::size_t AsioSerialLink::Pending() {
    int waiting = 0;
    if (::ioctl(port.native_handle(), FIONREAD, &waiting) != 0)
        return 0;
    return waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}
