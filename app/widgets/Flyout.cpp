#include "app/widgets/Flyout.h"

#include <algorithm>

#include "app/widgets/EndingWindows.h"
#include "app/widgets/FlyoutSlide.h"

namespace {

// A pop-up is drawn whole by the program: no frame from the window manager. Without a border
// flag GTK asks the manager for a thin frame, and the toolkit learns its size only once the
// window is mapped, at the pop-up's first opening while it is one pixel high: it then works
// out a window of no height, GTK refuses it, and the window can stay two pixels wide.
long WithoutFrame(long style) {
    return (style & wxBORDER_MASK) ? style : style | wxBORDER_NONE;
}

}  // namespace

Flyout::Flyout(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
               long style, const wxString& name)
    : wxDialog(parent, id, title, pos, wxSize(size.x, FlyoutWindowHeight(0)), WithoutFrame(style), name),
      open_timer(this, wxID_ANY),
      close_timer(this, wxID_ANY),
      full_size(size) {
    return_code = 0;
    anchor = GetPosition();
    Bind(wxEVT_TIMER, &Flyout::OnOpenTimer, this, open_timer.GetId());
    Bind(wxEVT_TIMER, &Flyout::OnCloseTimer, this, close_timer.GetId());
    // The children keep the layout they were given at the full size. The dialog's own size
    // handler would lay its sizer out again at every height the slide passes (whether or not
    // auto layout is on), and a box sizer squeezes its items below their least size when the
    // height is short: a child shown once the asked-for height covers it would then be cut to
    // the height the window manager has granted so far (GTK: "Negative content height").
    Bind(wxEVT_SIZE, [](wxSizeEvent&) {});
    EndingWindows::Watch();
}

Flyout::~Flyout() = default;

void Flyout::BeginEnding() {
    if (ending)
        return;
    ending = true;
    open_timer.Stop();
    close_timer.Stop();
    EndingWindows::Begin(this);
    OnEnding();
}

void Flyout::EndNow() {
    if (IsModal()) {
        EndModal(wxID_CANCEL);
        return;
    }
    BeginEnding();
    Hide();
    Destroy();
}

void Flyout::EndModal(int code) {
    BeginEnding();
    wxDialog::EndModal(code);
}

bool Flyout::Destroy() {
    BeginEnding();
    return wxDialog::Destroy();
}

void Flyout::AnimateOpening() {
    step = FlyoutStepSize(full_size.y);
    wxASSERT_MSG(step >= 1, "increment >= 1");
    ShowUncoveredChildren(slide_height);
    close_timer.Stop();
    open_timer.Start(kFlyoutTickMs, wxTIMER_CONTINUOUS);
}

void Flyout::AnimateClosing() {
    step = FlyoutStepSize(full_size.y);
    wxASSERT_MSG(step >= 1, "increment >= 1");
    open_timer.Stop();
    close_timer.Start(kFlyoutTickMs, wxTIMER_CONTINUOUS);
}

void Flyout::ApplyHeight(int height) {
    // The toolkit fits the children into the new height at once: those it would cut go
    // before it shrinks, and those it uncovers whole come after it has grown.
    const bool shrinking = height < slide_height;
    slide_height = height;
    if (shrinking)
        ShowUncoveredChildren(height);
    // A sizer's minimum would stop the window from shrinking; the slide owns the height.
    SetMinSize(wxDefaultSize);
    // The width is the pop-up's own, never read back from the window: a size the toolkit
    // believed for a moment (while the window was being mapped) would stay for good.
    SetSize(anchor.x, anchor.y, full_size.x, FlyoutWindowHeight(height));
    if (!shrinking)
        ShowUncoveredChildren(height);
}

void Flyout::ShowUncoveredChildren(int height) {
    for (wxWindow* child : GetChildren()) {
        if (child->IsTopLevel())
            continue;
        const bool whole = child->GetRect().GetBottom() < height;
        const auto held = std::find(held_back.begin(), held_back.end(), child);
        if (whole && held != held_back.end()) {
            held_back.erase(held);
            child->Show();
            if (child == held_focus) {
                held_focus = nullptr;
                child->SetFocus();
            }
        } else if (!whole && held == held_back.end() && child->IsShown()) {
            wxWindow* focus = FindFocus();
            if (focus && (focus == child || child->IsDescendant(focus)))
                held_focus = child;
            held_back.push_back(child);
            child->Hide();
        }
    }
}

void Flyout::ShowChild(wxWindow* child, bool show) {
    const auto held = std::find(held_back.begin(), held_back.end(), child);
    if (held != held_back.end()) {
        if (!show)
            held_back.erase(held);
        return;
    }
    if (show && !child->IsShown() && IsSliding() && child->GetRect().GetBottom() >= slide_height) {
        held_back.push_back(child);
        return;
    }
    child->Show(show);
}

void Flyout::DoSetSize(int x, int y, int width, int height, int size_flags) {
    if (x != wxDefaultCoord)
        anchor.x = x;
    if (y != wxDefaultCoord)
        anchor.y = y;
    wxDialog::DoSetSize(x, y, width, height, size_flags);
}

void Flyout::OnOpenTimer(wxTimerEvent&) {
    const FlyoutSlideStep next = FlyoutOpenTick(slide_height, step, full_size.y);
    ApplyHeight(next.height);
    if (next.done)
        open_timer.Stop();
}

void Flyout::OnCloseTimer(wxTimerEvent&) {
    const FlyoutSlideStep next = FlyoutCloseTick(slide_height, step);
    ApplyHeight(next.height);
    if (!next.done)
        return;
    close_timer.Stop();
    if (IsModal())
        EndModal(return_code);
    else
        Close();
}
