#pragma once
// One speaker location of the room view: a small child window that draws the location as a
// coloured, turned body with its name, shows the assigned speaker's state (amplifier fault,
// limiter, mute, solo, dim), highlights itself with a fading halo when selected, offers a
// right-click menu and takes a speaker dropped on it from the speaker list.
//
// What the location holds is one of: nothing, a speaker client (not owned), or the saved ID
// of a speaker that is absent. While it holds a client it is that client's subscriber; what
// the client tells it reaches the icon on the GUI thread through the icon's link.
#include <memory>
#include <string>
#include <variant>

#include <wx/timer.h>
#include <wx/window.h>

#include "QVRConnect/HeldSpeaker.h"
#include "QVRConnect/IChangedParmEvent.h"
#include "QVRConnect/SpeakerEnums.h"
#include "QVRConnect/ThreadToWindow.h"
#include "app/model/ConfigInfo.h"

class ISpeakerClient;
class Visualizer;
class wxMenu;
class wxGraphicsContext;

class VisualizedSpeaker : public wxWindow, public IChangedParmEvent {
public:
    // What SetSpeaker does with the ID of a speaker that leaves the location.
    enum SaveOldId { DiscardId = 0, SaveId = 1 };

    VisualizedSpeaker(const SpeakerPosInfo& record, Visualizer* parent, wxWindowID id, const wxPoint& pos,
                      const wxSize& size);
    ~VisualizedSpeaker() override;

    // Draggable icons answer with the process-wide grid setting; plain icons never snap.
    virtual bool IsSnapToGrid() const;
    // Appends this icon's items to a right-click menu.
    virtual void AddContextMenuItems(wxMenu* menu);

    // Assigns a speaker (or, with none, empties the location; with SaveId the leaving
    // speaker's ID stays as the saved ID). Subscribes to the new speaker, posts a change
    // notice when anything changed, and refreshes the tooltip in every case.
    void SetSpeaker(ISpeakerClient* client, SaveOldId save_old_id = DiscardId);
    // Holds a speaker ID for a speaker that is not here (no client may be held).
    void SetSpeakerId(const std::string& id);

    ISpeakerClient* GetSpeaker() const;
    bool IsSpeakerAssigned() const { return GetSpeaker() != nullptr; }
    // The held client's ID (one request when not cached yet), else the saved ID, else empty.
    // GUI thread only, like everything of the icon: the scene tasks get the ID read before.
    std::string GetSpeakerId() const;

    void SetSelected(bool selected);
    bool IsSelected() const { return selected; }

    void SetRotationAngle(double degrees);
    void SetVisualizedName(const std::string& new_name);  // must not be empty
    void SetShape(int shape);
    void SetColours(const SpeakerColours& colours);
    void PostChangedEvent();
    void scale(double new_scale);
    void UpdateToolTip(const std::string& name);

    // The location as the configuration keeps it.
    const std::string& GetLocationName() const { return name; }
    double GetWidthOffset() const { return width_offset; }
    double GetHeightOffset() const { return height_offset; }
    double GetAngle() const { return angle; }
    const SpeakerColours& GetColours() const { return colours; }
    int GetShape() const { return shape; }
    SpeakerType type() const { return speaker_type; }

    // Highlight fade state (read by tests and by the paint).
    int GetFadeAlpha() const { return fade_alpha; }
    int GetFadeStep() const { return fade_step; }

    // The right-click menu as it would pop up now.
    std::unique_ptr<wxMenu> MakeContextMenu();

    // IChangedParmEvent
    void ClientGone(ISpeakerClient* client) override;
    void ParmChanged(const ParmChangedInfo& info) override;

protected:
    // Every move of the window, whoever makes it, updates the fractions.
    void DoMoveWindow(int x, int y, int width, int height) override;

private:
    void OnPaint(wxPaintEvent& event);
    void DrawLabel(wxGraphicsContext& gc, int w, int h);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnMove(wxMoveEvent& event);
    void UpdateOffsetsFromPosition();
    void OnAnimateTimer(wxTimerEvent& event);
    // The menu's items act on the speaker the menu was made for, and only while the icon
    // still holds that very speaker.
    bool StillHolds(const HeldSpeaker& speaker) const;
    void OnDetachSpeaker(const HeldSpeaker& speaker);
    void OnLoadTuning(wxCommandEvent& event);
    void OnAESEBUMenu(const HeldSpeaker& speaker, AESEBUMode mode);

    std::string name;
    double width_offset;
    double height_offset;
    double angle;
    SpeakerColours colours;
    int shape;
    SpeakerType speaker_type;
    double scale_factor = 1.0;
    wxSize base_size;
    std::variant<std::monostate, ISpeakerClient*, std::string> speaker;
    bool selected = false;
    wxTimer animate;
    int fade_alpha = 0;
    int fade_step = 26;
    // Speaker changes reach the icon through here, from whichever thread made them.
    ThreadToWindow to_window{this};
};
