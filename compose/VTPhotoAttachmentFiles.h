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
// A screen whose message goes with it (the spreadsheet screen keeps its
// pictures nowhere else) holds its copies while it shows them (ScreenCopies)
// and lets go of them when it no longer does: each then goes unless another
// screen or the stored send needs it. What a screen left without letting go
// (the program was killed, or an earlier version never let go) goes at the
// next look for them (removeUnheldCopies).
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

    // The picture copies one message screen shows, held while it shows them:
    // nothing removes a held file. Move-free and copy-free; main thread only,
    // but for the destructor (a screen's last owner may be a worker).
    class ScreenCopies {
    public:
        ScreenCopies() = default;
        // Lets go of the copies without removing them: a screen that goes
        // without being left (its window torn down) leaves them to the next
        // look (removeUnheldCopies).
        ~ScreenCopies();
        ScreenCopies(const ScreenCopies&) = delete;
        ScreenCopies& operator=(const ScreenCopies&) = delete;

        // The attachment's photo and thumbnail, made for this screen.
        void hold(const VTGroupAttachment& attachment);
        // The screen no longer shows the attachment: its files go
        // (removeFiles: kept while the stored send names them), held or not.
        void letGo(const VTGroupAttachment& attachment);
        // The screen was left: every copy it holds goes, as letGo.
        void letGoOfAll();

    private:
        std::vector<std::string> files_;  // held by this screen
    };

    // Removes each file of the library folder named as one of `patterns`
    // ("%@name_%d.jpg", as newFilePath takes them) that no screen holds,
    // unless the stored send names it (then it is kept for the send, as
    // removeFiles keeps it): the copies of a screen that went without
    // letting go of them. Nothing while a send an earlier version stored in
    // the user defaults waits: what it names is not known.
    static void removeUnheldCopies(const std::vector<std::string>& patterns);

    // Hands each picked asset's full-screen image to `add`, in order; for an
    // asset whose image cannot be read, `fail` gets what to tell the user.
    static void readPhotos(const std::vector<std::shared_ptr<const pf::photos::Asset>>& assets,
                           const std::function<void(const pf::photos::Image&)>& add,
                           const std::function<void(const std::string& message)>& fail);
};
