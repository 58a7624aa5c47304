#include "app/export_wizard/ExB2.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "QVRConnect/DebugLog.h"
#include "app/UiStrings.h"
#include "app/YButton.h"
#include "app/YStaticText.h"
#include "app/fstype.h"

const char* const ExportFileName = "orvane.oveq";

namespace {

// The erase's error lines carry this file and the erase's own name, whichever helper
// noticed the failure.
void LogEraseError(const std::string& text) {
    wxLogger(wxLOG_Error, __FILE__, __LINE__, "RemDirRF", wxLOG_COMPONENT)
        .Log("%s", wxString::FromUTF8(text));
}

class Fd {
public:
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }

private:
    int fd;
};

// Linux lists FAT's hidden entries like any other; the driver tells the attribute. Asked of
// plain files and folders only (opening anything else may have side effects).
bool HasFatHiddenAttribute(int dir_fd, const char* name) {
    Fd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    __u32 attributes = 0;
    return ::ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &attributes) == 0 && (attributes & ATTR_HIDDEN) != 0;
}

// The visible names of an open folder in the folder's own order.
std::vector<std::string> ReadVisibleEntries(int dir_fd, std::size_t limit, const std::string& skip) {
    std::vector<std::string> names;
    const int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (names.size() < limit) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || name == skip)
            continue;
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && HasFatHiddenAttribute(dir_fd, entry->d_name))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

int OpenFolderNoFollow(int at_fd, const char* name) {
    return ::openat(at_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Empties an open folder of `device`; `folder` is its name with a trailing separator, for
// the log. Returns false when anything visible stayed.
bool EraseContents(int dir_fd, const std::string& folder, dev_t device) {
    bool ok = true;
    for (const std::string& name : ReadVisibleEntries(dir_fd, static_cast<std::size_t>(-1), std::string())) {
        const std::string full = folder + name;
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;  // gone meanwhile
            LogEraseError("Could not remove file \"" + full + "\"");
            ok = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // Files, and symbolic links as links: the target is never touched.
            if (::unlinkat(dir_fd, name.c_str(), 0) != 0) {
                const int error = errno;
                LogEraseError("Could not remove file \"" + full + "\"");
                LogEraseError("can't remove file '" + full + "' (error " + std::to_string(error) + ": " +
                              std::strerror(error) + ")");
                ok = false;
            }
            continue;
        }
        const std::string sub_folder = full + "/";
        Fd sub(OpenFolderNoFollow(dir_fd, name.c_str()));
        struct stat sub_st {};
        if (!sub.valid() || ::fstat(sub.get(), &sub_st) != 0 || !S_ISDIR(sub_st.st_mode)) {
            LogEraseError("Could not remove directory " + sub_folder);
            ok = false;
            continue;
        }
        if (sub_st.st_dev != device) {
            // Another file system mounted inside the drive is not the drive's to erase.
            LogEraseError("Could not remove directory " + sub_folder);
            ok = false;
            continue;
        }
        if (!EraseContents(sub.get(), sub_folder, device))
            ok = false;
        if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) {
            LogEraseError("Could not remove directory " + sub_folder);
            ok = false;
        }
    }
    return ok;
}

bool IsMountPoint(const std::string& path, const struct stat& st) {
    struct stat parent {};
    if (::stat((path + "/..").c_str(), &parent) != 0)
        return true;  // cannot tell: treat as one, so it is never removed
    return parent.st_dev != st.st_dev || parent.st_ino == st.st_ino;
}

}  // namespace

std::optional<std::vector<std::string>> ListVisibleEntries(const std::string& folder, std::size_t limit,
                                                           const std::string& skip) {
    Fd fd(folder.empty() ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    return ReadVisibleEntries(fd.get(), limit, skip);
}

bool RemDirRF(const std::string& path, bool remove_folder) {
    Fd fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        LogEraseError(path + " does not exist.  Could not remove directory.");
        return false;
    }
    const std::string folder = path.back() == '/' ? path : path + "/";
    struct stat root {};
    if (::stat("/", &root) == 0 && root.st_dev == st.st_dev && root.st_ino == st.st_ino) {
        LogEraseError("Could not remove directory " + folder);
        return false;
    }
    const bool contents_ok = EraseContents(fd.get(), folder, st.st_dev);
    if (remove_folder) {
        if (IsMountPoint(path, st) || ::rmdir(path.c_str()) != 0) {
            LogEraseError("Could not remove directory " + folder);
            return false;
        }
    }
    return contents_ok;
}

std::string ExB2Message(const std::string& drive_display_name, const std::string& location_name,
                        const std::string& preset_name) {
    std::string text = "Orvane Control Panel will delete the contents of\n" + drive_display_name +
                       ", and overwrite them with the .oveq file\nfor speaker \"" + location_name + "\"";
    if (!preset_name.empty())
        text += ", \"" + preset_name + "\"";
    return text + ".";
}

ExB2::ExB2(wxWindow* parent, wxWindowID id, std::shared_ptr<DriveVolume> drive,
           const std::string& location_name, const std::string& preset_name)
    : ExBase(parent, id, UiStrings::TitleEqExport) {
    path = drive ? drive->GetName() : std::string();
    QVR_LOG_DEBUG("Attempting to open path " + path);
    const std::optional<std::vector<std::string>> listed =
        ListVisibleEntries(path, ExB2MaxListed, ExportFileName);
    if (!listed)
        QVR_LOG_DEBUG("Unable to open path");
    const std::vector<std::string> names = listed.value_or(std::vector<std::string>{});

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    message_text = MakeText(wxString::FromUTF8(
        ExB2Message(drive ? drive->GetDisplayName() : std::string(), location_name, preset_name)));
    AddCentred(sizer, message_text);
    sizer->AddSpacer(10);

    file_list = new wxListBox(this, wxID_ANY);
    for (const std::string& name : names)
        file_list->Append(wxString::FromUTF8(name));
    sizer->Add(file_list, wxSizerFlags(0).Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer->AddSpacer(10);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer(100);
    cancel_button = new YButton(this, wxID_CANCEL, wxString::FromUTF8("Cancel"));
    SetMinButtonWidth(cancel_button);
    row->Add(cancel_button, wxSizerFlags(50).Expand());
    row->AddSpacer(10);
    back_button = MakeEndButton(wxID_BACKWARD, wxString::FromUTF8("Go Back 1 Step"));
    SetMinButtonWidth(back_button);
    row->Add(back_button, wxSizerFlags(50).Expand());
    sizer->Add(row, wxSizerFlags(0).Expand().Border(wxRIGHT, 20));
    sizer->AddSpacer(10);

    overwrite_button = new YButton(this, wxID_ANY, wxString::FromUTF8("OVERWRITE"));
    SetMinButtonWidth(overwrite_button);
    overwrite_button->Bind(wxEVT_BUTTON, &ExB2::OnOverwrite, this);
    sizer->Add(overwrite_button, wxSizerFlags(0).Right().Border(wxRIGHT, 20));
    sizer->AddSpacer(20);

    SetSizerAndFit(sizer);
}

ExB2::~ExB2() = default;

int ExB2::GetItemCount() const {
    return static_cast<int>(file_list->GetCount());
}

void ExB2::OnOverwrite(wxCommandEvent&) {
    bool erased = false;
    {
        wxBusyCursor busy;
        erased = RemDirRF(path, false);
    }
    if (erased) {
        if (IsModal())
            EndModal(wxID_FORWARD);
        else
            SetReturnCode(wxID_FORWARD);
        return;
    }
    wxMessageBox(
        wxString::FromUTF8("Unable to completely erase the drive. Please erase all files on the drive "
                           "manually and select \"Overwrite\" again."),
        wxString::FromUTF8("Message"), wxOK | wxICON_NONE, nullptr);
}
