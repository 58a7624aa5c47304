#pragma once
// The base of the room view's speaker pop-ups: a dialog that opens by growing downwards from
// its top edge and closes by shrinking back up, one tenth of its full height every 25 ms, and
// ends its modal loop with `return_code` only once the closing slide has finished. Only the
// height moves; width and position stay as created. It has no window-manager frame (a style
// without a border flag gets wxBORDER_NONE).
//
// Use: construct, AnimateOpening(), then ShowModal() (or Show()). The pop-up's OK and Cancel
// handlers set `return_code` (wxID_OK / wxID_CANCEL) and call AnimateClosing(). A modal
// pop-up's ShowModal() then returns `return_code`; a modeless one gets a close request.
//
// Once its modal loop has ended, or it has been destroyed, the pop-up has begun to end
// (EndingWindows): no handler of it or of its children runs any more, also not the focus-lost
// handler of a text box that GTK calls from inside the pop-up's destructor, when the derived
// pop-up is gone already. A pop-up whose owner ends first is ended at once (EndNow), after the
// owner has settled what the user typed (SettleTypedText).

#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

class Flyout : public wxDialog {
public:
    Flyout(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
           const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "dialog");
    ~Flyout() override;

    void AnimateOpening();
    // Also stops an opening slide that still runs, so the two never fight.
    void AnimateClosing();

    // Takes what the user typed into a box of the pop-up and has not yet confirmed the way the
    // pop-up takes it when the box loses the keyboard focus: the owner calls it before it ends,
    // while the speakers and the windows are still there. Nothing here: a pop-up whose boxes
    // only its OK takes drops what was typed, as its Cancel does.
    virtual void SettleTypedText() {}
    // Ends the pop-up at once, without its slide: nothing of it runs any more, its modal loop
    // ends with wxID_CANCEL, or (modeless) it is hidden and destroyed at the next idle time.
    void EndNow();

    // Both begin the pop-up's end (see above).
    void EndModal(int code) override;
    bool Destroy() override;

    // The height of the pop-up in its own counting (0 when closed); the window is at least
    // one pixel high because GTK refuses less.
    int SlideHeight() const { return slide_height; }
    const wxSize& FullSize() const { return full_size; }
    bool IsSliding() const { return open_timer.IsRunning() || close_timer.IsRunning(); }

protected:
    int return_code = 0;

    // The pop-up has begun to end: it lets go of what may go before it does (its speaker).
    // Called once, before the pop-up is hidden or destroyed.
    virtual void OnEnding() {}
    // Shows or hides a child, also while the slide holds it back: one hidden now stays hidden
    // once the slide uncovers it, and one shown before the slide uncovers it waits for it.
    void ShowChild(wxWindow* child, bool show);

    // Notes where the opener places the pop-up: GTK centres a dialog on its parent when it
    // is first shown, and the slide puts it back.
    void DoSetSize(int x, int y, int width, int height, int size_flags) override;

private:
    void OnOpenTimer(wxTimerEvent& event);
    void OnCloseTimer(wxTimerEvent& event);
    void ApplyHeight(int height);
    // Shows only the children that `height` uncovers whole; the others wait, hidden, for a
    // later tick, so that neither the keyboard focus nor a click reaches a control the user
    // cannot see yet.
    void ShowUncoveredChildren(int height);
    void BeginEnding();

    wxTimer open_timer;
    wxTimer close_timer;
    wxSize full_size;
    double step = 0.0;
    int slide_height = 0;
    wxPoint anchor;  // the top-left corner the pop-up keeps while it slides
    // Children hidden by the slide (not by their owner), and the one of them that had the
    // keyboard focus.
    std::vector<wxWindow*> held_back;
    wxWindow* held_focus = nullptr;
    bool ending = false;
};
