/*
 * Gives tests Linux network namespaces. A namespace change applies to one thread, so the main
 * thread never moves: work runs on short-lived threads that unshare or setns and then exit.
 * LoopbackNetwork keeps a namespace that has only loopback, held open by a descriptor, and Inside
 * moves the calling thread in and back again. NetnsPair makes two namespaces with iproute2, joins
 * them with a veth pair, opens both and drops their names, so the descriptors alone keep them
 * alive. Programs are forked into a namespace; RunProgram collects their output under a deadline,
 * and NamespaceProcess owns a child's pid and stops it on destruction.
 */
#include "support/netns.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "support/test_support.h"

namespace vn2test {
namespace {

// Where iproute2 keeps named namespaces as mount points.
constexpr const char* kNetnsDir = "/run/netns";
// Names are this prefix plus the creating pid, which lets SweepStaleNames find leftovers.
constexpr const char* kNamePrefix = "vn2t-";
// Every pair uses the same link names; each end lives in its own namespace, so pairs never clash.
constexpr const char* kPanelLink = "vn2panel";
constexpr const char* kSpeakerLink = "vn2spk";

// Reads errno when it is called, so it must come before any call that could change it.
std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Namespaces are compared by the inode of their /proc link; 0 means unreadable, and every caller
// rejects it.
ino_t InodeOf(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0)
        return 0;
    return st.st_ino;
}

// The namespace the process started in. Code of this harness never moves the main thread,
// so the main thread's namespace is the machine's own (or whatever the test was started in).
ino_t ProcessNetnsInode() {
    // /proc/self shows the main thread's namespace, which differs from /proc/thread-self once a
    // helper thread has moved.
    return InodeOf("/proc/self/ns/net");
}

// Moves the calling thread into the namespace of `fd` and checks that it really left the
// process's own namespace: a test that believes it is isolated must never be wrong about it.
void EnterNamespace(int fd) {
    // setns moves only the calling thread; the checks below confirm it really moved.
    if (setns(fd, CLONE_NEWNET) != 0)
        throw NetnsError(ErrnoText("setns"));
    struct stat target {};
    if (fstat(fd, &target) != 0)
        throw NetnsError(ErrnoText("fstat on a namespace"));
    const ino_t now = InodeOf("/proc/thread-self/ns/net");
    if (now == 0 || now != target.st_ino || now == ProcessNetnsInode())
        throw NetnsError("the thread did not enter the test namespace");
}

void BringLoopbackUp() {
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        throw NetnsError(ErrnoText("socket"));
    ifreq request{};
    // The request is zeroed and at most IFNAMSIZ-1 bytes are copied, so the name stays
    // NUL-terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Read-modify-write keeps the interface's other flags.
    int rc = ioctl(sock, SIOCGIFFLAGS, &request);
    if (rc == 0) {
        request.ifr_flags |= IFF_UP;
        rc = ioctl(sock, SIOCSIFFLAGS, &request);
    }
    // close may overwrite errno, so it is saved and restored for ErrnoText.
    const int error = errno;
    close(sock);
    if (rc != 0) {
        errno = error;
        throw NetnsError(ErrnoText("bringing loopback up"));
    }
}

bool InterfaceRunning(const char* name) {
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    // Needs both UP (set by ip) and RUNNING (the link carries traffic); an ioctl failure just
    // reads as not running, so the caller's poll retries.
    const bool running = ioctl(sock, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) &&
                         (request.ifr_flags & IFF_RUNNING);
    close(sock);
    return running;
}

std::string FindInPath(const std::string& program) {
    // A name with a slash is used as it stands; if it cannot run, execv fails and the child exits
    // with 127.
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    // Root's tools (ip) may sit in sbin folders that a test runner's PATH leaves out.
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t start = 0;
    // Splits at each colon, for example "a::b" into "a", "", "b", and skips empty parts; the first
    // executable match wins.
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// Forks a program. Everything the child needs is prepared before the fork, because a child
// of a threaded process may only make async-signal-safe calls.
pid_t StartProgram(const std::vector<std::string>& argv, int netns_fd, int output_fd) {
    if (argv.empty())
        throw NetnsError("no program given");
    const std::string path = FindInPath(argv[0]);
    if (path.empty())
        throw NetnsError("program not found: " + argv[0]);
    // The pointers point into `argv`, which outlives the fork; execv does not change the strings.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Taken before the fork so the child can tell whether its parent already died.
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0)
        throw NetnsError(ErrnoText("fork"));
    if (pid == 0) {
        // The program must not outlive the test that started it (it would keep the
        // namespace alive).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never come, so the
        // child ends itself with 126.
        if (getppid() != parent)
            _exit(126);
        // A negative descriptor leaves the child in the caller's namespace; a failed move exits
        // with 125.
        if (netns_fd >= 0 && setns(netns_fd, CLONE_NEWNET) != 0)
            _exit(125);
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0)
            dup2(null_fd, STDIN_FILENO);
        // With no output descriptor, stdout and stderr go to /dev/null; dup2 makes copies without
        // close-on-exec, so the program keeps them.
        const int out = output_fd >= 0 ? output_fd : null_fd;
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        // Nothing else of the test goes with the program: a socket of an emulated speaker that
        // a panel started meanwhile held a copy of would stay open when the test closes it.
        CloseDescriptorsFrom(3);
        execv(path.c_str(), args.data());
        _exit(127);
    }
    return pid;
}

int DecodeStatus(int status) {
    // Death by a signal reads as -1, the same value a timeout gives.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Combined with the pid, it makes each pair's names unique.
std::atomic<int> pair_sequence{0};

CommandResult Ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, std::chrono::milliseconds(10000));
}

void IpOrThrow(const std::vector<std::string>& args) {
    const CommandResult r = Ip(args);
    if (r.exit_code != 0) {
        std::string line = "ip";
        for (const auto& a : args)
            line += " " + a;
        // The message carries the whole command line and everything it printed.
        throw NetnsError("\"" + line + "\" failed: " + r.output);
    }
}

// Removes a namespace name (not the namespace: that lives while someone holds it).
void ForgetName(const std::string& name) {
    const std::string path = std::string(kNetnsDir) + "/" + name;
    if (access(path.c_str(), F_OK) != 0)
        return;
    // ip netns delete unmounts and removes the name; if it fails, a lazy unmount and unlink do it
    // by hand.
    if (Ip({"netns", "delete", name}).exit_code != 0) {
        umount2(path.c_str(), MNT_DETACH);
        unlink(path.c_str());
    }
}

// Names left by a test process that died while it set its namespaces up.
void SweepStaleNames() {
    DIR* dir = opendir(kNetnsDir);
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kNamePrefix, 0) != 0)
            continue;
        // strtol stops at the next '-': "vn2t-1234-0-p" gives 1234. Only ESRCH means the process
        // is gone, so a name whose process cannot be signalled is kept.
        const long pid = std::strtol(name.c_str() + std::strlen(kNamePrefix), nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(name);
    }
    closedir(dir);
    for (const auto& name : stale)
        ForgetName(name);
}

template <typename Fn>
void RunOnThread(Fn&& body) {
    std::exception_ptr failure;
    // The namespace change ends with the worker thread. An exception is carried back and rethrown
    // in the caller after join.
    std::thread worker([&] {
        try {
            body();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace

std::string NetnsUnavailableReason() {
    // The cheap checks run on every call and only the probe is cached, so when they fail the probe
    // never runs.
    if (geteuid() != 0)
        return "making network namespaces needs root";
    if (FindInPath("ip").empty())
        return "the ip tool (iproute2) is not installed";
    // Try it once: a container may forbid namespaces even to root.
    static const std::string reason = [] {
        std::string why;
        // A throwaway thread keeps the probe's unshare away from the caller; an empty reason means
        // namespaces are available.
        std::thread probe([&] {
            if (unshare(CLONE_NEWNET) != 0)
                why = ErrnoText("unshare(CLONE_NEWNET)");
        });
        probe.join();
        return why;
    }();
    return reason;
}

void RunInPrivateNetwork(const std::function<void()>& fn) {
    RunOnThread([&] {
        // The new namespace has only loopback, which starts down. Nothing here keeps it once the
        // thread exits, so `fn` must finish its network work before returning.
        if (unshare(CLONE_NEWNET) != 0)
            throw NetnsError(ErrnoText("unshare(CLONE_NEWNET)"));
        const ino_t now = InodeOf("/proc/thread-self/ns/net");
        if (now == 0 || now == ProcessNetnsInode())
            throw NetnsError("the thread did not leave the process's namespace");
        BringLoopbackUp();
        fn();
    });
}

LoopbackNetwork::LoopbackNetwork() {
    RunOnThread([&] {
        if (unshare(CLONE_NEWNET) != 0)
            throw NetnsError(ErrnoText("unshare(CLONE_NEWNET)"));
        const ino_t now = InodeOf("/proc/thread-self/ns/net");
        if (now == 0 || now == ProcessNetnsInode())
            throw NetnsError("the thread did not leave the process's namespace");
        BringLoopbackUp();
        // The open descriptor keeps the namespace alive after the thread has gone.
        fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw NetnsError(ErrnoText("opening the new namespace"));
    });
}

LoopbackNetwork::~LoopbackNetwork() {
    if (fd >= 0)
        close(fd);
}

LoopbackNetwork::Inside::Inside(const LoopbackNetwork& network) {
    // Opened first so the thread can come back even when entering fails.
    home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0)
        throw NetnsError(ErrnoText("opening the thread's own namespace"));
    // The calling thread may be the main one, whose namespace /proc/self shows: compare
    // with where this thread was, not with the process.
    const ino_t before = InodeOf("/proc/thread-self/ns/net");
    struct stat target {};
    // fstat gives the target inode that the check after setns compares against.
    const bool entered = fstat(network.fd, &target) == 0 && setns(network.fd, CLONE_NEWNET) == 0;
    const ino_t now = InodeOf("/proc/thread-self/ns/net");
    if (!entered || now == 0 || now != target.st_ino || now == before) {
        // Captured before setns back can change errno; then the thread is put back where it was
        // before the throw.
        const std::string why = ErrnoText("entering the loopback namespace");
        setns(home, CLONE_NEWNET);
        close(home);
        throw NetnsError(why);
    }
}

LoopbackNetwork::Inside::~Inside() {
    // A thread that cannot go back would carry on in the test namespace: end the run
    // rather than let later code believe it is where it started.
    if (setns(home, CLONE_NEWNET) != 0)
        std::abort();
    close(home);
}

NamespaceProcess LoopbackNetwork::Spawn(const std::vector<std::string>& argv,
                                        const std::string& log_path) const {
    // O_CLOEXEC keeps this descriptor from leaking into programs started by other threads; the
    // child gets it through dup2.
    int out = -1;
    if (!log_path.empty()) {
        out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            throw NetnsError(ErrnoText("opening " + log_path));
    }
    pid_t pid;
    try {
        pid = StartProgram(argv, fd, out);
    } catch (...) {
        if (out >= 0)
            close(out);
        throw;
    }
    // The parent's copy is closed on success and on failure alike, and the child keeps its own.
    if (out >= 0)
        close(out);
    return NamespaceProcess(pid);
}

CommandResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                         int netns_fd) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw NetnsError(ErrnoText("pipe"));
    pid_t pid;
    try {
        pid = StartProgram(argv, netns_fd, pipe_fds[1]);
    } catch (...) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        throw;
    }
    // The parent must drop the write end, or read would never see end of file.
    close(pipe_fds[1]);

    CommandResult result;
    const auto end = std::chrono::steady_clock::now() + deadline;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            break;
        }
        pollfd p{pipe_fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout or an error just loops, and the deadline check at the top then ends the loop.
        if (ready <= 0)
            continue;
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means end of file: the program and every process sharing the pipe have closed it.
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    if (result.timed_out)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = result.timed_out ? -1 : DecodeStatus(status);
    return result;
}

std::string CommandOutput(const std::string& command) {
    // Runs through sh with a ten-minute bound and keeps only the output; the exit status is
    // dropped.
    return RunProgram({"sh", "-c", command}, std::chrono::minutes(10)).output;
}

NamespaceProcess::NamespaceProcess(NamespaceProcess&& other) noexcept
    : pid(other.pid), exit_code(other.exit_code), wait_status(other.wait_status) {
    // Leaves the moved-from object with pid -1, so its destructor does nothing.
    other.pid = -1;
}

NamespaceProcess& NamespaceProcess::operator=(NamespaceProcess&& other) noexcept {
    if (this != &other) {
        // Assigning over a live child sends it SIGTERM and waits for it first.
        if (pid > 0)
            Stop(SIGTERM);
        pid = other.pid;
        exit_code = other.exit_code;
        wait_status = other.wait_status;
        other.pid = -1;
    }
    return *this;
}

NamespaceProcess::~NamespaceProcess() {
    if (pid > 0)
        Stop(SIGTERM);
}

bool NamespaceProcess::Running() {
    if (pid <= 0)
        return false;
    int status = 0;
    // WNOHANG: 0 means still running. On exit the status is kept and the pid cleared; a waitpid
    // error reads as not running, but the pid is left set.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        exit_code = DecodeStatus(status);
        wait_status = status;
        pid = -1;
        return false;
    }
    return r == 0;
}

int NamespaceProcess::Stop(int signal, std::chrono::milliseconds deadline) {
    if (pid <= 0)
        return exit_code;
    // Polls every 5 ms until the deadline, then escalates to SIGKILL with a blocking wait; a
    // forced end reports -1.
    kill(pid, signal);
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            exit_code = DecodeStatus(status);
            wait_status = status;
            break;
        }
        // An error such as ECHILD ends the wait with -1.
        if (r < 0 && errno != EINTR) {
            exit_code = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            exit_code = -1;
            wait_status = status;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
    return exit_code;
}

NetnsPair::NetnsPair(int speaker_count) {
    // Speakers take .2 upward in a /24, so 200 addresses reach .201.
    if (speaker_count < 1 || speaker_count > 200)
        throw NetnsError("speaker address count must be 1 to 200");
    const std::string why = NetnsUnavailableReason();
    if (!why.empty())
        throw NetnsError(why);
    SweepStaleNames();

    const int sequence = pair_sequence.fetch_add(1);
    subnet =
        1 + static_cast<int>((static_cast<unsigned>(getpid()) * 7u + static_cast<unsigned>(sequence)) % 254u);
    const std::string base =
        std::string(kNamePrefix) + std::to_string(getpid()) + "-" + std::to_string(sequence);
    // For example "vn2t-1000-0-p" and "vn2t-1000-0-s".
    const std::string panel_name = base + "-p";
    const std::string speakers_name = base + "-s";
    const std::string prefix = "10.211." + std::to_string(subnet) + ".";
    for (int i = 0; i < speaker_count; ++i)
        speaker_addresses.push_back(prefix + std::to_string(2 + i));

    try {
        IpOrThrow({"netns", "add", panel_name});
        IpOrThrow({"netns", "add", speakers_name});
        // Both ends are created inside the new namespaces: the link never exists in the
        // machine's own namespace, not even for a moment.
        IpOrThrow({"-n", panel_name, "link", "add", kPanelLink, "type", "veth", "peer", "name", kSpeakerLink,
                   "netns", speakers_name});
        IpOrThrow({"-n", panel_name, "addr", "add", PanelAddress() + "/24", "dev", kPanelLink});
        for (const auto& address : speaker_addresses)
            IpOrThrow({"-n", speakers_name, "addr", "add", address + "/24", "dev", kSpeakerLink});
        for (const auto& name : {panel_name, speakers_name}) {
            IpOrThrow({"-n", name, "link", "set", "lo", "up"});
            IpOrThrow({"-n", name, "link", "set", name == panel_name ? kPanelLink : kSpeakerLink, "up"});
        }
        // These descriptors hold the namespaces once their names are removed below.
        panel_fd = open((std::string(kNetnsDir) + "/" + panel_name).c_str(), O_RDONLY | O_CLOEXEC);
        speakers_fd = open((std::string(kNetnsDir) + "/" + speakers_name).c_str(), O_RDONLY | O_CLOEXEC);
        if (panel_fd < 0 || speakers_fd < 0)
            throw NetnsError(ErrnoText("opening a namespace"));
    } catch (...) {
        // On failure both names are removed so nothing is left in /run/netns.
        ForgetName(panel_name);
        ForgetName(speakers_name);
        if (panel_fd >= 0)
            close(panel_fd);
        if (speakers_fd >= 0)
            close(speakers_fd);
        throw;
    }
    // From here on the namespaces live only through our descriptors.
    ForgetName(panel_name);
    ForgetName(speakers_name);

    // The link carries traffic only once both ends report running.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool up = false;
    // Polls every 10 ms for up to 5 s; the speaker end is checked only once the panel end runs.
    while (!up && std::chrono::steady_clock::now() < end) {
        Run(Side::Panel, [&] { up = InterfaceRunning(kPanelLink); });
        if (up)
            Run(Side::Speakers, [&] { up = InterfaceRunning(kSpeakerLink); });
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The destructor does not run after a constructor throws, so the descriptors are closed here.
    if (!up) {
        close(panel_fd);
        close(speakers_fd);
        throw NetnsError("the test link did not come up");
    }
}

NetnsPair::~NetnsPair() {
    if (panel_fd >= 0)
        close(panel_fd);
    if (speakers_fd >= 0)
        close(speakers_fd);
}

// .1 and .255 of the pair's /24.
std::string NetnsPair::PanelAddress() const {
    return "10.211." + std::to_string(subnet) + ".1";
}

std::string NetnsPair::BroadcastAddress() const {
    return "10.211." + std::to_string(subnet) + ".255";
}

void NetnsPair::Run(Side side, const std::function<void()>& fn) const {
    // The descriptor is read before the worker thread starts and stays owned by the pair.
    const int fd = Fd(side);
    RunOnThread([&] {
        EnterNamespace(fd);
        fn();
    });
}

std::thread NetnsPair::Thread(Side side, std::function<void()> fn) const {
    const int fd = Fd(side);
    // The thread is returned unjoined: the caller must join it, and the pair must stay alive until
    // the thread has entered the namespace.
    return std::thread([fd, fn = std::move(fn)] {
        EnterNamespace(fd);
        fn();
    });
}

CommandResult NetnsPair::RunCommand(Side side, const std::vector<std::string>& argv,
                                    std::chrono::milliseconds deadline) const {
    return RunProgram(argv, deadline, Fd(side));
}

NamespaceProcess NetnsPair::Spawn(Side side, const std::vector<std::string>& argv,
                                  const std::string& log_path) const {
    int out = -1;
    if (!log_path.empty()) {
        out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            throw NetnsError(ErrnoText("opening " + log_path));
    }
    pid_t pid;
    try {
        pid = StartProgram(argv, Fd(side), out);
    } catch (...) {
        if (out >= 0)
            close(out);
        throw;
    }
    if (out >= 0)
        close(out);
    return NamespaceProcess(pid);
}

std::string NetnsPair::NamespacePath(Side side) const {
    // Other programs can open the namespace by this path while this process holds the descriptor,
    // even though its name was removed.
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(Fd(side));
}

}  // namespace vn2test
