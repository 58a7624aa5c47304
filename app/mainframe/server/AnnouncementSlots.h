#pragma once
// The announcements the announcement server lets wait: a connection from its accept until the
// window has listed or refused the speaker it announced (its read, its queued event, the
// connect and questions of its handshake). Each waiting announcement holds a slot; whichever
// thread lets go of the last copy of the slot's handle gives it back.
//
// Bounded in all and per announcing address: a host that announces itself again and again
// while its earlier announcements wait (its command port accepting and never answering) holds
// a few slots at most, and the others stay for every other speaker. While all are taken the
// server accepts nothing more; connections wait in the system's queue until a slot is free.
//
// Any thread.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class AnnouncementSlots : public std::enable_shared_from_this<AnnouncementSlots> {
public:
    // Made only as a shared object: its slots keep it.
    static std::shared_ptr<AnnouncementSlots> Make(std::size_t total, std::size_t per_address);

    // A slot for a connection from `address`, or null when that address holds its share or
    // every slot is taken.
    std::shared_ptr<void> Take(const std::string& address);
    bool Full() const;
    std::size_t Held() const;
    std::size_t HeldBy(const std::string& address) const;

private:
    struct Slot;
    AnnouncementSlots(std::size_t total, std::size_t per_address) : total(total), per_address(per_address) {}
    void GiveBack(const std::string& address);

    const std::size_t total;
    const std::size_t per_address;
    mutable std::mutex mutex;
    std::size_t held = 0;
    std::map<std::string, std::size_t> by_address;  // only addresses that hold one
};
