#pragma once
// The fixed dark palette that every window and the configuration model share.
//
// The constants are inline variables of this header on purpose: C++ initialises an inline
// variable before any variable defined after it in a file that includes this header, so the
// standard layouts (built during static initialisation) can copy the colour pairs safely.
// wxColour holds plain numbers until drawn, so building these before the application object
// exists is fine.

#include <array>
#include <cstddef>

#include <wx/colour.h>

// Colours of one speaker location: the icon's fill, then the colour of its label.
using SpeakerColours = std::array<wxColour, 2>;

// Indices into SpeakerColours.
inline constexpr std::size_t FgColor = 0;  // fill of the speaker icon
inline constexpr std::size_t BgColor = 1;  // colour of the icon's label

namespace ThemeColours {

// Window colours.
inline const wxColour WindowBackground{63, 65, 66};  // main windows, modal dialogs, CheckBoxStatic
inline const wxColour PopupBackground{84, 86, 89};   // sliding speaker pop-ups, About dialog

// Speaker palette, in declaration order.
inline const wxColour Accent{83, 186, 235};  // also the face of YButton
inline const wxColour White{255, 255, 255};
inline const wxColour Black{0, 0, 0};
inline const wxColour LightAccent{193, 227, 246};  // selection highlight of room-view icons
inline const wxColour FrontFill{83, 186, 235};
inline const wxColour LfeFill{148, 0, 29};
inline const wxColour TopFill{179, 179, 179};
inline const wxColour WideFill{59, 61, 62};
inline const wxColour LightText{255, 255, 255};
inline const wxColour DarkText{0, 0, 0};

inline const SpeakerColours FrontColours{FrontFill, DarkText};
inline const SpeakerColours LfeColours{LfeFill, LightText};
inline const SpeakerColours TopColours{TopFill, DarkText};
inline const SpeakerColours WideColours{WideFill, LightText};

}  // namespace ThemeColours
