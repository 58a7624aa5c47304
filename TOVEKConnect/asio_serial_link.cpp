#include "TOVEKConnect/asio_serial_link.h"

#include <termios.h>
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
        UnlockTtyExclusive(port.native_handle());
        boost::system::error_code ignored;
        port.close(ignored);
    }
}

void AsioSerialLink::Write(std::span<const std::uint8_t> frame) {
    asio::write(port, asio::buffer(frame.data(), frame.size()));
}

void AsioSerialLink::ReadWithTimeout(std::span<std::uint8_t> buffer, std::chrono::microseconds timeout) {
    asio::steady_timer timer(io);
    bool timer_done = false;
    bool read_done = false;
    boost::system::error_code read_error;
    timer.expires_after(timeout);
    timer.async_wait([&](const boost::system::error_code&) { timer_done = true; });
    asio::async_read(port, asio::buffer(buffer.data(), buffer.size()),
                     [&](const boost::system::error_code& ec, std::size_t) {
                         read_error = ec;
                         read_done = true;
                     });
    io.restart();
    bool cancelled = false;
    // Both handlers have run when the loop ends, so none outlives `buffer`.
    while (io.run_one() > 0) {
        if (read_done) {
            timer.cancel();
        } else if (timer_done && !cancelled) {
            port.cancel();  // a failure here is the port layer's "cancel" error
            cancelled = true;
        }
    }
    if (!read_done || read_error)
        throw SerialTimeoutError();
}

void AsioSerialLink::DiscardInput() {
    ::tcflush(port.native_handle(), TCIFLUSH);
}
