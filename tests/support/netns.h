#pragma once
// Network namespaces for tests that need real networking without touching the machine's
// own interfaces.
//
// NetnsPair makes two fresh namespaces, "panel" and "speakers", joined by one veth link:
// the panel side holds 10.211.N.1/24, the speaker side 10.211.N.2, .3, ... /24 (one per
// emulated speaker). Both have loopback up and no other interface and no route anywhere
// else, so whatever a test sends there stays there.
//
// The namespaces carry a name only while they are being set up; after that they live only
// as long as this process holds them (and any process started inside them), so they vanish
// on every exit, a crash or SIGKILL included. Names left behind by a process that died
// during set-up are swept away by the next run.
//
// Running code inside: Run/Thread put a new thread into the namespace (sockets and threads
// it makes stay there); RunCommand/Spawn start a program there. Making namespaces needs
// root; NetnsUnavailableReason() says why it cannot be done so a test can skip.
#include <sys/types.h>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vn2test {

class NetnsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Empty when this process can make network namespaces, else the reason it cannot.
std::string NetnsUnavailableReason();

// Runs `fn` on a new thread inside a fresh namespace of its own that holds only loopback
// (127.0.0.1/8, up), joins it and rethrows what `fn` threw. Each call gets a new namespace,
// so tests running at the same time never share ports. Throws NetnsError when the
// namespace cannot be made.
void RunInPrivateNetwork(const std::function<void()>& fn);

// The result of a command run to its end.
struct CommandResult {
    int exit_code = -1;  // -1 when killed at the deadline or by a signal
    bool timed_out = false;
    std::string output;  // standard output and standard error together
};

// A program started inside a namespace; killed (SIGTERM, then SIGKILL) and reaped when the
// object goes. The program also dies with the thread that started it.
class NamespaceProcess {
public:
    NamespaceProcess() = default;
    explicit NamespaceProcess(pid_t pid) : pid(pid) {}
    NamespaceProcess(NamespaceProcess&& other) noexcept;
    NamespaceProcess& operator=(NamespaceProcess&& other) noexcept;
    ~NamespaceProcess();
    pid_t Pid() const { return pid; }
    bool Running();
    // Sends `signal` and waits up to `deadline` for the program to end; returns its exit code
    // (-1 when it ended by a signal or did not end in time and was killed).
    int Stop(int signal, std::chrono::milliseconds deadline = std::chrono::milliseconds(3000));
    // How it ended, as waitpid reported it (once it has been reaped): tells a crash (the
    // signal) from a clean exit.
    std::optional<int> WaitStatus() const { return wait_status; }

private:
    pid_t pid = -1;
    int exit_code = -1;
    std::optional<int> wait_status;
};

class NetnsPair {
public:
    enum class Side { Panel, Speakers };

    // Makes the two namespaces with `speaker_addresses` addresses (1 to 200) on the speaker
    // side. Throws NetnsError when that fails; nothing is left behind then.
    explicit NetnsPair(int speaker_addresses = 3);
    ~NetnsPair();
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    int Subnet() const { return subnet; }  // N of 10.211.N.0/24
    std::string PanelAddress() const;      // 10.211.N.1
    const std::vector<std::string>& SpeakerAddresses() const { return speaker_addresses; }
    std::string Netmask() const { return "255.255.255.0"; }
    std::string BroadcastAddress() const;  // 10.211.N.255

    // Runs `fn` on a new thread inside the side's namespace, joins it and rethrows what it
    // threw.
    void Run(Side side, const std::function<void()>& fn) const;
    // Starts a thread inside the side's namespace; the caller joins it. An exception that
    // escapes `fn` ends the process (as for any std::thread).
    std::thread Thread(Side side, std::function<void()> fn) const;
    // Runs a program (argv[0] searched in PATH) inside the namespace and waits for it.
    CommandResult RunCommand(Side side, const std::vector<std::string>& argv,
                             std::chrono::milliseconds deadline = std::chrono::milliseconds(30000)) const;
    // Starts a program inside the namespace without waiting; its output goes to `log_path`
    // (or nowhere when empty).
    NamespaceProcess Spawn(Side side, const std::vector<std::string>& argv,
                           const std::string& log_path = {}) const;
    // A path naming the namespace while this object lives, e.g. for `nsenter --net=PATH`.
    std::string NamespacePath(Side side) const;

private:
    int Fd(Side side) const { return side == Side::Panel ? panel_fd : speakers_fd; }

    int subnet = 0;
    int panel_fd = -1;
    int speakers_fd = -1;
    std::vector<std::string> speaker_addresses;
};

// A fresh namespace of its own that holds only loopback (127.0.0.1/8, up), kept while the
// object lives. Unlike RunInPrivateNetwork it lets the calling thread itself move in, for
// code that must run on that thread (a window on the GUI thread): threads it starts and
// programs it spawns while inside are inside too, and sockets made inside stay there.
class LoopbackNetwork {
public:
    LoopbackNetwork();  // throws NetnsError
    ~LoopbackNetwork();
    LoopbackNetwork(const LoopbackNetwork&) = delete;
    LoopbackNetwork& operator=(const LoopbackNetwork&) = delete;

    // The calling thread inside the namespace until the object goes; then back where it was.
    class Inside {
    public:
        explicit Inside(const LoopbackNetwork& network);  // throws NetnsError
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        int home = -1;
    };

    // Starts a program inside the namespace without waiting, as NetnsPair::Spawn does.
    NamespaceProcess Spawn(const std::vector<std::string>& argv, const std::string& log_path = {}) const;

private:
    int fd = -1;
};

// Runs a program in this process's own namespace (or in the namespace of `netns_fd` when it
// is not -1). Exposed for tests of the harness itself.
CommandResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                         int netns_fd = -1);

// What a shell command line (`sh -c`) writes, standard error included: empty when it writes
// nothing or cannot run. It may run for ten minutes at most.
std::string CommandOutput(const std::string& command);

}  // namespace vn2test
