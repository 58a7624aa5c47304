#include "QVRConnect/SpeakerCall.h"

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/SpeakerWaits.h"

SpeakerCall SortSpeakerFailure(const std::exception_ptr& failure, const ISpeakerClient* speaker) {
    SpeakerCall call;
    bool refused = false;
    try {
        std::rethrow_exception(failure);
    } catch (const SpeakerWaitCutShort& e) {
        // The panel is ending: the speaker is not lost, nor did it refuse.
        call.error = e.what();
        call.end = SpeakerCallEnd::Lost;
        return call;
    } catch (const SpeakerRefusedError& e) {
        call.error = e.what();
        refused = true;
    } catch (const SpeakerValueError& e) {
        call.error = e.what();
        call.unreadable = e.Report();
    } catch (const std::exception& e) {
        call.error = e.what();
    } catch (...) {
    }
    // The speaker asked knows best: its client marks it lost before any failed request throws.
    if (speaker)
        refused = !speaker->IsLost();
    call.end = refused ? SpeakerCallEnd::Refused : SpeakerCallEnd::Lost;
    return call;
}

std::string DescribeSpeakerCall(const SpeakerCall& call, const std::string& where) {
    if (call.Done())
        return {};
    std::string text = (call.Refused() ? "Speaker refused in " : "Speaker lost in ") + where;
    if (call.error)
        text += ": " + *call.error;
    return text;
}
