#include "app/shell/DisplayLoss.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace {

// Xlib's handler of a fatal I/O error: it gets the Display and is not to return.
using IOErrorHandler = int (*)(void* display);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler handler);

struct Loss {
    std::string display_name;
    std::function<void()> on_loss;
    int status = 1;
    bool handling = false;
};

Loss& TheLoss() {
    static Loss loss;
    return loss;
}

int OnFatalIOError(void*) {
    // What the connection's last read or write failed with, before anything below changes it.
    const int error = errno;
    Loss& loss = TheLoss();
    if (loss.handling) {
        // A call below reached the display after all: end at once, once is enough.
        _exit(loss.status);
    }
    loss.handling = true;
    std::string line = DisplayLostLine(loss.display_name);
    if (error != 0 && error != EAGAIN)
        line += " (" + std::string(std::strerror(error)) + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    try {
        if (loss.on_loss)
            loss.on_loss();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ending without the display failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Ending without the display failed.\n");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Nothing of the toolkit runs any more: its own exit handlers would reach for the display.
    _exit(loss.status);
}

}  // namespace

std::string DisplayLostLine(const std::string& display_name) {
    return "The connection to the display " +
           (display_name.empty() ? std::string("(unnamed)") : display_name) +
           " was lost (the X server ended or the connection broke): the panel ends without it";
}

bool TakeDisplayLoss(const std::string& display_name, std::function<void()> on_loss, int status) {
    auto set = reinterpret_cast<SetIOErrorHandler>(dlsym(RTLD_DEFAULT, "XSetIOErrorHandler"));
    if (!set)
        return false;
    Loss& loss = TheLoss();
    loss.display_name = display_name;
    loss.on_loss = std::move(on_loss);
    loss.status = status;
    set(&OnFatalIOError);
    return true;
}
