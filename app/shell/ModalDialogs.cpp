#include "app/shell/ModalDialogs.h"

#include <algorithm>

#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include "QVRConnect/DebugLog.h"
#include "app/shell/GtkModalLoops.h"
#include "app/widgets/MessageBoxes.h"

namespace {
// An entry asked to end that is still open this long afterwards is asked again.
constexpr std::chrono::milliseconds kAskAgainAfter(1000);
}  // namespace

struct ModalDialogs::ToolkitWatch {
    explicit ToolkitWatch(ModalDialogs* owner)
        : watch([owner](gtkloops::LoopWatch::What what, void* object, bool begins) {
              OnToolkitLoop(owner, what == gtkloops::LoopWatch::What::Menu ? Kind::Menu : Kind::Drag, object,
                            begins);
          }) {}
    gtkloops::LoopWatch watch;
};

ModalDialogs::ModalDialogs() {
    Register();
    toolkit_watch = new ToolkitWatch(this);
    if (!toolkit_watch->watch.Watching())
        QVR_LOG_DEBUG("Popup menus and drags cannot be followed: they end only when the user ends them.");
}

ModalDialogs::~ModalDialogs() {
    delete toolkit_watch;
    Unregister();
}

int ModalDialogs::Enter(wxDialog* dialog) {
    if (refusing) {
        QVR_LOG_DEBUG("A dialog was not shown: the program is ending.");
        // What a box would have told (a speaker's refusal found as the panel ends) is kept in
        // the session's log.
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            LogUntold(box->GetMessage());
        return wxID_CANCEL;
    }
    // A file dialog passes the hook twice (its own ShowModal and the dialog's); one entry
    // each keeps Exit simple.
    Begin(Kind::Dialog, dialog);
    return wxID_NONE;
}

void ModalDialogs::Exit(wxDialog* dialog) {
    Finish(Kind::Dialog, dialog);
}

void ModalDialogs::OnToolkitLoop(ModalDialogs* self, Kind kind, void* handle, bool begins) {
    if (begins)
        self->Begin(kind, handle);
    else
        self->Finish(kind, handle);
}

void ModalDialogs::Begin(Kind kind, void* handle) {
    open.push_back(Entry{kind, handle});
}

void ModalDialogs::Finish(Kind kind, void* handle) {
    const auto it = std::find_if(open.rbegin(), open.rend(),
                                 [&](const Entry& e) { return e.kind == kind && e.handle == handle; });
    if (it != open.rend())
        open.erase(std::next(it).base());
}

bool ModalDialogs::EndInnermost() {
    if (open.empty())
        return false;
    Entry& innermost = open.back();
    const auto now = std::chrono::steady_clock::now();
    if (innermost.end_requested && now - innermost.end_asked < kAskAgainAfter)
        return true;  // still unwinding
    innermost.end_requested = true;
    innermost.end_asked = now;
    // The same dialog below it (a file dialog's second entry) ends with it.
    for (Entry& e : open)
        if (e.handle == innermost.handle) {
            e.end_requested = true;
            e.end_asked = now;
        }
    End(innermost);
    return true;
}

void ModalDialogs::End(const Entry& entry) {
    switch (entry.kind) {
        case Kind::Dialog: {
            auto* dialog = static_cast<wxDialog*>(entry.handle);
            // A wxDialog runs the framework's modal loop; a message box is GTK's own dialog in
            // gtk_dialog_run, which only a response ends.
            if (dialog->IsModal())
                dialog->EndModal(wxID_CANCEL);
            else if (!gtkloops::RespondCancel(dialog->GetHandle()))
                QVR_LOG_DEBUG("An open dialog could not be ended.");
            break;
        }
        case Kind::Menu:
            gtkloops::CancelMenu(entry.handle);
            break;
        case Kind::Drag:
            gtkloops::CancelDrag(entry.handle);
            break;
    }
}
