#include "app/mainframe/SpeakerHandshake.h"

#include <system_error>

#include <wx/event.h>

#include "QVRConnect/DebugLog.h"
#include "app/mainframe/SpeakerHandshakeEvent.h"

SpeakerHandshake::SpeakerHandshake(ISpeakerClient* client, const WindowLink& window)
    : client(client), serial(client->Serial()), window(window) {}

SpeakerHandshake::~SpeakerHandshake() {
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
}

void SpeakerHandshake::Join() {
    if (thread.joinable())
        thread.join();
}

void SpeakerHandshake::Run() {
    result.name = RunSpeakerCommand([&] { result.name_text = client->Name(); });
    // A speaker lost on its name is not asked again; one the window let go of is not asked.
    if (!(result.name == SpeakerCallEnd::Lost && client->IsLost()) && !cancelled) {
        result.version_asked = true;
        result.version = RunSpeakerCommand([&] { result.firmware = client->GetFirmwareVersion(); });
    }
    window.Queue(new SpeakerHandshakeEvent(client, serial));
}
