/*
 * Turns the open-file limit into a speaker bound: 1024 leaves 1024-320=704, so 704/3=234 speakers,
 * kept within 16..253.
 */
#include "app/mainframe/server/SpeakerBounds.h"

#include <algorithm>

std::size_t SpeakerLimitFor(std::uint64_t open_file_limit) {
    const std::uint64_t kept = kDescriptorsOfTheProgram + kWaitingAnnouncements;
    const std::uint64_t room = open_file_limit > kept ? open_file_limit - kept : 0;
    const std::uint64_t speakers = room / kDescriptorsPerSpeaker;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(speakers, kFewestSpeakers, kStudioSpeakers));
}
