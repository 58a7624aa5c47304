#pragma once
// A firmware image as a download sends it: the file's bytes, in blocks of 1024, read from the
// file once and whole before anything goes to the speaker (a transfer never waits on its file),
// and held once, at the file's size.
//
// A download announces its block count before the first block, and the speaker counts the
// blocks it takes against it: the panel announces at most kMaxFirmwareBlocks (65535, the
// largest count of 16 bits; 64 MiB less 1 KiB of image), far more than any speaker's image and
// little enough to hold in memory. A larger file, and anything that is no regular file (a
// pipe, a device, a folder), is refused with a message that says so before a byte of it is
// read or sent.
#include <cstddef>
#include <string>

inline constexpr std::size_t kFirmwareBlockBytes = 1024;
inline constexpr std::size_t kMaxFirmwareBlocks = 65535;
inline constexpr std::size_t kMaxFirmwareBytes = kFirmwareBlockBytes * kMaxFirmwareBlocks;

// The firmware file at `path`, whole. Throws std::runtime_error with the user's text: "Unable
// to open the firmware file ...", "The firmware file ... is not a regular file ...", "... is
// too large ...", "... is empty.", "Unable to read ...", "... changed while it was read.".
std::string ReadFirmwareImage(const std::string& path);
