#pragma once
// The serial port of the machine as a bootloader link: Boost.Asio's serial port, held
// exclusively, with reads that end at a deadline.
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>

#include "TOVEKConnect/serial_link.h"

class AsioSerialLink : public ISerialLink {
public:
    // Opens the device (a bare name such as "ttyUSB0" is looked up in /dev), takes it
    // exclusively and sets 115200 baud, 8 data bits, 1 stop bit, even parity, no flow
    // control. Throws boost::system::system_error naming the failed step ("open",
    // "set_option", "lock").
    explicit AsioSerialLink(const std::string& port_name);
    ~AsioSerialLink() override;
    AsioSerialLink(const AsioSerialLink&) = delete;
    AsioSerialLink& operator=(const AsioSerialLink&) = delete;

    void Write(std::span<const std::uint8_t> frame, std::chrono::microseconds timeout) override;
    void ReadWithTimeout(std::span<std::uint8_t> buffer, std::chrono::microseconds timeout) override;
    void DiscardInput() override;
    std::size_t Pending() override;
    IModemLines& Lines() override { return *lines; }

    static std::string DevicePath(const std::string& port_name);

    // The bootloader's line settings, in the order they are applied.
    struct LineSettings {
        boost::asio::serial_port_base::baud_rate baud{115200};
        boost::asio::serial_port_base::character_size data_bits{8};
        boost::asio::serial_port_base::stop_bits stop{boost::asio::serial_port_base::stop_bits::one};
        boost::asio::serial_port_base::parity parity{boost::asio::serial_port_base::parity::even};
        boost::asio::serial_port_base::flow_control flow{boost::asio::serial_port_base::flow_control::none};
    };

private:
    struct Outcome {
        boost::system::error_code error;
        bool timed_out = false;  // ended by the deadline (the operation was cancelled)
    };
    // Starts one asynchronous operation (`start` gets its completion handler) and runs the
    // context until it has ended or the deadline has cancelled it.
    template <typename Start>
    Outcome RunWithDeadline(std::chrono::microseconds timeout, Start start);

    // Each port runs its own context, and only inside ReadWithTimeout on the calling thread,
    // so two ports on two threads never share handlers.
    boost::asio::io_context io;
    boost::asio::serial_port port;
    std::unique_ptr<IModemLines> lines;
    bool output_stuck = false;  // a write ran out of time: the other end takes nothing
};
