#include "support/private_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vn2test {

std::string XvfbProgram() {
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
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

}  // namespace

PrivateDisplay::PrivateDisplay(const std::string& screen) {
    const std::string xvfb = XvfbProgram();
    if (xvfb.empty())
        return;
    auth_file = NewAuthFile();
    if (auth_file.empty())
        return;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // A test killed outright must not leave its X server behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(126);
        close(fds[0]);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        const std::string fd_text = std::to_string(fds[1]);
        // No GLX: nothing the tests start draws through OpenGL, and the server starts in half
        // the time without it.
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd_text.c_str(), "-auth", auth_file.c_str(), "-screen", "0",
              screen.c_str(), "-nolisten", "tcp", "-noreset", "-extension", "GLX",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (!number.empty())
        name = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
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
