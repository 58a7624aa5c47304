#pragma once
// Runs a speaker operation whose failure the caller tolerates: how it ended is sorted by
// CallSpeaker; any failure becomes a debug log line and a false result.
#include <utility>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerCall.h"

// Member form: IgnoreEx(client, &ISpeakerClient::SetMuteAndNotify, true). The pointer to
// member dispatches through the virtual table, so it reaches the client's own class.
template <typename R, typename Param, typename Arg>
bool IgnoreEx(ISpeakerClient* client, R (ISpeakerClient::*op)(Param), Arg&& arg) {
    if (CallSpeaker([&] { (client->*op)(std::forward<Arg>(arg)); }).Done())
        return true;
    QVR_LOG_DEBUG("Speaker 0x" + qvr::FormatPointer(client) + " threw exception");
    return false;
}

// Callable form: IgnoreEx([&] { client->Locate(); }). The callable is destroyed before
// this returns.
template <typename F>
bool IgnoreEx(F&& operation) {
    auto op = std::forward<F>(operation);
    if (CallSpeaker(op).Done())
        return true;
    QVR_LOG_DEBUG("Speaker " + qvr::FormatPointer(&op) + " threw exception");
    return false;
}
