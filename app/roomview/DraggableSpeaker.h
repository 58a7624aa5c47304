#pragma once
// A location of the custom layout: a speaker icon that the user drags inside the room view
// (a drag starts on the fifth motion event after a press, follows the pointer, stays inside
// the room and snaps to an 8-pixel grid when snapping is on), turns with the mouse wheel
// (5 degrees a notch), renames in place after a double click (names are unique in the room,
// ignoring case), re-shapes, re-colours and deletes from its right-click menu.
#include <array>
#include <functional>

#include <wx/validate.h>

#include "app/roomview/VisualizedSpeaker.h"
#include "app/roomview/geometry/RoomGeometry.h"

class wxTextCtrl;

// One entry of the icon colour menu: label and {fill, label colour}.
struct ColorPair {
    const wxString* label;
    SpeakerColours colours;
};

// The in-place editor's check: the new name may not be another icon's name (ignoring case).
class VSValidator : public wxValidator {
public:
    VSValidator(Visualizer& room, VisualizedSpeaker& owner) : room(room), owner(owner) {}
    wxObject* Clone() const override { return new VSValidator(room, owner); }
    bool Validate(wxWindow* parent) override;
    bool TransferToWindow() override { return true; }
    bool TransferFromWindow() override { return true; }

private:
    Visualizer& room;
    VisualizedSpeaker& owner;
};

class DraggableSpeaker : public VisualizedSpeaker {
public:
    static constexpr int kFirstColourId = 1000;

    DraggableSpeaker(const SpeakerPosInfo& record, Visualizer* parent, wxWindowID id, const wxPoint& pos,
                     const wxSize& size);
    ~DraggableSpeaker() override;

    bool IsSnapToGrid() const override;
    void AddContextMenuItems(wxMenu* menu) override;

    // The four colour pairs of the colour menu, "Front", "Wide", "Top", "LFE".
    static std::array<ColorPair, 4> GetColorPairs();
    // The index of the pair equal to `colours`, or -1.
    static int FindColorPair(const SpeakerColours& colours);
    std::unique_ptr<wxMenu> BuildColorMenu();

    void StartDrag();
    void MoveToPointer(const wxPoint& screen_point);
    wxPoint SnapToGrid(const wxPoint& p) const;

    wxTextCtrl* GetNameEditor() const { return name_edit; }
    bool IsDragging() const { return dragging; }
    int GetPressCounter() const { return counter.Value(); }

    // Where the pointer is on the screen; tests may stand in for the system.
    static std::function<wxPoint()> pointer_position;

private:
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnEditKillFocus(wxFocusEvent& event);
    void OnEditKeyDown(wxKeyEvent& event);
    void OnColorMenu(int index);
    void OnDeleteSpeaker(wxCommandEvent& event);
    // Hides the editor and tells the scene; every way of closing it ends here.
    void CloseEditor();
    void EndDrag();

    roomview::PressCounter counter;
    wxTextCtrl* name_edit = nullptr;
    bool select_all_pending = false;
    bool dragging = false;
    wxPoint grab_offset{0, 0};
    bool delete_pending = false;
};
