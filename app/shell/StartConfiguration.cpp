/*
 * Tries the command-line file, then the remembered last file, then a new configuration, and
 * returns which one was used; the window's operations come in through `steps`.
 */
#include "app/shell/StartConfiguration.h"

StartConfigurationChoice LoadStartConfiguration(const std::string& cmd_line_config_file,
                                                const StartConfigurationSteps& steps) {
    if (!cmd_line_config_file.empty()) {
        // Read before the load, because a failed load empties the remembered file in the window.
        const std::string remembered = steps.get_last_config();
        if (steps.load(cmd_line_config_file))
            return StartConfigurationChoice::CommandLine;
        // A file the user named once must not cost the configuration remembered from the
        // last run.
        steps.set_last_config(remembered);
    }
    const std::string last = steps.get_last_config();
    if (!last.empty() && steps.load_last_config_enabled()) {
        if (steps.load(last))
            return StartConfigurationChoice::LastConfig;
        // A remembered file that no longer loads is forgotten, so later starts do not try it
        // again.
        steps.set_last_config(std::string());
    }
    steps.make_new();
    return StartConfigurationChoice::NewConfig;
}
