/*
 * Raises the open-file soft limit and, through a fork handler, gives each child the soft limit the
 * process started with.
 */
#include "platform/open_file_limit.h"

#include <pthread.h>
#include <sys/resource.h>

#include <limits>

namespace {

// The soft limit the process started with, for its children; set before any fork.
rlim_t started_with = RLIM_INFINITY;
bool raised = false;

// Runs in each child after fork; the child keeps its hard limit and only the soft one goes back.
void RestoreInChild() {
    if (!raised)
        return;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = started_with;
    setrlimit(RLIMIT_NOFILE, &limit);
}

std::uint64_t AsCount(rlim_t value) {
    return value == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max()
                                  : static_cast<std::uint64_t>(value);
}

}  // namespace

std::uint64_t OpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    return AsCount(limit.rlim_cur);
}

std::uint64_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    // Already at the hard limit: nothing to raise and no fork handler needed.
    if (limit.rlim_cur == limit.rlim_max)
        return AsCount(limit.rlim_cur);
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return AsCount(before);
    // Only the first successful raise records the starting limit and registers the handler, so
    // later calls neither stack handlers nor overwrite it.
    if (!raised) {
        started_with = before;
        raised = true;
        pthread_atfork(nullptr, nullptr, &RestoreInChild);
    }
    return AsCount(limit.rlim_cur);
}
