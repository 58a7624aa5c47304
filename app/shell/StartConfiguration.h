#pragma once
// Which configuration a freshly opened VN2 window starts with, first that succeeds:
//   1. the file named on the command line;
//   2. the last file, when loading it is enabled and one is remembered (forgotten when it no
//      longer loads);
//   3. a new configuration.
// A command-line file that fails to load leaves the remembered last file as it was: the
// failed load empties it in the window, so it is put back before step 2 decides.
//
// The window's operations come in as callables so that the order is tested without a window.
#include <functional>
#include <string>

struct StartConfigurationSteps {
    // Loads a file into the window; false after a failure it has reported to the user.
    std::function<bool(const std::string& path)> load;
    std::function<std::string()> get_last_config;
    std::function<void(const std::string& path)> set_last_config;
    std::function<bool()> load_last_config_enabled;
    // Makes the new configuration ("New Configuration", first scene "Scene 1").
    std::function<void()> make_new;
};

enum class StartConfigurationChoice { CommandLine, LastConfig, NewConfig };

StartConfigurationChoice LoadStartConfiguration(const std::string& cmd_line_config_file,
                                                const StartConfigurationSteps& steps);
