// Photo attachments of the spreadsheet message screen: picked from the
// library through the picker, stored with a 64 x 64 thumbnail, numbered,
// deleted, shown, and refused when the library is closed or the files
// cannot be written; a picture an unfinished send names is neither removed
// nor taken again under it.
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compose/VTPhotoAttachmentFiles.h"
#include "compose/VTSMSExcelViewController.h"
#include "compose/VTSMSSendBatch.h"
#include "compose/VTSMSSendViewController.h"
#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/photos/Image.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/quicklook/PreviewController.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/ImagePickerController.h"
#include "shell/ui/NTNotifyHUD.h"
#include "tests/compose/ComposeTestSupport.h"
#include "tests/compose/ExcelScreenTestSupport.h"
#include "tests/platform/photos/PhotoFixtures.h"

namespace {

namespace fs = std::filesystem;
using tabulink::test::photos::kBlue;
using tabulink::test::photos::kRed;
using tabulink::test::photos::solidImage;
using tabulink::test::photos::splitImage;

// Two message blocks, each a Message line, a To line, a heading line and one recipient; the first
// is addressed to 555-0101, the number storeSend uses.
const char* const kSheet =
    "Message,Hello\n"
    "To\n"
    "Name,Mobile\n"
    "Ann,555-0101\n"
    "Message,Second\n"
    "To\n"
    "Name,Mobile\n"
    "Bob,555-0102\n";

// Sections of kSheet from system version 7 on.
constexpr int kFirstAttachments = 1;
// Recipients of the first block: no attachment belongs here, as the dropped-photo test checks.
constexpr int kFirstRecipients = 2;
// Attachments of the second block, which is block 1 of the message list.
constexpr int kSecondAttachments = 4;

// Plain concatenation with no separator added, so libraryFilePath is taken to end in one.
std::string library(const std::string& name) { return VTContactsUtil::libraryFilePath() + name; }

class AttachmentsTest : public tabulink::test::ExcelScreenTest {
protected:
    // The error_code overload keeps a missing Trip folder from throwing; only the picker test
    // writes it.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(pf::photos::PhotoLibrary::defaultFolder() / "Trip", ec);
        ExcelScreenTest::TearDown();
    }

    const std::vector<std::shared_ptr<VTGroupAttachment>>& attachments(VTSMSExcelViewController& screen, int block) {
        // `block` counts message blocks, not table sections: section 1 is block 0 and section 4 is
        // block 1.
        return screen.groupMessages()->getGroupMessages()[static_cast<std::size_t>(block)]->attachments;
    }

    // A photo added to the attachments section `section`.
    std::shared_ptr<VTGroupAttachment> add(VTSMSExcelViewController& screen, int section,
                                           std::shared_ptr<pf::photos::Image> image = solidImage(40, 30, kRed)) {
        // The photo goes to the block of the selected row, so the selection must be set first; a
        // null return means no attachment was made, as when the files cannot be written.
        screen.setSelectedIndexPath(pf::ui::IndexPath{section, 0});
        return screen.addPhotoAttachment(*image);
    }
};

TEST_F(AttachmentsTest, APhotoPickedInThePickerIsStoredWithAThumbnail) {
    // A 640 x 480 photo in the folder the picker lists; TearDown removes Trip again.
    tabulink::test::photos::writeJpegPhoto(pf::photos::PhotoLibrary::defaultFolder() / "Trip" / "beach.jpg", 640, 480);
    auto screen = open(writeSheet("sheet.csv", kSheet));
    // A tap on an attachments row asks where to take the picture from.
    act("tap-row " + std::to_string(kSecondAttachments) + " 0");
    auto sheet = pf::ui::AlertStack::shared().top();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->tag(), VTSMSExcelViewController::kPhotosSheetTag);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Photos");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Cancel");
    act("alert \"Photos\"");
    auto picker = std::dynamic_pointer_cast<pf::ui::ImagePickerController>(screen->presentedViewController());
    ASSERT_NE(picker, nullptr);
    // Editing is on in the picker.
    EXPECT_TRUE(picker->allowsEditing());
    act("pick-photo \"Trip/beach.jpg\"");
    // spin(1) lets the picker close before the checks.
    spin(1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    // Picked from section 4, so it lands in block 1 and block 0 stays empty.
    EXPECT_TRUE(attachments(*screen, 0).empty());
    ASSERT_EQ(attachments(*screen, 1).size(), 1u);
    const VTGroupAttachment& photo = *attachments(*screen, 1)[0];
    EXPECT_EQ(photo.type, VTGroupAttachment::kTypePicture);
    EXPECT_EQ(photo.title, "640 x 480 px");
    // Number 1 because no photo is stored yet; photo and thumbnail share it here.
    EXPECT_EQ(photo.filePath, library("vt_excel_attachment_1.jpg"));
    EXPECT_EQ(photo.thumbFilePath, library("vt_excel_attachment_1_thumb.jpg"));
    EXPECT_EQ(photo.typeIdentifier, "public.jpeg");
    EXPECT_TRUE(photo.selected);
    EXPECT_EQ(photo.attachmentId, 1);

    pf::Error error;
    auto stored = pf::photos::Image::imageWithContentsOfFile(photo.filePath, &error);
    ASSERT_NE(stored, nullptr) << error.localizedDescription;
    EXPECT_EQ(stored->pixelWidth(), 640);
    EXPECT_EQ(stored->pixelHeight(), 480);
    auto thumb = pf::photos::Image::imageWithContentsOfFile(photo.thumbFilePath, &error);
    ASSERT_NE(thumb, nullptr) << error.localizedDescription;
    // A square thumbnail from a 4:3 photo, so the two sides are scaled by different amounts.
    EXPECT_EQ(thumb->pixelWidth(), 64);
    EXPECT_EQ(thumb->pixelHeight(), 64);
    // The whole photo shrunk, not a corner of it: red on the left, blue on the right.
    EXPECT_GT(thumb->pixelAt(5, 32).r, 200);
    // (5, 32) lies near the left edge and (58, 32) near the right, both at mid-height.
    EXPECT_GT(thumb->pixelAt(58, 32).b, 200);

    std::string s = dump();
    EXPECT_TRUE(shows(s, "640 x 480 px")) << s;
    // Each attachment row shows its title and a Delete button.
    EXPECT_TRUE(shows(s, "[Delete]")) << s;
}

TEST_F(AttachmentsTest, NumbersAreTheFirstFreeOnesAndADeletedPhotosNumberIsReused) {
    auto screen = open(writeSheet("sheet.csv", kSheet));
    auto first = add(*screen, kFirstAttachments);
    // 30 wide and 40 high: the title gives the width first.
    auto second = add(*screen, kFirstAttachments, splitImage(30, 40, kRed, kBlue));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->filePath, library("vt_excel_attachment_2.jpg"));
    EXPECT_EQ(second->thumbFilePath, library("vt_excel_attachment_2_thumb.jpg"));
    EXPECT_EQ(second->title, "30 x 40 px");
    // Ids follow one another.
    EXPECT_EQ(second->attachmentId, first->attachmentId + 1);

    // The delete button carries the id + 100; no question is asked.
    screen->deleteAttachment(first->attachmentId);
    // Deleting asks nothing: no alert is on the stack.
    EXPECT_EQ(pf::ui::AlertStack::shared().top(), nullptr);
    // With no send stored, both files go at once.
    EXPECT_FALSE(fs::exists(first->filePath));
    EXPECT_FALSE(fs::exists(first->thumbFilePath));
    EXPECT_TRUE(fs::exists(second->filePath));
    ASSERT_EQ(attachments(*screen, 0).size(), 1u);
    // Block 0 keeps only the second photo.
    EXPECT_EQ(attachments(*screen, 0)[0], second);

    auto third = add(*screen, kFirstAttachments);
    ASSERT_NE(third, nullptr);
    // The first free number is 1 again, freed by the delete.
    EXPECT_EQ(third->filePath, library("vt_excel_attachment_1.jpg"));
    EXPECT_EQ(third->thumbFilePath, library("vt_excel_attachment_1_thumb.jpg"));
    // The id is not reused even though the file name is.
    EXPECT_NE(third->attachmentId, first->attachmentId);

    // A gone id does nothing.
    screen->deleteAttachment(999);
    // Still two: an unknown id is ignored.
    EXPECT_EQ(attachments(*screen, 0).size(), 2u);
}

// A send stored as the send screens store one when they start: the message
// list of `screen` (its blocks' attachments with it), or only `attachments`.
void storeSend(const std::shared_ptr<VTGroupMessages>& list,
               std::vector<std::shared_ptr<VTGroupAttachment>> attachments = {}) {
    VTSMSSendBatch batch;
    // One number and a body; the list given makes the send name every attachment of its blocks.
    batch.phonenumbers = {"555-0101"};
    batch.body = "Hello";
    batch.groupMessages = list;
    batch.attachments = std::move(attachments);
    pf::Error error;
    // An ASSERT in a helper ends only the helper, so the test goes on after a failed save.
    ASSERT_TRUE(VTSMSSendBatch::save(batch, &error)) << error.localizedDescription;
}

class AttachmentsOfAnUnfinishedSendTest : public AttachmentsTest {
protected:
    void TearDown() override {
        // Each test here ends with no batch stored, so remove is expected to succeed with nothing
        // to remove.
        EXPECT_TRUE(VTSMSSendBatch::remove());
        // Clears the list of kept files so the next test starts without one.
        pf::UserDefaults::standard().removeObjectForKey(VTPhotoAttachmentFiles::kKeptFilesKey);
        AttachmentsTest::TearDown();
    }
};

TEST_F(AttachmentsOfAnUnfinishedSendTest, ADeletedPictureTheSendNeedsStaysUntilTheSendHasEnded) {
    enum class Then { Nothing, SendEnded, SendGivenUp, AnotherSendStored, SendUnreadable, SendInTheDefaults };
    const struct {
        const char* name;
        Then then;
        bool kept;  // the deleted picture's files after the look for files no longer needed
    } cases[] = {
        {"the send still unfinished", Then::Nothing, true},
        {"the send ended", Then::SendEnded, false},
        {"the send given up", Then::SendGivenUp, false},
        {"another send stored in its place", Then::AnotherSendStored, false},
        // What it needs cannot be told: nothing goes.
        {"the stored send unreadable", Then::SendUnreadable, true},
        {"a send an earlier version kept in the user defaults", Then::SendInTheDefaults, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open(writeSheet("sheet.csv", kSheet));
        auto first = add(*screen, kFirstAttachments, solidImage(40, 30, kRed));
        ASSERT_NE(first, nullptr);
        // Its bytes, to show the file is never overwritten while it is kept.
        const auto firstBytes = tabulink::test::readFileBytes(first->filePath);
        // The send now names the first photo through the message list.
        storeSend(screen->groupMessages());

        // Gone from the message on screen; its files stay for the send.
        screen->deleteAttachment(first->attachmentId);
        EXPECT_TRUE(attachments(*screen, 0).empty());
        EXPECT_EQ(pf::ui::AlertStack::shared().top(), nullptr);
        EXPECT_EQ(tabulink::test::readFileBytes(first->filePath), firstBytes);
        EXPECT_TRUE(fs::exists(first->thumbFilePath));
        // A new photo takes names of its own and leaves the kept one as it was.
        auto second = add(*screen, kFirstAttachments, splitImage(30, 40, kRed, kBlue));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->filePath, library("vt_excel_attachment_2.jpg"));
        EXPECT_EQ(second->thumbFilePath, library("vt_excel_attachment_2_thumb.jpg"));
        EXPECT_EQ(tabulink::test::readFileBytes(first->filePath), firstBytes);

        switch (c.then) {
            case Then::Nothing: break;
            // The batch is gone, but the kept files stay until the sweep below.
            case Then::SendEnded: ASSERT_TRUE(VTSMSSendBatch::remove()); break;
            case Then::SendGivenUp:
                // What the send kept goes with it, not at some later look.
                VTSMSSendViewController::abandonUnsentMessages();
                EXPECT_FALSE(fs::exists(first->filePath));
                EXPECT_FALSE(fs::exists(first->thumbFilePath));
                break;
            // The new send names only the second photo, so the first is needed no more.
            case Then::AnotherSendStored: storeSend(nullptr, {second}); break;
            case Then::SendUnreadable:
                // Not a batch that can be read, so what it needs is unknown and nothing goes.
                tabulink::test::writeFileBytes(VTSMSSendBatch::path(), "no database");
                break;
            case Then::SendInTheDefaults:
                ASSERT_TRUE(VTSMSSendBatch::remove());
                // The older store under kAttachmentsKey names the first photo, so it is kept.
                pf::UserDefaults::standard().setObject(
                    pf::Value(pf::Array{pf::KeyedArchiver::archivedValue(*first)}),
                    VTSMSSendViewController::kAttachmentsKey);
                break;
        }
        // The sweep every case checks: kept files go only when no stored send can name them.
        VTPhotoAttachmentFiles::removeFilesNoLongerNeeded();
        EXPECT_EQ(fs::exists(first->filePath), c.kept);
        EXPECT_EQ(fs::exists(first->thumbFilePath), c.kept);
        // The second photo is on screen, so no case removes it.
        EXPECT_TRUE(fs::exists(second->filePath));
        EXPECT_TRUE(fs::exists(second->thumbFilePath));

        // Once no send is stored, what was kept goes, and only once: the
        // name is free again.
        ASSERT_TRUE(VTSMSSendBatch::remove());
        // With both stores cleared, the kept files finally go.
        pf::UserDefaults::standard().removeObjectForKey(VTSMSSendViewController::kAttachmentsKey);
        VTPhotoAttachmentFiles::removeFilesNoLongerNeeded();
        EXPECT_FALSE(fs::exists(first->filePath));
        EXPECT_FALSE(fs::exists(first->thumbFilePath));
        // The kept list itself is gone, so no file is removed twice.
        EXPECT_FALSE(pf::UserDefaults::standard().objectForKey(VTPhotoAttachmentFiles::kKeptFilesKey).isArray());
        auto third = add(*screen, kFirstAttachments);
        ASSERT_NE(third, nullptr);
        // Name 1 is free again.
        EXPECT_EQ(third->filePath, first->filePath);
        VTPhotoAttachmentFiles::removeFilesNoLongerNeeded();
        // The later sweep leaves the new file under the old name alone: the kept record was used
        // up.
        EXPECT_TRUE(fs::exists(third->filePath));
        screen->deleteAttachment(second->attachmentId);
        screen->deleteAttachment(third->attachmentId);
        // No send stored: deleting removes the files at once.
        EXPECT_FALSE(fs::exists(second->filePath));
        EXPECT_FALSE(fs::exists(third->filePath));
    }
}

// The photo numbers whose photo and thumbnail the library folder holds, as
// "<n>" for both, "<n> alone" or "<n> thumbnail alone" otherwise.
std::set<std::string> photosInLibrary() {
    std::set<std::string> photos, thumbs;
    std::error_code ec;
    const std::string prefix = "vt_excel_attachment_";
    for (const auto& entry : fs::directory_iterator(VTContactsUtil::libraryFilePath(), ec)) {
        std::string name = entry.path().filename().string();
        // Names outside the screen's pattern are skipped.
        if (name.rfind(prefix, 0) != 0) continue;
        name = name.substr(prefix.size());
        // The thumbnail suffix is tested first because it also ends in .jpg:
        // vt_excel_attachment_2_thumb.jpg gives thumbnail 2, vt_excel_attachment_2.jpg gives photo
        // 2.
        if (name.size() > 10 && name.substr(name.size() - 10) == "_thumb.jpg")
            thumbs.insert(name.substr(0, name.size() - 10));
        else if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg")
            photos.insert(name.substr(0, name.size() - 4));
    }
    std::set<std::string> out;
    // A number with both files appears bare; a lone file is marked.
    for (const auto& n : photos) out.insert(thumbs.count(n) ? n : n + " alone");
    for (const auto& n : thumbs)
        if (!photos.count(n)) out.insert(n + " thumbnail alone");
    return out;
}

// The library folder holds a spreadsheet screen's photos only while the
// screen shows them or a waiting send needs them: left, deleted, or the
// program killed on the screen and started again (the Files tab's look),
// they go; a waiting send keeps what it names until it ends.
TEST_F(AttachmentsOfAnUnfinishedSendTest, TheLibraryHoldsOnlyWhatTheScreenOrAWaitingSendNeeds) {
    enum class Step {
        Add,          // a photo on the first message
        DeleteFirst,  // the first photo of the first message deleted
        Send,         // a send of the message stored, as a send screen stores it as it starts
        EndSend,      // that send ended (resumed to its end or discarded)
        Leave,        // the screen left (Back)
    };
    using Photos = std::set<std::string>;
    // Each case lists the steps, then the photo numbers after them, after a restart's sweep, and
    // after any waiting send ends. For instance Add, Send, DeleteFirst, Add leaves 1 kept for the
    // send and 2 on screen; after the restart only 1 stays, and ending the send takes it too.
    const struct {
        const char* name;
        std::vector<Step> steps;
        Photos now;        // after the steps
        Photos restarted;  // the program killed where it stands, started again
        Photos sendEnded;  // then any waiting send ended
    } cases[] = {
        {"added and left", {Step::Add, Step::Leave}, {}, {}, {}},
        {"added", {Step::Add}, {"1"}, {}, {}},
        {"added and sent, the send waiting, left", {Step::Add, Step::Send, Step::Leave}, {"1"}, {"1"}, {}},
        {"added and sent, the send waiting", {Step::Add, Step::Send}, {"1"}, {"1"}, {}},
        {"added, sent to its end, left", {Step::Add, Step::Send, Step::EndSend, Step::Leave}, {}, {}, {}},
        {"added, sent to its end", {Step::Add, Step::Send, Step::EndSend}, {"1"}, {}, {}},
        {"added, deleted", {Step::Add, Step::DeleteFirst}, {}, {}, {}},
        {"added, deleted, added again", {Step::Add, Step::DeleteFirst, Step::Add}, {"1"}, {}, {}},
        {"two added, sent, the first deleted, the send waiting",
         {Step::Add, Step::Add, Step::Send, Step::DeleteFirst}, {"1", "2"}, {"1", "2"}, {}},
        {"with a send waiting: added, deleted, added again, left",
         {Step::Add, Step::Send, Step::DeleteFirst, Step::Add, Step::Leave}, {"1"}, {"1"}, {}},
        {"with a send waiting: added, deleted, added again",
         {Step::Add, Step::Send, Step::DeleteFirst, Step::Add}, {"1", "2"}, {"1"}, {}},
    };
    // Both file name patterns, photo and thumbnail, handed to the restart sweep.
    const std::vector<std::string> patterns = {VTSMSExcelViewController::kAttachmentFilePattern,
                                               VTSMSExcelViewController::kAttachmentThumbFilePattern};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open(writeSheet("sheet.csv", kSheet));
        // colour widens each added photo by one pixel, so the photos differ.
        int colour = 0;
        for (Step step : c.steps) {
            switch (step) {
                case Step::Add:
                    ASSERT_NE(add(*screen, kFirstAttachments, solidImage(20 + colour++, 20, kRed)), nullptr);
                    break;
                case Step::DeleteFirst:
                    ASSERT_FALSE(attachments(*screen, 0).empty());
                    // Always the first photo still on the first message.
                    screen->deleteAttachment(attachments(*screen, 0).front()->attachmentId);
                    break;
                case Step::Send: storeSend(screen->groupMessages()); break;
                case Step::EndSend: VTSMSSendViewController::abandonUnsentMessages(); break;
                case Step::Leave:
                    // Leaving pops back to the root and spin(1) lets it finish; the cases expect
                    // the screen's photos to go then unless a waiting send names them.
                    nav->popToRootViewController(false);
                    spin(1);
                    break;
            }
        }
        EXPECT_EQ(photosInLibrary(), c.now);

        // Killed: the screen goes without being left, and nothing else of
        // the program runs; the next start's Files tab looks.
        nav.reset();
        window.reset();
        host.reset();
        screen.reset();
        EXPECT_EQ(photosInLibrary(), c.now) << "a kill removes nothing";
        // What the next start's Files tab runs: it removes matching files that no waiting send
        // names.
        VTPhotoAttachmentFiles::removeUnheldCopies(patterns);
        EXPECT_EQ(photosInLibrary(), c.restarted);

        // Ends any waiting send, taking what it kept.
        VTSMSSendViewController::abandonUnsentMessages();
        EXPECT_EQ(photosInLibrary(), c.sendEnded);
        // No batch remains for the next case.
        ASSERT_FALSE(VTSMSSendBatch::exists());
        pf::UserDefaults::standard().removeObjectForKey(VTPhotoAttachmentFiles::kKeptFilesKey);
    }
}

TEST_F(AttachmentsOfAnUnfinishedSendTest, ANewPhotoNeverTakesTheNameOfAPictureTheSendNames) {
    // Its files already gone by other means: the send's resume must find
    // them missing, not find the new photo in their place.
    auto named = std::make_shared<VTGroupAttachment>();
    // A picture the send names although its files were never written.
    named->type = VTGroupAttachment::kTypePicture;
    named->filePath = library("vt_excel_attachment_1.jpg");
    named->thumbFilePath = library("vt_excel_attachment_1_thumb.jpg");
    // Stored as the only attachment of a send with no message list.
    storeSend(nullptr, {named});
    auto screen = open(writeSheet("sheet.csv", kSheet));
    auto photo = add(*screen, kFirstAttachments);
    ASSERT_NE(photo, nullptr);
    // Number 1 is skipped even though no file holds it.
    EXPECT_EQ(photo->filePath, library("vt_excel_attachment_2.jpg"));
    EXPECT_EQ(photo->thumbFilePath, library("vt_excel_attachment_2_thumb.jpg"));
    // Nothing was written under the named picture's name.
    EXPECT_FALSE(fs::exists(named->filePath));

    ASSERT_TRUE(VTSMSSendBatch::remove());
    auto next = add(*screen, kFirstAttachments);
    ASSERT_NE(next, nullptr);
    // With the send gone, number 1 is free.
    EXPECT_EQ(next->filePath, named->filePath);
}

TEST_F(AttachmentsTest, PhotoAndThumbnailAreNumberedApart) {
    auto screen = open(writeSheet("sheet.csv", kSheet));
    // A stray thumbnail numbered 1.
    tabulink::test::writeFileBytes(library("vt_excel_attachment_1_thumb.jpg"), "left behind");
    auto photo = add(*screen, kFirstAttachments);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->filePath, library("vt_excel_attachment_1.jpg"));
    // Photo and thumbnail each take their own first free number: 1 and 2.
    EXPECT_EQ(photo->thumbFilePath, library("vt_excel_attachment_2_thumb.jpg"));
}

TEST_F(AttachmentsTest, APhotoForARowOutsideTheAttachmentsIsDropped) {
    auto screen = open(writeSheet("sheet.csv", kSheet));
    // A recipients row is selected, so the picked photo has no attachments block to go to.
    screen->setSelectedIndexPath(pf::ui::IndexPath{kFirstRecipients, 0});
    auto picker = std::make_shared<pf::ui::ImagePickerController>();
    pf::ui::ImagePickerMediaInfo info;
    info.mediaType = pf::ui::kImagePickerMediaTypeImage;
    info.originalImage = solidImage(20, 20, kRed);
    info.editedImage = info.originalImage;
    // The picker's delegate method is called directly, as a finished pick would call it.
    screen->imagePickerController_didFinishPickingMediaWithInfo(*picker, info);
    EXPECT_TRUE(attachments(*screen, 0).empty());
    EXPECT_TRUE(attachments(*screen, 1).empty());
    EXPECT_FALSE(fs::exists(library("vt_excel_attachment_1.jpg")));
    // Dropped before any file is written.
    EXPECT_FALSE(fs::exists(library("vt_excel_attachment_1_thumb.jpg")));
}

TEST_F(AttachmentsTest, AClosedLibraryIsSaidSoAndNoPickerOpens) {
    for (auto status : {pf::photos::AuthorizationStatus::Restricted, pf::photos::AuthorizationStatus::Denied}) {
        SCOPED_TRACE(pf::photos::PhotoLibrary::nameOfAuthorizationStatus(status));
        // Set before the screen opens.
        pf::photos::PhotoLibrary::setAuthorizationStatus(status);
        auto screen = open(writeSheet("sheet.csv", kSheet));
        // Section 1 row 0 is the first block's attachments row, which offers the Photos sheet.
        act("tap-row 1 0");
        act("alert \"Photos\"");
        auto alert = pf::ui::AlertStack::shared().top();
        ASSERT_NE(alert, nullptr);
        // An alert instead of the picker.
        EXPECT_EQ(alert->message(), "Access the album is disabled, it can be turned on in the phone settings");
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        // Dismissed so the next pass starts with an empty alert stack.
        act("alert \"OK\"");
    }
    // Cancel in the sheet does nothing.
    pf::photos::PhotoLibrary::setAuthorizationStatus(pf::photos::AuthorizationStatus::NotDetermined);
    auto screen = open(writeSheet("sheet.csv", kSheet));
    act("tap-row 1 0");
    act("alert \"Cancel\"");
    EXPECT_EQ(pf::ui::AlertStack::shared().top(), nullptr);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(AttachmentsTest, FilesThatCannotBeWrittenAreToldAndNoAttachmentIsMade) {
    auto screen = open(writeSheet("sheet.csv", kSheet));
    // A home whose library folder is a plain file: nothing can go into it.
    tabulink::test::TempDir other;
    // The screen is already open; only the home changes, so the next write aims at the new
    // Library.
    ASSERT_TRUE(pf::Sandbox::setHome(other.path()));
    fs::remove_all(other.path() / "Library");
    // A file named Library where the folder should be.
    tabulink::test::writeFileBytes(other.path() / "Library", "not a folder");
    auto photo = add(*screen, kFirstAttachments);
    // Home is restored before the checks, so the later steps and TearDown use the usual one.
    ASSERT_TRUE(pf::Sandbox::setHome(tabulink::test::composeHome()));
    EXPECT_EQ(photo, nullptr);
    EXPECT_TRUE(attachments(*screen, 0).empty());
    ASSERT_NE(screen->notifyHUD(), nullptr);
    // The HUD text begins with the fixed sentence; the error's text follows it.
    EXPECT_EQ(screen->notifyHUD()->text().rfind("The photo could not be saved: ", 0), 0u)
        << screen->notifyHUD()->text();
}

TEST_F(AttachmentsTest, TappingAPhotoShowsItAndOtherKindsDoNothing) {
    auto screen = open(writeSheet("sheet.csv", kSheet));
    auto photo = add(*screen, kFirstAttachments, solidImage(64, 48, kBlue));
    ASSERT_NE(photo, nullptr);
    auto location = std::make_shared<VTGroupAttachment>();
    location->type = VTGroupAttachment::kTypeMapLocation;
    location->title = "Harbour";
    // A map location put straight into block 0; the reload shows it.
    screen->groupMessages()->getGroupMessages()[0]->attachments.push_back(location);
    screen->myTableView()->reloadData();
    spin();

    act("tap-row \"Harbour\"");
    // A tap on a non-picture presents nothing.
    EXPECT_EQ(screen->presentedViewController(), nullptr);

    act("tap-row \"64 x 48 px\"");
    // The preview shows the photo's file.
    EXPECT_EQ(screen->previewFilePath(), photo->filePath);
    auto preview = std::dynamic_pointer_cast<pf::quicklook::PreviewController>(screen->presentedViewController());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->previewText().rfind("Image 64 x 48 px", 0), 0u) << preview->previewText();
    // The preview reports it was finished, and after spin(1) nothing is presented.
    EXPECT_TRUE(preview->userDone());
    spin(1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

}  // namespace
