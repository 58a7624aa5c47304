#include "app/widgets/MessageBoxes.h"

#include <set>
#include <vector>

#include <wx/msgdlg.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/ScopeExit.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"

namespace {

std::set<MessageCause>& OpenCauses() {
    static std::set<MessageCause> open;
    return open;
}

}  // namespace

int ShowMessageBox(const wxString& text, long style, wxWindow* parent, MessageCause cause, int when_busy) {
    if (cause != MessageCause::None) {
        if (IsMessageBoxOpen(cause)) {
            QVR_LOG_DEBUG("Message not shown, one of its kind is open: " + ToUtf8(text));
            return when_busy;
        }
        OpenCauses().insert(cause);
    }
    // Taken out again however the box ends (a test's answer hook may throw).
    const ScopeExit close([cause] {
        if (cause != MessageCause::None)
            OpenCauses().erase(cause);
    });
    return wxMessageBox(text, MessageCaptionOf(cause), style, parent);
}

wxString MessageCaptionOf(MessageCause cause) {
    return cause == MessageCause::FatalNetworkError ? wxString("Fatal network error")
                                                    : UiStrings::MessageCaption;
}

int ShowMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    return wxMessageBox(text, caption, style, parent);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool IsMessageBoxOpen(MessageCause cause) {
    return cause != MessageCause::None && OpenCauses().count(cause) > 0;
}

std::string SpeakerInMessage(const std::string& name, const std::string& address) {
    return Quoted(SpeakerTextInline(SpeakerDisplayName(name))) + " (" + SpeakerTextInline(address) + ")";
}

std::string SpeakerInMessage(ISpeakerClient* speaker) {
    // Without its address the speaker is still named.
    std::string address;
    CallSpeaker([&] { address = speaker->GetIPAddress(); });
    return SpeakerInMessage(speaker->CachedName(), address);
}

std::string RefusalText(const std::vector<ISpeakerClient*>& speakers, const std::string& what) {
    if (speakers.size() == 1)
        return "The speaker " + SpeakerInMessage(speakers.front()) + " refused " + what + ".";
    std::string text = "These speakers refused " + what + ":\n";
    for (ISpeakerClient* speaker : speakers)
        text += "\n" + SpeakerInMessage(speaker);
    return text;
}

void ShowRefusal(const std::vector<ISpeakerClient*>& speakers, const std::string& what, wxWindow* parent) {
    if (speakers.empty())
        return;
    ShowMessageBox(FromUtf8(RefusalText(speakers, what)), wxOK | wxICON_ERROR, parent,
                   MessageCause::SpeakerRefused);
}
