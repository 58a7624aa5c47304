// The network firmware download and the "&Test" alternation, against emulated speakers on
// loopback. The window's announcement server listens on a free port and each emulated
// speaker announces itself to it directly; no broadcast is ever sent. The firmware file
// chooser is replaced, so no toolkit file chooser is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/checklst.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/timer.h>

#include "QVRConnect/FirmwareImage.h"
#include "QVRConnect/SpeakerClient.h"
#include "QVRConnect/Utf8.h"
#include "app/delivery/FWProgress.h"
#include "app/model/UiStrings.h"
#include "online_fixture.h"
#include "support/gui_test_support.h"
#include "support/mainframe_fixture.h"
#include "tools/speaker_emulator/SpeakerEmulator.h"

namespace {

using mftest::DebugLines;

// Answers a message box and keeps its text and style.
class AnswerMessage : public wxExpectModalBase<wxMessageDialog> {
public:
    AnswerMessage(int answer, std::string* text, long* style = nullptr)
        : answer(answer), text(text), style(style) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *text = ToUtf8(dialog->GetMessage());
        if (style)
            *style = dialog->GetMessageDialogStyle();
        EXPECT_EQ(ToUtf8(dialog->GetTitle()), "Orvane Audio");
        return answer;
    }

private:
    int answer;
    std::string* text;
    long* style;
};

// Stands in for the modal loop of the progress dialog: runs the event loop until the
// transfer has been reported, then returns what the dialog ended with.
class RunProgress : public wxExpectModalBase<FWProgress> {
public:
    explicit RunProgress(FWProgress** seen) : seen(seen) {}

protected:
    int OnInvoked(FWProgress* dialog) const override {
        *seen = dialog;
        EXPECT_EQ(ToUtf8(dialog->GetTitle()), "Progress");
        EXPECT_EQ(dialog->progress_gauge->GetRange(), 100);
        std::vector<std::string> texts;
        for (wxWindow* child : dialog->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                texts.emplace_back(ToUtf8(text->GetLabel()));
        EXPECT_EQ(texts, (std::vector<std::string>{
                             "Programming...do not disconnect or unplug the\nspeaker while the "
                             "download is in progress!",
                             "Progress:"}));
        EXPECT_EQ(dialog->GetBackgroundColour(), wxColour(63, 65, 66));
        // Over the window, the second and later ones too.
        EXPECT_TRUE(vn2test::IsCentredOver(dialog->GetRect(), dialog->GetParent()->GetRect()));
        EXPECT_TRUE(
            vn2test::PumpUntil([&] { return dialog->GetOutcome() != FWProgress::Outcome::Pending; }, 20000));
        return dialog->GetReturnCode();
    }

private:
    FWProgress** seen;
};

std::string WriteFirmwareFile(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    const std::string path = mftest::TempPath(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A firmware file whose read does not return until released, as a file on a stalled network
// share: given to a download (FWProgress::SetImageReader), it reads the file once released. It
// outlives the test's dialogs: a download left behind holds it until its read returns.
class HeldRead {
public:
    FWProgress::ImageReader Reader() const {
        return [state = state](const std::string& path) {
            std::unique_lock lock(state->mutex);
            state->reading = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
            return ReadFirmwareImage(path);
        };
    }
    bool Reading() const {
        std::lock_guard lock(state->mutex);
        return state->reading;
    }
    void Release() const {
        std::lock_guard lock(state->mutex);
        state->released = true;
        state->changed.notify_all();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool reading = false;
        bool released = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

class FirmwareTest : public mftest::OnlineFrameTest {
protected:
    FirmwareTest() { client_timeouts.firmware_block = std::chrono::milliseconds(1000); }

    // Chooses `path` in place of the file chooser and counts the questions.
    void ChooseFile(const std::string& path) {
        frame->SetFileChooser([this, path](const FileRequest& request) -> std::optional<std::string> {
            EXPECT_EQ(request.kind, FileKind::Firmware);
            ++files_asked;
            if (path.empty())
                return std::nullopt;
            return path;
        });
    }

    int files_asked = 0;
};

const auto CompletionText = testing::MatchesRegex("Download complete\\. Time [0-9]+ ms\\.");

struct BlockCase {
    std::size_t size;
    int blocks;
};

TEST_F(FirmwareTest, ADownloadShowsItsBlocksAndTheSpeakerGetsTheImage) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    for (const BlockCase& row : {BlockCase{1024, 1}, BlockCase{1025, 2}, BlockCase{3 * 1024 + 5, 4}}) {
        SCOPED_TRACE("file of " + std::to_string(row.size) + " bytes");
        const std::string path = WriteFirmwareFile("fw" + std::to_string(row.size) + ".bin", row.size);
        ChooseFile(path);
        std::string question, result;
        long result_style = 0;
        FWProgress* dialog = nullptr;
        const int programmed_before = speaker.State().firmware_programmed;
        wxTEST_DIALOG(frame->StartFirmwareDownload(client), AnswerMessage(wxID_OK, &question),
                      RunProgress(&dialog), AnswerMessage(wxID_OK, &result, &result_style));
        EXPECT_EQ(question, ToUtf8(UiStrings::MsgFirmwareDownload));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(frame->GetFirmwareProgress(), dialog) << "the window keeps the newest dialog";
        EXPECT_EQ(dialog->GetOutcome(), FWProgress::Outcome::Completed);
        EXPECT_EQ(dialog->GetReturnCode(), FWProgress::EndCode);
        EXPECT_FALSE(dialog->IsTransferRunning());
        EXPECT_EQ(dialog->progress_gauge->GetRange(), row.blocks);
        EXPECT_EQ(dialog->progress_gauge->GetValue(), row.blocks);
        EXPECT_THAT(result, CompletionText);
        EXPECT_TRUE(result_style & wxICON_INFORMATION);
        const auto state = speaker.State();
        EXPECT_EQ(state.firmware_programmed, programmed_before + 1);
        EXPECT_EQ(state.firmware_image, mftest::ReadAll(path));
        EXPECT_EQ(speaker.Commands("FWDATA").size(), static_cast<std::size_t>(row.blocks));
        speaker.ClearCommands();
    }
    EXPECT_EQ(frame->GetClients().size(), 1u) << "the speaker stays connected";
}

TEST_F(FirmwareTest, CancellingTheFileOrTheQuestionSendsNothing) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    speaker.ClearCommands();

    ChooseFile("");
    frame->StartFirmwareDownload(client);
    EXPECT_EQ(files_asked, 1);

    ChooseFile(WriteFirmwareFile("cancel.bin", 1024));
    std::string question;
    wxTEST_DIALOG(frame->StartFirmwareDownload(client), AnswerMessage(wxID_CANCEL, &question));
    EXPECT_FALSE(question.empty());
    vn2test::PumpEvents(1200);
    EXPECT_EQ(frame->GetFirmwareProgress(), nullptr);
    EXPECT_TRUE(speaker.Commands("SPKFWSTART").empty());
    EXPECT_TRUE(speaker.Commands("FWDATA").empty());
}

struct RefusalCase {
    const char* what;
    vn2emu::Fault fault;
    const char* reason;  // the part of the message after the failure text
};

TEST_F(FirmwareTest, ARefusedDownloadIsReportedAsFailed) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    const std::string path = WriteFirmwareFile("refused.bin", 2048);
    ChooseFile(path);
    const RefusalCase rows[] = {
        {"start refused", vn2emu::Fault::NackTo("SPKFWSTART", "BUSY"), "The speaker refused SPKFWSTART"},
        {"second block refused", vn2emu::Fault::NackTo("FWDATA", "CRC").Skipping(1),
         "The speaker refused firmware block 1 of 2."},
        {"programming refused", vn2emu::Fault::NackTo("SPKFWCOMPLETE", "FLASH"),
         "The speaker refused to program the firmware."},
    };
    for (const RefusalCase& row : rows) {
        SCOPED_TRACE(row.what);
        speaker.ClearFaults();
        speaker.AddFault(row.fault);
        const int programmed_before = speaker.State().firmware_programmed;
        std::string question, result;
        long style = 0;
        FWProgress* dialog = nullptr;
        wxTEST_DIALOG(frame->StartFirmwareDownload(client), AnswerMessage(wxID_OK, &question),
                      RunProgress(&dialog), AnswerMessage(wxID_OK, &result, &style));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetOutcome(), FWProgress::Outcome::Failed);
        EXPECT_FALSE(dialog->IsTransferRunning());
        EXPECT_EQ(result.rfind("The firmware download failed. ", 0), 0u) << result;
        EXPECT_NE(result.find(row.reason), std::string::npos) << result;
        EXPECT_EQ(result.find("Download complete"), std::string::npos);
        EXPECT_TRUE(style & wxICON_ERROR);
        EXPECT_EQ(speaker.State().firmware_programmed, programmed_before);
        ASSERT_EQ(frame->GetClients().size(), 1u) << "a refusal is no loss";
    }
}

TEST_F(FirmwareTest, TheCloseBoxHidesTheDialogAndTheDownloadStillCompletes) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    const std::string path = WriteFirmwareFile("closed.bin", 1500);
    std::string result;
    auto* dialog = new FWProgress(frame, wxID_ANY, client, path, 300);
    wxTEST_DIALOG(
        {
            dialog->Show();
            vn2test::PumpEvents(50);
            dialog->Close();
            vn2test::PumpEvents(20);
            EXPECT_FALSE(dialog->IsShown());
            EXPECT_TRUE(vn2test::PumpUntil(
                [&] { return dialog->GetOutcome() != FWProgress::Outcome::Pending; }, 20000));
        },
        AnswerMessage(wxID_OK, &result));
    EXPECT_EQ(dialog->GetOutcome(), FWProgress::Outcome::Completed);
    EXPECT_THAT(result, CompletionText);
    EXPECT_EQ(speaker.State().firmware_image, mftest::ReadAll(path));
}

TEST_F(FirmwareTest, ASpeakerLostDuringTheDownloadEndsItAsFailed) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    // Slow blocks, so that the speaker can go in the middle of the transfer.
    speaker.AddFault(vn2emu::Fault::LateReplyTo("FWDATA", std::chrono::milliseconds(150), -1));
    const std::string path = WriteFirmwareFile("lost.bin", 8 * 1024);
    std::string result;
    auto* dialog = new FWProgress(frame, wxID_ANY, client, path, 10);
    wxTEST_DIALOG(
        {
            EXPECT_TRUE(vn2test::PumpUntil([&] { return dialog->progress_gauge->GetValue() >= 1; }, 5000));
            speaker.DropConnections();
            // The speaker leaves the window at once; the window does not wait for the transfer,
            // and deletes the speaker only once the transfer has ended and released it.
            EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
            EXPECT_TRUE(vn2test::PumpUntil(
                [&] { return dialog->GetOutcome() != FWProgress::Outcome::Pending; }, 5000));
            EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->RetiredClientCount() == 0; }, 5000));
            EXPECT_EQ(dialog->GetClient(), nullptr) << "released before the speaker was deleted";
            EXPECT_FALSE(dialog->IsTransferRunning());
        },
        AnswerMessage(wxID_OK, &result));
    EXPECT_EQ(dialog->GetOutcome(), FWProgress::Outcome::Failed);
    EXPECT_EQ(result.rfind("The firmware download failed. ", 0), 0u) << result;
    EXPECT_EQ(speaker.State().firmware_programmed, 0);
}

TEST_F(FirmwareTest, ASpeakerGoneBeforeTheStartIsNeverWritten) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    const std::string path = WriteFirmwareFile("gone.bin", 1024);
    std::string result;
    auto* dialog = new FWProgress(frame, wxID_ANY, client, path, 300);
    speaker.ClearCommands();
    wxTEST_DIALOG(
        {
            frame->DisconnectOneClient(client);
            EXPECT_TRUE(frame->GetClients().empty());
            EXPECT_TRUE(vn2test::PumpUntil(
                [&] { return dialog->GetOutcome() != FWProgress::Outcome::Pending; }, 5000));
        },
        AnswerMessage(wxID_OK, &result));
    EXPECT_EQ(dialog->GetOutcome(), FWProgress::Outcome::Failed);
    EXPECT_NE(result.find("The speaker is no longer connected."), std::string::npos) << result;
    EXPECT_TRUE(speaker.Commands("SPKFWSTART").empty());
}

TEST_F(FirmwareTest, ClosingTheWindowDuringADownloadWaitsForIt) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    speaker.AddFault(vn2emu::Fault::LateReplyTo("FWDATA", std::chrono::milliseconds(100), -1));
    auto* dialog = new FWProgress(frame, wxID_ANY, client, WriteFirmwareFile("shutdown.bin", 8 * 1024), 10);
    EXPECT_TRUE(vn2test::PumpUntil([&] { return dialog->IsTransferRunning(); }, 5000));
    VN2MainFrame* f = frame;
    f->ShutDown();
    EXPECT_TRUE(mftest::WaitGone(f));
    frame = nullptr;
}

// What is no firmware image is refused before anything goes to the speaker, at once, with a
// message that says why: a FIFO (which a plain open would wait on for a writer for ever), a
// folder, a file larger than a speaker takes (the message names the bound), an empty file.
TEST_F(FirmwareTest, WhatIsNoFirmwareFileIsRefusedBeforeAnythingIsSent) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    const std::string fifo = mftest::TempPath("stalled.bin");
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = mftest::TempPath("folder.bin");
    std::filesystem::create_directories(folder);
    const std::string large = WriteFirmwareFile("large.bin", 0);
    std::filesystem::resize_file(large, kMaxFirmwareBytes + 1);  // sparse: nothing is written
    const std::string empty = WriteFirmwareFile("empty.bin", 0);
    struct Case {
        std::string path;
        std::string told;
    };
    const std::vector<Case> cases = {
        {fifo,
         "The firmware file " + fifo +
             " is not a regular file (a pipe, a device or a folder); choose the firmware image itself."},
        {folder,
         "The firmware file " + folder +
             " is not a regular file (a pipe, a device or a folder); choose the firmware image itself."},
        {large, "The firmware file " + large +
                    " is too large: it has 67107841 bytes, and a speaker takes at most "
                    "65535 blocks of 1024 bytes (67107840 bytes)."},
        {empty, "The firmware file " + empty + " is empty."},
    };
    speaker.ClearCommands();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ChooseFile(c.path);
        std::string question, result;
        FWProgress* dialog = nullptr;
        const auto began = std::chrono::steady_clock::now();
        wxTEST_DIALOG(frame->StartFirmwareDownload(client), AnswerMessage(wxID_OK, &question),
                      RunProgress(&dialog), AnswerMessage(wxID_OK, &result));
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetOutcome(), FWProgress::Outcome::Failed);
        EXPECT_EQ(result, ToUtf8(UiStrings::MsgFirmwareFailed) + c.told);
    }
    EXPECT_TRUE(speaker.Commands("SPKFWSTART").empty());
    EXPECT_TRUE(speaker.Commands("FWDATA").empty());
}

// The window ends while a download still reads its file (a stalled network share): the download
// is left behind, the window ends at once and its speakers hear "DISCONNECT", and nothing of the
// download reaches the speaker, neither then nor once the read returns.
TEST_F(FirmwareTest, AnEndingWhileTheFileIsStillReadWaitsForNothingAndSendsNothing) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    const HeldRead held;
    auto* dialog = new FWProgress(frame, wxID_ANY, client, WriteFirmwareFile("held.bin", 4096), 10);
    dialog->SetImageReader(held.Reader());
    ASSERT_TRUE(vn2test::PumpUntil([&] { return held.Reading(); }, 5000));
    // Released in any case (a window that waited would wait for ever), late enough to be seen.
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        held.Release();
    });
    const auto began = std::chrono::steady_clock::now();
    VN2MainFrame* f = frame;
    f->ShutDown();
    EXPECT_TRUE(mftest::WaitGone(f));
    frame = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2))
        << "the ending waited on the file";
    EXPECT_FALSE(speaker.Commands("DISCONNECT").empty());
    release.join();
    vn2test::PumpEvents(300);
    EXPECT_TRUE(speaker.Commands("SPKFWSTART").empty());
    EXPECT_TRUE(speaker.Commands("FWDATA").empty());
}

// A download is matched to its speaker by who the speaker is: a speaker lost while its transfer
// runs, kept until the transfer has ended, and listed again meanwhile (a new client at the same
// address, with the same ID) is refused a second download until the first has ended.
TEST_F(FirmwareTest, ASpeakerListedAgainWhileItsTransferRunsIsRefusedASecondOne) {
    vn2emu::SpeakerState state;
    state.name = "Rack 3";
    auto& speaker = Announce(state);
    ISpeakerClient* first = frame->GetClients().front();
    const std::string address = first->GetIPAddress();
    const HeldRead held;
    auto* dialog = new FWProgress(frame, wxID_ANY, first, WriteFirmwareFile("first.bin", 2048), 10);
    dialog->SetImageReader(held.Reader());
    ASSERT_TRUE(vn2test::PumpUntil([&] { return held.Reading(); }, 5000));

    speaker.DropConnections();
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
    EXPECT_EQ(frame->RetiredClientCount(), 1u) << "kept while its transfer runs";
    speaker.AnnounceTo("127.0.0.1", frame->ServerPort());
    ASSERT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().size() == 1; }, 5000));
    ISpeakerClient* again = frame->GetClients().front();

    ChooseFile(WriteFirmwareFile("second.bin", 1024));
    std::string refusal;
    wxTEST_DIALOG(frame->StartFirmwareDownload(again), AnswerMessage(wxID_OK, &refusal));
    EXPECT_EQ(refusal, "A firmware download to the speaker \"Rack 3\" (" + address +
                           ") is already running. A speaker takes one download at a time: start the next "
                           "one when this one has ended.");
    EXPECT_EQ(files_asked, 0) << "no file is asked for";

    std::string result;
    wxTEST_DIALOG(
        {
            held.Release();
            EXPECT_TRUE(vn2test::PumpUntil(
                [&] { return dialog->GetOutcome() != FWProgress::Outcome::Pending; }, 10000));
            EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->RetiredClientCount() == 0; }, 5000));
        },
        AnswerMessage(wxID_OK, &result));
    EXPECT_EQ(result.rfind("The firmware download failed. ", 0), 0u) << result;
}

// Stands in for the Progress window closed with its close box at once: the transfer goes on
// unseen.
class CloseProgress : public wxExpectModalBase<FWProgress> {
public:
    explicit CloseProgress(FWProgress** seen) : seen(seen) {}

protected:
    int OnInvoked(FWProgress* dialog) const override {
        *seen = dialog;
        return wxID_CANCEL;
    }

private:
    FWProgress** seen;
};

// A speaker takes one download at a time. A second one while the first is scheduled (its
// Progress window closed before the transfer began) or under way would send the speaker the
// blocks of both, mixed: it is refused, naming the speaker, before any file is asked for. Once
// the first has ended, the next is taken.
TEST_F(FirmwareTest, ASecondDownloadToASpeakerIsRefusedUntilTheFirstHasEnded) {
    vn2emu::SpeakerState state;
    state.name = "Rack 3";
    auto& speaker = Announce(state);
    ISpeakerClient* client = frame->GetClients().front();
    const std::string address = client->GetIPAddress();
    // Slow blocks, so that the second request comes while the transfer runs.
    speaker.AddFault(vn2emu::Fault::LateReplyTo("FWDATA", std::chrono::milliseconds(100), -1));
    const std::string first = WriteFirmwareFile("first.bin", 6 * 1024);
    ChooseFile(first);
    std::string question;
    FWProgress* dialog = nullptr;
    wxTEST_DIALOG(frame->StartFirmwareDownload(client), AnswerMessage(wxID_OK, &question),
                  CloseProgress(&dialog));
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(files_asked, 1);

    ChooseFile(WriteFirmwareFile("second.bin", 2048));
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "while the transfer runs" : "before the transfer has started");
        if (running) {
            ASSERT_TRUE(vn2test::PumpUntil([&] { return dialog->progress_gauge->GetValue() >= 1; }, 5000));
        }
        EXPECT_EQ(dialog->IsTransferRunning(), running);
        std::string refusal;
        long style = 0;
        wxTEST_DIALOG(frame->StartFirmwareDownload(client), AnswerMessage(wxID_OK, &refusal, &style));
        EXPECT_EQ(refusal, "A firmware download to the speaker \"Rack 3\" (" + address +
                               ") is already running. A speaker takes one download at a time: start the next "
                               "one when this one has ended.");
        EXPECT_TRUE(style & wxICON_ERROR);
        EXPECT_EQ(files_asked, 1) << "no file is asked for";
        EXPECT_EQ(frame->GetFirmwareProgress(), dialog);
    }

    std::string result;
    wxTEST_DIALOG(
        {
            EXPECT_TRUE(vn2test::PumpUntil(
                [&] { return dialog->GetOutcome() != FWProgress::Outcome::Pending; }, 20000));
        },
        AnswerMessage(wxID_OK, &result));
    EXPECT_THAT(result, CompletionText);
    EXPECT_EQ(speaker.Commands("SPKFWSTART").size(), 1u);
    EXPECT_EQ(speaker.State().firmware_programmed, 1);
    EXPECT_EQ(speaker.State().firmware_image, mftest::ReadAll(first)) << "the first image, whole";

    FWProgress* next = nullptr;
    wxTEST_DIALOG(frame->StartFirmwareDownload(client), AnswerMessage(wxID_OK, &question), RunProgress(&next),
                  AnswerMessage(wxID_OK, &result));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetOutcome(), FWProgress::Outcome::Completed) << result;
    EXPECT_EQ(files_asked, 2);
    EXPECT_EQ(speaker.State().firmware_programmed, 2);
}

// The file dialog runs the event loop: a speaker that goes meanwhile is not asked about; the
// user is told, by its name and address, that nothing was sent.
TEST_F(FirmwareTest, ASpeakerGoneWhileItsFileIsChosenIsToldOfAndNotAskedAbout) {
    vn2emu::SpeakerState state;
    state.name = "Rack 3";
    auto& speaker = Announce(state);
    ISpeakerClient* client = frame->GetClients().front();
    const std::string address = client->GetIPAddress();
    const std::string path = WriteFirmwareFile("gone-meanwhile.bin", 1024);
    frame->SetFileChooser([&](const FileRequest&) -> std::optional<std::string> {
        speaker.SendDisconnect();
        EXPECT_TRUE(vn2test::PumpUntil([&] { return frame->GetClients().empty(); }, 5000));
        return path;
    });
    std::string told;
    wxTEST_DIALOG(frame->StartFirmwareDownload(client), AnswerMessage(wxID_OK, &told));
    EXPECT_EQ(told, "The speaker \"Rack 3\" (" + address + ") is no longer connected. No firmware was sent.");
    EXPECT_EQ(frame->GetFirmwareProgress(), nullptr);
    EXPECT_TRUE(speaker.Commands("SPKFWSTART").empty());
}

// Picks `path` in the toolkit's open-file dialog after checking what the dialog offers.
class PickFirmwareFile : public wxExpectModalBase<wxFileDialog> {
public:
    explicit PickFirmwareFile(std::string path) : path(std::move(path)) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        EXPECT_EQ(ToUtf8(dialog->GetMessage()), "Specify Firmware File");
        EXPECT_EQ(ToUtf8(dialog->GetWildcard()), "VN2 Firmware Files (*.bin)|*.bin");
        EXPECT_TRUE(dialog->HasFdFlag(wxFD_OPEN));
        EXPECT_TRUE(dialog->HasFdFlag(wxFD_FILE_MUST_EXIST));
        dialog->SetPath(FromUtf8(path));
        // GTK's chooser selects the file once it has read the folder.
        vn2test::PumpUntil([&] { return !dialog->GetPath().empty(); }, 3000);
        return wxID_OK;
    }

private:
    std::string path;
};

TEST_F(FirmwareTest, TheChosenFileNameTravelsAsUtf8) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    const std::string path = WriteFirmwareFile("Fw-\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.bin", 1100);
    std::string question, result;
    FWProgress* dialog = nullptr;
    wxTEST_DIALOG(frame->StartFirmwareDownload(client), PickFirmwareFile(path),
                  AnswerMessage(wxID_OK, &question), RunProgress(&dialog), AnswerMessage(wxID_OK, &result));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetFirmwarePath(), path);
    EXPECT_EQ(dialog->GetOutcome(), FWProgress::Outcome::Completed) << result;
    EXPECT_EQ(speaker.State().firmware_image, mftest::ReadAll(path));
}

// Answers message boxes with OK and lets every other dialog run its own modal loop.
class AnswerMessagesOnly : public wxModalDialogHook {
public:
    AnswerMessagesOnly() { Register(); }
    ~AnswerMessagesOnly() override { Unregister(); }
    std::vector<std::string> messages;

protected:
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box)
            return wxID_NONE;
        messages.emplace_back(ToUtf8(box->GetMessage()));
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(FirmwareTest, TheModalDialogEndsAfterTheCompletionMessage) {
    auto& speaker = Announce();
    ISpeakerClient* client = frame->GetClients().front();
    const std::string path = WriteFirmwareFile("modal.bin", 2000);
    auto* dialog = new FWProgress(frame, wxID_ANY, client, path, 100);
    int code = 0;
    {
        AnswerMessagesOnly answers;
        const vn2test::RealDialogs shown(*dialog);
        code = dialog->ShowModal();
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_THAT(answers.messages[0], CompletionText);
    }
    EXPECT_EQ(code, FWProgress::EndCode);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(speaker.State().firmware_image, mftest::ReadAll(path));
}

TEST_F(FirmwareTest, TheMenuItemTakesItsSpeakerFromTheMenuAndChecksIt) {
    Announce();
    ISpeakerClient* client = frame->GetClients().front();
    ChooseFile("");  // cancelled: only the question of the file counts here
    // The window knows the speaker of the menu it built.
    mftest::SelectAndWait(frame, client);
    const std::unique_ptr<wxMenu> built = frame->MakeSpeakerMenu();

    wxMenu menu;
    menu.SetClientData(client);
    wxCommandEvent from_menu(wxEVT_MENU, wxID_ANY);
    from_menu.SetEventObject(&menu);
    frame->OnDownloadFirmwareItem(from_menu);
    EXPECT_EQ(files_asked, 1);

    wxCommandEvent with_data(wxEVT_MENU, wxID_ANY);
    with_data.SetClientData(client);
    frame->OnDownloadFirmwareItem(with_data);
    EXPECT_EQ(files_asked, 2);

    int stranger = 0;
    wxMenu other;
    other.SetClientData(&stranger);
    wxCommandEvent unknown(wxEVT_MENU, wxID_ANY);
    unknown.SetEventObject(&other);
    frame->OnDownloadFirmwareItem(unknown);
    wxCommandEvent none(wxEVT_MENU, wxID_ANY);
    frame->OnDownloadFirmwareItem(none);
    EXPECT_EQ(files_asked, 2) << "a speaker that is not ours is never asked about";
}

// ---------------------------------------------------------------------------------------
// The "&Test" alternation and the AES/EBU round trip.

class TesterTest : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        Announce();
        Announce();
        frame->SetTesterDelays({150, 100});
    }
    int Selection() const { return frame->speaker_list->GetSelection(); }
    bool ActiveIs(int index) const { return frame->GetActiveClient() == frame->GetClients()[index]; }
    void ChooseTest() {
        wxCommandEvent event(wxEVT_MENU, frame->test_menu_id);
        frame->OnMenuTest(event);
    }
};

TEST_F(TesterTest, TestAlternatesTheFirstTwoSpeakersUntilChosenAgain) {
    frame->speaker_list->SetSelection(0);
    ChooseTest();
    EXPECT_TRUE(frame->IsTesterRunning());
    for (int expected : {1, 0, 1}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(vn2test::PumpUntil([&] { return Selection() == expected && ActiveIs(expected); }, 3000));
    }
    ChooseTest();
    EXPECT_FALSE(frame->IsTesterRunning());
    const int stopped_at = Selection();
    vn2test::PumpEvents(400);
    EXPECT_EQ(Selection(), stopped_at);
}

TEST_F(TesterTest, WithNoSelectionTheFirstTickSelectsTheSecond) {
    frame->speaker_list->SetSelection(wxNOT_FOUND);
    ChooseTest();
    // The first tick itself, without pumping: on a busy machine the running timer could
    // otherwise tick twice before the selection is looked at.
    wxTimer timer;
    wxTimerEvent tick(timer);
    frame->OnTesterTimer(tick);
    EXPECT_NE(Selection(), wxNOT_FOUND);
    EXPECT_EQ(Selection(), 1);
    EXPECT_TRUE(ActiveIs(1));
    ChooseTest();
}

TEST_F(TesterTest, DisconnectingEverySpeakerStopsTheAlternation) {
    ChooseTest();
    EXPECT_TRUE(frame->IsTesterRunning());
    frame->DisconnectAllClients();
    EXPECT_FALSE(frame->IsTesterRunning());
}

TEST_F(TesterTest, ATickWithOneListedSpeakerKeepsItSelected) {
    frame->DisconnectOneClient(frame->GetClients()[1]);
    ASSERT_EQ(frame->speaker_list->GetCount(), 1u);
    frame->speaker_list->SetSelection(0);
    // The tick's expectation of two speakers is an assertion, switched off in the program.
    const wxAssertHandler_t old = wxSetAssertHandler(nullptr);
    wxTimer timer;
    wxTimerEvent tick(timer);
    frame->OnTesterTimer(tick);
    wxSetAssertHandler(old);
    EXPECT_EQ(Selection(), 0);
    EXPECT_TRUE(ActiveIs(0));
    ChooseTest();  // the tick re-armed the timer: stop it
    EXPECT_FALSE(frame->IsTesterRunning());
}

// The round trip's verdicts are debug lines: they are collected from before the window's first
// thread to after its last (DebugLines).
class AesEbuTesterTest : public TesterTest {
protected:
    DebugLines log;
};

TEST_F(AesEbuTesterTest, RoundTripEndsOnTheOriginalMode) {
    emulator->Speakers().front()->UpdateState([](vn2emu::SpeakerState& s) { s.aes_ebu = "R"; });
    emulator->Speakers().front()->ClearCommands();
    wxCommandEvent event;
    frame->OnMenuTestAESEBU(event);
    wxLog::FlushActive();
    EXPECT_EQ(log.Count("Mode set successfully."), 3);
    EXPECT_EQ(log.Count("Mode did not match after set."), 0);
    const auto sets = emulator->Speakers().front()->Commands("SPKAESEBUCFG_SET");
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(emulator->Speakers().front()->State().aes_ebu, "R");
    EXPECT_TRUE(emulator->Speakers()[1]->Commands("SPKAESEBUCFG_SET").empty()) << "only the first speaker";
}

}  // namespace
