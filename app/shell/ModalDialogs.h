#pragma once
// Everything that holds the GUI thread in a loop of its own until a person answers: modal
// dialogs, popup menus and drag-and-drop. ModalDialogs keeps them in the order they began,
// so that a program that must end without asking (a termination signal) can end each of
// them as Cancel, innermost first, and can refuse every dialog that would open afterwards.
//
// - Dialogs: every modal dialog passes the framework's modal hook (wxModalDialogHook):
//   wxDialogs with their modal loop (the pop-ups, the export pages, the progress dialog,
//   ConfirmCancelDialog, the options), file dialogs, and message boxes, which on GTK are the
//   toolkit's own dialogs run by gtk_dialog_run, a loop that EndModal does not reach.
// - Menus and drags: the toolkit runs them in loops of its own (the framework waits in
//   PopupMenu and DoDragDrop until they end); they are seen through the toolkit's signals.
//   Every shown menu counts, a popup menu or one dropped from the menu bar.
//
// Only the innermost can be ended at a time: an outer modal loop ends only once the one inside
// it has returned to it. EndInnermost is therefore called again (from a timer) until nothing
// is open any more.
//
// GUI thread only.
#include <chrono>
#include <vector>

#include <wx/modalhook.h>

class wxDialog;

class ModalDialogs : public wxModalDialogHook {
public:
    enum class Kind { Dialog, Menu, Drag };

    // Registers the hook and starts following the toolkit's menus and drags.
    ModalDialogs();
    ~ModalDialogs() override;
    ModalDialogs(const ModalDialogs&) = delete;
    ModalDialogs& operator=(const ModalDialogs&) = delete;

    // From now on a dialog about to open is not shown: its ShowModal returns wxID_CANCEL (a
    // message box's text goes to the session's log, LogUntold).
    void RefuseNew() { refusing = true; }
    void AcceptNew() { refusing = false; }

    // Ends the innermost open dialog, menu or drag as Cancel, unless it was asked to end a
    // moment ago and has not returned yet. True while anything is open.
    bool EndInnermost();
    bool AnyOpen() const { return !open.empty(); }
    // The kind of the innermost (only when AnyOpen()).
    Kind Innermost() const { return open.back().kind; }
    std::size_t OpenCount() const { return open.size(); }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    struct Entry {
        Kind kind;
        void* handle;  // wxDialog*, or the toolkit's menu or drag context
        std::chrono::steady_clock::time_point end_asked{};
        bool end_requested = false;
    };
    static void OnToolkitLoop(ModalDialogs* self, Kind kind, void* handle, bool begins);
    void Begin(Kind kind, void* handle);
    void Finish(Kind kind, void* handle);
    static void End(const Entry& entry);

    std::vector<Entry> open;
    bool refusing = false;
    struct ToolkitWatch;
    ToolkitWatch* toolkit_watch = nullptr;
};
