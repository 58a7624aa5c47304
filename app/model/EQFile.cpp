#include "app/model/EQFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string_view>

#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/string.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/ConfigInfo.h"
#include "app/model/EQFileLine.h"
#include "platform/atomic_file.h"

const char* const EQFileOpenFailedText = "Unable to open the specified file. Please check it and try again.";
const char* const EQFileWriteFailedText =
    "Unable to write the EQ file. Please check that the folder exists and is not read-only.";

std::string EQFileTimestamp(const std::tm& local_time) {
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%m-%d-%Y %H:%M:%S", &local_time);
    return std::string(buffer, n);
}

std::string FormatEQFileNumber(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string BuildEQFileText(const std::string& speaker_name, const std::string& timestamp,
                            const ISpeakerClient::PresetBands& bands, double delay_ms, double trim_db) {
    const char* const eol = "\r\n";
    std::string text = "REM EQ Data for speaker " + speaker_name + " (" + timestamp + ")" + eol;
    for (std::size_t i = 0; i < bands.size(); ++i)
        text += "#" + std::to_string(i + 1) + "," + bands[i].ToFileLine() + eol;
    text += "#9,DELAY," + FormatEQFileNumber(delay_ms) + eol;
    text += "#10,TRIM," + FormatEQFileNumber(trim_db) + eol;
    return text;
}

bool WriteEQFile(const std::string& path, ISpeakerClient& speaker, bool online) {
    // Every request first, so a speaker that fails leaves no file behind.
    const std::string name = speaker.Name();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string timestamp = EQFileTimestamp(local);
    const ISpeakerClient::CurrentPreset current = speaker.GetCurrentPreset();
    const ISpeakerClient::PresetBands bands = speaker.GetSpeakerEQParameters(current.second, current.first);
    double delay = speaker.GetDelay();
    double trim = speaker.GetTrimLevel();
    if (!online) {
        delay = 0;
        trim = 0;
    }
    try {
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

bool IsValidUtf8(const std::string& bytes) {
    return !FromUtf8(bytes).empty() || bytes.empty();
}

std::string Decode(const std::string& bytes, const wxMBConv& conv) {
    const wxString text(bytes.data(), conv, bytes.size());
    return ToUtf8(text);
}

std::string ToUtf8Text(const std::string& bytes) {
    auto starts = [&bytes](const char* bom, std::size_t n) { return bytes.compare(0, n, bom, n) == 0; };
    if (starts("\xEF\xBB\xBF", 3))
        return bytes.substr(3);
    if (starts("\xFF\xFE\x00\x00", 4))
        return Decode(bytes.substr(4), wxMBConvUTF32LE());
    if (starts("\x00\x00\xFE\xFF", 4))
        return Decode(bytes.substr(4), wxMBConvUTF32BE());
    if (starts("\xFF\xFE", 2))
        return Decode(bytes.substr(2), wxMBConvUTF16LE());
    if (starts("\xFE\xFF", 2))
        return Decode(bytes.substr(2), wxMBConvUTF16BE());
    if (IsValidUtf8(bytes))
        return bytes;
    return Decode(bytes, wxConvISO8859_1);
}

}  // namespace

std::vector<std::string> DecodeEQFileText(const std::string& bytes) {
    const std::string text = ToUtf8Text(bytes);
    std::vector<std::string> lines;
    std::string line;
    bool open_line = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open_line = false;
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
    if (!fs::is_regular_file(file, ec))
        throw EQFileError(EQFileOpenFailedText);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw EQFileError(EQFileOpenFailedText);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw EQFileError(EQFileOpenFailedText);
    return DecodeEQFileText(bytes);
}

EQImportResult ApplyEQImport(const std::vector<std::string>& lines, ISpeakerClient& speaker,
                             SpeakerInfo* record) {
    EQImportResult result;
    result.preset = speaker.GetCurrentPreset().first;
    const bool preset_valid = result.preset >= 1 && result.preset <= NumPresets;
    for (const std::string& line : lines) {
        wxLogDebug("%s", FromUtf8(line));
        const EQImportLine parsed = ParseEQImportLine(line);
        switch (parsed.kind) {
            case EQImportLine::Kind::Band:
                if (!preset_valid) {
                    ++result.lines_skipped;
                    break;
                }
                speaker.SetSpeakerEQParameters(result.preset, parsed.band, parsed.info);
                if (record)
                    record->Presets[static_cast<std::size_t>(result.preset - 1)]
                        .Bands[static_cast<std::size_t>(parsed.band - 1)] = parsed.info;
                ++result.bands_applied;
                break;
            case EQImportLine::Kind::Delay:
                speaker.SetDelay(parsed.value);
                if (record)
                    record->Delay = parsed.value;
                result.delay = parsed.value;
                break;
            case EQImportLine::Kind::Trim:
                speaker.SetTrimLevel(parsed.value);
                if (record)
                    record->Trim = parsed.value;
                result.trim = parsed.value;
                break;
            case EQImportLine::Kind::Skip:
                ++result.lines_skipped;
                break;
        }
    }
    return result;
}

EQImportResult ImportEQFile(const std::string& path, ISpeakerClient& speaker, SpeakerInfo* record) {
    return ApplyEQImport(ReadEQFileLines(path), speaker, record);
}

std::string WithEQFileExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (name.empty() || (dot != std::string_view::npos && dot > 0 && name.find_first_not_of('.') < dot))
        return path;
    return path + ".oveq";
}
