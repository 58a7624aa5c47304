#include "support/allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> watching{0};
std::atomic<std::size_t> largest{0};

void Note(std::size_t size) {
    if (watching.load(std::memory_order_relaxed) == 0)
        return;
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VN2_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VN2_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef VN2_SANITIZER_ALLOCATOR
// A sanitizer's runtime brings its own operator new (clang links it into the program, where a
// second definition would clash); it tells every allocation, malloc's too, to a hook instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

void NoteAllocation(const volatile void*, std::size_t size) {
    Note(size);
}
void NoteFree(const volatile void*) {}

// Before main, on the only thread there is yet, as the runtime asks.
[[maybe_unused]] const int hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree);

}  // namespace
#else
namespace {

void* Allocate(std::size_t size) {
    Note(size);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
// The nothrow forms too (std::stable_sort's buffer takes one): every form that the plain delete
// below may free must come from the same malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    Note(size);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    Note(size);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

namespace vn2test {

std::size_t LargestAllocationDuring(const std::function<void()>& fn) {
    largest = 0;
    ++watching;
    try {
        fn();
    } catch (...) {
        --watching;
        throw;
    }
    --watching;
    return largest.load();
}

}  // namespace vn2test
