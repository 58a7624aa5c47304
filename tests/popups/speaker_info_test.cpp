// The speaker information dialog shows what the client holds.
#include "QVRConnect/Utf8.h"
#include "popup_fixture.h"

#include "QVRConnect/VirtualClient.h"
#include "app/popups/SpeakerInfoDialog.h"
#include "support/fake_speaker.h"
#include "support/gui_test_support.h"

namespace {

// Each test builds the dialog on the fixture's frame and reads its lines through NameLine,
// SpeakerIdLine, AddressLine and FirmwareLine, so the text can be checked without looking at the
// screen.
class SpeakerInfoTest : public PopupTest {};

TEST_F(SpeakerInfoTest, ASimulatedSpeakerShowsItsValues) {
    VirtualClient client("0f8fad5b-d9cb-469f-a165-70867728950e");
    client.SetNameAndNotify("Centre");
    SpeakerInfoDialog dlg(&client, frame, wxID_ANY);
    EXPECT_EQ(dlg.NameLine(), "Name: Centre");
    EXPECT_EQ(dlg.SpeakerIdLine(), "Speaker ID: 0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(dlg.AddressLine(), "IP Address: 169.254.0.0");
    EXPECT_EQ(dlg.GetTitle(), "Speaker Information");
    WhenModal([&] {
        SavePicture("speaker_info");
        // Return ends the modal loop, which the next line requires to come back as wxID_OK.
        sim.Char(WXK_RETURN);
    });
    EXPECT_EQ(ShowModalBounded(dlg), wxID_OK);
}

TEST_F(SpeakerInfoTest, EmptyVersionFieldsShowNothingAfterTheLabel) {
    // An empty speaker ID and a set address let the test see how an empty field is shown next to a
    // filled one.
    vn2test::FakeSpeaker speaker("", "192.0.2.7");
    speaker.SetName(
        "\xC3\x89"
        "cho");
    speaker.SetFirmwareVersion({"VN2", "", ""});
    SpeakerInfoDialog dlg(&speaker, frame, wxID_ANY);
    // The name was set as raw UTF-8 bytes, so the expected line is decoded with FromUtf8 before it
    // is compared with the dialog's wide string.
    EXPECT_EQ(dlg.NameLine(), FromUtf8("Name: \xC3\x89"
                                       "cho"));
    // Only the first part of the firmware version is filled in, and the line still ends right
    // after the label and its space.
    EXPECT_EQ(dlg.FirmwareLine(), "Firmware Version: ");
    EXPECT_EQ(dlg.SpeakerIdLine(), "Speaker ID: ");
    EXPECT_EQ(dlg.AddressLine(), "IP Address: 192.0.2.7");
}

}  // namespace
