#pragma once
// A scripted bootloader link: every write is recorded, and each write makes the next
// scripted reply arrive in the input. Lines and discards are recorded too.
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "TOVEKConnect/serial_link.h"

class RecordingModemLines : public IModemLines {
public:
    bool Set(ModemLine line, bool asserted) override {
        changes.emplace_back(line, asserted);
        return true;
    }
    std::vector<std::pair<ModemLine, bool>> changes;
};

class FakeLink : public ISerialLink {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Replies in the order of the writes that trigger them; an empty reply is silence.
    void Script(std::vector<Bytes> replies) { scripted.assign(replies.begin(), replies.end()); }

    void Write(std::span<const std::uint8_t> frame, std::chrono::microseconds timeout) override {
        write_timeouts.push_back(timeout);
        writes.emplace_back(frame.begin(), frame.end());
        if (!scripted.empty()) {
            input.insert(input.end(), scripted.front().begin(), scripted.front().end());
            scripted.pop_front();
        }
    }
    void ReadWithTimeout(std::span<std::uint8_t> buffer, std::chrono::microseconds timeout) override {
        timeouts.push_back(timeout);
        if (input.size() < buffer.size()) {
            input.clear();  // what came is taken by the failed read
            throw SerialTimeoutError();
        }
        for (auto& b : buffer) {
            b = input.front();
            input.pop_front();
        }
    }
    void DiscardInput() override {
        ++discards;
        input.clear();
    }
    std::size_t Pending() override { return input.size(); }
    IModemLines& Lines() override { return lines; }

    std::vector<Bytes> writes;
    std::vector<std::chrono::microseconds> timeouts;
    std::vector<std::chrono::microseconds> write_timeouts;
    std::deque<std::uint8_t> input;
    std::deque<Bytes> scripted;
    int discards = 0;
    RecordingModemLines lines;
};
