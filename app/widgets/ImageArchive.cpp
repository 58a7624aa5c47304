#include "app/widgets/ImageArchive.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/fs_mem.h>
#include <wx/imaggif.h>
#include <wx/imagpng.h>
#include <wx/log.h>

#include "QVRConnect/Utf8.h"
#include "app/model/UiStrings.h"

namespace {

// One file system for the whole process, made on first use. wxFileSystem keeps per-call
// state of its own, so calls are serialised; each still gets its own file object.
struct ArchiveFileSystem {
    ArchiveFileSystem() {
        wxFileSystem::AddHandler(new wxArchiveFSHandler);
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
        wxMemoryFSHandler::AddFileWithMimeType("images.zip", vn2_image_archive, vn2_image_archive_size,
                                               "application/zip");
    }
    std::mutex lock;
    wxFileSystem fs;
};

ArchiveFileSystem& Archive() {
    static ArchiveFileSystem archive;
    return archive;
}

std::atomic<std::size_t> images_decoded{0};

void EnsureImageHandlers() {
    // The application registers every handler at start; a window used on its own (a tool,
    // a test) still needs the two formats of the archive.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF))
        wxImage::AddHandler(new wxGIFHandler);
}

}  // namespace

std::shared_ptr<wxMemoryInputStream> OpenArchiveImageStream(const std::string& path) {
    wxLogNull no_log;  // restored on every way out, exceptions included
    ArchiveFileSystem& archive = Archive();
    const wxString location = "memory:images.zip#zip:" + FromUtf8(path);

    wxMemoryOutputStream bytes;
    {
        std::lock_guard<std::mutex> guard(archive.lock);
        std::unique_ptr<wxFSFile> file(archive.fs.OpenFile(location, wxFS_READ));
        wxInputStream* in = file ? file->GetStream() : nullptr;
        if (!in)
            throw std::runtime_error(ToUtf8(UiStrings::MsgImageFile));
        bytes.Write(*in);
    }
    return std::make_shared<wxMemoryInputStream>(bytes);
}

wxImage LoadArchiveImage(const std::string& path) {
    wxLogNull no_log;
    std::shared_ptr<wxMemoryInputStream> stream = OpenArchiveImageStream(path);
    EnsureImageHandlers();
    wxImage image;
    image.LoadFile(*stream, wxBITMAP_TYPE_ANY, -1);
    ++images_decoded;
    return image;
}

std::size_t ArchiveImagesDecoded() {
    return images_decoded;
}

wxImage PrescaledArchiveImage(const std::string& path, const wxSize& size) {
    for (std::size_t i = 0; i < vn2_prescaled_picture_count; ++i) {
        const PrescaledPicture& p = vn2_prescaled_pictures[i];
        if (p.width != size.x || p.height != size.y || path != p.path)
            continue;
        // Copies: the table is read-only, and an image that shared it could be written to.
        const std::size_t pixels = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
        wxImage image(p.width, p.height, false);
        std::memcpy(image.GetData(), p.rgb, pixels * 3);
        if (p.alpha) {
            auto* alpha = static_cast<unsigned char*>(std::malloc(pixels));  // the image frees it
            std::memcpy(alpha, p.alpha, pixels);
            image.SetAlpha(alpha);
        }
        if (p.has_mask)
            image.SetMaskColour(p.mask_red, p.mask_green, p.mask_blue);
        return image;
    }
    return wxImage();
}
