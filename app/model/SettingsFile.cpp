#include "app/model/SettingsFile.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"
#include "platform/atomic_file.h"

namespace {

// Reads the settings file in whichever Unicode form it comes (a byte-order mark tells which;
// without one UTF-8, else Latin-1) and writes it as UTF-8. The framework's automatic
// conversion writes a file it read as UTF-16 back as UTF-16 without the mark, which it then
// cannot read: every setting would be lost at the next start.
class SettingsFileConv : public wxMBConv {
public:
    size_t ToWChar(wchar_t* dst, size_t dst_len, const char* src, size_t src_len) const override {
        wxConvAuto any;  // each text on its own: the mark of one says nothing of the next
        return any.ToWChar(dst, dst_len, src, src_len);
    }
    size_t FromWChar(char* dst, size_t dst_len, const wchar_t* src, size_t src_len) const override {
        // The framework reads a line only up to a zero byte, but writes it up to its first zero
        // byte together with the line's end: a NUL from a damaged file would glue the next line
        // to this one. Such a line is written as it was read: up to the NUL, then its end.
        if (src_len == wxNO_LEN)
            return wxConvUTF8.FromWChar(dst, dst_len, src, src_len);
        const bool terminated = src_len > 0 && src[src_len - 1] == L'\0';
        const wchar_t* content_end = src + src_len - (terminated ? 1 : 0);
        const wchar_t* nul = std::find(src, content_end, L'\0');
        if (nul == content_end)
            return wxConvUTF8.FromWChar(dst, dst_len, src, src_len);
        const wchar_t* line_end = content_end;
        while (line_end > nul && (line_end[-1] == L'\n' || line_end[-1] == L'\r'))
            --line_end;
        std::wstring text(src, nul);
        text.append(line_end, content_end);
        if (terminated)
            text.push_back(L'\0');
        return wxConvUTF8.FromWChar(dst, dst_len, text.data(), text.size());
    }
    size_t GetMBNulLen() const override { return 1; }
    wxMBConv* Clone() const override { return new SettingsFileConv; }
};

// What the framework writes for `file`. It counts as saved from then on.
std::string FileBytes(wxFileConfig& file) {
    wxMemoryOutputStream bytes;
    file.Save(bytes, SettingsFileConv());
    const auto* buffer = bytes.GetOutputStreamBuffer();
    return std::string(static_cast<const char*>(buffer->GetBufferStart()), buffer->GetIntPosition());
}

}  // namespace

std::string SettingsFilePath() {
    return ToUtf8(wxFileConfig::GetLocalFileName(UiStrings::SettingsAppName, wxCONFIG_USE_LOCAL_FILE));
}

void RemoveSettingsFileLeftovers() {
    const std::size_t removed = RemoveLeftoverTemporaries(std::filesystem::path(SettingsFilePath()));
    if (removed > 0)
        QVR_LOG_DEBUG("Removed " + std::to_string(removed) + " unfinished settings file(s).");
}

std::string UnwritableSettingsFolder() {
    std::filesystem::path folder;
    try {
        folder = ReplacedFile(std::filesystem::path(SettingsFilePath())).parent_path();
    } catch (const AtomicFileError&) {
        // A link that leads nowhere fails every write.
        return std::filesystem::path(SettingsFilePath()).parent_path().string();
    }
    // A replacement makes a file in the folder and renames it there: both need the folder
    // writable. access() also says no for a read-only file system, to root too.
    if (::access(folder.c_str(), W_OK | X_OK) == 0)
        return {};
    return folder.string();
}

std::unique_ptr<wxFileConfig> OpenSettingsFile() {
    // A line the framework cannot read (a hand edit, another program's text) leaves what it
    // would have set at its default; it is no matter for an error box at every start.
    wxLogNull quiet;
    return std::make_unique<wxFileConfig>(UiStrings::SettingsAppName, UiStrings::SettingsVendorName,
                                          wxString(), wxString(), wxCONFIG_USE_LOCAL_FILE,
                                          SettingsFileConv());
}

SettingsFileEdit::SettingsFileEdit() : file(OpenSettingsFile()), as_opened(FileBytes(*file)) {}

SettingsFileEdit::~SettingsFileEdit() = default;

bool SettingsFileEdit::Save() {
    // Turning the file into bytes also marks it saved: the framework does not flush it again.
    const std::string bytes = FileBytes(*file);
    if (bytes == as_opened)
        return true;
    try {
        ReplaceFileAtomically(SettingsFilePath(), bytes);
    } catch (const AtomicFileError& e) {
        QVR_LOG_DEBUG(std::string("The settings file was not written: ") + e.what());
        return false;
    }
    as_opened = bytes;
    return true;
}
