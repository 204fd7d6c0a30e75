/*
 * Keeps the JPEG photo and thumbnail files of picture attachments in the library folder and
 * decides when each may be deleted. A file is spared while the stored send names it
 * (neededBySend), while any screen holds it (the gHeld counts, filled by ScreenCopies), or while
 * its names cannot be read. Every removal goes through removeUnlessNeeded, which deletes what
 * nothing needs and rewrites the kept-files note in the user defaults to list exactly what it
 * spared. For that reason each caller passes the earlier kept files in along with its own.
 * newFilePath avoids both kept and needed names, so a freed name still owed to the send is not
 * reused.
 */
#include "compose/VTPhotoAttachmentFiles.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "compose/VTSMSSendBatch.h"
#include "compose/VTSMSSendViewController.h"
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

// An empty path is skipped. The error_code overload makes a missing file or a failed delete
// neither throw nor get reported.
void removeFile(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// A linear search with exact string comparison, so the same file spelled another way does not
// match.
bool names(const std::vector<std::string>& files, const std::string& path) {
    return std::find(files.begin(), files.end(), path) != files.end();
}

std::vector<std::string> keptFiles() {
    // An absent setting, or one that is not a string array, reads as an empty list.
    return pf::UserDefaults::standard().stringArrayForKey(VTPhotoAttachmentFiles::kKeptFilesKey).value_or(
        std::vector<std::string>{});
}

void storeKeptFiles(const std::vector<std::string>& files) {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    // An unchanged list costs no write and no synchronize. An empty list removes the key rather
    // than storing an empty array, and keptFiles reads empty either way.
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

// The files message screens hold now, with how many hold each. Guarded: a
// screen's last owner may let it go on a worker (the import's task).
std::mutex gHeldMutex;
// Maps a path to how many screens hold it. An entry is erased when its count reaches zero, so
// holding a path is the same as having an entry for it.
std::map<std::string, int> gHeld;

bool isHeld(const std::string& path) {
    std::lock_guard lock(gHeldMutex);
    return gHeld.count(path) > 0;
}

void addHolder(const std::string& path) {
    std::lock_guard lock(gHeldMutex);
    ++gHeld[path];
}

// One holder less for `path`.
void release(const std::string& path) {
    std::lock_guard lock(gHeldMutex);
    // Releasing a path that was never added does nothing.
    if (auto it = gHeld.find(path); it != gHeld.end() && --it->second <= 0) gHeld.erase(it);
}

// The files the stored send names; nullopt when they cannot be told (its
// batch cannot be read, or an earlier version kept it in the user defaults).
std::optional<std::vector<std::string>> neededBySend() {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    // While either older key holds anything, what that send names is unknown, so nullopt makes
    // every caller keep everything.
    for (const char* key : {VTSMSSendViewController::kAttachmentsKey, VTSMSSendViewController::kGroupMessagesKey})
        if (!defaults.objectForKey(key).isNull()) return std::nullopt;
    return VTSMSSendBatch::attachmentFiles();
}

// Removes each of `files` that no stored send names and no screen holds, and
// notes the others as kept; all are kept while the stored send's names
// cannot be read.
void removeUnlessNeeded(const std::vector<std::string>& files) {
    // With nothing to look at, the kept note is left as it is.
    if (files.empty()) return;
    const std::optional<std::vector<std::string>> needed = neededBySend();
    std::vector<std::string> kept;
    for (const std::string& f : files) {
        // With needed == nullopt every file is kept. With needed = {a.jpg} and files {a.jpg,
        // b.jpg}, a.jpg is kept; b.jpg is kept only if some screen holds it, otherwise it is
        // deleted.
        if (!needed || names(*needed, f) || isHeld(f)) {
            kept.push_back(f);
        } else {
            removeFile(f);
        }
    }
    // The note becomes exactly the spared files, so a kept file a caller left out of `files` would
    // drop from it.
    storeKeptFiles(kept);
}

}  // namespace

std::string VTPhotoAttachmentFiles::newFilePath(const std::string& pattern) {
    // Kept files and the send's names join the taken set. When the send's names cannot be read,
    // only the kept list counts.
    std::vector<std::string> taken = keptFiles();
    if (std::optional<std::vector<std::string>> needed = neededBySend())
        taken.insert(taken.end(), needed->begin(), needed->end());
    return VTContactsUtil::unusedLibraryFilePath(pattern, taken);
}

std::shared_ptr<VTGroupAttachment> VTPhotoAttachmentFiles::writePhoto(const pf::photos::Image& image,
                                                                      const std::string& filePath,
                                                                      const std::string& thumbFilePath,
                                                                      double thumbnailSide, pf::Error* error) {
    // The whole image is drawn into a thumbnailSide by thumbnailSide square.
    pf::photos::BitmapContext context({thumbnailSide, thumbnailSide});
    context.drawImage(image, {0, 0, thumbnailSide, thumbnailSide});
    std::shared_ptr<pf::photos::Image> thumbnail = context.makeImage();
    // The thumbnail is written first. On failure only the thumbnail is removed, because the photo
    // has not been written yet.
    if (!thumbnail || !thumbnail->writeJPEGToFile(thumbFilePath, 1.0, error)) {
        removeFile(thumbFilePath);
        return nullptr;
    }
    // A failed photo write removes both files, so no half of the pair is left behind.
    if (!image.writeJPEGToFile(filePath, 1.0, error)) {
        removeFile(filePath);
        removeFile(thumbFilePath);
        return nullptr;
    }
    auto attachment = std::make_shared<VTGroupAttachment>();
    attachment->type = VTGroupAttachment::kTypePicture;
    const pf::ui::Size size = image.size();
    // A 3264 by 2448 image gives "3264 x 2448 px"; %.0lf rounds any fraction.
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
    // Empty names are skipped and names already in the list are not added twice.
    for (const std::string* f : {&attachment.filePath, &attachment.thumbFilePath})
        if (!f->empty() && !names(files, *f)) files.push_back(*f);
    removeUnlessNeeded(files);
}

// Sweeps the kept list alone: each file no stored send names and no screen holds is deleted, and
// the rest stay noted.
void VTPhotoAttachmentFiles::removeFilesNoLongerNeeded() { removeUnlessNeeded(keptFiles()); }

namespace {

// Whether `name` is what `pattern` ("%@name_%d.jpg") names in its folder.
bool isNamedAs(const std::string& name, const std::string& pattern) {
    // Traced with "%@photo_%d.jpg": before = "photo_", after = ".jpg". "photo_12.jpg" matches;
    // "photo_.jpg" fails the length test (10 ≤ 10); "photo_1a.jpg" fails the digit test.
    const std::string marks[] = {"%@", "%d"};
    const std::size_t folder = pattern.find(marks[0]), number = pattern.find(marks[1]);
    // The folder mark must lead the pattern, and a pattern without %d never matches.
    if (folder != 0 || number == std::string::npos) return false;
    const std::string before = pattern.substr(2, number - 2), after = pattern.substr(number + 2);
    // At least one character must lie between the prefix and the suffix, and both must match
    // exactly.
    if (name.size() <= before.size() + after.size() || name.compare(0, before.size(), before) != 0 ||
        name.compare(name.size() - after.size(), after.size(), after) != 0)
        return false;
    const std::string digits = name.substr(before.size(), name.size() - before.size() - after.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void VTPhotoAttachmentFiles::removeUnheldCopies(const std::vector<std::string>& patterns) {
    // Starting from the kept files puts them up for another look and keeps them in the note when
    // they are spared.
    std::vector<std::string> files = keptFiles();
    const std::string folder = VTContactsUtil::libraryFilePath();
    std::error_code ec;
    // With an error_code, a folder that cannot be read yields no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string path = folder + name;
        // Held files and files already in the list are skipped, as are entries that are not
        // regular files.
        if (isHeld(path) || names(files, path) || !entry.is_regular_file(ec)) continue;
        if (std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return isNamedAs(name, p); }))
            files.push_back(path);
    }
    removeUnlessNeeded(files);
}

VTPhotoAttachmentFiles::ScreenCopies::~ScreenCopies() {
    // Only releases the holds; the files stay on disk until removeUnheldCopies finds them. gHeld
    // is guarded, so this may run on a worker.
    for (const std::string& f : files_) release(f);
}

void VTPhotoAttachmentFiles::ScreenCopies::hold(const VTGroupAttachment& attachment) {
    for (const std::string* f : {&attachment.filePath, &attachment.thumbFilePath}) {
        // Each path counts once per screen, so holding the same attachment twice adds one holder,
        // not two.
        if (f->empty() || names(files_, *f)) continue;
        files_.push_back(*f);
        addHolder(*f);
    }
}

void VTPhotoAttachmentFiles::ScreenCopies::letGo(const VTGroupAttachment& attachment) {
    for (const std::string* f : {&attachment.filePath, &attachment.thumbFilePath}) {
        // Only holds this screen has are released, so another screen's count is untouched.
        auto mine = std::find(files_.begin(), files_.end(), *f);
        if (mine == files_.end()) continue;
        files_.erase(mine);
        release(*f);
    }
    // Runs even for files this screen never held, and still spares what other screens hold or the
    // send names.
    removeFiles(attachment);
}

void VTPhotoAttachmentFiles::ScreenCopies::letGoOfAll() {
    // files_ is emptied first, so the destructor later releases nothing a second time.
    std::vector<std::string> files = std::exchange(files_, {});
    for (const std::string& f : files) release(f);
    // Those kept earlier are looked at again with them.
    for (const std::string& f : keptFiles())
        if (!names(files, f)) files.push_back(f);
    // The earlier kept files are added only when not already among this screen's files.
    removeUnlessNeeded(files);
}

void VTPhotoAttachmentFiles::readPhotos(const std::vector<std::shared_ptr<const pf::photos::Asset>>& assets,
                                        const std::function<void(const pf::photos::Image&)>& add,
                                        const std::function<void(const std::string& message)>& fail) {
    for (const auto& asset : assets) {
        // A null asset is skipped without calling either `add` or `fail`.
        if (!asset) continue;
        pf::Error error;
        std::shared_ptr<pf::photos::Image> image = asset->defaultRepresentation().fullScreenImage(&error);
        if (!image) {
            // The loop goes on after a failure, so `add` can still be called for later assets.
            fail(pf::format(tr("The photo could not be read: %@"), error.localizedDescription));
            continue;
        }
        add(*image);
    }
}
