#pragma once
// Runs one command that the user sent a speaker from the window, a room-view icon or a
// pop-up, and says how it ended (CallSpeaker, QVRConnect/SpeakerCall.h):
//   Done     the speaker took it;
//   Refused  the speaker answered "NACK": it is still there and connected and keeps its old
//            value; the caller shows its control at that value again and tells the user
//            (ShowRefusal);
//   Lost     anything else: a request that failed has marked the speaker lost and its Lost
//            event removes it; a reply the window cannot read leaves it as it is.
// Every failure is logged.
//
//   const SpeakerCallEnd r = RunSpeakerCommand([&] { client->SetMuteAndNotify(on); });
#include <string>
#include <utility>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/SpeakerCall.h"

template <typename F>
SpeakerCallEnd RunSpeakerCommand(F&& command) {
    const SpeakerCall call = CallSpeaker(std::forward<F>(command));
    if (call.Refused())
        QVR_LOG_DEBUG("Speaker refused: " + call.ErrorText());
    else if (call.Lost() && call.error)
        QVR_LOG_DEBUG("Speaker command failed: " + *call.error);
    else if (call.Lost())
        QVR_LOG_DEBUG("Speaker command failed with an unknown exception.");
    return call.end;
}
