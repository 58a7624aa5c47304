#include "QVRConnect/ProtocolMessageLog.h"

#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "platform/atomic_file.h"

namespace {

// The last MaxProtocolLogEntries entries in a ring that is allocated once: an append under
// the lock moves an entry in and the oldest one out, and allocates nothing.
struct ProtocolMessageLog {
    ProtocolMessageLog() { slots.reserve(MaxProtocolLogEntries); }
    std::mutex mutex;
    std::vector<MessageLogEntry> slots;
    std::size_t oldest = 0;  // index of the oldest entry once the ring is full
};

// Made on first use, which every appender reaches only after static initialisation of
// this file; it lives until the process ends so that late appends from exiting threads
// still find it.
ProtocolMessageLog& TheLog() {
    static auto* log = new ProtocolMessageLog;
    return *log;
}

std::atomic<bool> log_dump_flag{false};

// Returns the entry pushed out, if any, so that the caller frees it after the lock.
std::optional<MessageLogEntry> AppendLocked(ProtocolMessageLog& log, MessageLogEntry entry) {
    if (log.slots.size() < MaxProtocolLogEntries) {
        log.slots.push_back(std::move(entry));
        return std::nullopt;
    }
    std::optional<MessageLogEntry> dropped(std::move(log.slots[log.oldest]));
    log.slots[log.oldest] = std::move(entry);
    log.oldest = (log.oldest + 1) % MaxProtocolLogEntries;
    return dropped;
}

constexpr std::size_t StampLength = 23;  // "2024-11-08 13:45:12.345"

// FormatLogTimestamp of `t` written over the first StampLength characters of `out`, with the
// date and time of day made once per second and thread: the stamp of a protocol-log entry is
// made under the log's lock.
void WriteTimestamp(std::string& out, std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    thread_local std::int64_t cached_second = std::numeric_limits<std::int64_t>::min();
    thread_local std::string cached_text;
    const auto ms = time_point_cast<milliseconds>(t);
    auto secs = time_point_cast<seconds>(ms);
    if (secs > ms)
        secs -= seconds(1);
    const std::int64_t second = secs.time_since_epoch().count();
    if (second != cached_second) {
        std::string full = FormatLogTimestamp(secs);
        cached_text = full.substr(0, full.size() - 4);  // without ".000"
        cached_second = second;
    }
    const int millis = static_cast<int>((ms - secs).count());
    const char digits[4] = {'.', static_cast<char>('0' + millis / 100),
                            static_cast<char>('0' + millis / 10 % 10), static_cast<char>('0' + millis % 10)};
    if (cached_text.size() + 4 == StampLength) {
        out.replace(0, cached_text.size(), cached_text);
        out.replace(cached_text.size(), 4, digits, 4);
    } else {
        out.replace(0, StampLength, cached_text + std::string(digits, 4));  // a year past 9999
    }
}

// A text as the log file shows it: up to its first NUL byte.
std::string_view UpToNul(const std::string& text) {
    const auto nul = text.find('\0');
    return std::string_view(text).substr(0, nul);
}

}  // namespace

void AppendMessageLog(const std::string& message, const std::string& response) {
    auto& log = TheLog();
    MessageLogEntry entry{message, response};
    std::optional<MessageLogEntry> dropped;
    std::lock_guard lock(log.mutex);
    dropped = AppendLocked(log, std::move(entry));
}

void AppendMessageLogWith(const std::function<MessageLogEntry()>& make) {
    auto& log = TheLog();
    std::lock_guard lock(log.mutex);
    AppendLocked(log, make());
}

void AppendStampedMessageLog(std::initializer_list<std::string_view> message_parts, std::string response) {
    std::size_t length = StampLength;
    for (const auto part : message_parts)
        length += part.size();
    MessageLogEntry entry;
    entry.message.reserve(length);
    entry.message.assign(StampLength, ' ');
    for (const auto part : message_parts)
        entry.message += part;
    entry.response = std::move(response);
    auto& log = TheLog();
    std::optional<MessageLogEntry> dropped;
    {
        std::lock_guard lock(log.mutex);
        WriteTimestamp(entry.message, std::chrono::system_clock::now());
        dropped = AppendLocked(log, std::move(entry));
    }
}

std::deque<MessageLogEntry> CopyMessageLog() {
    auto& log = TheLog();
    std::lock_guard lock(log.mutex);
    std::deque<MessageLogEntry> copy;
    for (std::size_t i = 0; i < log.slots.size(); ++i)
        copy.push_back(log.slots[(log.oldest + i) % log.slots.size()]);
    return copy;
}

void SetLogDumpFlag(bool on) {
    log_dump_flag.store(on);
}
bool GetLogDumpFlag() {
    return log_dump_flag.load();
}

std::string FormatLogTimestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(t);
    auto secs = time_point_cast<seconds>(ms);
    if (secs > ms)
        secs -= seconds(1);  // floor for times before 1970
    const auto millis = (ms - secs).count();
    const std::time_t tt = system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char date[32];
    const auto n = std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%.*s.%03d", static_cast<int>(n), date, static_cast<int>(millis));
    return out;
}

bool WriteProtocolLogFile(const std::filesystem::path& folder) {
    const auto entries = CopyMessageLog();
    bool written = false;
    if (!folder.empty()) {
        const auto path = folder / "orvane_log.txt";
        std::string text;
        for (const auto& e : entries) {
            const auto m = UpToNul(e.message);
            const auto r = UpToNul(e.response);
            text.append("Message: ").append(m).append("\n    Response: ").append(r).append("\n");
        }
        try {
            ReplaceFileAtomically(path, text);
            written = true;
        } catch (const AtomicFileError&) {
            // No log file this time; the ring still holds the messages.
        }
    }
    SetLogDumpFlag(false);
    return written;
}

void WriteProtocolLogFile() {
    std::filesystem::path folder;
    const wxString dir = wxStandardPaths::Get().GetAppDocumentsDir();
    if (!dir.empty()) {
        if (!wxFileName::DirExists(dir))
            wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);  // failure: no file below
        // A path that cannot be put in the file-system encoding gives no file, never one
        // somewhere else.
        const wxCharBuffer narrow = dir.fn_str();
        if (narrow.data() && narrow.length() > 0)
            folder = std::filesystem::path(std::string(narrow.data(), narrow.length()));
    }
    WriteProtocolLogFile(folder);
}
