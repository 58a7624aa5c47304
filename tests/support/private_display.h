#pragma once
// An X server of a test's own (Xvfb, no TCP), so that whole-program tests can run side by side
// and their simulated input never lands in another test's windows. It lets in only clients
// holding its cookie (AuthFile(), given as XAUTHORITY), so that no other process on the machine
// that takes its display number for its own draws there or clicks into the test's windows. It is
// started as every test display is (tests/support/test_x_server.sh): on a number that no other X
// server of the machine holds or may take, checked to be the server its clients reach there.
// Ends with the object, and with the process that started it.
//
// With a window manager (openbox, as tests/support/own_display.sh starts it), what a user's
// desktop does to a window happens to the program's windows too: frames, placement, focus given
// to a new dialog.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace vn2test {

// The Xvfb program, or empty when it is not installed.
std::string XvfbProgram();
// The openbox program, or empty when it is not installed.
std::string OpenboxProgram();

class PrivateDisplay {
public:
    enum class Manager { None, Openbox };

    // `screen`: Xvfb's screen geometry, e.g. "1280x1024x24". Name() is empty when no server
    // could be started, or when the window manager asked for did not manage the screen.
    explicit PrivateDisplay(const std::string& screen = "1280x1024x24", Manager manager = Manager::None);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const std::string& Name() const { return name; }  // ":N"
    // Ends the X server, as a server that goes away does: every client's connection breaks at
    // once (the window manager's too, which then ends).
    void EndServer();
    // The X authority file of its cookie, for XAUTHORITY.
    std::string AuthFile() const { return auth_file.string(); }

private:
    // Starts openbox on the display and waits until it manages the screen.
    bool StartOpenbox();

    pid_t pid = -1;
    pid_t manager_pid = -1;
    std::string name;
    std::filesystem::path auth_file;
};

}  // namespace vn2test
