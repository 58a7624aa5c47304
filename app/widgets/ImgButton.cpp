#include "app/widgets/ImgButton.h"

#include <memory>

#include <wx/dcclient.h>
#include <wx/graphics.h>

#include "app/widgets/ImageArchive.h"
#include "app/widgets/MessageBoxes.h"

namespace {

wxImage LoadScaled(const std::string& folder, const std::string& icon, const wxSize& size) {
    const std::string path = "images/" + folder + "/" + icon;
    // Decoding is most of what a button costs to build: the build has scaled the pictures of
    // the program's buttons already.
    wxImage image = PrescaledArchiveImage(path, size);
    if (image.IsOk())
        return image;
    image = LoadArchiveImage(path);
    if (image.IsOk() && size.x > 0 && size.y > 0)
        image.Rescale(size.x, size.y, wxIMAGE_QUALITY_NORMAL);
    return image;
}

}  // namespace

ImgButton::ImgButton(const std::string& icon, wxWindow* parent, wxWindowID id, const wxColour& /*colour*/,
                     const wxString& label, const wxPoint& pos, const wxSize& size) {
    // The paint handler covers every pixel (the picture over the colour behind the button).
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, wxBORDER_NONE, "button");
    wxASSERT_MSG(label.empty(), "label.empty()");
    const wxSize scaled = size.IsFullySpecified() ? size : wxSize(48, 48);
    normal_image = LoadScaled("LightBlue", icon, scaled);
    hover_image = LoadScaled("DarkBlue", icon, scaled);
    disabled_image = LoadScaled("Grey", icon, scaled);
    hover = false;
    pressed = false;

    Bind(wxEVT_ENTER_WINDOW, &ImgButton::OnMouseEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &ImgButton::OnMouseLeave, this);
    Bind(wxEVT_PAINT, &ImgButton::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, &ImgButton::OnEraseBackground, this);
    Bind(wxEVT_LEFT_DOWN, &ImgButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &ImgButton::OnLeftUp, this);
}

ImgButton::~ImgButton() = default;

ImgButton::Look ImgButton::CurrentLook() const {
    if (!IsEnabled())
        return Look::Disabled;
    return hover ? Look::Hover : Look::Normal;
}

const wxImage& ImgButton::PictureFor(Look look) const {
    switch (look) {
        case Look::Hover:
            return hover_image;
        case Look::Disabled:
            return disabled_image;
        case Look::Normal:
            break;
    }
    return normal_image;
}

void ImgButton::DoEnable(bool enable) {
    wxWindow::DoEnable(enable);
    Refresh(false);
}

void ImgButton::OnMouseEnter(wxMouseEvent& event) {
    hover = true;
    pressed = false;
    Refresh(false);
    event.Skip();
}

void ImgButton::OnMouseLeave(wxMouseEvent& event) {
    hover = false;
    pressed = false;
    Refresh(false);
    event.Skip();
}

void ImgButton::OnLeftDown(wxMouseEvent& event) {
    pressed = true;
    event.Skip();
}

void ImgButton::OnLeftUp(wxMouseEvent& event) {
    // GTK hands the release to the window that saw the press, wherever the pointer is now.
    const bool over_button = wxRect(GetClientSize()).Contains(event.GetPosition());
    if (pressed && over_button) {
        // Handled once the current event is over. A box that comes first (a refusal that a timer
        // had due as the press took the focus from a text box) runs the window's events in its
        // loop: the click, made on the window as it was before the box, is dropped there. Handled
        // under the box, it could open a pop-up over it, and the box could not be answered until
        // the pop-up closed. (A release that comes once a box is open goes to the box.)
        const int boxes = OpenMessageBoxCount();
        CallAfter([this, boxes] {
            if (OpenMessageBoxCount() > boxes)
                return;
            wxCommandEvent click(wxEVT_BUTTON, GetId());
            click.SetEventObject(this);
            ProcessWindowEvent(click);
        });
    }
    event.Skip();
}

void ImgButton::OnPaint(wxPaintEvent&) {
    const wxImage& picture = PictureFor(CurrentLook());
    // Unbuffered and not cleared: the picture's transparent parts show what the parent painted
    // under the button (GTK 3 composes the parent first).
    wxPaintDC dc(this);
    std::unique_ptr<wxGraphicsContext> gc{wxGraphicsContext::Create(dc)};
    if (!gc || !picture.IsOk())
        return;
    const wxGraphicsBitmap bitmap = gc->CreateBitmapFromImage(picture);
    gc->SetBrush(*wxTRANSPARENT_BRUSH);
    gc->DrawBitmap(bitmap, 0, 0, 48, 48);
}

void ImgButton::OnEraseBackground(wxEraseEvent&) {
    // Consumed: the picture's transparent parts show the parent's background.
}
