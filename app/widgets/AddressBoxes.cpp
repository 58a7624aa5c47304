/*
 * Rations boxes per host address and cause: Take records when each pair was last shown, and
 * ShowAddressMessageBox logs the text instead of showing a box when that pair had one within
 * kPeriod.
 */
#include "app/widgets/AddressBoxes.h"

#include <algorithm>
#include <iterator>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"

bool AddressBoxes::Take(MessageCause cause, const std::string& address, Clock::time_point now) {
    // However many addresses come and go, the record keeps only those of the last period.
    if (shown.size() > 1024) {
        // Entries older than kPeriod are dropped only once the record holds over 1024 pairs; erase
        // returns the next iterator.
        for (auto it = shown.begin(); it != shown.end();)
            it = now - it->second >= kPeriod ? shown.erase(it) : std::next(it);
    }
    const auto key = std::make_pair(cause, address);
    const auto it = shown.find(key);
    if (it != shown.end() && now - it->second < kPeriod)
        return false;
    shown[key] = now;
    return true;
}

int ShowAddressMessageBox(AddressBoxes& boxes, const std::string& address, const wxString& text, long style,
                          wxWindow* parent, MessageCause cause) {
    // While a box of the cause is open, Take is never called, so this box does not count as shown.
    if (!IsMessageBoxOpen(cause) && !boxes.Take(cause, address, AddressBoxes::Clock::now())) {
        QVR_LOG_DEBUG("Message not shown, one of its kind about " + address +
                      " came within the minute: " + ToUtf8(text));
        LogUntold(text);
        return wxOK;
    }
    return ShowMessageBox(text, style, parent, cause);
}
