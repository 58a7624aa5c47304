#pragma once
// What the panel can give a speaker's delay and trim: its delay and trim pop-up, the EQ text
// files and the configuration's records all keep to these, and a speaker's own delay and trim
// are brought into them where they enter the panel (SpeakerClient::GetDelay, GetTrimLevel).
inline constexpr double MinDelayMs = 0.0;
inline constexpr double MaxDelayMs = 12.0;
inline constexpr double MinTrimDb = -12.0;
inline constexpr double MaxTrimDb = 6.0;
