#include "app/widgets/MessageBoxes.h"

#include <dlfcn.h>

#include <cstdint>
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

// The toolkit's message box wraps its text only where a word ends: a path of 250 characters
// made a box 2000 pixels wide. Each box's labels wrap inside a word too, where it is longer
// than a line, set as the box is shown (before its size is settled). The build has no GTK
// headers: the few functions are looked up in the GTK the framework has loaded, and without
// them boxes wrap as the toolkit does.
class LongWordsWrap {
public:
    static void Install() { static LongWordsWrap once; }

private:
    using GType = unsigned long;
    using EmissionHook = int (*)(void* hint, unsigned n_values, const void* values, void* data);
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    static constexpr int kPangoWrapWordChar = 2;

    template <typename F>
    static F Find(const char* name) {
        return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    }

    LongWordsWrap() {
        auto widget_type = Find<GType (*)()>("gtk_widget_get_type");
        auto lookup = Find<unsigned (*)(const char*, GType)>("g_signal_lookup");
        auto add_hook =
            Find<unsigned long (*)(unsigned, std::uint32_t, EmissionHook, void*, void (*)(void*))>(
                "g_signal_add_emission_hook");
        if (!widget_type || !lookup || !add_hook || !dialog_type || !is_a || !value_get_object ||
            !message_area || !children || !list_free || !label_type || !set_wrap || !set_wrap_mode)
            return;
        if (const unsigned show = lookup("show", widget_type()))
            add_hook(show, 0, &LongWordsWrap::OnShow, this, nullptr);
    }

    static int OnShow(void*, unsigned n_values, const void* values, void* data) {
        const auto& self = *static_cast<const LongWordsWrap*>(data);
        // The instance is the first value; a GValue is three words.
        void* widget = n_values >= 1 ? self.value_get_object(values) : nullptr;
        if (widget && self.is_a(widget, self.dialog_type()))
            self.Wrap(widget);
        return 1;  // stay installed
    }

    void Wrap(void* dialog) const {
        List* labels = static_cast<List*>(children(message_area(dialog)));
        for (List* item = labels; item; item = item->next)
            if (item->data && is_a(item->data, label_type())) {
                set_wrap(item->data, 1);
                set_wrap_mode(item->data, kPangoWrapWordChar);
            }
        list_free(labels);
    }

    GType (*dialog_type)() = Find<GType (*)()>("gtk_message_dialog_get_type");
    GType (*label_type)() = Find<GType (*)()>("gtk_label_get_type");
    int (*is_a)(void*, GType) = Find<int (*)(void*, GType)>("g_type_check_instance_is_a");
    void* (*value_get_object)(const void*) = Find<void* (*)(const void*)>("g_value_get_object");
    void* (*message_area)(void*) = Find<void* (*)(void*)>("gtk_message_dialog_get_message_area");
    void* (*children)(void*) = Find<void* (*)(void*)>("gtk_container_get_children");
    void (*list_free)(void*) = Find<void (*)(void*)>("g_list_free");
    void (*set_wrap)(void*, int) = Find<void (*)(void*, int)>("gtk_label_set_line_wrap");
    void (*set_wrap_mode)(void*, int) = Find<void (*)(void*, int)>("gtk_label_set_line_wrap_mode");
};

// Shows the box over the window BoxParentFor picks, counted as open meanwhile.
int ShowCounted(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    LongWordsWrap::Install();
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
