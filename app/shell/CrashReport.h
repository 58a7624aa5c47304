#pragma once
// What the program leaves behind after a crash, in the application documents folder: the
// protocol log ("orvane_log.txt") and a compressed debug report of the framework.
//
// Two roads lead here:
// - an exception nothing handled (it escaped an event handler or start-up): ordinary code
//   runs, so WriteCrashReport writes the log and the report at once;
// - a fatal signal (SIGSEGV and the like): the framework calls the application from inside
//   the signal handler, where only async-signal-safe calls are allowed. WriteFatalSignalNote
//   then writes a short note with the stack addresses into a file whose path was prepared at
//   start-up (open/write/close and a primed backtrace, nothing else), and the next start packs
//   that note into a compressed report (PackFatalSignalNote).
#include <string>

#include <wx/string.h>

// The application documents folder, created when it does not exist; empty when there is none.
wxString CrashReportFolder();

// "Report generated in " followed by the folder, and its caption.
wxString CrashReportMessage(const wxString& folder);
wxString CrashReportCaption();

struct CrashReportResult {
    bool log_written = false;
    wxString report_file;  // the compressed report; empty when none was written
};

// Writes the protocol log and a compressed report (the calling thread's stack, the log and
// `what`, the text of the failure) into `folder`.
CrashReportResult WriteCrashReport(const wxString& folder, const std::string& what);
// True once WriteCrashReport ran in this process.
bool CrashReportWritten();

// Start-up: remembers where a fatal-signal note goes and loads what backtrace needs, so that
// the signal path allocates nothing.
void PrepareFatalSignalNote(const wxString& folder);
// Inside a fatal-signal handler: writes the note. Async-signal-safe. Writes nothing once a
// crash report was written for this run (the abort that follows it raises a signal too).
void WriteFatalSignalNote() noexcept;
// The name of the note file in the folder.
wxString FatalSignalNoteName();
// When a note from an earlier run lies in `folder`, packs it into a compressed report there
// and removes it; returns the report's path (empty when there was no note or packing failed).
wxString PackFatalSignalNote(const wxString& folder);
