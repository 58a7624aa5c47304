#pragma once
// The speaker's own view of the wire: frames, checksums, field splitting, firmware block CRCs
// and the reassembly of a byte stream into messages. Written apart from the panel's protocol
// code on purpose, so that a fault in one shows up against the other.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn2emu {

// Byte sum of the text modulo 256.
std::uint8_t FrameChecksum(std::string_view text);

// "QVR;WORD;DATA;cs", or "QVR;WORD;cs" when `data` is empty.
std::string Frame(std::string_view word, std::string_view data = {});

// "QVR;WORD;VALUE;cs" always with the value field, even an empty one.
std::string FrameWithValue(std::string_view word, std::string_view value);

// Fields of a text cut at `sep`: an empty field between two separators counts, nothing is
// counted after a final separator, an empty text has no field.
std::vector<std::string> SplitFields(std::string_view text, char sep);

// A received message taken apart.
struct ParsedFrame {
    std::string word;
    std::string data;          // everything between the word and the last ";" (may be empty)
    bool has_data = false;     // there was a data field (possibly empty)
    bool checksum_ok = false;  // last field is the decimal byte sum of what precedes its ";"
};

// Takes a message apart. A message without "QVR;" at its start, or without a word, gives an
// empty word and checksum_ok false.
ParsedFrame ParseFrame(std::string_view message);

// True when the text is one whole frame: at least three fields, the last one the correct
// checksum, and the field count the command word needs (words known to carry data need a data
// field). Used to tell where a frame ends when nothing follows it yet.
bool IsCompleteFrame(std::string_view text);

// The CRC of a firmware block: CRC-32 (polynomial 0x04C11DB7, initial 0xFFFFFFFF, no
// reflection, no final XOR) over the first 4 * floor(n / 4) bytes taken as little-endian
// 32-bit words, each word fed most significant bit first.
std::uint32_t FirmwareBlockCrc(std::string_view block);

// Header of a firmware block, "QVR;FWDATA;index,length,crc;" followed by `length` raw bytes.
struct BlockHeader {
    int index = 0;
    int length = 0;
    std::uint32_t crc = 0;
    std::size_t header_size = 0;  // bytes up to and including the ";" after the CRC
};

inline constexpr std::string_view kBlockPrefix = "QVR;FWDATA;";

// Parses a block header at the start of `text`. nullopt when it is not a valid header (or not
// yet complete: see `BlockHeaderIncomplete`).
std::optional<BlockHeader> ParseBlockHeader(std::string_view text);
// True when `text` starts like a block header that needs more bytes to be judged.
bool BlockHeaderIncomplete(std::string_view text);

// Cuts a byte stream from the panel into messages. Frames have no terminator: a frame ends
// where the next "QVR" starts, or where its checksum closes it; a firmware block ends after
// the number of bytes its header declares (its raw bytes may hold anything, "QVR" included).
class FrameSplitter {
public:
    void Append(std::string_view bytes);

    // The next whole message, or nullopt when more bytes are needed.
    std::optional<std::string> Next();

    // Gives up waiting: whatever is buffered (from "QVR" on) comes out as one message, so a
    // frame that never completes is still seen and answered. nullopt when nothing is buffered.
    std::optional<std::string> Flush();

    // Bytes dropped because they came before any "QVR"; cleared by the call.
    std::string TakeDiscarded();

    bool Empty() const { return buffer.empty(); }
    std::size_t Buffered() const { return buffer.size(); }

private:
    void DropLeadingGarbage();

    std::string buffer;
    std::string discarded;
};

}  // namespace vn2emu
