// The boxes hosts on the network make come: one of each cause a minute for one address.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/widgets/AddressBoxes.h"

namespace {

using namespace std::chrono_literals;

struct BoxCase {
    const char* what;
    std::chrono::milliseconds at;  // after the first box
    MessageCause cause;
    std::string address;
    bool shown;
};

// A host that announces itself and drops its connection every two seconds raised 18 to 36 boxes
// a minute: now one of each cause, and the next once the minute has passed.
TEST(AddressBoxes, OneBoxOfEachCauseAMinuteForOneAddress) {
    const std::vector<BoxCase> cases = {
        {"the first", 0ms, MessageCause::LostSpeakers, "10.0.0.2", true},
        {"the same again", 2s, MessageCause::LostSpeakers, "10.0.0.2", false},
        {"another cause of the address", 2s, MessageCause::DuplicateAnnouncement, "10.0.0.2", true},
        {"another address", 3s, MessageCause::LostSpeakers, "10.0.0.3", true},
        {"just within the minute", 59999ms, MessageCause::LostSpeakers, "10.0.0.2", false},
        {"a minute after the first", 60s, MessageCause::LostSpeakers, "10.0.0.2", true},
        {"a logged one does not count", 61s, MessageCause::DuplicateAnnouncement, "10.0.0.2", false},
        {"nor keeps it from the next minute", 62s, MessageCause::DuplicateAnnouncement, "10.0.0.2", true},
    };
    AddressBoxes boxes;
    const auto start = AddressBoxes::Clock::now();
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(boxes.Take(c.cause, c.address, start + c.at), c.shown);
    }
}

// However many addresses come, the record keeps those of the last minute.
TEST(AddressBoxes, ManyAddressesAreForgottenAfterTheirMinute) {
    AddressBoxes boxes;
    const auto start = AddressBoxes::Clock::now();
    for (int i = 0; i < 5000; ++i)
        EXPECT_TRUE(
            boxes.Take(MessageCause::FatalNetworkError, "host " + std::to_string(i), start + i * 20ms));
    EXPECT_FALSE(boxes.Take(MessageCause::FatalNetworkError, "host 4999", start + 100s));
    EXPECT_TRUE(boxes.Take(MessageCause::FatalNetworkError, "host 0", start + 100s));
}

}  // namespace
