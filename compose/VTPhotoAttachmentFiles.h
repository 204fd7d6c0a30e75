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
// Thread safety: plain functions of their arguments and the files they name.
class VTPhotoAttachmentFiles {
public:
    VTPhotoAttachmentFiles() = delete;

    // Writes `image` at `filePath` and its `thumbnailSide` square thumbnail at
    // `thumbFilePath`, and answers a selected picture attachment naming both
    // (its title the photo's size in pixels). When either cannot be written,
    // answers null with `*error` set and leaves neither file behind: an
    // attachment only ever names files that were written whole.
    static std::shared_ptr<VTGroupAttachment> writePhoto(const pf::photos::Image& image, const std::string& filePath,
                                                         const std::string& thumbFilePath, double thumbnailSide,
                                                         pf::Error* error);

    // Removes the attachment's photo and thumbnail; a file already gone is no
    // failure worth telling.
    static void removeFiles(const VTGroupAttachment& attachment);

    // Hands each picked asset's full-screen image to `add`, in order; for an
    // asset whose image cannot be read, `fail` gets what to tell the user.
    static void readPhotos(const std::vector<std::shared_ptr<const pf::photos::Asset>>& assets,
                           const std::function<void(const pf::photos::Image&)>& add,
                           const std::function<void(const std::string& message)>& fail);
};
