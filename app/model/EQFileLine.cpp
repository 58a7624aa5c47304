#include "app/model/EQFileLine.h"

#include "QVRConnect/NumberText.h"
#include "app/model/ConfigInfo.h"

#include <optional>
#include <stdexcept>

namespace {

std::optional<double> NumberAfter(const std::string& line, std::size_t start) {
    if (start > line.size())
        return std::nullopt;
    return number_text::ReadFloat(line.substr(start));
}

}  // namespace

EQImportLine ParseEQImportLine(const std::string& line) {
    EQImportLine result;
    // The header carries the speaker's name, which may itself contain "DELAY," or "TRIM,"
    // followed by a number; it is never data.
    if (line.rfind("REM", 0) == 0)
        return result;
    std::optional<EQInfo> band;
    try {
        band = EQInfo::FromFileLine(line);
    } catch (const std::exception&) {
        // A band field without a number: not a band line (it may still carry DELAY or TRIM).
        band.reset();
    }
    if (band) {
        // The band number is the one character after "#" ("#12," is band 1); a preset has
        // eight bands, so any other character keeps the line away from the speaker.
        const int number = line.size() >= 2 ? line[1] - '0' : 0;
        if (number >= 1 && number <= EQInfo::NumBands) {
            result.kind = EQImportLine::Kind::Band;
            result.band = number;
            result.info = *band;
        }
        return result;
    }
    if (const std::size_t pos = line.find("DELAY"); pos != std::string::npos) {
        const auto ms = NumberAfter(line, pos + 6);
        if (ms && *ms >= MinDelayMs && *ms <= MaxDelayMs) {
            result.kind = EQImportLine::Kind::Delay;
            result.value = *ms;
        }
        return result;
    }
    if (const std::size_t pos = line.find("TRIM"); pos != std::string::npos) {
        const auto db = NumberAfter(line, pos + 5);
        if (db && *db >= MinTrimDb && *db <= MaxTrimDb) {
            result.kind = EQImportLine::Kind::Trim;
            result.value = *db;
        }
    }
    return result;
}
