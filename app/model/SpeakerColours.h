#pragma once
// The colours of the speaker locations as the configuration keeps them: plain numbers.
//
// Configuration records travel to the scene tasks' worker threads and are copied and
// destroyed there. A framework colour shares reference-counted data whose count is not
// atomic, so the records hold these values instead; a window turns them into framework
// colours where it draws (ToWxColour in ThemeColours.h).

#include <array>
#include <cstddef>
#include <cstdint>

// One opaque or translucent colour, 8 bits a channel.
struct RgbColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend constexpr bool operator==(const RgbColour&, const RgbColour&) = default;
};

// Colours of one speaker location: the icon's fill, then the colour of its label.
using SpeakerColours = std::array<RgbColour, 2>;

// Indices into SpeakerColours.
inline constexpr std::size_t FgColor = 0;  // fill of the speaker icon
inline constexpr std::size_t BgColor = 1;  // colour of the icon's label

// The four colour pairs of the standard layouts and the colour menu, and the colours they are
// made of. Constant expressions, so other constants built during static initialisation (the
// standard layouts) can copy them in any order.
namespace ThemeColours {

inline constexpr RgbColour FrontFill{83, 186, 235};
inline constexpr RgbColour LfeFill{148, 0, 29};
inline constexpr RgbColour TopFill{179, 179, 179};
inline constexpr RgbColour WideFill{59, 61, 62};
inline constexpr RgbColour LightText{255, 255, 255};
inline constexpr RgbColour DarkText{0, 0, 0};

inline constexpr SpeakerColours FrontColours{FrontFill, DarkText};
inline constexpr SpeakerColours LfeColours{LfeFill, LightText};
inline constexpr SpeakerColours TopColours{TopFill, DarkText};
inline constexpr SpeakerColours WideColours{WideFill, LightText};

}  // namespace ThemeColours
