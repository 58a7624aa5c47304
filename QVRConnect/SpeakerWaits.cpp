/*
 * Lets any thread cut short every registered speaker wait at once and cap how long new waits last.
 * Each SpeakerWaitRegistration puts the address of its wake function into one shared set under one
 * mutex. CutShortSpeakerWaits bumps the counter and calls each registered function while holding
 * that mutex, so no registration is destroyed during its call.
 */
#include "QVRConnect/SpeakerWaits.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>

namespace {

std::atomic<std::uint64_t> cuts{0};
std::atomic<long long> bound_ms{0};  // 0: none

// Lock order: this mutex, then whatever a wake function takes (a client's read mutex).
std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<const std::function<void()>*>& Waiting() {
    static std::set<const std::function<void()>*> waiting;
    return waiting;
}

}  // namespace

void CutShortSpeakerWaits() {
    std::lock_guard lock(RegistryMutex());
    ++cuts;
    for (const std::function<void()>* wake : Waiting())
        (*wake)();
}

std::uint64_t SpeakerWaitCuts() {
    return cuts.load();
}

SpeakerWaitBound::SpeakerWaitBound(std::chrono::milliseconds most) : previous_ms(bound_ms.load()) {
    // A bound of 0 or less becomes 1 ms, because 0 means none; each destructor restores the bound
    // it found, so bounds must end in reverse order of creation.
    bound_ms = std::max<long long>(1, most.count());
}

SpeakerWaitBound::~SpeakerWaitBound() {
    bound_ms = previous_ms;
}

std::chrono::steady_clock::time_point BoundedSpeakerDeadline(std::chrono::steady_clock::time_point deadline) {
    const long long most = bound_ms.load();
    if (most <= 0)
        return deadline;
    return std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(most));
}

SpeakerWaitRegistration::SpeakerWaitRegistration(std::function<void()> wake) : wake(std::move(wake)) {
    std::lock_guard lock(RegistryMutex());
    Waiting().insert(&this->wake);
}

SpeakerWaitRegistration::~SpeakerWaitRegistration() {
    std::lock_guard lock(RegistryMutex());
    Waiting().erase(&wake);
}
