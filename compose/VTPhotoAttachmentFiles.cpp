#include "compose/VTPhotoAttachmentFiles.h"

#include <filesystem>
#include <system_error>

#include "core/model/VTGroupAttachment.h"
#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/photos/Asset.h"
#include "platform/photos/BitmapContext.h"
#include "platform/photos/Image.h"

namespace {

void removeFile(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

std::shared_ptr<VTGroupAttachment> VTPhotoAttachmentFiles::writePhoto(const pf::photos::Image& image,
                                                                      const std::string& filePath,
                                                                      const std::string& thumbFilePath,
                                                                      double thumbnailSide, pf::Error* error) {
    pf::photos::BitmapContext context({thumbnailSide, thumbnailSide});
    context.drawImage(image, {0, 0, thumbnailSide, thumbnailSide});
    std::shared_ptr<pf::photos::Image> thumbnail = context.makeImage();
    if (!thumbnail || !thumbnail->writeJPEGToFile(thumbFilePath, 1.0, error)) {
        removeFile(thumbFilePath);
        return nullptr;
    }
    if (!image.writeJPEGToFile(filePath, 1.0, error)) {
        removeFile(filePath);
        removeFile(thumbFilePath);
        return nullptr;
    }
    auto attachment = std::make_shared<VTGroupAttachment>();
    attachment->type = VTGroupAttachment::kTypePicture;
    const pf::ui::Size size = image.size();
    attachment->title = pf::format("%.0lf x %.0lf px", size.width, size.height);
    attachment->filePath = filePath;
    attachment->typeIdentifier = "public.jpeg";
    attachment->thumbFilePath = thumbFilePath;
    attachment->selected = true;
    return attachment;
}

void VTPhotoAttachmentFiles::removeFiles(const VTGroupAttachment& attachment) {
    removeFile(attachment.filePath);
    removeFile(attachment.thumbFilePath);
}

void VTPhotoAttachmentFiles::readPhotos(const std::vector<std::shared_ptr<const pf::photos::Asset>>& assets,
                                        const std::function<void(const pf::photos::Image&)>& add,
                                        const std::function<void(const std::string& message)>& fail) {
    for (const auto& asset : assets) {
        if (!asset) continue;
        pf::Error error;
        std::shared_ptr<pf::photos::Image> image = asset->defaultRepresentation().fullScreenImage(&error);
        if (!image) {
            fail(pf::format(tr("The photo could not be read: %@"), error.localizedDescription));
            continue;
        }
        add(*image);
    }
}
