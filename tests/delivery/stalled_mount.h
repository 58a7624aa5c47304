#pragma once
// A folder that stands for a drive which has stopped answering: a FUSE mount whose server (this
// object) never replies, so that every look into it (listing it, opening a file in it, even a
// stat of it) waits until Release(). Released, every waiting call fails at once ("Transport
// endpoint is not connected"). The mount is made in a mount namespace of the test's own (the
// calling thread's and every thread it starts afterwards), never seen by the rest of the machine.
#include <atomic>
#include <filesystem>
#include <string>

namespace vn2test {

class StalledMount {
public:
    // Mounts over `folder` (an empty folder); Problem() says why it could not.
    explicit StalledMount(const std::filesystem::path& folder);
    // Releases and unmounts.
    ~StalledMount();
    StalledMount(const StalledMount&) = delete;
    StalledMount& operator=(const StalledMount&) = delete;

    const std::string& Problem() const { return problem; }
    // Any thread: every call waiting on the mount, and every later one, fails at once.
    void Release();

private:
    std::filesystem::path folder;
    std::atomic<int> fuse{-1};
    bool mounted = false;
    std::string problem;
};

}  // namespace vn2test
