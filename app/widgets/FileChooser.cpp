#include "app/widgets/FileChooser.h"

#include <wx/filedlg.h>

#include "QVRConnect/Utf8.h"

std::optional<std::string> ShowFileDialog(wxWindow* parent, const FileRequest& request) {
    const long style =
        request.save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxFileDialog dialog(parent, request.title, FromUtf8(request.folder), FromUtf8(request.file),
                        request.wildcard, style, wxDefaultPosition, wxDefaultSize, "filedlg");
    dialog.SetName("filedlg");  // the GTK file dialog does not keep the name it is created with
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    // File names are bytes on Linux; UTF-8 is what the toolkit gives them as.
    return ToUtf8(dialog.GetPath());
}

std::optional<std::string> AskForFile(const FileChooser& chooser, wxWindow* parent,
                                      const FileRequest& request) {
    std::optional<std::string> path = chooser ? chooser(request) : ShowFileDialog(parent, request);
    if (path && path->empty())
        return std::nullopt;
    return path;
}
