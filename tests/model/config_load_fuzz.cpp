// Configuration files come from users: any bytes give a configuration the program can index
// safely, or an error derived from std::exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "app/model/ConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConfigInfo config;
    try {
        config = ConfigFromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    if (config.CurrentScene < 0 || config.CurrentScene >= NumScenes)
        std::abort();
    for (const SceneInfo& scene : config.Scenes) {
        for (const SpeakerInfo& speaker : scene.Layout.Speakers) {
            if (speaker.SelectedEQ < 1 || speaker.SelectedEQ > NumPresets)
                std::abort();
        }
    }
    // What loads must save, and load again unchanged.
    try {
        if (ConfigFromJson(ConfigToJson(config)) != config)
            std::abort();
    } catch (const ConfigFileError&) {
        // a number beyond the double range read as infinity is refused at save time
    }
    return 0;
}
