#pragma once
// The words of a row of the ending table and what they mean, for the driver that reads them from
// ORVANE_ENDING_ROW (ending_panel_main.cpp, which lists the words) and the table that writes them
// and judges how the panel ended (ending_table_test.cpp).
#include <string>

namespace endingrow {

struct Words {
    std::string window;
    std::string box;
    std::string typing;   // typed, focus, -
    std::string speaker;  // accepts, refuses, vanishes
    std::string ending;   // close, altf4, exit (_yes, _no, _cancel), sigterm, sigint, sighup, xloss

    bool Typed() const { return typing == "typed"; }
    // How the user asks the window to close: close (its close button), altf4, exit (File >
    // Exit); empty for an ending from outside (a signal, the display gone).
    std::string Way() const {
        for (const char* way : {"close", "altf4", "exit"})
            if (ending.rfind(way, 0) == 0)
                return way;
        return {};
    }
    bool ByClose() const { return !Way().empty(); }
    // The save question's answer the row gives: the ending's suffix (none: "").
    std::string Answer() const {
        const auto at = ending.find('_');
        return at == std::string::npos ? std::string() : ending.substr(at + 1);
    }
    // A window with a modal loop of its own: the close button does nothing while it is open.
    bool Modal() const {
        return window != "trim" && window != "eq" && window != "firmware_hidden" && window != "firmware_fifo";
    }
};

}  // namespace endingrow
