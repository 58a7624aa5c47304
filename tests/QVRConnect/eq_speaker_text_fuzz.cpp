// Speaker band texts come from the network: any bytes give a band inside the limits or one of
// the two conversion errors, never a crash. Read as the speaker holds it, a band has finite
// values or is unreadable, and the band's rule brings it within the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <cmath>

#include "QVRConnect/EQInfo.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/SpeakerWire.h"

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
    try {
        EQInfo reported = ReadSpeakerBand(text, "band 1 of its preset 1");
        if (!std::isfinite(reported.freq) || !std::isfinite(reported.gain) || !std::isfinite(reported.q))
            std::abort();
        reported.KeepWithinLimits();
        if (reported.freq < EQInfo::MinFreq || reported.freq > EQInfo::MaxFreq ||
            reported.gain < EQInfo::MinGain || reported.gain > EQInfo::MaxGain)
            std::abort();
    } catch (const SpeakerValueError&) {
    }
    try {
        if (!std::isfinite(ReadSpeakerNumber<double>(text, "its delay")))
            std::abort();
    } catch (const SpeakerValueError&) {
    }
    return 0;
}
