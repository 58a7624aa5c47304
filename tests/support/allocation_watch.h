#pragma once
// The largest single allocation made while a piece of code runs, on any thread: the way a test
// shows that memory stays bounded by what was asked for (the records of a file), never by the
// size of an input (one line of megabytes). A program that links vn2test::allocation_watch has
// its global operator new counted (a relaxed atomic while nothing watches).
#include <cstddef>
#include <functional>

namespace vn2test {

std::size_t LargestAllocationDuring(const std::function<void()>& fn);

}  // namespace vn2test
