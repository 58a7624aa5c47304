#include "app/ImageArchive.h"

#include <mutex>
#include <stdexcept>

#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/fs_mem.h>
#include <wx/imaggif.h>
#include <wx/imagpng.h>
#include <wx/log.h>

#include "app/UiStrings.h"

namespace {

// One file system for the whole process, made on first use. wxFileSystem keeps per-call
// state of its own, so calls are serialised; each still gets its own file object.
struct ArchiveFileSystem {
    ArchiveFileSystem()
    {
        wxFileSystem::AddHandler(new wxArchiveFSHandler);
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
        wxMemoryFSHandler::AddFileWithMimeType("images.zip", vn2_image_archive,
                                               vn2_image_archive_size, "application/zip");
    }
    std::mutex lock;
    wxFileSystem fs;
};

ArchiveFileSystem& Archive()
{
    static ArchiveFileSystem archive;
    return archive;
}

void EnsureImageHandlers()
{
    // The application registers every handler at start; a window used on its own (a tool,
    // a test) still needs the two formats of the archive.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF))
        wxImage::AddHandler(new wxGIFHandler);
}

}  // namespace

std::shared_ptr<wxMemoryInputStream> OpenArchiveImageStream(const std::string& path)
{
    wxLogNull no_log;  // restored on every way out, exceptions included
    ArchiveFileSystem& archive = Archive();
    const wxString location = "memory:images.zip#zip:" + wxString::FromUTF8(path);

    wxMemoryOutputStream bytes;
    {
        std::lock_guard<std::mutex> guard(archive.lock);
        std::unique_ptr<wxFSFile> file(archive.fs.OpenFile(location, wxFS_READ));
        wxInputStream* in = file ? file->GetStream() : nullptr;
        if (!in)
            throw std::runtime_error(UiStrings::MsgImageFile.utf8_string());
        bytes.Write(*in);
    }
    return std::make_shared<wxMemoryInputStream>(bytes);
}

wxImage LoadArchiveImage(const std::string& path)
{
    wxLogNull no_log;
    std::shared_ptr<wxMemoryInputStream> stream = OpenArchiveImageStream(path);
    EnsureImageHandlers();
    wxImage image;
    image.LoadFile(*stream, wxBITMAP_TYPE_ANY, -1);
    return image;
}
