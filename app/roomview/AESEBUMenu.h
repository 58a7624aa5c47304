#pragma once
// The "AES/EBU Channels" submenu, shared by the room-view icons and the speaker list.
#include <functional>
#include <memory>
#include <optional>

#include <wx/menu.h>

#include "QVRConnect/SpeakerEnums.h"

class ISpeakerClient;

// One check item per mode ("Both (Default)", "Channel 1", "Channel 2"), the speaker's
// current mode checked; choosing an item calls `on_choice` with its mode. Empty when there
// is no client or the speaker cannot tell its mode (an old firmware, a lost speaker): the
// caller disables its item then. Asks the speaker for its mode (one request).
std::unique_ptr<wxMenu> CreateAESEBUMenu(ISpeakerClient* client, std::function<void(AESEBUMode)> on_choice);
// The same for a mode read already (none: the speaker could not tell it); asks nothing.
std::unique_ptr<wxMenu> CreateAESEBUMenu(const std::optional<AESEBUMode>& current,
                                         std::function<void(AESEBUMode)> on_choice);
