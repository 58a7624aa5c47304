#pragma once
// One line of an EQ text file as the import reads it. No window code and no wx: the fuzz
// target builds this alone.
//
// A band line is "#n,CODE,freq,gain,Q" with n from 1 to 8; "...DELAY,<ms>" and "...TRIM,<dB>"
// carry the delay (0 to 12 ms) and trim (-12 to 6 dB). Everything else, and every value out of
// range, is skipped, so nothing a file holds can reach a speaker unchecked. The "REM" header
// line is always skipped, whatever the speaker name in it holds.
//
// The band number is all of the text between "#" and the first ",": "#12,PEAK,..." is a band
// line for band 12, which no preset has (NoSuchBand), never one for band 1.
#include <string>

#include "QVRConnect/EQInfo.h"

struct EQImportLine {
    // NoSuchBand: a band line whose number is not 1 to 8 (or that has none); it reaches no
    // speaker, and the user is told of it.
    enum class Kind { Skip, Band, Delay, Trim, NoSuchBand };

    Kind kind = Kind::Skip;
    int band = 0;      // Band: 1 to 8
    EQInfo info;       // Band: the band's values, each within its range
    double value = 0;  // Delay (ms) or Trim (dB)
};

// Never throws for any text.
EQImportLine ParseEQImportLine(const std::string& line);
