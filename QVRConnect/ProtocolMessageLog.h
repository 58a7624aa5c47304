#pragma once
// The process-wide protocol log: the last 1000 exchanges with the speakers, written to
// "orvane_log.txt" at exit when asked (LogDumpFlag) and after a crash.
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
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

// Appends an entry whose message is the time of appending (the text of FormatLogTimestamp
// (now)) followed by `message_parts`, one after the other. The time is taken under the log's
// lock, so the entries of all threads stay in time order; the texts are put together before
// it is taken, which keeps the lock short when many speakers log at once.
void AppendStampedMessageLog(std::initializer_list<std::string_view> message_parts, std::string response);

// Builds an entry while holding the log mutex and appends it. A client uses it so that its
// prefix (time, remote address) is made under the lock; when `make` throws, nothing is
// appended and the exception reaches the caller.
void AppendMessageLogWith(const std::function<MessageLogEntry()>& make);
