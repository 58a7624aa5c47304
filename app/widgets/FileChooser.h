#pragma once
// The one way the program's windows ask the user for a file: a configuration to load or save,
// an EQ file to import or export, a firmware file to download, to copy onto a USB disk or to
// program into a TOVEK speaker. A window that asks keeps one FileChooser that tests replace
// (its SetFileChooser); without one the toolkit's file dialog asks, which a test answers with
// wxTEST_DIALOG (wxExpectModal<wxFileDialog>).
//
// GUI thread only.
#include <functional>
#include <optional>
#include <string>

#include <wx/string.h>

class wxWindow;

// What the file is for.
enum class FileKind { Configuration, EQ, Firmware };

struct FileRequest {
    FileKind kind = FileKind::Configuration;
    // A file to write (the dialog asks before replacing one), or an existing one to read.
    bool save = false;
    wxString title;
    wxString wildcard;
    std::string folder;  // where the dialog starts, UTF-8; empty: the current folder
    std::string file;    // the name it proposes, UTF-8
};

// The chosen file's path (UTF-8); nothing when the user cancelled.
using FileChooser = std::function<std::optional<std::string>(const FileRequest& request)>;

// The toolkit's file dialog for `request` over `parent`, named "filedlg".
std::optional<std::string> ShowFileDialog(wxWindow* parent, const FileRequest& request);

// Asks through `chooser` when one is set, else through ShowFileDialog. An empty path counts as
// cancelled.
std::optional<std::string> AskForFile(const FileChooser& chooser, wxWindow* parent,
                                      const FileRequest& request);
