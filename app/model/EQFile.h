#pragma once
// EQ text files: a speaker's current preset, delay and trim written to a file, and files
// read back into speakers. The main window owns the menus and file dialogs; it calls these.
//
//   ExportEQFile(path, speaker, online)        -> true, or false with the file untouched
//   ImportEQFile(path, speaker, scene_record)  -> what reached the speaker and the record
//
// File format (every line ends with CR LF, UTF-8 without byte-order mark):
//   REM EQ Data for speaker <name> (<mm-dd-yyyy hh:mm:ss>)
//   #1,PEAK,1000.00,0.00,1.00      ... one line per band, bands 1 to 8
//   #9,DELAY,1.5
//   #10,TRIM,-3
#include <cstddef>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QVRConnect/ISpeakerClient.h"

struct SpeakerInfo;

// Failures the user must see, with the text to show.
class EQFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The texts the window shows around imports and exports.
extern const char* const EQFileOpenFailedText;   // import: the file cannot be opened
extern const char* const EQFileWriteFailedText;  // export: the file cannot be written

// "%m-%d-%Y %H:%M:%S" of a local time.
std::string EQFileTimestamp(const std::tm& local_time);

// The delay or trim as a standard stream writes a double by default (like %g: "0", "1.5", "-3").
std::string FormatEQFileNumber(double value);

// The whole file text. The speaker's name stands in the header as SpeakerTextInline has it: on
// one line whatever it holds.
std::string BuildEQFileText(const std::string& speaker_name, const std::string& timestamp,
                            const ISpeakerClient::PresetBands& bands, double delay_ms, double trim_db);

// Asks the speaker, in this order, for its name, current preset and bank, that preset's bands,
// delay and trim, and writes the file (delay and trim as 0 when the configuration is offline).
// False when the file could not be written completely (nothing is left at the path then
// unless a previous file was there, which stays untouched). A failing speaker request throws
// before anything is written.
bool WriteEQFile(const std::string& path, ISpeakerClient& speaker, bool online);

// The export's file name as the user meant it: a name typed without an extension gets
// ".oveq", the only files the import lists ("leftmain" -> "leftmain.oveq"); a name with any
// extension stays as typed. Only the last path component counts, and a leading dot (a hidden
// file's) is no extension.
std::string WithEQFileExtension(const std::string& path);

// WriteEQFile for the File menu: a file that cannot be written raises EQFileError with
// EQFileWriteFailedText. Speaker failures pass through unchanged.
void ExportEQFile(const std::string& path, ISpeakerClient& speaker, bool online);

// The lines of an EQ file's bytes as UTF-8: a byte-order mark selects UTF-8, UTF-16 or UTF-32;
// without one the text is UTF-8 when valid, else one byte per character (Latin-1), and so is
// a text after a UTF-8 mark that is not valid UTF-8. In UTF-16 and UTF-32 a unit that is no
// character (an unpaired surrogate, a value above U+10FFFF) and an unfinished last unit each
// become U+FFFD; the rest is read as it stands. CR LF, LF and CR each end a line.
std::vector<std::string> DecodeEQFileText(const std::string& bytes);

// Reads and decodes a file; EQFileError with EQFileOpenFailedText when it cannot be read.
std::vector<std::string> ReadEQFileLines(const std::string& path);

// One line of a file: its number, counted from 1, and its text.
struct EQFileLineText {
    std::size_t number = 0;
    std::string text;
};

// What one import did.
struct EQImportResult {
    int preset = 0;               // the speaker's current preset when the import began
    int bands_applied = 0;        // band lines sent (and stored in the record)
    std::optional<double> delay;  // the last delay sent, ms
    std::optional<double> trim;   // the last trim sent, dB
    int lines_skipped = 0;        // every line not sent, those below included
    // Band lines left out because their number is not 1 to 8 ("#12,PEAK,..."), in file order.
    std::vector<EQFileLineText> no_such_band;
};

// What the user is told after an import into the location `location` left band lines out for
// their numbers: which lines, by number and text (the first ten; a long line cut short).
std::string NoSuchBandMessage(const std::string& location, const std::vector<EQFileLineText>& lines);

// Sends each line of an EQ file to the speaker, in file order: bands 1 to 8 to the speaker's
// current preset, delay and trim within range; a band line for any other band is left out and
// noted. Everything sent also goes into `record` (may be null): the band into its preset, the
// delay and trim into Delay and Trim, so the next scene refresh does not undo them. When the
// speaker reports a preset outside 1 to 8 no band is sent. A failing speaker request throws;
// what was sent and stored before stays.
EQImportResult ApplyEQImport(const std::vector<std::string>& lines, ISpeakerClient& speaker,
                             SpeakerInfo* record);

// ReadEQFileLines then ApplyEQImport.
EQImportResult ImportEQFile(const std::string& path, ISpeakerClient& speaker, SpeakerInfo* record);
