#include "platform/allocator_arenas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Rounds of threads that live together for a moment, each allocating blocks of several sizes
// while the others do, as speaker readers and keep-alives do; the most arenas seen.
int MostArenasWhileThreadsComeAndGo(int rounds, int threads_per_round) {
    int most = 0;
    for (int round = 0; round < rounds; ++round) {
        std::mutex mutex;
        std::condition_variable all_in;
        int allocated = 0;
        int seen = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < threads_per_round; ++t) {
            threads.emplace_back([&, t] {
                std::vector<std::unique_ptr<std::string>> blocks;
                for (std::size_t size : {24u, 200u, 1500u, 9000u})
                    blocks.push_back(std::make_unique<std::string>(size + t, 'x'));
                std::unique_lock lock(mutex);
                if (++allocated == threads_per_round) {
                    seen = ReadAllocatorFigures().arenas;
                    all_in.notify_all();
                }
                all_in.wait(lock, [&] { return allocated == threads_per_round; });
            });
        }
        for (auto& t : threads)
            t.join();
        most = std::max({most, seen, ReadAllocatorFigures().arenas});
    }
    return most;
}

// Whether the blocks of this process come from the C library's allocator (a sanitizer brings
// its own): a block of 4 MiB shows in its figures.
bool AllocatorIsTheCLibrarys() {
    const std::size_t before = ReadAllocatorFigures().in_use_bytes;
    const auto block = std::make_unique<std::string>(std::size_t{4} << 20, 'x');
    return ReadAllocatorFigures().in_use_bytes >= before + block->size();
}

struct ArenaCase {
    const char* name;
    bool bounded;  // as the program starts
};
void PrintTo(const ArenaCase& c, std::ostream* out) {
    *out << c.name;
}

class AllocatorArenas : public ::testing::TestWithParam<ArenaCase> {};

// Each case in a fresh process: the allocator fixes its bound once, and the arenas of the
// tests before would count.
TEST_P(AllocatorArenas, StayWithinTheProgramsBoundAsThreadsComeAndGo) {
    if (!AllocatorIsTheCLibrarys())
        GTEST_SKIP() << "the allocator is not the C library's";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bool bounded = GetParam().bounded;
    EXPECT_EXIT(
        {
            if (bounded && !BoundAllocatorArenas(ProgramAllocatorArenas))
                std::_Exit(3);
            const int most = MostArenasWhileThreadsComeAndGo(4, 16);
            std::fprintf(stderr, "arenas: %d\n", most);
            const bool within = most >= 1 && most <= ProgramAllocatorArenas;
            std::_Exit(within == bounded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "arenas: [0-9]+");
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocatorArenas,
                         ::testing::Values(ArenaCase{"bounded", true},
                                           // Without the bound the same threads spread over
                                           // more arenas: the count sees them.
                                           ArenaCase{"unbounded", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AllocatorFigures, AddUpForTheCLibrarysAllocator) {
    if (!AllocatorIsTheCLibrarys())
        GTEST_SKIP() << "the allocator is not the C library's";
    const auto block = std::make_unique<std::string>(std::size_t{1} << 20, 'x');
    const AllocatorFigures figures = ReadAllocatorFigures();
    EXPECT_GE(figures.arenas, 1);
    EXPECT_GE(figures.in_use_bytes, std::size_t{1} << 20);
    EXPECT_GE(figures.held_bytes, figures.in_use_bytes);
}

}  // namespace
