/*
 * Bounds the C library's allocator arenas through mallopt and reads its totals from mallinfo2,
 * counting arenas in the report malloc_info writes. Under any other allocator the bound returns
 * false and the figures stay zero.
 */
#include "platform/allocator_arenas.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool BoundAllocatorArenas(int count) {
#if defined(__GLIBC__)
    return count > 0 && mallopt(M_ARENA_MAX, count) == 1;
#else
    (void)count;
    return false;
#endif
}

AllocatorFigures ReadAllocatorFigures() {
    AllocatorFigures figures;
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // Mapped blocks (hblkhd) are both held and in use, so they count in both totals.
    figures.held_bytes = info.arena + info.hblkhd;
    figures.in_use_bytes = info.uordblks + info.hblkhd;
    figures.free_bytes = info.fordblks;
    // The arenas are counted in the allocator's own report: one "<heap" element each.
    char* text = nullptr;
    std::size_t length = 0;
    if (FILE* out = open_memstream(&text, &length)) {
        const bool written = malloc_info(0, out) == 0;
        std::fclose(out);
        if (written && text) {
            for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
                ++figures.arenas;
        }
        std::free(text);
    }
#endif
    return figures;
}
