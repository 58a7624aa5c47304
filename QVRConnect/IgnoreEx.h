#pragma once
// Runs a speaker operation whose failure the caller tolerates: any exception becomes a
// debug log line and a false result.
#include <exception>
#include <utility>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"

// Member form: IgnoreEx(client, &ISpeakerClient::SetMuteAndNotify, true). The pointer to
// member dispatches through the virtual table, so it reaches the client's own class.
template <typename R, typename Param, typename Arg>
bool IgnoreEx(ISpeakerClient* client, R (ISpeakerClient::*op)(Param), Arg&& arg) {
    try {
        (client->*op)(std::forward<Arg>(arg));
        return true;
    } catch (...) {
        QVR_LOG_DEBUG("Speaker 0x" + qvr::FormatPointer(client) + " threw exception");
        return false;
    }
}

// Callable form: IgnoreEx([&] { client->Locate(); }). The callable is destroyed before
// this returns.
template <typename F>
bool IgnoreEx(F&& operation) {
    auto op = std::forward<F>(operation);
    try {
        op();
        return true;
    } catch (...) {
        QVR_LOG_DEBUG("Speaker " + qvr::FormatPointer(&op) + " threw exception");
        return false;
    }
}
