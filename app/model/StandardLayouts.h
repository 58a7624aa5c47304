#pragma once
// The ten built-in speaker layouts a scene can be built from. Built during static
// initialisation and never changed; do not read them from another file's static initialiser.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "app/model/ConfigInfo.h"

struct StandardLayout {
    bool AllowAdd = false;                 // true only for "Custom"
    std::vector<SpeakerPosInfo> speakers;  // in the order the room view creates their icons
};

// "Stereo", "Quadraphonic", "5.1", "5.1.2", "7.1", "7.1.2", "7.1.4", "9.1.4", "9.1.6", "Custom".
extern const std::vector<const StandardLayout*> configs;

// The names of the layouts, index i naming configs[i]. Built once on the first call
// (thread safe); every call returns the same list.
const std::vector<wxString>& GetConfigNames();

// Index into configs of the layout with this (UTF-8) name, or nothing for an unknown name.
std::optional<std::size_t> FindStandardLayout(const std::string& name);
