/*
 * Reads a whole firmware image with a size limit and turns each kind of read failure into a
 * user-readable std::runtime_error naming the path. The read itself is delegated to
 * ReadRegularFile with kMaxFirmwareBytes as its limit. After that comes one check of its own: an
 * empty file is refused before any caller can send it.
 */
#include "QVRConnect/FirmwareImage.h"

#include <stdexcept>

#include "platform/regular_file.h"

std::string ReadFirmwareImage(const std::string& path) {
    std::string image;
    try {
        image = ReadRegularFile(path, kMaxFirmwareBytes);
    } catch (const RegularFileError& e) {
        const std::string file = "the firmware file " + path;
        switch (e.What()) {
            case RegularFileError::Kind::NotRegular:
                throw std::runtime_error("The firmware file " + path +
                                         " is not a regular file (a pipe, a device or a folder); choose the "
                                         "firmware image itself.");
            case RegularFileError::Kind::TooLarge:
                // The message explains the limit in blocks and bytes: 65535 blocks of 1024 bytes
                // gives 67107840 bytes.
                throw std::runtime_error("The firmware file " + path + " is too large: it has " +
                                         std::to_string(e.Size()) + " bytes, and a speaker takes at most " +
                                         std::to_string(kMaxFirmwareBlocks) + " blocks of " +
                                         std::to_string(kFirmwareBlockBytes) + " bytes (" +
                                         std::to_string(kMaxFirmwareBytes) + " bytes).");
            case RegularFileError::Kind::ReadFailed:
                throw std::runtime_error("Unable to read " + file + ".");
            case RegularFileError::Kind::Changed:
                throw std::runtime_error("The firmware file " + path + " changed while it was read.");
            // Only CannotOpen reaches the open-failure message after the switch; the other listed
            // kinds throw inside it.
            case RegularFileError::Kind::CannotOpen:
                break;
        }
        throw std::runtime_error("Unable to open " + file + ".");
    }
    // A speaker told to program nothing would erase its firmware for an empty image.
    if (image.empty())
        throw std::runtime_error("The firmware file " + path + " is empty.");
    return image;
}
