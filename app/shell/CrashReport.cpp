/*
 * Writes what a crash leaves behind, by one of two paths. WriteCrashReport sets report_written
 * first, writes the protocol log, then builds a compressed wxDebugReport from the current context,
 * the failure text and a copy of that log. For fatal signals, PrepareFatalSignalNote must run at
 * start-up: it stores the note path in a fixed buffer and primes backtrace, so that
 * WriteFatalSignalNote later needs only open, write, backtrace and close. PackFatalSignalNote, on
 * a later start, compresses a note left in the folder and deletes it once packed.
 */
#include "app/shell/CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>

#include <wx/debugrpt.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include "QVRConnect/ProtocolMessageLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"

namespace {
constexpr const char* NoteFileName = "orvane_crash_note.txt";
constexpr const char* LogFileName = "orvane_log.txt";

// Filled at start-up, read in the signal handler: a fixed buffer, no allocation there.
std::array<char, 4096> note_path{};
// Shared by the priming call and the handler; stacks deeper than 64 frames keep only the innermost
// 64.
std::array<void*, 64> frames{};
std::atomic<bool> report_written{false};
// Exchanged in the handler so that only the first fatal signal of the process writes anything.
std::atomic<bool> note_written{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// Narrows to the file-name encoding; when conversion fails the path is empty, which
// WriteCrashReport treats as no folder for the log.
std::filesystem::path ToPath(const wxString& folder) {
    const wxCharBuffer narrow = folder.fn_str();
    if (!narrow.data())
        return {};
    return std::filesystem::path(std::string(narrow.data(), narrow.length()));
}

// Loops because write may take only part of the text; on an error or a zero count it stops
// quietly, as a signal handler has nowhere to report it.
void WriteAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}
}  // namespace

// wxPATH_MKDIR_FULL also creates missing parents; a failed Mkdir is not reported and the path is
// still returned.
wxString CrashReportFolder() {
    const wxString dir = wxStandardPaths::Get().GetAppDocumentsDir();
    if (!dir.empty() && !wxFileName::DirExists(dir))
        wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    return dir;
}

wxString CrashReportMessage(const wxString& folder) {
    return FromUtf8("Report generated in ") + folder;
}

wxString CrashReportCaption() {
    return UiStrings::MessageCaption + FromUtf8(" Fatal Error");
}

CrashReportResult WriteCrashReport(const wxString& folder, const std::string& what) {
    // Set before any work, so that a signal raised while the report is written, or by the abort
    // after it, finds it set and writes no note file.
    report_written = true;
    CrashReportResult result;
    const std::filesystem::path dir = ToPath(folder);
    if (!dir.empty())
        result.log_written = WriteProtocolLogFile(dir);

    wxDebugReportCompress report;
    report.SetCompressedFileDirectory(folder);
    // Linux has no process dump; the report carries the stack of the failing context.
    report.AddContext(wxDebugReport::Context_Current);
    if (!what.empty()) {
        const wxString text_name = "failure.txt";
        std::ofstream out(ToPath(wxFileName(report.GetDirectory(), text_name).GetFullPath()));
        out << what << '\n';
        // Added only when the flush succeeds, so a text that could not be written is not listed in
        // the report.
        if (out.flush())
            report.AddFile(text_name, "the failure");
    }
    if (result.log_written) {
        // A copy in the work folder: the report deletes what it holds when it goes.
        const wxString copy = wxFileName(report.GetDirectory(), LogFileName).GetFullPath();
        if (wxCopyFile(wxFileName(folder, LogFileName).GetFullPath(), copy))
            report.AddFile(LogFileName, "protocol log");
    }
    // On failure report_file stays empty, while log_written may still be true.
    if (report.Process()) {
        result.report_file = report.GetCompressedFileName();
        wxLogMessage("Report generated in \"%s\".", result.report_file);
    }
    return result;
}

bool CrashReportWritten() {
    return report_written.load();
}

void PrepareFatalSignalNote(const wxString& folder) {
    note_path.fill('\0');
    const wxCharBuffer narrow = wxFileName(folder, NoteFileName).GetFullPath().fn_str();
    // The strict less-than keeps at least one NUL: a path of 4095 bytes fits, one of 4096 is
    // dropped. A dropped path or an empty folder leaves the buffer zeroed, and the handler then
    // writes only to standard error.
    if (narrow.data() && !folder.empty() && narrow.length() < note_path.size())
        std::memcpy(note_path.data(), narrow.data(), narrow.length());
    // The first backtrace loads the unwinder (it allocates); do it now, not in the handler.
    (void)::backtrace(frames.data(), static_cast<int>(frames.size()));
}

void WriteFatalSignalNote() noexcept {
    static const char headline[] = "Application crashed!\n";
    // The abort that ends the process raises a second fatal signal; keep the first note.
    if (note_written.exchange(true))
        return;
    WriteAll(STDERR_FILENO, headline, sizeof headline - 1);
    if (note_path[0] == '\0' || report_written.load())
        return;
    // Mode 0600 and O_TRUNC: a note left from an earlier crash is replaced.
    const int fd = ::open(note_path.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    WriteAll(fd, headline, sizeof headline - 1);
    // backtrace_symbols_fd writes the symbols straight to the descriptor, with no allocation.
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    ::backtrace_symbols_fd(frames.data(), count, fd);
    ::close(fd);
}

wxString FatalSignalNoteName() {
    return NoteFileName;
}

wxString PackFatalSignalNote(const wxString& folder) {
    const wxString note = wxFileName(folder, NoteFileName).GetFullPath();
    if (folder.empty() || !wxFileName::FileExists(note))
        return {};
    wxDebugReportCompress report;
    report.SetCompressedFileDirectory(folder);
    const wxString copy = wxFileName(report.GetDirectory(), NoteFileName).GetFullPath();
    wxString packed;
    // The note is removed only after the compressed file exists, so a failed copy or packing
    // leaves it for the next start.
    if (wxCopyFile(note, copy)) {
        report.AddFile(NoteFileName, "crash note");
        if (report.Process()) {
            packed = report.GetCompressedFileName();
            wxRemoveFile(note);
        }
    }
    return packed;
}
