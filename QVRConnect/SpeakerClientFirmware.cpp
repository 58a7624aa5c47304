// The firmware download: the block checksum, the start, the blocks, each answered within the
// block time-out, and the completion that tells the speaker whether to program what it got.
#include "QVRConnect/SpeakerClient.h"

#include <algorithm>
#include <vector>

#include <boost/crc.hpp>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/FirmwareDownloadEvent.h"
#include "QVRConnect/FirmwareImage.h"
#include "QVRConnect/ScopeExit.h"
#include "QVRConnect/SpeakerClientParts.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/SpeakerWire.h"

using namespace std::chrono;
using speaker_client::PendingRequest;

std::uint32_t FirmwareCrc32(const std::uint32_t* words, std::size_t count) {
    // This is an unreflected CRC-32 with the initial value all ones and no final XOR. Each word is
    // fed most significant byte first.
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false> crc;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t w = words[i];
        const unsigned char bytes[4] = {static_cast<unsigned char>(w >> 24),
                                        static_cast<unsigned char>(w >> 16),
                                        static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
        crc.process_bytes(bytes, 4);
    }
    return crc.checksum();
}

std::uint32_t FirmwareBlockCrc(const char* bytes, std::size_t n) {
    std::vector<std::uint32_t> words(n / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes + 4 * i);
        // Each four bytes are read as a little-endian word, which FirmwareCrc32 then feeds most
        // significant byte first. The checksum therefore covers every group reversed: bytes 01 02
        // 03 04 become word 0x04030201, fed as 04 03 02 01.
        words[i] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                   std::uint32_t(b[3]) << 24;
    }
    return FirmwareCrc32(words.data(), words.size());
}

void SpeakerClient::QueueFirmwareEvent(const WindowLink& progress, int stage, int value) {
    progress.Queue(new FirmwareDownloadEvent(stage, value, this));
}

void SpeakerClient::SendFWStart(int block_count) {
    // The block count goes out as decimal and must be acknowledged before any block is sent.
    SendAndRequireAck("SPKFWSTART", std::to_string(block_count));
}

void SpeakerClient::SendFWDownloadComplete(ProgramFirmware pf) {
    wxASSERT_MSG(pf == ProgramFirmware::NPGM || pf == ProgramFirmware::PGM,
                 "pf == ProgramFirmware::NPGM || pf == ProgramFirmware::PGM");
    if (pf == ProgramFirmware::PGM) {
        try {
            SendAndRequireAck("SPKFWCOMPLETE", "PGM");
        } catch (const SpeakerRefusedError&) {
            // The refusal is rethrown with a message that names programming.
            throw SpeakerRefusedError("The speaker refused to program the firmware.");
        }
    } else {
        // After a stopped or refused download, the reply to NPGM is not checked; any answer is
        // accepted.
        SendSpeakerMessageAndWait("SPKFWCOMPLETE", "NPGM");
    }
}

std::string SpeakerClient::SendFWBlock(int index, const char* bytes, int length) {
    const auto crc = FirmwareBlockCrc(bytes, static_cast<std::size_t>(length));
    // The header fields are decimal text. The raw block bytes follow the final ';' and are
    // appended with an explicit length, since a block may hold zero bytes.
    std::string message = "QVR;FWDATA;" + std::to_string(index) + "," + std::to_string(length) + "," +
                          std::to_string(crc) + ";";
    message.append(bytes, static_cast<std::size_t>(length));

    // The reply is timed by timeouts.firmware_block, while timeouts.request bounds only the write.
    MessageData md(timeouts.firmware_block);
    try {
        std::unique_lock lock(message_mutex);
        ThrowIfGone();
        // Leaves the queue before `lock` is released.
        PendingRequest pending(message_queue, &md, [this] { WakeWaiters(); });
        if (!WriteFrame(message, steady_clock::now() + timeouts.request))
            throw std::runtime_error("The speaker's command connection is not open.");
        // Not cut short by the panel's ending: a download is stopped between two blocks, and
        // then told so (SendFWDownloadComplete), as the speaker expects.
        AwaitReply(lock, md, steady_clock::time_point::max(), NeverCut);
        // A missing reply from a client that has gone raises the gone error, not the time-out.
        if (!md.complete && Gone())
            ThrowIfGone();
        if (!md.complete) {
            QVR_LOG_DEBUG("Firmware block did not response within the timeout. Aborting.");
            LogMessage("Firmware block", "Timeout");
            throw std::runtime_error("Timeout occurred. See message log for final message.");
        }
        // The reply is returned unjudged; SendFirmware decides whether it is an acknowledgement.
        return md.response;
    } catch (...) {
        // A speaker silent on a block is as lost as one silent on a command.
        ReportLost();
        throw;
    }
}

void SpeakerClient::DownloadFirmware(const std::string& path, const WindowLink& progress) {
    SendFirmware(ReadFirmwareImage(path), progress);
}

void SpeakerClient::SendFirmware(const std::string& image, const WindowLink& progress) {
    if (image.empty())
        throw std::runtime_error("The firmware image is empty.");
    constexpr std::size_t block_size = kFirmwareBlockBytes;
    // The division rounds up: an image one byte longer than two blocks takes three, the last of
    // them holding one byte.
    const std::size_t count = (image.size() + block_size - 1) / block_size;
    if (count > kMaxFirmwareBlocks)
        throw std::runtime_error("The firmware image is too large: " + std::to_string(count) +
                                 " blocks, more than the " + std::to_string(kMaxFirmwareBlocks) +
                                 " a speaker takes.");
    const int blocks = static_cast<int>(count);
    // Its window has gone while the file was read: the speaker hears nothing of it.
    if (progress.Closed())
        throw std::runtime_error("The firmware download was stopped before it began: the panel is ending.");

    // The flag holds for the whole transfer and is cleared on every exit, including exceptions.
    // The keep-alive loop skips its query while it is set.
    download_active = true;
    const ScopeExit busy([this] { download_active = false; });

    QueueFirmwareEvent(progress, FirmwareDownloadEvent::Start, blocks);
    SendFWStart(blocks);
    // A value of -1 means no block was refused.
    int refused = -1;
    std::string refusal;
    bool stopped = false;
    for (int i = 0; i < blocks; ++i) {
        // The window that follows the download has closed its link (it is ending): no block
        // goes after that, and the speaker is told to program nothing.
        if (progress.Closed()) {
            QVR_LOG_DEBUG("Firmware download stopped before block " + std::to_string(i) + ".");
            stopped = true;
            break;
        }
        const std::size_t offset = block_size * static_cast<std::size_t>(i);
        // Every block is full except possibly the last, which holds what remains of the image.
        const int n = static_cast<int>(std::min(block_size, image.size() - offset));
        const std::string reply = SendFWBlock(i, image.data() + offset, n);
        QVR_LOG_DEBUG("Speaker responded with " + CutSpeakerText(reply));
        const auto fields = MessageFields(reply);
        // A reply that is not exactly three fields with ACK second stops the loop. It is kept for
        // the log, and no further block is sent.
        if (fields.size() != 3 || fields[1] != "ACK") {
            QVR_LOG_DEBUG("Speaker returned " + CutSpeakerText(reply));
            refused = i;
            refusal = reply;
            break;
        }
        QueueFirmwareEvent(progress, FirmwareDownloadEvent::BlockAccepted, i);
    }
    // The completion is sent after a full run, a refusal or a stop, and only a full run asks for
    // programming. A block that throws leaves without sending it.
    SendFWDownloadComplete(refused >= 0 || stopped ? ProgramFirmware::NPGM : ProgramFirmware::PGM);
    if (stopped)
        throw std::runtime_error("The firmware download was stopped: the panel is ending.");
    if (refused >= 0)
        throw SpeakerRefusedError("The speaker refused firmware block " + std::to_string(refused) + " of " +
                                  std::to_string(blocks) + ".");
    // Finished goes to the window only after the speaker has acknowledged PGM.
    QueueFirmwareEvent(progress, FirmwareDownloadEvent::Finished, -1);
}
