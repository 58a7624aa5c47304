// Configuration files come from users: any bytes give a configuration the program can index
// safely, with every value within the panel's ranges, or one of the errors the reader promises
// for bad content (text that is not JSON or a value of the wrong kind, a band type that is not
// known, other content errors); never a crash, and no other exception (a logic error or a
// failed allocation is a fault).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/system/system_error.hpp>

#include "QVRConnect/EQInfo.h"
#include "app/model/ConfigFile.h"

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
    // What loads must save, and load again unchanged: a configuration the reader takes and the
    // writer refuses (its error escapes here) would be a file the user can open and never save.
    if (ConfigFromJson(ConfigToJson(config)) != config)
        std::abort();
    return 0;
}
