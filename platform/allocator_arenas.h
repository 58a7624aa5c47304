#pragma once
// The C library's allocator gives a thread that starts allocating an arena of its own, up to
// eight per processor, and memory freed into an arena stays with that arena. When threads
// come and go by the hundred (each speaker connection has a reader and a keep-alive thread,
// each handshake one more), every arena ends up holding scattered free blocks that the others
// never reuse, and the program's resident memory grows for as long as it runs. Bounding the
// arenas keeps the freed memory in a few heaps, where the next thread reuses it. No
// wxWidgets here.
#include <cstddef>

// The arenas the program allows: the main one and one for all other threads. The threads
// that allocate often (speaker readers and keep-alives) spend their time waiting for the
// network, and small blocks come from each thread's own cache without the arena's lock.
inline constexpr int ProgramAllocatorArenas = 2;

// Bounds the allocator to `count` arenas. Call it before the process starts its first thread:
// arenas made before stay, and the allocator fixes its bound once it has more than a few.
// False when the allocator is not the C library's (a sanitizer's, for instance) or refused.
bool BoundAllocatorArenas(int count);

// What the C library's allocator holds, over all arenas (zeros under another allocator).
struct AllocatorFigures {
    int arenas = 0;
    std::size_t held_bytes = 0;    // taken from the system: arena heaps and mapped blocks
    std::size_t in_use_bytes = 0;  // given out and not freed
    std::size_t free_bytes = 0;    // held in the arenas, free
};
AllocatorFigures ReadAllocatorFigures();
