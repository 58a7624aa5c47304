// Any bytes as one line of an imported EQ file: the parser must not crash, and whatever it
// accepts must lie within what a speaker may receive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/model/EQFileLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const EQImportLine parsed = ParseEQImportLine(line);
    switch (parsed.kind) {
        case EQImportLine::Kind::Band: {
            const EQInfo& b = parsed.info;
            const bool ok = parsed.band >= 1 && parsed.band <= 8 && b.freq >= EQInfo::MinFreq &&
                            b.freq <= EQInfo::MaxFreq && b.gain >= EQInfo::MinGain &&
                            b.gain <= EQInfo::MaxGain && b.q >= EQInfo::MinQ && b.q <= EQInfo::MaxQ;
            if (!ok)
                std::abort();
            break;
        }
        case EQImportLine::Kind::Delay:
            if (!(parsed.value >= 0.0 && parsed.value <= 12.0))
                std::abort();
            break;
        case EQImportLine::Kind::Trim:
            if (!(parsed.value >= -12.0 && parsed.value <= 6.0))
                std::abort();
            break;
        case EQImportLine::Kind::NoSuchBand:
        case EQImportLine::Kind::Skip:
            break;
    }
    return 0;
}
