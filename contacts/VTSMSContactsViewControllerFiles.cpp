// The compose-to-contacts screen's files: "Save to" (the ticked rows as a
// group-message workbook) and the photo attachments (picked, stored with
// their thumbnails in the library folder, looked at, removed).
#include "contacts/VTSMSContactsViewController.h"

#include <filesystem>

#include "compose/ComposeSupport.h"
#include "compose/VTPhotoAttachmentFiles.h"
#include "compose/VTChooseFileViewController.h"
#include "core/model/VTGroupAttachment.h"
#include "core/sheets/XlsWriter.h"
#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/photos/Asset.h"
#include "platform/photos/Image.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "shell/ui/MPAssetPickerController.h"
#include "shell/ui/POProgressHUD.h"

namespace {

// Writes `rows` as a workbook at `path`, setting the overlay's progress row
// by row; the writer's code: 0 when every cell and the close went through.
int writeWorkbook(const std::string& path, const std::vector<std::vector<std::string>>& rows, POProgressHUD& hud) {
    // Every row is written across exactly `columns` cells. A short row is padded with empty cells,
    // and cells past `columns` are not written.
    const int columns = VTSMSContactsViewController::kSaveColumns;
    const int count = static_cast<int>(rows.size());
    // If the open fails, its code is returned at once and there is nothing to close.
    int rc = xlsWriteOpen(path, count, columns);
    if (rc != kXlsWriteOk) return rc;
    // Holds the first cell code that is not OK. Both loops test it, so no cell after a failed one
    // is tried.
    int failure = kXlsWriteOk;
    for (int r = 0; r < count && failure == kXlsWriteOk; ++r) {
        const auto& cells = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < columns && failure == kXlsWriteOk; ++c)
            failure = xlsWriteCell(columns, c, "unicode", c < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(c)] : "");
        // The three leading rows count as one step, as the user sees it.
        if (r >= 2) hud.setProgress(static_cast<float>(r + 1) / static_cast<float>(count));
    }
    // Closed even after a failure: the writer then removes what it began.
    rc = xlsWriteClose();
    // A cell failure outranks the close result. Only when every cell went through does the close
    // code decide: all cells OK and a failing close returns the close code.
    return failure != kXlsWriteOk ? failure : rc;
}

}  // namespace

// --- "Save to" -----------------------------------------------------------------------

void VTSMSContactsViewController::saveAction() {
    // The chooser may create a new file. Its cancel and pick come back through
    // vtChooseFileViewControllerDidCancel and vtChooseFileViewController_chooseFilePath below.
    auto chooser = std::make_shared<VTChooseFileViewController>();
    chooser->setAllowCreate(true);
    chooser->setNavTitle(tr("Save to"));
    chooser->setDelegate(compose::as<VTChooseFileViewControllerDelegate>(*this));
    push(chooser);
}

// Pops only while the chooser is still on top, so a late cancel never pops some other screen.
void VTSMSContactsViewController::vtChooseFileViewControllerDidCancel(VTChooseFileViewController& chooser) {
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &chooser) nav->popViewController(true);
}

// Row 0 is "Message" with the final body. Row 1 is the "To" label. Row 2 is the headings, and each
// ticked entry follows as one more row. The last three kinds start with an empty cell, which
// shifts them one column right. Three ticked entries give six rows.
std::vector<std::vector<std::string>> VTSMSContactsViewController::workbookRows() const {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> message(kSaveColumns);
    message[0] = "Message";
    message[1] = getFinalMessageBody();
    rows.push_back(std::move(message));
    std::vector<std::string> to(kSaveColumns);
    to[0] = "To";
    rows.push_back(std::move(to));
    std::vector<std::string> headings = {""};
    // false: the "Mobile" heading stays untranslated in the workbook.
    for (const std::string& h : columnHeadings(false)) headings.push_back(h);
    rows.push_back(std::move(headings));
    // The order of tickedEntries becomes the row order under the headings.
    for (const ContactEntry& entry : tickedEntries()) {
        std::vector<std::string> row = {""};
        for (const std::string& v : columnValues(entry)) row.push_back(v);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The chooser is popped first. A new save starts only when no save overlay is up, so a pick made
// during a save is dropped without its path being kept.
void VTSMSContactsViewController::vtChooseFileViewController_chooseFilePath(VTChooseFileViewController& chooser,
                                                                          const std::string& path) {
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &chooser) nav->popViewController(true);
    // HUD_ serves as the "save running" flag; hudWasHidden resets it when the overlay goes.
    if (HUD_) return;
    // Kept for the result notice in hudWasHidden and for sourceFilePath in the send hand-over.
    savedFilePath_ = path;
    // Reset so an earlier failure cannot show in this result. The worker stores the writer's code
    // here.
    saveResultCode_ = 0;
    // The overlay goes on the navigation controller's view when there is one, covering the bar as
    // well; otherwise it goes on this screen's view.
    std::shared_ptr<pf::ui::View> host = nav ? nav->view() : view();
    HUD_ = POProgressHUD::create(host);
    host->addSubview(HUD_);
    HUD_->setMode(POProgressHUD::kModeDeterminate);
    // This delegate is what makes hudWasHidden run when the overlay hides.
    HUD_->setDelegate(compose::as<POProgressHUDDelegate>(*this));
    HUD_->setLabelText(tr("Saving"));
    // The cells are made here, from the rows the main thread owns; the
    // worker only writes them.
    auto self = std::static_pointer_cast<VTSMSContactsViewController>(shared_from_this());
    // The worker gets a raw pointer. The overlay itself is held by HUD_, which is reset only in
    // hudWasHidden.
    POProgressHUD* hud = HUD_.get();
    // `self` is a strong capture, so the screen lives as long as the task holds it.
    HUD_->showWhileExecuting(
        [self, path, rows = workbookRows(), hud] { self->saveResultCode_ = writeWorkbook(path, rows, *hud); }, true);
}

void VTSMSContactsViewController::hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
    // Any overlay other than the current save overlay is ignored.
    if (!hud || hud != HUD_) return;
    HUD_->removeFromSuperview();
    HUD_.reset();
    modifiedSinceLastSave_ = false;
    const std::string name = pf::lastPathComponent(savedFilePath_);
    // Reads the code the worker stored through the atomic member.
    const int rc = saveResultCode_.load();
    // Zero is what writeWorkbook returns when every cell and the close went through.
    if (rc == 0) {
        NotifyWithSuccessMessage(pf::format(tr("%@ was saved successfully."), name));
    } else {
        // Never a success for a workbook that was not written whole.
        NotifyWithErrorMessage(pf::format(tr("%@ could not be saved (error %d)."), name, rc));
    }
}

// --- Attachments ---------------------------------------------------------------------

std::string VTSMSContactsViewController::getNewAttachmentFilePath() {
    // The pattern's placeholders are filled by VTPhotoAttachmentFiles::newFilePath. The photo and
    // its thumbnail use separate patterns, so the two get different names.
    return VTPhotoAttachmentFiles::newFilePath("%@vt_attachment_%d.jpg");
}

std::string VTSMSContactsViewController::getNewAttachmentThumbFilePath() {
    return VTPhotoAttachmentFiles::newFilePath("%@vt_attachment_%d_thumb.jpg");
}

// Replaces the stored list under kMessageAttachmentsKey with the whole current list, archived
// entry by entry. Null entries are skipped, so the stored list can be shorter than
// smsAttachments_. It runs after every add and every removal.
void VTSMSContactsViewController::storeAttachments() {
    pf::Array list;
    for (const auto& attachment : smsAttachments_)
        if (attachment) list.push_back(pf::KeyedArchiver::archivedValue(*attachment));
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    defaults.setObject(pf::Value(std::move(list)), kMessageAttachmentsKey);
    // A failed synchronize only warns; the list in memory keeps the change.
    if (!defaults.synchronize()) NotifyWithErrorMessage(tr("The attachments could not be kept for the next time."));
}

void VTSMSContactsViewController::openPhotosSheet() {
    // The sheet has a Cancel button and one other button, "Photos".
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", compose::as<pf::ui::ActionSheetDelegate>(*this),
                                                       tr("Cancel"), "", std::vector<std::string>{tr("Photos")});
    // The tag lets actionSheetDidDismissWithButtonIndex tell this sheet from any other.
    sheet->setTag(kPhotosSheetTag);
    sheet->showInView(*view());
}

void VTSMSContactsViewController::actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) {
    // Any button that is not Cancel opens the picker. With one other button, that is "Photos".
    if (sheet.tag() != kPhotosSheetTag || buttonIndex == sheet.cancelButtonIndex()) return;
    auto picker = std::make_shared<MPAssetPickerController>(std::make_shared<pf::photos::PhotoLibrary>());
    picker->setDelegate(compose::as<MPAssetPickerControllerDelegate>(*this));
    // The picker's cancel, selection limit and finish come back through the three delegate methods
    // below.
    presentViewController(picker, true);
}

// Writes the photo, and a thumbnail with side kThumbnailSide, to two fresh paths. On failure the
// user is told, null is returned and the list is left as it was. On success the attachment is
// appended and the list is stored.
std::shared_ptr<VTGroupAttachment> VTSMSContactsViewController::addPhotoAttachment(const pf::photos::Image& image) {
    pf::Error error;
    auto attachment = VTPhotoAttachmentFiles::writePhoto(image, getNewAttachmentFilePath(),
                                                         getNewAttachmentThumbFilePath(), kThumbnailSide, &error);
    if (!attachment) {
        NotifyWithErrorMessage(pf::format(tr("The photo could not be saved: %@"), error.localizedDescription));
        return nullptr;
    }
    // Appended at the end, so list positions follow the order of adding; selectAttachmentAt
    // removes by this position.
    smsAttachments_.push_back(attachment);
    storeAttachments();
    return attachment;
}

void VTSMSContactsViewController::assetPickerControllerDidCancel(MPAssetPickerController&) { dismissViewController(true); }

void VTSMSContactsViewController::assetPickerControllerDidLimitSelection(MPAssetPickerController&) {}

// An indeterminate overlay covers this screen. The picked assets are read only in the completion
// of the picker's dismissal.
void VTSMSContactsViewController::assetPickerController_didFinishPickingMediaWithAssets(
    MPAssetPickerController&, const std::vector<std::shared_ptr<const pf::photos::Asset>>& assets) {
    auto hud = POProgressHUD::create(view());
    view()->addSubview(hud);
    hud->setTag(kAssetPickerHUDTag);
    hud->setMode(POProgressHUD::kModeIndeterminate);
    hud->show(true);
    // A weak reference keeps a closed screen from being held. In that case no photos are read, but
    // the overlay is still removed.
    std::weak_ptr<VTSMSContactsViewController> weak =
        std::static_pointer_cast<VTSMSContactsViewController>(shared_from_this());
    dismissViewController(true, [weak, assets, hud] {
        if (auto self = weak.lock()) {
            // Each image read goes through addPhotoAttachment, which stores the list again. Each
            // error becomes a notice.
            VTPhotoAttachmentFiles::readPhotos(
                assets, [&](const pf::photos::Image& image) { self->addPhotoAttachment(image); },
                [&](const std::string& message) { self->NotifyWithErrorMessage(message); });
            // One reload after all the picked photos have been handled.
            self->reloadAndRefresh();
        }
        hud->removeFromSuperview();
    });
}

// A button's tag is kButtonTagBase plus the attachment's position: tag kButtonTagBase + 2 removes
// the third attachment. Tags below the base, or past the end of the list, are ignored.
void VTSMSContactsViewController::selectAttachmentAt(pf::ui::Button& button) {
    const int row = button.tag() - kButtonTagBase;
    if (button.tag() < kButtonTagBase || row >= static_cast<int>(smsAttachments_.size())) return;
    const auto attachment = smsAttachments_[static_cast<std::size_t>(row)];
    // A null entry is still erased from the list; only its file removal is skipped.
    if (attachment) VTPhotoAttachmentFiles::removeFiles(*attachment);
    smsAttachments_.erase(smsAttachments_.begin() + row);
    storeAttachments();
    reloadAndRefresh();
}

void VTSMSContactsViewController::previewAttachment(const VTGroupAttachment& attachment) {
    // Kept for the data source calls below, which serve this single file.
    previewFilePath_ = attachment.filePath;
    auto preview = std::make_shared<pf::quicklook::PreviewController>();
    preview->setDataSource(compose::as<pf::quicklook::PreviewControllerDataSource>(*this));
    preview->setDelegate(compose::as<pf::quicklook::PreviewControllerDelegate>(*this));
    presentViewController(preview, true);
}

// The preview shows exactly one item, the file chosen in previewAttachment.
int VTSMSContactsViewController::numberOfPreviewItemsInPreviewController(pf::quicklook::PreviewController&) {
    return 1;
}

std::filesystem::path VTSMSContactsViewController::previewController_previewItemAtIndex(
    pf::quicklook::PreviewController&, int) {
    // The index is not used, since there is only one item.
    return previewFilePath_;
}

void VTSMSContactsViewController::previewControllerDidDismiss(pf::quicklook::PreviewController&) {}
