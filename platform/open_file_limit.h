#pragma once
// The open-file limit of the process. Desktops start programs with a soft limit of 1024
// descriptors and a hard limit far above it; every speaker the panel holds costs a few
// descriptors, and the toolkit needs its own (a file dialog opens dozens). The panel raises its
// soft limit to the hard one at start, as the system's own services do, and bounds what it
// holds for speakers by what it got (app/mainframe/server/SpeakerBounds.h). No wxWidgets here.
#include <cstdint>

// The soft limit now (RLIMIT_NOFILE), or 0 when it cannot be read; "unlimited" reads as the
// largest value.
std::uint64_t OpenFileLimit();

// Raises the soft limit to the hard limit and returns the soft limit the process has now.
// Programs started from the process afterwards (fork) get the soft limit back that the
// process had before, so that one that still counts its descriptors in a select() set is not
// handed numbers above 1023. Call it once, before the process starts its first thread.
std::uint64_t RaiseOpenFileLimit();
