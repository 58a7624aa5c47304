#include "app/model/EQFileLine.h"

#include "QVRConnect/NumberText.h"
#include "app/model/ConfigInfo.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

std::optional<double> NumberAfter(const std::string& line, std::size_t start) {
    if (start > line.size())
        return std::nullopt;
    return number_text::ReadFloat(line.substr(start));
}

// The band number of a band line: the decimal digits between "#" and the first ",", and
// nothing else there. None for "#,", "# 3,", "#3a," or a line without "#".
std::optional<int> BandNumber(const std::string& line) {
    const std::size_t comma = line.find(',');
    if (line.empty() || line[0] != '#' || comma == std::string::npos || comma == 1)
        return std::nullopt;
    int number = 0;
    for (std::size_t i = 1; i < comma; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Any number above the eight bands is as wrong as the next: no overflow.
        number = std::min(number * 10 + (c - '0'), 1000);
    }
    return number;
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
        const std::optional<int> number = BandNumber(line);
        if (number && *number >= 1 && *number <= EQInfo::NumBands) {
            result.kind = EQImportLine::Kind::Band;
            result.band = *number;
            result.info = *band;
        } else {
            result.kind = EQImportLine::Kind::NoSuchBand;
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
