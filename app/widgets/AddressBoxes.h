#pragma once
// Boxes that hosts on the network make come, as often as they like: a host that announces
// itself and drops its connection again and again, one that keeps sending what the panel cannot
// read, one that floods its reports. One address raises at most one box of each cause a minute;
// the others go to the session's log (LogUntold), so the user is told and never flooded.
// A box about several speakers names only those whose address has not had one of its cause
// within the minute (the others are logged).
//
// Each main window keeps its own record. GUI thread only.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include <wx/string.h>

#include "app/widgets/MessageBoxes.h"

class wxWindow;

class AddressBoxes {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kPeriod{60};

    // Whether a box of `cause` about the host at `address` may be shown at `now`: none of its
    // cause about it was shown in the period before. True counts as shown.
    bool Take(MessageCause cause, const std::string& address, Clock::time_point now);

private:
    std::map<std::pair<MessageCause, std::string>, Clock::time_point> shown;
};

// ShowMessageBox of a box about the host at `address`, as `boxes` (a window's record) allows
// now: logged instead, and wxOK returned, when one of its cause about that address was shown
// within the minute. While a box of the cause is open, ShowMessageBox logs it, and it does not
// count as shown.
int ShowAddressMessageBox(AddressBoxes& boxes, const std::string& address, const wxString& text, long style,
                          wxWindow* parent, MessageCause cause);
