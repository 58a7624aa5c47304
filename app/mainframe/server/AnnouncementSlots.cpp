/*
 * Counts taken announcement slots under one mutex, both in all and per address. Take checks both
 * bounds and returns a Slot handle. When the last copy of that handle goes, its destructor gives
 * the count back through GiveBack.
 */
#include "app/mainframe/server/AnnouncementSlots.h"

// A taken slot: its address, and the table it goes back to when the last handle goes.
struct AnnouncementSlots::Slot {
    // Keeps the table alive until this slot has given itself back.
    std::shared_ptr<AnnouncementSlots> table;
    std::string address;
    Slot(std::shared_ptr<AnnouncementSlots> table, std::string address)
        : table(std::move(table)), address(std::move(address)) {}
    ~Slot() { table->GiveBack(address); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
};

std::shared_ptr<AnnouncementSlots> AnnouncementSlots::Make(std::size_t total, std::size_t per_address) {
    return std::shared_ptr<AnnouncementSlots>(new AnnouncementSlots(total, per_address));
}

std::shared_ptr<void> AnnouncementSlots::Take(const std::string& address) {
    {
        std::lock_guard lock(mutex);
        if (held >= total)
            return nullptr;
        auto it = by_address.find(address);
        // An address with no entry holds no slot, so only the total bound applies to it.
        if (it != by_address.end() && it->second >= per_address)
            return nullptr;
        ++held;
        ++by_address[address];
    }
    return std::make_shared<Slot>(shared_from_this(), address);
}

void AnnouncementSlots::GiveBack(const std::string& address) {
    std::lock_guard lock(mutex);
    --held;
    auto it = by_address.find(address);
    // An entry that drops to zero is erased, so by_address lists only addresses that hold a slot,
    // and HeldBy reports 0 for the rest.
    if (it != by_address.end() && --it->second == 0)
        by_address.erase(it);
}

bool AnnouncementSlots::Full() const {
    std::lock_guard lock(mutex);
    return held >= total;
}

std::size_t AnnouncementSlots::Held() const {
    std::lock_guard lock(mutex);
    return held;
}

std::size_t AnnouncementSlots::HeldBy(const std::string& address) const {
    std::lock_guard lock(mutex);
    auto it = by_address.find(address);
    return it == by_address.end() ? 0 : it->second;
}
