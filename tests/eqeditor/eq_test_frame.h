#pragma once
// A small frame holding one EQ editor, as the main window will, and recording every
// EQChangeEvent the editor queues to it.
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include "app/eqeditor/EQChangeEvent.h"
#include "app/eqeditor/EQWindow.h"
#include "support/gui_test_support.h"

namespace vn2test {

struct ReceivedChange {
    ISpeakerClient* client;
    int preset;
    int band;
    EQInfo info;
    int id;
};

class EQTestFrame : public wxFrame {
public:
    static constexpr int EditorId = 4711;

    explicit EQTestFrame(wxSize size = wxSize(1100, 640))
        : wxFrame(nullptr, wxID_ANY, "EQ editor", wxPoint(0, 0), size) {
        editor = new EQWindow(this, EditorId);
        // The main window binds to the editor's id.
        Bind(
            EQChanged,
            [this](EQChangeEvent& e) {
                changes.push_back({e.GetClient(), e.GetPreset(), e.Band(), e.GetEQInfo(), e.GetId()});
            },
            EditorId);
        Show();
        Raise();
        PumpEvents(100);
    }

    EQWindow* editor = nullptr;
    std::vector<ReceivedChange> changes;
};

}  // namespace vn2test
