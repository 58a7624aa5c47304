#pragma once
// A small stand-in for the main window: hosts a room view of the main window's size over a
// list of speakers and records what the room view tells its parent.
#include <memory>
#include <string>
#include <vector>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include "QVRConnect/ISpeakerClient.h"
#include "app/model/ConfigInfo.h"
#include "app/roomview/VSpeakerAddedEvent.h"
#include "app/roomview/Visualizer.h"
#include "app/roomview/VisualizerChangedEvent.h"

#include "support/gui_test_support.h"

namespace vn2test {

// A speaker place of a layout: its name, where it stands and its shape.
inline SpeakerPosInfo Place(const std::string& name, double wo, double ho, int shape = 1) {
    SpeakerPosInfo p;
    p.Name = name;
    p.WidthOffset = wo;
    p.HeightOffset = ho;
    p.Shape = shape;
    return p;
}

// The item of `menu` or of one of its submenus with the label `label` (nullptr if none).
inline wxMenuItem* FindItem(wxMenu* menu, const wxString& label) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->GetItemLabelText() == label)
            return item;
        if (item->GetSubMenu())
            if (wxMenuItem* inner = FindItem(item->GetSubMenu(), label))
                return inner;
    }
    return nullptr;
}

class RoomViewFrame : public wxFrame {
public:
    struct Added {
        ISpeakerClient* client;
        double height_offset;
        double width_offset;
        int id;
    };
    struct Selected {
        ISpeakerClient* client;
    };

    RoomViewFrame()
        : wxFrame(nullptr, wxID_ANY, "Room view", wxPoint(0, 0), wxDefaultSize,
                  wxDEFAULT_FRAME_STYLE & ~wxRESIZE_BORDER) {
        SetClientSize(317, 298);
        room = new Visualizer(this, wxID_ANY, wxPoint(0, 0), wxSize(317, 298), &clients);
        // As the main window binds them: added and changed on itself with the room's id,
        // the selection on the room view.
        Bind(
            EVT_VSPEAKER_ADDED,
            [this](VSpeakerAddedEvent& e) {
                added.push_back({e.client, e.height_offset, e.width_offset, e.GetId()});
            },
            room->GetId());
        Bind(
            EVT_VISUALIZER_CHANGED,
            [this](VisualizerChangedEvent&) {
                changed_counts.push_back(VisualizerChangedEvent::PendingCount());
            },
            room->GetId());
        room->Bind(EVT_VSPEAKER_SELECTED, [this](wxCommandEvent& e) {
            selected.push_back({static_cast<ISpeakerClient*>(e.GetClientData())});
        });
    }

    Visualizer::ClientList clients;
    Visualizer* room = nullptr;
    std::vector<Added> added;
    std::vector<Selected> selected;
    std::vector<int> changed_counts;  // pending count seen by each change handled
};

}  // namespace vn2test
