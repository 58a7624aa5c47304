// Speaker band texts come from the network: any bytes give a band inside the limits or one of
// the two conversion errors, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "QVRConnect/EQInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const EQInfo band(text);
        const bool ok = band.freq >= EQInfo::MinFreq && band.freq <= EQInfo::MaxFreq &&
                        band.q >= EQInfo::MinQ && band.q <= EQInfo::MaxQ && band.gain >= EQInfo::MinGain &&
                        band.gain <= EQInfo::MaxGain && (EQInfo::HasGain(band.type) || band.gain == 0.0) &&
                        (EQInfo::HasQ(band.type) || band.q == 1.0);
        if (!ok)
            std::abort();
        // What we read we can write, and it reads back the same.
        if (EQInfo(band.ToSpeakerText()) != band)
            std::abort();
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
