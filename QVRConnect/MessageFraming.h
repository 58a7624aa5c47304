#pragma once
// The speaker protocol frame: "QVR", the command word, the data text when not empty, and
// the byte-sum checksum, joined by ";", no terminator. Byte strings throughout.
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
