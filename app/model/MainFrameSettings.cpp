#include "app/model/MainFrameSettings.h"

#include <wx/convauto.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "platform/atomic_file.h"

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"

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
        return wxConvUTF8.FromWChar(dst, dst_len, src, src_len);
    }
    size_t GetMBNulLen() const override { return 1; }
    wxMBConv* Clone() const override { return new SettingsFileConv; }
};

// The framework's own reading takes any number but 0 for true and tells the user of every
// number but 0 and 1 in a warning box; a hand-edited file gets the default instead.
bool ReadFlag(const wxConfigBase& file, const wxString& key, bool fallback) {
    long value = 0;
    if (file.Read(key, &value) && (value == 0 || value == 1))
        return value == 1;
    if (file.HasEntry(key))
        QVR_LOG_DEBUG("The setting " + ToUtf8(key) + " is not 0 or 1; its default is used.");
    return fallback;
}

std::string ReadText(const wxConfigBase& file, const wxString& key) {
    wxString text;
    file.Read(key, &text, wxString());
    return ToUtf8(text);
}

}  // namespace

std::unique_ptr<wxFileConfig> OpenSettingsFile() {
    // A line the framework cannot read (a hand edit, another program's text) leaves what it
    // would have set at its default; it is no matter for an error box at every start.
    wxLogNull quiet;
    return std::make_unique<wxFileConfig>(UiStrings::SettingsAppName, UiStrings::SettingsVendorName,
                                          wxString(), wxString(), wxCONFIG_USE_LOCAL_FILE,
                                          SettingsFileConv());
}

bool SaveSettingsFile(wxFileConfig& file) {
    wxMemoryOutputStream bytes;
    if (!file.Save(bytes, SettingsFileConv()))  // the file counts as written from here on
        return false;
    const std::string path = ToUtf8(wxFileConfig::GetLocalFileName(UiStrings::SettingsAppName));
    const auto* buffer = bytes.GetOutputStreamBuffer();
    try {
        ReplaceFileAtomically(path, std::string_view(static_cast<const char*>(buffer->GetBufferStart()),
                                                     buffer->GetIntPosition()));
    } catch (const AtomicFileError& e) {
        QVR_LOG_DEBUG(std::string("The settings file was not written: ") + e.what());
        return false;
    }
    return true;
}

MainFrameSettings ReadMainFrameSettings(wxConfigBase& file) {
    // A path or an address holding "$" is a text, not a variable of the environment.
    const bool expanding = file.IsExpandingEnvVars();
    file.SetExpandEnvVars(false);
    MainFrameSettings s;
    s.discover_on_start = ReadFlag(file, UiStrings::KeyDiscoverOnStart, s.discover_on_start);
    s.load_last_config = ReadFlag(file, UiStrings::KeyLoadLastConfig, s.load_last_config);
    s.last_config = ReadText(file, UiStrings::KeyLastConfig);
    s.ip_addr = ReadText(file, UiStrings::KeyIpAddr);
    s.confirm_clear_eq = ReadFlag(file, UiStrings::KeyConfirmClearEq, s.confirm_clear_eq);
    s.confirm_export_missing_speakers =
        ReadFlag(file, UiStrings::KeyConfirmExportMissingSpeakers, s.confirm_export_missing_speakers);
    s.snap_to_grid = ReadFlag(file, UiStrings::KeySnapToGrid, s.snap_to_grid);
    file.SetExpandEnvVars(expanding);
    return s;
}

MainFrameSettings ReadMainFrameSettings() {
    return ReadMainFrameSettings(*OpenSettingsFile());
}

bool WriteMainFrameSettings(wxConfigBase& file, const MainFrameSettings& s) {
    bool ok = true;
    ok &= file.Write(UiStrings::KeyDiscoverOnStart, s.discover_on_start);
    ok &= file.Write(UiStrings::KeyLoadLastConfig, s.load_last_config);
    ok &= file.Write(UiStrings::KeyLastConfig, FromUtf8(s.last_config));
    ok &= file.Write(UiStrings::KeyIpAddr, FromUtf8(s.ip_addr));
    ok &= file.Write(UiStrings::KeyConfirmClearEq, s.confirm_clear_eq);
    ok &= file.Write(UiStrings::KeySnapToGrid, s.snap_to_grid);
    ok &= file.Write(UiStrings::KeyConfirmExportMissingSpeakers, s.confirm_export_missing_speakers);
    return ok;
}

void WriteMainFrameSettings(const MainFrameSettings& s) {
    const auto file = OpenSettingsFile();
    bool ok = WriteMainFrameSettings(*file, s);
    ok &= SaveSettingsFile(*file);
    if (!ok)
        QVR_LOG_DEBUG("Writing the settings file failed.");
}
