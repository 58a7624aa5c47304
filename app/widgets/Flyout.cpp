#include "app/widgets/Flyout.h"

#include "app/widgets/FlyoutSlide.h"

Flyout::Flyout(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
               long style, const wxString& name)
    : wxDialog(parent, id, title, pos, wxSize(size.x, FlyoutWindowHeight(0)), style, name),
      open_timer(this, wxID_ANY),
      close_timer(this, wxID_ANY),
      full_size(size) {
    return_code = 0;
    anchor = GetPosition();
    Bind(wxEVT_TIMER, &Flyout::OnOpenTimer, this, open_timer.GetId());
    Bind(wxEVT_TIMER, &Flyout::OnCloseTimer, this, close_timer.GetId());
}

Flyout::~Flyout() = default;

void Flyout::AnimateOpening() {
    step = FlyoutStepSize(full_size.y);
    wxASSERT_MSG(step >= 1, "increment >= 1");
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
    slide_height = height;
    // A sizer's minimum would stop the window from shrinking; the slide owns the height.
    SetMinSize(wxDefaultSize);
    SetSize(anchor.x, anchor.y, GetSize().x, FlyoutWindowHeight(height));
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
