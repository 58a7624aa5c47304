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

    // The height of the pop-up in its own counting (0 when closed); the window is at least
    // one pixel high because GTK refuses less.
    int SlideHeight() const { return slide_height; }
    const wxSize& FullSize() const { return full_size; }
    bool IsSliding() const { return open_timer.IsRunning() || close_timer.IsRunning(); }

protected:
    int return_code = 0;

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
};
