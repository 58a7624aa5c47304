#include "app/widgets/MessageBoxes.h"

#include <cstdio>
#include <set>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/ScopeExit.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "app/widgets/EndingWindows.h"

namespace {

std::set<MessageCause>& OpenCauses() {
    static std::set<MessageCause> open;
    return open;
}

int open_boxes = 0;

// Shows the box over the window BoxParentFor picks, counted as open meanwhile.
int ShowCounted(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    ++open_boxes;
    const ScopeExit closed([] { --open_boxes; });
    return wxMessageBox(text, caption, style, BoxParentFor(parent));
}

// Shown over a window that is being taken apart, a box's own loop would reach the idle time
// that deletes it, and return into it: the text goes to the log instead.
bool LoggedForEndingAsker(const wxString& text, wxWindow* asker) {
    if (!asker || !EndingWindows::Ending(asker))
        return false;
    LogUntold(text);
    return true;
}

}  // namespace

void LogUntold(const wxString& text) {
    std::string line = ToUtf8(text);
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    std::fprintf(stderr, "Message not shown: %s\n", line.c_str());
    std::fflush(stderr);
}

int ShowMessageBox(const wxString& text, long style, wxWindow* parent, MessageCause cause, int when_busy) {
    if (LoggedForEndingAsker(text, parent))
        return wxCANCEL;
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
    return ShowCounted(text, MessageCaptionOf(cause), style, parent);
}

wxWindow* BoxParentFor(wxWindow* asker) {
    // A box runs its loop inside the innermost modal loop, whoever asks for it: shown over any
    // other window, it could lie under that dialog, which takes every click. Dialogs nest in
    // the order they were made (each is made inside the loop of the one before), so the newest
    // that runs its loop is the innermost.
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
        if (auto* dialog = dynamic_cast<wxDialog*>(*it);
            dialog && dialog->IsModal() && !EndingWindows::Ending(dialog))
            return dialog;
    // Left to itself the framework shows a box over the asker's own top-level window, or over
    // the active one when there is no asker: a modeless pop-up, perhaps sliding closed.
    wxWindow* window = asker ? asker : wxGetActiveWindow();
    wxWindow* outermost = nullptr;
    for (wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr; top;
         top = top->GetParent() ? wxGetTopLevelParent(top->GetParent()) : nullptr)
        outermost = top;
    if (!outermost && wxTheApp)
        outermost = wxTheApp->GetTopWindow();
    // A window being taken apart would be deleted under the box's own loop.
    return outermost && !EndingWindows::Ending(outermost) ? outermost : nullptr;
}

wxString MessageCaptionOf(MessageCause cause) {
    return cause == MessageCause::FatalNetworkError ? wxString("Fatal network error")
                                                    : UiStrings::MessageCaption;
}

int ShowMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    if (LoggedForEndingAsker(text, parent))
        return wxCANCEL;
    return ShowCounted(text, caption, style, parent);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool IsMessageBoxOpen(MessageCause cause) {
    return cause != MessageCause::None && OpenCauses().count(cause) > 0;
}

int OpenMessageBoxCount() {
    return open_boxes;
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

std::string UnreadableValueText(ISpeakerClient* speaker, const std::string& reported,
                                const std::string& consequence) {
    const std::string text = "The speaker " + SpeakerInMessage(speaker) + " " + reported + ".";
    return consequence.empty() ? text : text + " " + consequence;
}

std::string ReadNotDoneText(ISpeakerClient* speaker, const SpeakerCall& call, const std::string& what,
                            const std::string& consequence) {
    return call.unreadable ? UnreadableValueText(speaker, *call.unreadable, consequence)
                           : RefusalText({speaker}, "to report " + what);
}

void ShowReadNotDone(ISpeakerClient* speaker, const SpeakerCall& call, const std::string& what,
                     const std::string& consequence, wxWindow* parent) {
    ShowMessageBox(FromUtf8(ReadNotDoneText(speaker, call, what, consequence)), wxOK | wxICON_ERROR, parent,
                   MessageCause::SpeakerRefused);
}

void ShowRefusal(const std::vector<ISpeakerClient*>& speakers, const std::string& what, wxWindow* parent) {
    if (speakers.empty())
        return;
    ShowMessageBox(FromUtf8(RefusalText(speakers, what)), wxOK | wxICON_ERROR, parent,
                   MessageCause::SpeakerRefused);
}
