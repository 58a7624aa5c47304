#include "stalled_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vn2test {

namespace {

// The test's own mount namespace, private from "/" down so that nothing mounted here reaches
// the machine's. Made once, by the thread that first asks (the tests' main thread).
std::string OwnMountNamespace() {
    static std::once_flag once;
    static std::string problem;
    std::call_once(once, [] {
        if (::unshare(CLONE_NEWNS) != 0)
            problem = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            problem = std::string("cannot make the mounts private: ") + std::strerror(errno);
    });
    return problem;
}

}  // namespace

StalledMount::StalledMount(const std::filesystem::path& folder) : folder(folder) {
    problem = OwnMountNamespace();
    if (!problem.empty())
        return;
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
        return;
    }
    fuse = fd;
    // The kernel asks the server to start (FUSE_INIT) and waits for its answer before it
    // serves any call into the mount; the answer never comes.
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("stalled", folder.c_str(), "fuse.stalled", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        problem = std::string("cannot mount a FUSE file system: ") + std::strerror(errno);
        Release();
        return;
    }
    mounted = true;
}

StalledMount::~StalledMount() {
    Release();
    if (mounted)
        ::umount2(folder.c_str(), MNT_DETACH);
}

void StalledMount::Release() {
    // Closing the server's end aborts the connection: every call waiting on it returns.
    const int fd = fuse.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

}  // namespace vn2test
