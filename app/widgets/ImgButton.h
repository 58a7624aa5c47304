#pragma once
// An icon button drawn from the image archive: the "LightBlue" picture normally, "DarkBlue"
// under the pointer, "Grey" when disabled. A press and a release over it (no enter or leave
// between them) send one wxEVT_BUTTON with its id to itself once the current event is over,
// which travels to the parent; not when a message box has opened meanwhile.

#include <string>

#include <wx/image.h>
#include <wx/window.h>

class ImgButton : public wxWindow {
public:
    // `icon` names the picture in each state folder, e.g. "load_config.png". `colour` is not
    // used for drawing. `label` must be empty. Throws like LoadArchiveImage for a missing icon.
    ImgButton(const std::string& icon, wxWindow* parent, wxWindowID id, const wxColour& colour,
              const wxString& label = wxString(), const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxSize(48, 48));
    ~ImgButton() override;

    // The picture the next paint shows.
    enum class Look { Normal, Hover, Disabled };
    Look CurrentLook() const;
    const wxImage& PictureFor(Look look) const;

protected:
    void DoEnable(bool enable) override;

private:
    void OnMouseEnter(wxMouseEvent& event);
    void OnMouseLeave(wxMouseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);

    wxImage normal_image;
    wxImage disabled_image;
    wxImage hover_image;
    bool hover = false;
    bool pressed = false;
};
