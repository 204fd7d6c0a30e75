#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

class VTGroupAttachment;

namespace pf::photos {
class Asset;
class Image;
}  // namespace pf::photos

// The files of a photo attachment as the message screens keep them in the
// library folder: the photo and its square thumbnail, both JPEG, written
// together and removed together.
//
// A send left unfinished attaches the files its stored batch names
// (VTSMSSendBatch::attachmentFiles) when it is resumed, so those are never
// removed or taken again under it: a message screen's delete keeps them
// (noted in the user defaults under kKeptFilesKey) until no stored send names
// them, and a new photo never takes their names.
//
// Thread safety: main thread only (the stored send and the user defaults
// are the main thread's).
class VTPhotoAttachmentFiles {
public:
    static constexpr const char* kKeptFilesKey = "vt_attachmentFilesKeptForSend";

    VTPhotoAttachmentFiles() = delete;

    // The first `pattern` ("%@name_%d.jpg") filled with the library folder
    // and n = 1, 2, ... that names no file, no file the stored send names and
    // none kept for it: where a new photo or thumbnail goes.
    static std::string newFilePath(const std::string& pattern);

    // Writes `image` at `filePath` and its `thumbnailSide` square thumbnail at
    // `thumbFilePath`, and answers a selected picture attachment naming both
    // (its title the photo's size in pixels). When either cannot be written,
    // answers null with `*error` set and leaves neither file behind: an
    // attachment only ever names files that were written whole.
    static std::shared_ptr<VTGroupAttachment> writePhoto(const pf::photos::Image& image, const std::string& filePath,
                                                         const std::string& thumbFilePath, double thumbnailSide,
                                                         pf::Error* error);

    // Removes the attachment's photo and thumbnail, but for a file the stored
    // send names (or when its names cannot be read): that one stays, kept,
    // until removeFilesNoLongerNeeded finds no stored send naming it. A file
    // already gone is no failure worth telling.
    static void removeFiles(const VTGroupAttachment& attachment);

    // Removes the files kept for a send that no stored send names any longer
    // (it ended: resumed to its end, discarded, or replaced by a new one).
    static void removeFilesNoLongerNeeded();

    // Hands each picked asset's full-screen image to `add`, in order; for an
    // asset whose image cannot be read, `fail` gets what to tell the user.
    static void readPhotos(const std::vector<std::shared_ptr<const pf::photos::Asset>>& assets,
                           const std::function<void(const pf::photos::Image&)>& add,
                           const std::function<void(const std::string& message)>& fail);
};
