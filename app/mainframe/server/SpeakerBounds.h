#pragma once
// What the panel holds at most for speakers, so that no number of hosts on the network can
// take the descriptors the program itself needs (a file dialog opens dozens; without them the
// toolkit ends the program) or end the announcement listener.
//
//   announcements waiting   64 in all, 4 per announcing address: from the accept of a
//                           speaker's connection until the window has listed or refused it
//                           (AnnouncementSlots). A speaker's connect and first questions run
//                           meanwhile. Beyond the 64 the listener accepts nothing more until
//                           one is free; beyond an address's 4 its connections are closed.
//   speakers held           253 (the hosts of a /24 subnet beside the panel), fewer when the
//                           open-file limit does not leave 3 descriptors for each of them
//                           after the program's own 256 and one for each waiting
//                           announcement. Listed speakers and those being added count; a
//                           speaker past the bound is refused, and the user told.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kWaitingAnnouncements = 64;
inline constexpr std::size_t kWaitingAnnouncementsPerAddress = 4;
inline constexpr std::size_t kStudioSpeakers = 253;
// Its connection to the panel, the panel's command connection, and the reader's wake-up.
inline constexpr std::size_t kDescriptorsPerSpeaker = 3;
// The toolkit's, the program's files and dialogs.
inline constexpr std::size_t kDescriptorsOfTheProgram = 256;
// However low the limit, a panel that refuses every speaker is of no use.
inline constexpr std::size_t kFewestSpeakers = 16;

// The speakers the panel holds at most with `open_file_limit` descriptors.
std::size_t SpeakerLimitFor(std::uint64_t open_file_limit);
