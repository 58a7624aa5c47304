#pragma once
// How a call to a speaker ended, sorted in one place for every caller: the windows' handlers
// at their boundaries, the commands the user sends (RunSpeakerCommand), the push of a scene,
// and IgnoreEx.
//   Done     nothing was thrown.
//   Refused  the speaker answered "NACK" (SpeakerRefusedError): it is still connected and
//            keeps its old value. A caller that names the speaker also counts here any other
//            failure that left it connected: it answered, but not in a form the call could use.
//   Lost     anything else. A request that fails marks its speaker lost before it throws, and
//            the speaker's Lost event removes it; without the speaker named, a reply the
//            caller cannot read lands here too and leaves the speaker as it is.
//            So does a wait the panel's ending cut short (SpeakerWaitCutShort), which leaves
//            the speaker connected too.
//
//   const SpeakerCall call = CallSpeaker([&] { client->SetDelay(ms); });
//   if (call.end == SpeakerCallEnd::Refused) ...
#include <exception>
#include <optional>
#include <string>
#include <utility>

class ISpeakerClient;

enum class SpeakerCallEnd { Done, Refused, Lost };

struct SpeakerCall {
    SpeakerCallEnd end = SpeakerCallEnd::Done;
    // What the failure said (its what()); nothing when done or when what was thrown is no
    // std::exception.
    std::optional<std::string> error;
    // When the speaker answered with a value that is no number: what it reported, as
    // SpeakerValueError::Report says it.
    std::optional<std::string> unreadable;

    bool Done() const { return end == SpeakerCallEnd::Done; }
    bool Refused() const { return end == SpeakerCallEnd::Refused; }
    bool Lost() const { return end == SpeakerCallEnd::Lost; }
    // The failure's text, or "" when it has none.
    std::string ErrorText() const { return error.value_or(std::string()); }
};

// How a call that threw `failure` ended; `speaker`, when given, is the one speaker the call
// asked, and its lost flag decides.
SpeakerCall SortSpeakerFailure(const std::exception_ptr& failure, const ISpeakerClient* speaker = nullptr);

// The debug line for a call in `where` that failed: "Speaker lost in <where>: <error>" or
// "Speaker refused in <where>: <error>" (without ": <error>" when it has no text); "" when
// it was done.
std::string DescribeSpeakerCall(const SpeakerCall& call, const std::string& where);

// Runs `call` (anything it throws is caught) and says how it ended.
template <typename F>
SpeakerCall CallSpeaker(F&& call, const ISpeakerClient* speaker = nullptr) {
    try {
        std::forward<F>(call)();
        return {};
    } catch (...) {
        return SortSpeakerFailure(std::current_exception(), speaker);
    }
}
