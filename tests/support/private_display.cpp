#include "support/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/test_support.h"

namespace vn2test {

std::string XvfbProgram() {
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (std::filesystem::exists(p))
            return p;
    return {};
}

std::string OpenboxProgram() {
    for (const char* p : {"/usr/bin/openbox", "/usr/local/bin/openbox"})
        if (std::filesystem::exists(p))
            return p;
    return {};
}

namespace {

// An X authority file in a new folder of its own, with one random cookie for any display
// (tests/support/new_xauthority.sh writes the same); empty when it cannot be written.
std::filesystem::path NewAuthFile() {
    std::string folder = (std::filesystem::temp_directory_path() / "vn2-display-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return {};
    const std::filesystem::path file = std::filesystem::path(folder) / "xauthority";
    std::ifstream random("/dev/urandom", std::ios::binary);
    char cookie[16];
    if (!random.read(cookie, sizeof cookie))
        return {};
    // Family "wild", no address, no display number, the name, the cookie: each field after
    // the family with a two-byte big-endian length.
    static const char head[] = "\xff\xff\0\0\0\0\0\x12MIT-MAGIC-COOKIE-1\0\x10";
    std::ofstream out(file, std::ios::binary);
    out.write(head, sizeof head - 1);
    out.write(cookie, sizeof cookie);
    return out.good() ? file : std::filesystem::path();
}

// In a child just forked for a program of the display: it dies with the test, even one killed
// outright (no X server or window manager is left behind), says nothing, and holds nothing of
// the test's but `keep` (moved to descriptor 3; -1: nothing): a socket of an emulated speaker
// that an X server kept a copy of would stay open when the test closes it.
void QuietChildOf(pid_t parent, int keep = -1) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(126);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    unsigned first = 3;
    if (keep >= 0) {
        if (keep != 3)
            dup2(keep, 3);
        first = 4;
    }
    CloseDescriptorsFrom(first);
}

}  // namespace

PrivateDisplay::PrivateDisplay(const std::string& screen, Manager manager) {
    if (XvfbProgram().empty())
        return;
    auth_file = NewAuthFile();
    if (auth_file.empty())
        return;
    // The server starts as every test display's does (test_x_server.sh): on a number no other X
    // server of the machine holds or may take, checked to be the one its clients reach, with the
    // cookie in XAUTHORITY.
    std::string script = (SourceDir() / "tests/support/test_x_server.sh").string();
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        if (std::string_view(*variable).rfind("XAUTHORITY=", 0) != 0)
            environment.emplace_back(*variable);
    environment.push_back("XAUTHORITY=" + auth_file.string());
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string screen_text = screen;
    char* const argv[] = {script.data(), screen_text.data(), nullptr};
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        QuietChildOf(parent, fds[1]);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(fds[1]);
    // The server's number comes once it accepts connections.
    std::string number;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (!number.empty())
        name = ":" + number;
    if (!name.empty() && manager == Manager::Openbox && !StartOpenbox())
        name.clear();
}

bool PrivateDisplay::StartOpenbox() {
    const std::string openbox = OpenboxProgram();
    if (openbox.empty())
        return false;
    // openbox runs its start-up command once it manages the screen; until then a new window
    // would be mapped unmanaged. The command writes into a pipe named beside the cookie (openbox
    // closes every other file of its own before it runs the command), where openbox keeps its
    // own files too.
    const std::filesystem::path folder = auth_file.parent_path();
    const std::filesystem::path ready = folder / "managing";
    if (mkfifo(ready.c_str(), 0600) != 0)
        return false;
    const int ready_fd = open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (ready_fd < 0)
        return false;
    const pid_t parent = getpid();
    manager_pid = fork();
    if (manager_pid == 0) {
        QuietChildOf(parent);
        setenv("DISPLAY", name.c_str(), 1);
        setenv("XAUTHORITY", auth_file.c_str(), 1);
        setenv("HOME", folder.c_str(), 1);
        setenv("VN2_WM_READY", ready.c_str(), 1);
        execl(openbox.c_str(), "openbox", "--sm-disable", "--startup",
              "sh -c 'echo managing >\"$VN2_WM_READY\"'", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string said;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (manager_pid > 0 && said.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        pollfd wait{ready_fd, POLLIN, 0};
        poll(&wait, 1, 50);
        char buffer[64];
        const ssize_t n = read(ready_fd, buffer, sizeof buffer);
        if (n > 0)
            said.append(buffer, static_cast<std::size_t>(n));
        else if (waitpid(manager_pid, nullptr, WNOHANG) == manager_pid)
            manager_pid = -1;  // openbox did not start
    }
    close(ready_fd);
    return said == "managing\n";
}

void PrivateDisplay::EndServer() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

PrivateDisplay::~PrivateDisplay() {
    if (manager_pid > 0) {
        kill(manager_pid, SIGTERM);
        waitpid(manager_pid, nullptr, 0);
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (!auth_file.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(auth_file.parent_path(), ignored);
    }
}

}  // namespace vn2test
