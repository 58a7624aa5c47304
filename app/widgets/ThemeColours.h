#pragma once
// The fixed dark palette that every window shares.
//
// The colours of speaker locations are plain values (SpeakerColours.h) because the
// configuration records carry them to worker threads; the windows' own colours below are
// framework colours, used on the GUI thread only. ToWxColour turns a location's colour into a
// framework colour where it is drawn.
//
// The constants are inline variables on purpose: C++ initialises an inline variable before
// any variable defined after it in a file that includes this header, so constants of other
// files built during static initialisation can copy them. wxColour holds plain numbers until
// drawn, so building these before the application object exists is fine.

#include <wx/colour.h>

#include "app/model/SpeakerColours.h"

namespace ThemeColours {

// Window colours.
inline const wxColour WindowBackground{63, 65, 66};  // main windows, modal dialogs, CheckBoxStatic
inline const wxColour PopupBackground{84, 86, 89};   // sliding speaker pop-ups, About dialog

// Drawing colours of the windows.
inline const wxColour Accent{83, 186, 235};  // also the face of YButton
inline const wxColour White{255, 255, 255};
inline const wxColour Black{0, 0, 0};
inline const wxColour LightAccent{193, 227, 246};  // selection highlight of room-view icons

}  // namespace ThemeColours

inline wxColour ToWxColour(const RgbColour& c) {
    return wxColour(c.red, c.green, c.blue, c.alpha);
}
