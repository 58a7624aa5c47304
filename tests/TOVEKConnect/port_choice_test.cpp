/*
 * Checks ChoosePortIndex, which picks a serial port from a list or returns -1. The previously used
 * port wins if it is still listed. Otherwise the bridge name decides; it matches a whole listed
 * name, with case ignored. Otherwise a lone listed port is taken.
 */
#include <gtest/gtest.h>

#include "TOVEKConnect/port_choice.h"

namespace {

TEST(PortChoice, UserChoiceThenBridgeThenLonePort) {
    struct Row {
        const char* name;
        std::vector<std::string> listed;
        std::string bridge;
        std::string previous;
        int expected;
    };
    // In bridge_is_a_whole_name, "/dev/ttyUSB01" only starts with the bridge name, so nothing is
    // chosen. In previous_gone_bridge_decides, the previous port is missing, so the bridge at
    // index 1 wins.
    const Row rows[] = {
        {"nothing_listed", {}, "", "", -1},
        {"lone_port", {"/dev/ttyS0"}, "", "", 0},
        {"bridge_among_others", {"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyUSB0", "", 1},
        {"bridge_matches_without_case", {"/dev/ttyS0", "/dev/ttyUSB0"}, "/DEV/TTYUSB0", "", 1},
        {"bridge_is_a_whole_name", {"/dev/ttyS0", "/dev/ttyUSB01"}, "/dev/ttyUSB0", "", -1},
        {"bridge_absent_two_ports", {"/dev/ttyS0", "/dev/ttyACM0"}, "/dev/ttyUSB0", "", -1},
        {"bridge_absent_lone_port", {"/dev/ttyS0"}, "/dev/ttyUSB0", "", 0},
        {"previous_beats_bridge", {"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyUSB0", "/dev/ttyS0", 0},
        {"previous_gone_bridge_decides", {"/dev/ttyS0", "/dev/ttyUSB1"}, "/dev/ttyUSB1", "/dev/ttyUSB0", 1},
        {"previous_gone_nothing_decides", {"/dev/ttyS0", "/dev/ttyS1"}, "", "/dev/ttyUSB0", -1},
    };
    // The row name is streamed into each failure so that the failing case can be identified.
    for (const Row& row : rows)
        EXPECT_EQ(ChoosePortIndex(row.listed, row.bridge, row.previous), row.expected) << row.name;
}

}  // namespace
