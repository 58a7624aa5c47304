#pragma once
// Runs one command that the user sent a speaker from the window, a room-view icon or a
// pop-up, and sorts how it ended:
//   Done     the speaker took it;
//   Refused  the speaker answered "NACK" (SpeakerRefusedError): it is still there and
//            connected and keeps its old value; the caller shows its control at that value
//            again and tells the user (ShowRefusal);
//   Failed   anything else: a request that failed has marked the speaker lost and its Lost
//            event removes it; a reply the window cannot read leaves it as it is.
// Every failure is logged.
//
//   const CommandResult r = RunSpeakerCommand([&] { client->SetMuteAndNotify(on); });
#include <exception>
#include <string>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/SpeakerClient.h"

enum class CommandResult { Done, Refused, Failed };

template <typename F>
CommandResult RunSpeakerCommand(F&& command) {
    try {
        command();
        return CommandResult::Done;
    } catch (const SpeakerRefusedError& e) {
        QVR_LOG_DEBUG(std::string("Speaker refused: ") + e.what());
        return CommandResult::Refused;
    } catch (const std::exception& e) {
        QVR_LOG_DEBUG(std::string("Speaker command failed: ") + e.what());
        return CommandResult::Failed;
    } catch (...) {
        QVR_LOG_DEBUG("Speaker command failed with an unknown exception.");
        return CommandResult::Failed;
    }
}
