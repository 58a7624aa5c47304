/*
 * Makes itself wx's active log target from construction to destruction and keeps the level, UTF-8
 * text, file and function of each record it receives, passing none on. The destructor restores the
 * target and level it found, so nested captures must end in reverse order.
 */
#pragma once
// Captures the wx log lines of the test thread while it lives, at debug level.
#include <string>
#include <vector>

#include <wx/log.h>

#include "QVRConnect/Utf8.h"

class LogCapture : public wxLog {
public:
    struct Line {
        wxLogLevel level;
        std::string text;
        std::string file;
        std::string function;
    };

    LogCapture() : old_level(wxLog::GetLogLevel()) {
        wxLog::SetLogLevel(wxLOG_Debug);
        old_target = wxLog::SetActiveTarget(this);
    }
    ~LogCapture() override {
        wxLog::SetActiveTarget(old_target);
        wxLog::SetLogLevel(old_level);
    }

    bool Contains(const std::string& text) const {
        for (const auto& l : lines)
            if (l.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<Line> lines;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        // A null file or function becomes an empty string.
        lines.push_back({level, ToUtf8(msg), info.filename ? info.filename : "", info.func ? info.func : ""});
    }

private:
    wxLogLevel old_level;
    wxLog* old_target;
};
