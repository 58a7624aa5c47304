// Configuration files come from users: any bytes give a configuration the program can index
// safely, with every value within the panel's ranges, or one of the errors the reader promises
// for bad content (text that is not JSON or a value of the wrong kind, a band type that is not
// known, other content errors); never a crash, and no other exception (a logic error or a
// failed allocation is a fault).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <boost/system/system_error.hpp>

#include "QVRConnect/EQInfo.h"
#include "app/model/ConfigFile.h"

namespace {

// `read` is `stored` as the file keeps it: the same float when `stored` is one, else the same
// double, bit for bit.
bool SameAsStored(double stored, double read) {
    if (static_cast<double>(static_cast<float>(stored)) == stored) {
        const float a = static_cast<float>(stored);
        const float b = static_cast<float>(read);
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    return std::memcmp(&stored, &read, sizeof stored) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConfigInfo config;
    try {
        config = ConfigFromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const boost::system::system_error&) {
        return 0;
    } catch (const UnknownEQTypeError&) {
        return 0;
    } catch (const ConfigFileError&) {
        return 0;
    }
    if (config.CurrentScene < 0 || config.CurrentScene >= NumScenes)
        std::abort();
    for (const SceneInfo& scene : config.Scenes) {
        for (const SpeakerInfo& speaker : scene.Layout.Speakers) {
            if (speaker.SelectedEQ < 1 || speaker.SelectedEQ > NumPresets)
                std::abort();
            // Whatever the file holds, what a speaker would be sent is within the panel's range.
            if (!(speaker.Delay >= MinDelayMs && speaker.Delay <= MaxDelayMs) ||
                !(speaker.Trim >= MinTrimDb && speaker.Trim <= MaxTrimDb))
                std::abort();
            // The room view turns the location's icon by it.
            if (!std::isfinite(speaker.Angle))
                std::abort();
            SpeakerInfo again = speaker;
            if (!BringIntoRange(again).empty())
                std::abort();
        }
    }
    // What loads must save, and load again as it was: a configuration the reader takes and the
    // writer refuses (its error escapes here) would be a file the user can open and never save.
    // A delay or trim that is a float (3.33 ms typed is 3.33f) is written as that float and comes
    // back as it, bit for bit; every other value comes back as the very double it was. Saved
    // again, the file is the same byte for byte.
    const std::string saved = ConfigToJson(config);
    ConfigInfo again = ConfigFromJson(saved);
    if (ConfigToJson(again) != saved)
        std::abort();
    for (std::size_t s = 0; s < config.Scenes.size(); ++s) {
        auto& read = again.Scenes[s].Layout.Speakers;
        const auto& stored = config.Scenes[s].Layout.Speakers;
        if (read.size() != stored.size())
            std::abort();
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (!SameAsStored(stored[i].Delay, read[i].Delay) || !SameAsStored(stored[i].Trim, read[i].Trim))
                std::abort();
            read[i].Delay = stored[i].Delay;
            read[i].Trim = stored[i].Trim;
        }
    }
    if (again != config)
        std::abort();
    return 0;
}
