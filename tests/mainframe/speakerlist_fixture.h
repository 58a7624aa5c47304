#pragma once
// The window online with emulated speakers on loopback: its announcement server on a free
// port; each speaker announces itself directly, no broadcast.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "QVRConnect/SpeakerClient.h"
#include "online_fixture.h"
#include "speakerlist_support.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace sltest {

class SpeakerListTest : public mftest::OnlineFrameTest {
protected:
    ISpeakerClient* Client(int index) const {
        return frame->GetClients().at(static_cast<std::size_t>(index));
    }
};

}  // namespace sltest
