/*
 * Writes a speaker's current preset bands, delay and trim to an EQ text file, and reads such files
 * back into a speaker. For export, WriteEQFile first gathers every value from the speaker, then
 * BuildEQFileText makes the text and ReplaceFileAtomically writes it; ExportEQFile turns a false
 * result into EQFileError. For import, ReadEQFileLines reads the raw bytes, DecodeEQFileText turns
 * them into UTF-8 lines using the byte-order mark, and ApplyEQImport sends each line, as
 * ParseEQImportLine classifies it, to the speaker and mirrors it into the scene record.
 */
#include "app/model/EQFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string_view>

#include <wx/string.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/Utf8.h"
#include "app/model/ConfigInfo.h"
#include "app/model/EQFileLine.h"
#include "app/model/FileNames.h"
#include "platform/atomic_file.h"

const char* const EQFileOpenFailedText = "Unable to open the specified file. Please check it and try again.";
const char* const EQFileWriteFailedText =
    "Unable to write the EQ file. Please check that the folder exists and is not read-only.";

std::string EQFileTimestamp(const std::tm& local_time) {
    char buffer[64];
    // strftime returns 0 when the text does not fit, which would give an empty timestamp;
    // two-digit fields and a four-digit year fit easily in 64 bytes.
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%m-%d-%Y %H:%M:%S", &local_time);
    return std::string(buffer, n);
}

std::string FormatEQFileNumber(double value) {
    std::ostringstream out;
    // The classic locale keeps the decimal point a '.', whatever the global locale is; a locale
    // writing 1.5 as "1,5" would add a field to the comma-separated line.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string BuildEQFileText(const std::string& speaker_name, const std::string& timestamp,
                            const ISpeakerClient::PresetBands& bands, double delay_ms, double trim_db) {
    const char* const eol = "\r\n";
    // The name is the speaker's own: whatever it holds, the header stays one line, so no name
    // adds a line to a file the panel may later import.
    std::string text =
        "REM EQ Data for speaker " + SpeakerTextInline(speaker_name) + " (" + timestamp + ")" + eol;
    // Index i is written as band number i + 1, so bands[0] becomes the "#1," line.
    for (std::size_t i = 0; i < bands.size(); ++i)
        text += "#" + std::to_string(i + 1) + "," + bands[i].ToFileLine() + eol;
    // The import finds these two lines by the words DELAY and TRIM, not by the numbers 9 and 10.
    text += "#9,DELAY," + FormatEQFileNumber(delay_ms) + eol;
    text += "#10,TRIM," + FormatEQFileNumber(trim_db) + eol;
    return text;
}

bool WriteEQFile(const std::string& path, ISpeakerClient& speaker, bool online) {
    // Every request first, so a speaker that fails leaves no file behind.
    const std::string name = speaker.Name();
    // The timestamp is the local time before any speaker request, not the time the file is
    // written.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string timestamp = EQFileTimestamp(local);
    const ISpeakerClient::CurrentPreset current = speaker.GetCurrentPreset();
    // The bank (second) is passed before the preset number (first), the reverse of the pair's
    // order.
    ISpeakerClient::PresetBands bands = speaker.GetSpeakerEQParameters(current.second, current.first);
    // A file holds bands the panel can send: each value a band refuses is written as the
    // default band's, as the speaker's bands always were read.
    for (EQInfo& band : bands)
        band.KeepWithinLimits();
    double delay = speaker.GetDelay();
    double trim = speaker.GetTrimLevel();
    // Offline, delay and trim are still requested from the speaker, so its failures surface as
    // they do online, but 0 is written.
    if (!online) {
        delay = 0;
        trim = 0;
    }
    try {
        // Only AtomicFileError becomes false here; speaker failures were already thrown above,
        // before any file work.
        ReplaceFileAtomically(std::filesystem::u8path(path),
                              BuildEQFileText(name, timestamp, bands, delay, trim));
        return true;
    } catch (const AtomicFileError& e) {
        QVR_LOG_DEBUG(e.what());
        return false;
    }
}

void ExportEQFile(const std::string& path, ISpeakerClient& speaker, bool online) {
    if (!WriteEQFile(path, speaker, online))
        throw EQFileError(EQFileWriteFailedText);
}

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

// Encodes one code point as 1 to 4 bytes; callers replace surrogates and values above 0x10FFFF
// first. For example, U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code unit of `size` bytes at `at`.
char32_t CodeUnit(std::string_view bytes, std::size_t at, std::size_t size, bool big_endian) {
    char32_t unit = 0;
    for (std::size_t k = 0; k < size; ++k) {
        // Little-endian reads the unit's last byte first, so the bytes FF FE give 0xFEFF, and
        // big-endian gives 0xFFFE.
        const auto b = static_cast<unsigned char>(bytes[at + (big_endian ? k : size - 1 - k)]);
        unit = unit << 8 | b;
    }
    return unit;
}

bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// UTF-16 or UTF-32 text as UTF-8. What cannot be a character (a surrogate without its
// partner, a value above U+10FFFF, the bytes of an unfinished last unit) becomes U+FFFD each,
// so that the rest of the file is read all the same.
std::string DecodeUtf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t unit = CodeUnit(bytes, 2 * i, 2, big_endian);
        // A high surrogate followed by a low one forms one character, e.g. D83D DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600. The i + 1 check keeps the read inside the bytes.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const char32_t low = CodeUnit(bytes, 2 * i + 2, 2, big_endian);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone low surrogate, or a high one without its partner, becomes U+FFFD, and the
        // following unit is still read on its own.
        AppendUtf8(out, IsSurrogate(unit) ? ReplacementCharacter : unit);
    }
    if (bytes.size() % 2 != 0)
        AppendUtf8(out, ReplacementCharacter);
    return out;
}

std::string DecodeUtf32(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    // Only whole 4-byte units are read; the leftover 1 to 3 bytes produce the single U+FFFD below.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const char32_t unit = CodeUnit(bytes, at, 4, big_endian);
        AppendUtf8(out, unit > 0x10FFFF || IsSurrogate(unit) ? ReplacementCharacter : unit);
    }
    if (bytes.size() % 4 != 0)
        AppendUtf8(out, ReplacementCharacter);
    return out;
}

std::string ToUtf8Text(std::string_view bytes) {
    auto starts = [&bytes](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    using namespace std::string_view_literals;
    // The UTF-32 little-endian mark must be checked before the UTF-16 one: it begins with FF FE,
    // and would otherwise read as UTF-16 followed by a U+0000.
    if (starts("\xEF\xBB\xBF"sv))
        return SpeakerTextToUtf8(bytes.substr(3));
    if (starts("\xFF\xFE\x00\x00"sv))
        return DecodeUtf32(bytes.substr(4), false);
    if (starts("\x00\x00\xFE\xFF"sv))
        return DecodeUtf32(bytes.substr(4), true);
    if (starts("\xFF\xFE"sv))
        return DecodeUtf16(bytes.substr(2), false);
    if (starts("\xFE\xFF"sv))
        return DecodeUtf16(bytes.substr(2), true);
    // Not valid UTF-8: one byte per character (Latin-1).
    return SpeakerTextToUtf8(bytes);
}

}  // namespace

std::vector<std::string> DecodeEQFileText(const std::string& bytes) {
    const std::string text = ToUtf8Text(bytes);
    std::vector<std::string> lines;
    std::string line;
    // open_line marks text after the last line end, so "a\r\nb" gives "a" and "b", a final line
    // end adds no empty line, and "a\n\n" still keeps the empty second line.
    bool open_line = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open_line = false;
            // A CR directly followed by LF is consumed as a single line end.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
            open_line = true;
        }
    }
    if (open_line)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> ReadEQFileLines(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::u8path(path);
    // With the error_code form, a missing path or a directory gives false instead of throwing a
    // filesystem error.
    if (!fs::is_regular_file(file, ec))
        throw EQFileError(EQFileOpenFailedText);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw EQFileError(EQFileOpenFailedText);
    // Binary mode keeps CR bytes, which DecodeEQFileText handles itself, and keeps multi-byte
    // encodings intact.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to end of file is normal here; only bad() signals a real read error.
    if (in.bad())
        throw EQFileError(EQFileOpenFailedText);
    return DecodeEQFileText(bytes);
}

EQImportResult ApplyEQImport(const std::vector<std::string>& lines, ISpeakerClient& speaker,
                             SpeakerInfo* record) {
    EQImportResult result;
    // The preset is asked once; every band line goes to this number, even if the speaker's preset
    // changes during the import.
    result.preset = speaker.GetCurrentPreset().first;
    // With an invalid preset, band lines are counted as skipped, but delay and trim lines are
    // still sent.
    const bool preset_valid = result.preset >= 1 && result.preset <= NumPresets;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        QVR_LOG_DEBUG(line);
        const EQImportLine parsed = ParseEQImportLine(line);
        switch (parsed.kind) {
            case EQImportLine::Kind::Band:
                if (!preset_valid) {
                    ++result.lines_skipped;
                    break;
                }
                // The speaker is sent the band before the record changes, so if this throws, the
                // record does not claim the band.
                speaker.SetSpeakerEQParameters(result.preset, parsed.band, parsed.info);
                if (record) {
                    // ParseEQImportLine only returns Band for numbers 1 to EQInfo::NumBands, and
                    // preset_valid bounds p, so both indexes are in range.
                    const auto p = static_cast<std::size_t>(result.preset - 1);
                    const auto b = static_cast<std::size_t>(parsed.band - 1);
                    record->Presets[p].Bands[b] = parsed.info;
                    record->NotRead.bands[p][b] = false;
                }
                ++result.bands_applied;
                break;
            case EQImportLine::Kind::Delay:
                // The parser already limited the value to MinDelayMs..MaxDelayMs. With several
                // DELAY lines, each is sent and the last one is kept.
                speaker.SetDelay(parsed.value);
                if (record) {
                    record->Delay = parsed.value;
                    record->NotRead.delay = false;
                }
                result.delay = parsed.value;
                break;
            case EQImportLine::Kind::Trim:
                speaker.SetTrimLevel(parsed.value);
                if (record) {
                    record->Trim = parsed.value;
                    record->NotRead.trim = false;
                }
                result.trim = parsed.value;
                break;
            case EQImportLine::Kind::NoSuchBand:
                // i + 1 is the 1-based line number shown to the user.
                result.no_such_band.push_back({i + 1, line});
                ++result.lines_skipped;
                break;
            case EQImportLine::Kind::Skip:
                ++result.lines_skipped;
                break;
        }
    }
    return result;
}

std::string NoSuchBandMessage(const std::string& location, const std::vector<EQFileLineText>& lines) {
    // A file of nothing but such lines would fill the screen: the first few say enough.
    constexpr std::size_t shown = 10;
    // Passed to SpeakerTextInline to shorten each quoted line to at most this length.
    constexpr std::size_t line_chars = 60;
    std::string text = "These lines of the EQ file for \"" + SpeakerTextInline(location) +
                       "\" name no band from 1 to 8. They were skipped:\n";
    for (std::size_t i = 0; i < lines.size() && i < shown; ++i)
        text +=
            "\nLine " + std::to_string(lines[i].number) + ": " + SpeakerTextInline(lines[i].text, line_chars);
    // For example, 13 such lines show ten and then "... and 3 more lines".
    if (lines.size() > shown)
        text += "\n... and " + std::to_string(lines.size() - shown) + " more lines";
    return text;
}

EQImportResult ImportEQFile(const std::string& path, ISpeakerClient& speaker, SpeakerInfo* record) {
    return ApplyEQImport(ReadEQFileLines(path), speaker, record);
}

std::string WithEQFileExtension(const std::string& path) {
    return WithExtensionIfNone(path, ".oveq");
}
