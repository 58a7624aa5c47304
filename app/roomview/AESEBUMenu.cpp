/*
 * Builds the AES/EBU submenu. The client overload asks the speaker for its current mode and passes
 * the answer to the second overload. That overload returns an empty menu when there is no mode,
 * and otherwise one check item per mode, each bound to call on_choice.
 */
#include "app/roomview/AESEBUMenu.h"

#include <optional>
#include <utility>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/Utf8.h"

std::unique_ptr<wxMenu> CreateAESEBUMenu(ISpeakerClient* client, std::function<void(AESEBUMode)> on_choice) {
    std::optional<AESEBUMode> current;
    // A null client or a request that is not Done leaves current empty, which yields an empty
    // menu.
    if (client && !CallSpeaker([&] { current = client->DoGetAESEBUMode(); }).Done())
        QVR_LOG_DEBUG("Client does not support AES/EBU.");
    return CreateAESEBUMenu(current, std::move(on_choice));
}

std::unique_ptr<wxMenu> CreateAESEBUMenu(const std::optional<AESEBUMode>& current,
                                         std::function<void(AESEBUMode)> on_choice) {
    auto menu = std::make_unique<wxMenu>();
    if (!current)
        return menu;
    for (AESEBUMode mode : {AESEBUMode::Both, AESEBUMode::Channel1, AESEBUMode::Channel2}) {
        wxMenuItem* item = menu->AppendCheckItem(wxID_ANY, FromUtf8(AESEBUModeToMenuItem(mode)));
        // Only the item matching the speaker's mode is checked.
        item->Check(mode == *current);
        // The handler copies on_choice and mode; an empty on_choice makes choosing an item do
        // nothing.
        menu->Bind(
            wxEVT_MENU,
            [on_choice, mode](wxCommandEvent&) {
                if (on_choice)
                    on_choice(mode);
            },
            item->GetId());
    }
    return menu;
}
