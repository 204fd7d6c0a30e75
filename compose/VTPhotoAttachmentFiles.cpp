#include "compose/VTPhotoAttachmentFiles.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "compose/VTSMSSendBatch.h"
#include "core/model/VTGroupAttachment.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/photos/Asset.h"
#include "platform/photos/BitmapContext.h"
#include "platform/photos/Image.h"

namespace {

void removeFile(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

bool names(const std::vector<std::string>& files, const std::string& path) {
    return std::find(files.begin(), files.end(), path) != files.end();
}

std::vector<std::string> keptFiles() {
    return pf::UserDefaults::standard().stringArrayForKey(VTPhotoAttachmentFiles::kKeptFilesKey).value_or(
        std::vector<std::string>{});
}

void storeKeptFiles(const std::vector<std::string>& files) {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    if (files == keptFiles()) return;
    if (files.empty()) {
        defaults.removeObjectForKey(VTPhotoAttachmentFiles::kKeptFilesKey);
    } else {
        pf::Array list;
        for (const std::string& f : files) list.emplace_back(f);
        defaults.setObject(pf::Value(std::move(list)), VTPhotoAttachmentFiles::kKeptFilesKey);
    }
    // Lost, the note only leaves a file behind.
    if (!defaults.synchronize())
        pf::log(pf::LogLevel::Warning, "attachments: the files kept for a send were not noted");
}

// Removes each of `files` that no stored send names and notes the others as
// kept; all are kept while the stored send's names cannot be read.
void removeUnlessNeeded(const std::vector<std::string>& files) {
    if (files.empty()) return;
    const std::optional<std::vector<std::string>> needed = VTSMSSendBatch::attachmentFiles();
    std::vector<std::string> kept;
    for (const std::string& f : files) {
        if (!needed || names(*needed, f)) {
            kept.push_back(f);
        } else {
            removeFile(f);
        }
    }
    storeKeptFiles(kept);
}

}  // namespace

std::string VTPhotoAttachmentFiles::newFilePath(const std::string& pattern) {
    std::vector<std::string> taken = keptFiles();
    if (std::optional<std::vector<std::string>> needed = VTSMSSendBatch::attachmentFiles())
        taken.insert(taken.end(), needed->begin(), needed->end());
    return VTContactsUtil::unusedLibraryFilePath(pattern, taken);
}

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
    // Those kept earlier are looked at again with them.
    std::vector<std::string> files = keptFiles();
    for (const std::string* f : {&attachment.filePath, &attachment.thumbFilePath})
        if (!f->empty() && !names(files, *f)) files.push_back(*f);
    removeUnlessNeeded(files);
}

void VTPhotoAttachmentFiles::removeFilesNoLongerNeeded() { removeUnlessNeeded(keptFiles()); }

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
