#pragma once
// The process-wide protocol log: the last 1000 exchanges with the speakers, written to
// "orvane_log.txt" at exit when asked (LogDumpFlag) and after a crash.
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

struct MessageLogEntry {
    std::string message;
    std::string response;  // "N/A" where there is nothing to add
};

inline constexpr std::size_t MaxProtocolLogEntries = 1000;

// Appends an entry unchanged (no prefix), dropping the oldest beyond the bound.
void AppendMessageLog(const std::string& message, const std::string& response);
// A copy of the whole log, oldest first.
std::deque<MessageLogEntry> CopyMessageLog();

void SetLogDumpFlag(bool on);
bool GetLogDumpFlag();

// Writes the log to "orvane_log.txt" in the application documents folder and clears the
// dump flag, whether or not the file could be written.
void WriteProtocolLogFile();
// The same into a folder of the caller's choice (tests, crash reports). Returns whether
// the file was written; clears the dump flag either way.
bool WriteProtocolLogFile(const std::filesystem::path& folder);

// "2024-11-08 13:45:12.345": UTC, to the millisecond, locale-free.
std::string FormatLogTimestamp(std::chrono::system_clock::time_point t);

// Appends `entry` with the time of appending put in front of its message: the text of
// FormatLogTimestamp (now), then `separator`. The time is taken under the log's lock, so the
// entries of all threads stay in time order; everything else is made by the caller beforehand,
// which keeps the lock short when many speakers log at once.
void AppendStampedMessageLog(MessageLogEntry entry, std::string_view separator);

// Builds an entry while holding the log mutex and appends it. A client uses it so that its
// prefix (time, remote address) is made under the lock; when `make` throws, nothing is
// appended and the exception reaches the caller.
void AppendMessageLogWith(const std::function<MessageLogEntry()>& make);
