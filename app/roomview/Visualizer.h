#pragma once
// The room view: the current scene's speaker locations as icons on a white ground with a
// black dot in the middle. It places and removes the icons of a layout, takes speakers
// dragged from the speaker list (dropped on an icon: assigned to it; dropped on the ground of
// the custom layout: a new location), offers "Add" and "Snap to grid" in the custom layout,
// and turns clicks and changes of its icons into events for its parent:
//
//   EVT_VSPEAKER_SELECTED (VSpeakerSelectedEvent, processed on the room view and so travelling
//       up): an icon was clicked; client data = its ISpeakerClient*, or none.
//   EVT_VSPEAKER_ADDED (VSpeakerAddedEvent, to the parent, id = the room view's id).
//   EVT_VISUALIZER_CHANGED (VisualizerChangedEvent, to the parent, id = the room view's id).
//
// Speakers named by these events travel with their hold (QVRConnect/HeldSpeaker.h) and are
// checked when the room view delivers them: an event whose speaker the client list no longer
// has with that serial is dropped.
// Everything here runs on the GUI thread.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <wx/window.h>

#include "QVRConnect/HeldSpeaker.h"
#include "app/model/StandardLayouts.h"
#include "app/roomview/VSpeakerSelectedEvent.h"

class ISpeakerClient;
class VisualizedSpeaker;
class YButton;
class SpeakerDropEvent;
class wxMenu;

// Grid snapping of the draggable icons, one flag for all of them. The main window loads it
// from "/snap_to_grid" and writes it back; the room view's menu toggles it. GUI thread only.
extern bool snap_to_grid;

class Visualizer : public wxWindow {
public:
    using ClientList = std::vector<ISpeakerClient*>;

    // `client_list` is the main window's list of speakers (not owned); it tells whether a
    // speaker named by a drop or an event still exists.
    Visualizer(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
               const ClientList* client_list);
    ~Visualizer() override;

    // Appends one icon per placement (draggable ones when the layout allows adding) and
    // shows "Add" exactly when it does. Removes nothing: call ClearSpeakers first.
    void SetSpeakers(const StandardLayout& layout);
    // Destroys every icon.
    void ClearSpeakers();
    // One more icon, centred at the record's fractions of the room's current size.
    VisualizedSpeaker* AddSpeaker(const SpeakerPosInfo& record, bool draggable);

    // "New 1", "New 2", ...: the first name no icon has (case counts).
    std::string MakeUniqueName() const;
    // The first icon holding this speaker, or none.
    VisualizedSpeaker* FindSpeaker(const ISpeakerClient* client) const;
    // Whether it is still that very speaker: listed, and with the serial it had (a speaker
    // deleted during a wait, and a new one at its address, are not).
    bool IsClientListed(const HeldSpeaker& speaker) const;
    // Whether the icon is (still) one of the room view's.
    bool IsListedIcon(const VisualizedSpeaker* icon) const;
    // True when every icon holds a speaker (also when there are no icons).
    bool AllSpeakersAssigned() const;
    // Highlights the icons holding this speaker and no others (none: no icon).
    void SelectSpeaker(const ISpeakerClient* client);
    // Repaints the first icon holding this speaker (amplifier fault, limiter).
    void RefreshSpeaker(const ISpeakerClient* client);
    // Repaints every icon holding this speaker.
    void RefreshSpeakerIcons(const ISpeakerClient* client);

    // Who asks a speaker the states its icon shows (mute, solo, dim) when they are not known
    // yet: an icon never asks them itself while it paints. Whoever is set here asks them beside
    // the window and repaints the speaker's icons once they have come (RefreshSpeakerIcons).
    // Without one nothing is asked, and an icon shows no state it does not know.
    void SetStatesAsker(std::function<void(ISpeakerClient*)> asker) { states_asker = std::move(asker); }
    // An icon of this speaker does not know all of its states (GUI thread).
    void AskUnknownStates(ISpeakerClient* client);
    // The icons in creation order.
    const std::list<VisualizedSpeaker*>& GetSpeakers() const { return speakers; }

    // Whether the current layout lets the user add locations ("Add" shown).
    bool IsAddAllowed() const;
    YButton* GetAddButton() const { return add_button; }
    // The ground's right-click menu as it would pop up now; none outside the custom layout.
    std::unique_ptr<wxMenu> MakeContextMenu();

private:
    friend class VisualizerDropTarget;

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnAddSpeaker(wxCommandEvent& event);
    void OnSnapToGrid(wxCommandEvent& event);
    void OnSpeakerClicked(wxMouseEvent& event);
    void OnSpeakerDropped(SpeakerDropEvent& event);
    void OnSpeakerChanged(wxCommandEvent& event);
    void OnSpeakerDestroyed(wxWindowDestroyEvent& event);

    // Hands a new location to the parent once the current event (a drop) is over, if its
    // speaker still exists by then.
    void DeliverSpeakerAdded(const HeldSpeaker& speaker, double height_offset, double width_offset);

    YButton* add_button = nullptr;
    std::list<VisualizedSpeaker*> speakers;
    const ClientList* client_list;
    std::function<void(ISpeakerClient*)> states_asker;
};
