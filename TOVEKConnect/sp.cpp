#include "TOVEKConnect/sp.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "TOVEKConnect/asio_serial_link.h"

std::unique_ptr<ISerialLink> SP::Open(const std::string& port_name) {
    return std::make_unique<AsioSerialLink>(port_name);
}

SP::SP(ISerialLink& link, SpTimings timings, DebugLog log)
    : link(link), timings(timings), log(std::move(log)) {}

void SP::Log(int line, const char* function, const std::string& text) {
    if (log)
        log(__FILE__, line, function, text);
}

void SP::CheckStop() const {
    if (stop && stop->load())
        throw RunStopped();
}

void SP::Pause(std::chrono::milliseconds pause) const {
    constexpr auto slice = std::chrono::milliseconds(20);
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        CheckStop();
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, slice));
    }
}

void SP::EnterBootloader() {
    IModemLines& lines = link.Lines();
    lines.Set(ModemLine::dtr, false);
    lines.Set(ModemLine::rts, true);
    std::this_thread::sleep_for(timings.dtr_pulse);
    lines.Set(ModemLine::dtr, true);
}

void SP::ReadWithTimeout(std::span<std::uint8_t> buffer, std::chrono::microseconds timeout) {
    link.ReadWithTimeout(buffer, timeout);
}

std::uint8_t SP::ReadByte(std::chrono::microseconds timeout) {
    std::uint8_t byte = 0;
    ReadWithTimeout({&byte, 1}, timeout);
    return byte;
}

std::uint8_t SP::ReadByteUnlessStopped(std::chrono::microseconds timeout) {
    if (!stop)
        return ReadByte(timeout);
    constexpr auto slice = std::chrono::microseconds(50'000);
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        CheckStop();
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
        try {
            // The last slice fails with the time-out of the whole wait.
            return ReadByte(std::max(std::chrono::microseconds(1), std::min(left, slice)));
        } catch (const SerialTimeoutError&) {
            if (left <= slice)
                throw;
        }
    }
}

void SP::Send(std::vector<std::uint8_t> frame) {
    // The time the bytes need on the line (11 bits each at 115200 baud) on top of the margin.
    const auto on_line = std::chrono::microseconds(96) * static_cast<long>(frame.size());
    link.Write(frame, timings.write_timeout + on_line);
}

void SP::SendCommand(std::uint8_t code) {
    // The bootloader speaks only when spoken to: whatever is waiting now was not asked for, and
    // would be taken for the answer to this command.
    if (link.Pending() > 0) {
        link.DiscardInput();
        throw std::runtime_error(kSpUnexpectedInput);
    }
    Send({code, static_cast<std::uint8_t>(code ^ 0xFF)});
}

void SP::start_dataframe() {
    bool last_timed_out = false;
    for (int attempt = 0; attempt < timings.sync_attempts; ++attempt) {
        // A byte left from a reset or from a reply that came too late would be taken for the
        // answer to this SYNC and put every later reply one byte behind its command.
        CheckStop();
        link.DiscardInput();
        Send({SYNC});
        Pause(timings.sync_pause);
        try {
            if (ReadByteUnlessStopped(timings.reply_timeout) == ACK) {
                Log(__LINE__, __func__, "Dataframe successfully acked.");
                return;
            }
            last_timed_out = false;
        } catch (const SerialTimeoutError& e) {
            Log(__LINE__, __func__, std::string("Start dataframe exception, ") + e.what());
            last_timed_out = true;
        }
    }
    if (last_timed_out)
        throw SerialTimeoutError();
    throw std::runtime_error(kSpSyncFailed);
}

void SP::ReadReplyPart(std::span<std::uint8_t> part, const ReplyFaults& faults) {
    try {
        ReadWithTimeout(part, timings.reply_timeout);
    } catch (const SerialTimeoutError&) {
        // The deadline holds for the whole part, so a bootloader that sends each byte a little
        // under it apart misses it without having stopped: one more byte within another reply
        // time-out tells a reply still coming in from one that ended short.
        bool still_coming = false;
        try {
            (void)ReadByte(timings.reply_timeout);
            still_coming = true;
        } catch (const SerialTimeoutError&) {
        }
        link.DiscardInput();
        throw std::runtime_error(still_coming ? faults.late : faults.cut);
    }
}

void SP::ReadReplyEnd(const ReplyFaults& faults) {
    std::uint8_t last = 0;
    ReadReplyPart({&last, 1}, faults);
    if (last != ACK) {
        // The count byte and the bytes that came disagree: whatever follows is no reply to
        // the next command.
        link.DiscardInput();
        throw std::runtime_error(faults.unclosed);
    }
}

BootloaderInfo SP::Get() {
    static constexpr ReplyFaults faults{kSpGetReplyCut, kSpGetReplyLate, kSpGetReplyUnclosed};
    SendCommand(CMD_GET);
    BootloaderInfo info;
    if (ReadByte(timings.reply_timeout) != ACK)
        return info;
    std::uint8_t head[2] = {};
    ReadReplyPart(head, faults);
    std::vector<std::uint8_t> commands(head[0]);
    if (!commands.empty())
        ReadReplyPart(commands, faults);
    ReadReplyEnd(faults);
    info.version = head[1];
    info.commands = std::move(commands);
    return info;
}

std::vector<std::uint8_t> SP::GetID() {
    static constexpr ReplyFaults faults{kSpGetIdReplyCut, kSpGetIdReplyLate, kSpGetIdReplyUnclosed};
    SendCommand(CMD_GET_ID);
    if (ReadByte(timings.reply_timeout) != ACK)
        return {};
    std::uint8_t n = 0;
    ReadReplyPart({&n, 1}, faults);
    std::vector<std::uint8_t> id(static_cast<std::size_t>(n) + 1);
    ReadReplyPart(id, faults);
    ReadReplyEnd(faults);
    return id;
}

bool SP::ReadoutUnprotect() {
    SendCommand(CMD_READOUT_UNPROTECT);
    std::uint8_t reply[2] = {};
    ReadWithTimeout(reply, timings.reply_timeout);
    return reply[0] == ACK && reply[1] == ACK;
}

bool SP::WriteUnprotect() {
    SendCommand(CMD_WRITE_UNPROTECT);
    std::uint8_t reply[2] = {};
    ReadWithTimeout(reply, timings.reply_timeout);
    return reply[0] == ACK && reply[1] == ACK;
}

void SP::ExtendedErase() {
    SendCommand(CMD_EXTENDED_ERASE);
    if (ReadByte(timings.reply_timeout) != ACK)
        throw std::runtime_error(kSpEraseFailed);
    // 0xFFFF is the global mass erase; its checksum is 0xFF ^ 0xFF.
    Send({0xFF, 0xFF, 0x00});
    if (ReadByte(timings.long_timeout) != ACK)
        throw std::runtime_error(kSpEraseFailed);
}

std::vector<std::uint8_t> SP::AddressFrame(std::uint32_t address) {
    std::vector<std::uint8_t> frame = {
        static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    frame.push_back(static_cast<std::uint8_t>(frame[0] ^ frame[1] ^ frame[2] ^ frame[3]));
    return frame;
}

std::vector<std::uint8_t> SP::DataFrame(const std::uint8_t* data, std::uint16_t count) {
    if (count < 1 || count > 256)
        throw std::runtime_error(kSpBadLength);
    std::vector<std::uint8_t> frame;
    frame.reserve(count + 2u);
    frame.push_back(static_cast<std::uint8_t>(count - 1));
    frame.insert(frame.end(), data, data + count);
    std::uint8_t x = 0;
    for (std::uint8_t b : frame)
        x ^= b;
    frame.push_back(x);
    return frame;
}

void SP::WriteMemory(std::uint32_t address, const std::uint8_t* data, std::uint16_t count) {
    // Checked before anything is sent: a count of 0 would announce 256 bytes and leave the
    // bootloader waiting for data that never comes.
    std::vector<std::uint8_t> data_frame = DataFrame(data, count);
    SendCommand(CMD_WRITE_MEMORY);
    if (ReadByte(timings.reply_timeout) != ACK)
        throw std::runtime_error(kSpWriteInitFailed);
    Send(AddressFrame(address));
    if (ReadByte(timings.reply_timeout) != ACK)
        throw std::runtime_error(kSpWriteAddressFailed);
    Send(std::move(data_frame));
    if (ReadByte(timings.long_timeout) != ACK)
        throw std::runtime_error(kSpWriteDataFailed);
}

std::vector<std::uint8_t> SP::Cmd_Read(std::uint32_t address, std::uint16_t count) {
    if (count < 1 || count > 256)
        throw std::runtime_error(kSpBadLength);
    SendCommand(CMD_READ_MEMORY);
    std::uint8_t reply = ReadByte(timings.reply_timeout);
    if (reply != ACK)
        throw BootloaderRefusal("Initial command failed " + std::to_string(reply));
    Send(AddressFrame(address));
    reply = ReadByte(timings.reply_timeout);
    if (reply != ACK)
        throw BootloaderRefusal("Address failed, " + std::to_string(reply));
    const auto n = static_cast<std::uint8_t>(count - 1);
    Send({n, static_cast<std::uint8_t>(n ^ 0xFF)});
    if (ReadByte(timings.reply_timeout) != ACK)
        throw BootloaderRefusal("got nack");
    std::vector<std::uint8_t> data(count);
    ReadWithTimeout(data, timings.long_timeout);
    return data;
}
