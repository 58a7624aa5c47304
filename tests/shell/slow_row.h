#pragma once
// What the slow-speaker table's two speakers hold, for the table that gives it to the emulated
// speakers (slow_table_test.cpp) and the driver that tells when the window shows it
// (slow_panel_main.cpp): each speaker's own preset names, playing preset, mute and solo, and
// the gain of the first band of its playing preset, so that a control filled with the other
// speaker's answer shows.
#include <string>

namespace slowrow {

struct Own {
    const char* presets;  // the user presets are called "<presets> 1" to "<presets> 8"
    int preset;           // the user preset it plays
    bool mute;
    bool solo;
    double gain;  // of band 1 of the playing preset, dB

    std::string PresetName(int preset_number) const {
        return std::string(presets) + " " + std::to_string(preset_number);
    }
};

// Speaker A (well-behaved) and speaker B (late, as the row says).
inline constexpr Own kA{"Alpha", 2, false, false, -2.5};
inline constexpr Own kB{"Bravo", 6, true, true, 4.5};

// B's time before every answer, by row ("prompt", "late300", "late1500", "hangup").
inline int LatencyOf(const std::string& row) {
    return row == "late300" ? 300 : row == "late1500" || row == "hangup" ? 1500 : 0;
}

}  // namespace slowrow
