#pragma once
// Shared by the export wizard tests: removable drives that a test plugs in and pulls out
// (a made-up machine whose "drives" are folders below a temporary folder), answers for the
// pages shown with wxTEST_DIALOG, and a log target that keeps the error lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "QVRConnect/Utf8.h"
#include "support/fake_drive_system.h"

namespace exporttest {

namespace fs = std::filesystem;

// USB sticks on a made-up machine. Each has its own device number and udev record; which of
// them are mounted, and where, is rewritten into the mount table at once.
class TestDrives {
public:
    struct Drive {
        std::string label;
        unsigned minor = 0;  // the partition's; major is 8
        fs::path folder;     // its mount point while plugged
        bool plugged = false;
    };

    TestDrives() { fake.Commit(); }

    // A new stick, plugged in, mounted at drives/<folder_name>. The file system as udev
    // reports it: type "vfat" with version "FAT32", or e.g. "ntfs" with no version.
    Drive& Add(const std::string& label, const std::string& folder_name, const std::string& fs_type = "vfat",
               const std::string& version = "FAT32") {
        const unsigned minor = 16 * static_cast<unsigned>(drives.size() + 1);
        const std::string disk = "sd" + std::string(1, static_cast<char>('b' + drives.size()));
        fake.AddDisk({disk, vn2test::FakeDriveSystem::Bus::Usb, true, false}, 8, minor);
        fake.AddPartition(disk, disk + "1", 8, minor + 1);
        std::string udev = "E:ID_FS_TYPE=" + fs_type + "\nE:ID_FS_LABEL=" + label + "\n";
        if (!version.empty())
            udev += "E:ID_FS_VERSION=" + version + "\n";
        fake.SetUdev(8, minor + 1, udev);
        Drive drive;
        drive.label = label;
        drive.minor = minor + 1;
        drive.folder = fake.MakeDriveFolder(folder_name);
        drive.plugged = true;
        drives.push_back(drive);
        Write();
        return drives.back();
    }
    Drive& Get(std::size_t index) { return drives.at(index); }

    void Plug(std::size_t index, bool plugged) {
        drives.at(index).plugged = plugged;
        Write();
    }
    // The same stick mounted elsewhere (another drive letter, as it were).
    void MoveTo(std::size_t index, const std::string& folder_name) {
        drives.at(index).folder = fake.MakeDriveFolder(folder_name);
        Write();
    }
    // What the drive functions show the user for a stick.
    std::string DisplayName(std::size_t index) const {
        return drives.at(index).label + " (" + drives.at(index).folder.string() + ")";
    }

    vn2test::FakeDriveSystem fake;

private:
    static std::string Escaped(const std::string& path) {
        std::string out;
        for (char c : path) {
            if (c == ' ')
                out += "\\040";
            else
                out += c;
        }
        return out;
    }
    void Write() {
        std::string table = "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n";
        int id = 40;
        for (const Drive& d : drives) {
            if (!d.plugged)
                continue;
            table += std::to_string(id) + " 22 8:" + std::to_string(d.minor) + " / " +
                     Escaped(d.folder.string()) + " rw,relatime shared:" + std::to_string(id) +
                     " - vfat /dev/x rw\n";
            ++id;
        }
        vn2test::WriteFile(fake.root() / "mountinfo", table);
    }
    std::vector<Drive> drives;
};

// An answer for one page: checks what it likes and returns the page's result code.
template <class T>
class ExpectPage : public wxExpectModalBase<T, ExpectPage<T>> {
public:
    explicit ExpectPage(std::function<int(T&)> answer) : answer(std::move(answer)) {}

protected:
    int OnInvoked(T* dialog) const override { return answer(*dialog); }

private:
    std::function<int(T&)> answer;
};

// A page answered with a fixed code.
template <class T>
ExpectPage<T> Answer(int code) {
    return ExpectPage<T>([code](T&) { return code; });
}

// A longer script of answers than wxTEST_DIALOG takes (it stops at eight), or none at all:
// each modal dialog shown takes the next step; a dialog of another kind, or one more than
// the script holds, is a test failure and is answered with Cancel.
class ScriptedPages : public wxModalDialogHook {
public:
    using Step = std::function<int(wxDialog*)>;
    explicit ScriptedPages(std::vector<Step> steps) : steps(std::move(steps)) { Register(); }
    ~ScriptedPages() override { Unregister(); }
    void Finish() { EXPECT_EQ(next, steps.size()) << "not every scripted page was shown"; }
    static std::string Describe(const wxDialog* dialog) {
        int status = 0;
        const char* mangled = typeid(*dialog).name();
        std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    std::free);
        std::string text = name ? name.get() : mangled;
        text += " \"" + ToUtf8(dialog->GetTitle()) + "\"";
        if (const auto* box = dynamic_cast<const wxMessageDialog*>(dialog))
            text += ": " + ToUtf8(box->GetMessage());
        return text;
    }

protected:
    int Enter(wxDialog* dialog) override {
        if (next >= steps.size()) {
            ADD_FAILURE() << "unexpected " << Describe(dialog);
            return wxID_CANCEL;
        }
        return steps[next++](dialog);
    }
    void Exit(wxDialog*) override {}

private:
    std::vector<Step> steps;
    std::size_t next = 0;
};

// One step of a script: a dialog of kind T, answered by `answer`.
template <class T, class F>
ScriptedPages::Step Page(F answer) {
    return [answer](wxDialog* dialog) -> int {
        T* page = dynamic_cast<T*>(dialog);
        if (!page) {
            ADD_FAILURE() << "expected " << typeid(T).name() << ", shown " << ScriptedPages::Describe(dialog);
            return wxID_CANCEL;
        }
        return answer(*page);
    };
}
template <class T>
ScriptedPages::Step Reply(int code) {
    return Page<T>([code](T&) { return code; });
}

#define EXPORT_SCRIPT(code, ...)                                   \
    do {                                                           \
        ::exporttest::ScriptedPages export_script_({__VA_ARGS__}); \
        code;                                                      \
        export_script_.Finish();                                   \
    } while (0)
#define EXPORT_NO_DIALOG(code)                          \
    do {                                                \
        ::exporttest::ScriptedPages export_script_({}); \
        code;                                           \
        export_script_.Finish();                        \
    } while (0)

// Keeps every log line at warning level or above, with where it came from; the GUI log
// would show error lines as message boxes.
class CaptureLog : public wxLog {
public:
    struct Line {
        wxLogLevel level;
        std::string text;
        std::string file;
        std::string func;
    };
    CaptureLog() { previous = wxLog::SetActiveTarget(this); }
    ~CaptureLog() override { wxLog::SetActiveTarget(previous); }
    std::vector<Line> lines;
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const Line& l : lines)
            if (l.level == wxLOG_Error)
                out.push_back(l.text);
        return out;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        if (level > wxLOG_Warning)
            return;
        lines.push_back({level, ToUtf8(msg), info.filename ? info.filename : "", info.func ? info.func : ""});
    }

private:
    wxLog* previous = nullptr;
};

}  // namespace exporttest
