#include "app/mainframe/SpeakerHandshake.h"

#include <system_error>

#include <wx/event.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerClient.h"
#include "app/mainframe/SpeakerHandshakeEvent.h"

SpeakerHandshake::SpeakerHandshake(ISpeakerClient* client, const WindowLink& window,
                                   std::shared_ptr<void> slot)
    : client(client), serial(client->Serial()), window(window), slot(std::move(slot)) {}

SpeakerHandshake::~SpeakerHandshake() {
    // A joined handshake's speaker may have gone already; one whose thread still runs has not.
    if (thread.joinable())
        Cancel();
    Join();
}

void SpeakerHandshake::Start() {
    try {
        thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        QVR_LOG_DEBUG(std::string("No thread for a speaker's handshake, asked here: ") + e.what());
        Run();
    }
}

void SpeakerHandshake::Cancel() {
    cancelled = true;
    if (auto* speaker = dynamic_cast<SpeakerClient*>(client))
        speaker->CancelConnect();
}

void SpeakerHandshake::Join() {
    if (thread.joinable())
        thread.join();
}

void SpeakerHandshake::Run() {
    const SpeakerCall connection = CallSpeaker([&] {
        if (auto* speaker = dynamic_cast<SpeakerClient*>(client))
            speaker->HandleSpeakerAvail();
    });
    result.connection = connection.end;
    if (!connection.Done() || cancelled) {
        // Without its command connection the speaker cannot be used: nothing is asked.
        result.connection_error = connection.ErrorText();
        window.Queue(new SpeakerHandshakeEvent(client, serial));
        return;
    }
    result.name = RunSpeakerCommand([&] { result.name_text = client->Name(); });
    // A speaker lost on its name is not asked again; one the window let go of is not asked.
    if (!(result.name == SpeakerCallEnd::Lost && client->IsLost()) && !cancelled) {
        result.version_asked = true;
        result.version = RunSpeakerCommand([&] { result.firmware = client->GetFirmwareVersion(); });
    }
    window.Queue(new SpeakerHandshakeEvent(client, serial));
}
