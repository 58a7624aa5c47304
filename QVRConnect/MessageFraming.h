#pragma once
// The speaker protocol frame: "QVR", the command word, the data text when not empty, and
// the byte-sum checksum, joined by ";", no terminator. Byte strings throughout.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

// Byte sum of the text modulo 256.
std::uint8_t MessageChecksum(std::string_view text);
// The text, ";" and its checksum in decimal.
std::string AppendChecksum(std::string_view text);
// The whole frame, e.g. FrameMessage("ACK", "") == "QVR;ACK;3".
std::string FrameMessage(std::string_view command, std::string_view data);

// Fields of a text cut at every separator, as repeated line reading does: an empty field
// for every separator, one more only for characters after the last one; the text counts up
// to its first NUL. "a;;b" -> {a, "", b}; "a;" -> {a}; "" -> {}.
std::vector<std::string> SplitString(std::string_view text, char separator);

// The messages of one received chunk, in arrival order: each starts at a "QVR" and runs to
// the next one; bytes before the first "QVR" are dropped. The chunk is bounded by its size,
// never by a NUL.
std::list<std::string> SplitMessages(std::string chunk);

// A frame has no terminator and TCP keeps no message boundaries, so a read may end anywhere
// in a frame. The one sign that a frame's last byte has arrived is its checksum: the bytes
// after its last ";" are the decimal checksum (no sign, no leading zeros) of everything before
// that ";". A frame cut inside its checksum leaves a shorter, different number, and one cut
// inside its data ends in data, which matches by chance only. (A reply cut right after
// "QVR;ACK;3", the plain acknowledgement, is such a chance: it is taken as complete.)
bool IsCompleteFrame(std::string_view message);

// The largest unfinished message the panel keeps waiting for.
inline constexpr std::size_t MaxFrameBytes = 64 * 1024;

struct ReceivedMessages {
    std::list<std::string> complete;  // in arrival order
    std::string rest;                 // the unfinished end, to be completed by the next read
};

// Splits what has arrived, the rest of the previous read followed by the new bytes, as
// SplitMessages does. Every message but the last ends where the next "QVR" starts; the last
// one is complete only when IsCompleteFrame holds, otherwise it is the rest. Of bytes before
// the first "QVR" only a "Q" or "QV" at the very end is kept, as the start of a keyword.
ReceivedMessages SplitReceived(std::string received);
