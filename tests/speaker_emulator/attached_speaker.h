#pragma once
// An emulated speaker announced to the test's own listener, with the panel's command
// connection open: the test plays the panel through plain sockets.
#include <gtest/gtest.h>

#include <string>

#include "raw_socket.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace emutest {

// The panel's frame, with its checksum summed by the test itself.
inline std::string PanelFrame(const std::string& word, const std::string& data = "") {
    std::string text = "QVR;" + word + (data.empty() ? "" : ";" + data);
    return text + ";" + std::to_string(ByteSum(text));
}

// The announcement a speaker sends, summed by the test.
inline std::string Announcement(const vn2emu::EmulatedSpeaker& s) {
    const std::string text = "QVR;SPKAVAIL;" + s.AnnouncedEndpoint();
    return text + ";" + std::to_string(ByteSum(text));
}

struct AttachedSpeaker {
    vn2emu::EmulatedSpeaker* speaker = nullptr;
    RawSocket link;     // the speaker's connection to the panel: every answer arrives here
    RawSocket command;  // the panel's command connection

    // Sends a frame on the command connection and reads `size` bytes of answer from the link.
    std::string Ask(const std::string& frame, std::size_t size,
                    std::chrono::milliseconds deadline = std::chrono::milliseconds(2000)) {
        command.Send(frame);
        return link.ReadExactly(size, deadline);
    }
};

// Announces `s` to `panel` (reading the announcement) and opens its command connection.
inline void Attach(vn2emu::EmulatedSpeaker& s, RawListener& panel, AttachedSpeaker& out) {
    out.speaker = &s;
    s.AnnounceTo("127.0.0.1", panel.Port());
    out.link = panel.Accept();
    ASSERT_TRUE(out.link.Valid());
    const auto expected = Announcement(s);
    ASSERT_EQ(out.link.ReadExactly(expected.size()), expected);
    out.command = RawSocket::Connect("127.0.0.1", s.CommandPort());
    ASSERT_TRUE(s.WaitForCommandConnection(std::chrono::milliseconds(2000)));
}

// Frames the tests send and the answers they expect, each checksum worked out by hand
// (see wire_test.cpp).
inline const std::string kSoloGet = "QVR;SPKSOLO_GET;158";
inline const std::string kSoloSetOn = "QVR;SPKSOLO_SET;ON;130";
inline const std::string kAck = "QVR;ACK;3";
inline const std::string kAckOff = "QVR;ACK;OFF;25";
inline const std::string kAckOn = "QVR;ACK;ON;219";
inline const std::string kAlive = "QVR;ALIVE;165";

}  // namespace emutest
