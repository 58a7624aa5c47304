#include "QVRConnect/DebugLog.h"

#include <cstdint>
#include <cstdio>

#include <wx/log.h>
#include <wx/string.h>

#include "QVRConnect/Utf8.h"

namespace qvr {

void LogDebugAt(const char* file, int line, const char* function, const std::string& text) {
    // The application runs at informational level; skip building the record then.
    if (wxLog::GetLogLevel() < wxLOG_Debug)
        return;
    // Speaker texts are bytes, not necessarily UTF-8: fall back to Latin-1, which keeps
    // every byte visible.
    wxString message = FromUtf8(text);
    if (message.empty() && !text.empty())
        message = wxString(text.data(), wxConvISO8859_1, text.size());
    wxLogger(wxLOG_Debug, file, line, function, wxLOG_COMPONENT).Log("%s", message);
}

std::string FormatPointer(const void* p) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return buffer;
}

}  // namespace qvr
