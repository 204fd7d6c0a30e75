// The spreadsheet message screen's photo attachments: picking a photo from
// the library, storing it and its thumbnail in the library folder, deleting
// it, and showing it.
#include "compose/VTSMSExcelViewController.h"

#include <filesystem>

#include "compose/ComposeSupport.h"
#include "compose/VTPhotoAttachmentFiles.h"
#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/photos/Asset.h"
#include "platform/photos/Image.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "shell/ui/POProgressHUD.h"

// Both paths come from VTPhotoAttachmentFiles::newFilePath: this one with the photo pattern,
// getNewAttachmentThumbFilePath with the thumbnail pattern. addPhotoAttachment asks for one of
// each per photo, so a photo and its thumbnail are written to separate files.
std::string VTSMSExcelViewController::getNewAttachmentFilePath() {
    return VTPhotoAttachmentFiles::newFilePath(kAttachmentFilePattern);
}

std::string VTSMSExcelViewController::getNewAttachmentThumbFilePath() {
    return VTPhotoAttachmentFiles::newFilePath(kAttachmentThumbFilePattern);
}

// --- Adding -------------------------------------------------------------------------------

void VTSMSExcelViewController::openPhotosSheet() {
    // The sheet has a cancel button and one other button, "Photos". Its tag lets
    // actionSheetDidDismissWithButtonIndex tell it apart from other sheets this controller is the
    // delegate of.
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", compose::as<pf::ui::ActionSheetDelegate>(*this),
                                                       tr("Cancel"), "", std::vector<std::string>{tr("Photos")});
    sheet->setTag(kPhotosSheetTag);
    sheet->showInView(*view());
}

void VTSMSExcelViewController::actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) {
    // Any sheet other than the photos sheet, and any button index but 0, returns here without
    // doing anything.
    if (sheet.tag() != kPhotosSheetTag || buttonIndex != 0) return;
    const pf::photos::AuthorizationStatus status = pf::photos::PhotoLibrary::authorizationStatus();
    // A restricted or denied library gets an alert pointing to the phone settings instead of a
    // picker. The alert has no delegate, so its OK only closes it. Any other status goes on to the
    // picker.
    if (status == pf::photos::AuthorizationStatus::Restricted || status == pf::photos::AuthorizationStatus::Denied) {
        auto alert = std::make_shared<pf::ui::AlertView>(
            "", tr("Access the album is disabled, it can be turned on in the phone settings"),
            std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("OK"));
        alert->show();
        return;
    }
    auto picker = std::make_shared<pf::ui::ImagePickerController>();
    picker->setSourceType(pf::ui::ImagePickerControllerSourceType::PhotoLibrary);
    // With editing on, the picker's info may carry an edited image, which the finish callback
    // prefers over the original.
    picker->setAllowsEditing(true);
    picker->setDelegate(compose::as<pf::ui::ImagePickerControllerDelegate>(*this));
    presentViewController(picker, true);
}

void VTSMSExcelViewController::imagePickerController_didFinishPickingMediaWithInfo(
    pf::ui::ImagePickerController&, const pf::ui::ImagePickerMediaInfo& info) {
    // The picker is dismissed first, whatever it returned, including when no image came back.
    dismissViewController(true);
    std::shared_ptr<const pf::photos::Image> image = info.editedImage ? info.editedImage : info.originalImage;
    if (!image) return;
    // The table is reloaded only when a photo was stored; on failure addPhotoAttachment has
    // already shown the error.
    if (addPhotoAttachment(*image)) reloadAndRefresh();
}

void VTSMSExcelViewController::imagePickerControllerDidCancel(pf::ui::ImagePickerController&) {
    dismissViewController(true);
}

std::shared_ptr<VTGroupAttachment> VTSMSExcelViewController::addPhotoAttachment(const pf::photos::Image& image) {
    const Place place = placeOfSelectedRow();
    // Photos go only to the block of the selected row, and only when that row lies in an
    // attachments section. Otherwise null is returned and nothing is written.
    if (!place.block || place.type != kSectionAttachments) return nullptr;

    pf::Error error;
    auto attachment = VTPhotoAttachmentFiles::writePhoto(image, getNewAttachmentFilePath(),
                                                         getNewAttachmentThumbFilePath(), kThumbnailSide, &error);
    // A failed write leaves the block unchanged and shows the error's localized description.
    if (!attachment) {
        NotifyWithErrorMessage(pf::format(tr("The photo could not be saved: %@"), error.localizedDescription));
        return nullptr;
    }
    // The id is taken from the message list, and pictureCopies_ holds the attachment before it
    // joins the block. deleteAttachment lets it go again before removing it.
    attachment->attachmentId = groupMessages_->getNextAttachmentId();
    pictureCopies_.hold(*attachment);
    place.block->attachments.push_back(attachment);
    return attachment;
}

// --- The photo multi-picker ---------------------------------------------------------------

void VTSMSExcelViewController::assetPickerControllerDidCancel(MPAssetPickerController&) { dismissViewController(true); }

void VTSMSExcelViewController::assetPickerControllerDidLimitSelection(MPAssetPickerController&) {}

void VTSMSExcelViewController::assetPickerController_didFinishPickingMediaWithAssets(
    MPAssetPickerController&, const std::vector<std::shared_ptr<const pf::photos::Asset>>& assets) {
    // The completion holds only a weak pointer, so it does not keep the controller alive; if the
    // controller is gone by then, nothing happens.
    std::weak_ptr<VTSMSExcelViewController> weak =
        std::static_pointer_cast<VTSMSExcelViewController>(shared_from_this());
    dismissViewController(true, [weak, assets] {
        auto self = weak.lock();
        // The selection is checked again after the dismissal. With no assets, or with the selected
        // row no longer in an attachments section, nothing is added.
        if (!self || assets.empty() || self->placeOfSelectedRow().type != kSectionAttachments) return;
        // The tagged indeterminate HUD covers the view while the photos are read, and is removed
        // only after the table reload.
        auto hud = POProgressHUD::create(self->view());
        self->view()->addSubview(hud);
        hud->setTag(kAssetPickerHUDTag);
        hud->setMode(POProgressHUD::kModeIndeterminate);
        hud->show(true);
        // Each photo read goes through addPhotoAttachment, as a single pick does, and each read
        // failure shows its own message. The table is reloaded once, after all photos.
        VTPhotoAttachmentFiles::readPhotos(
            assets, [&](const pf::photos::Image& image) { self->addPhotoAttachment(image); },
            [&](const std::string& message) { self->NotifyWithErrorMessage(message); });
        self->reloadAndRefresh();
        hud->removeFromSuperview();
    });
}

// --- Deleting -----------------------------------------------------------------------------

void VTSMSExcelViewController::selectAttachmentAt(pf::ui::Button& button) {
    // Attachment buttons carry kButtonTagBase plus the attachment id; for example, tag
    // kButtonTagBase + 7 deletes attachment 7. Smaller tags are ignored.
    if (button.tag() < kButtonTagBase) return;
    deleteAttachment(button.tag() - kButtonTagBase);
}

void VTSMSExcelViewController::deleteAttachment(std::int64_t attachmentId) {
    auto attachment = groupMessages_->getAttachmentWithId(attachmentId);
    // An unknown id does nothing, not even a reload.
    if (!attachment) return;
    // This undoes the hold made in addPhotoAttachment, and it runs before the attachment leaves
    // the list.
    pictureCopies_.letGo(*attachment);
    groupMessages_->removeAttachmentWithId(attachmentId);
    reloadAndRefresh();
}

// --- Looking at a photo -------------------------------------------------------------------

void VTSMSExcelViewController::previewAttachment(const VTGroupAttachment& attachment) {
    // The path is kept because the preview asks for its item later through the data source methods
    // below. A later preview replaces it.
    previewFilePath_ = attachment.filePath;
    auto preview = std::make_shared<pf::quicklook::PreviewController>();
    preview->setDataSource(compose::as<pf::quicklook::PreviewControllerDataSource>(*this));
    preview->setDelegate(compose::as<pf::quicklook::PreviewControllerDelegate>(*this));
    presentViewController(preview, true);
}

// Returns 1: the single item is the file in previewFilePath_, whatever index is asked for.
int VTSMSExcelViewController::numberOfPreviewItemsInPreviewController(pf::quicklook::PreviewController&) { return 1; }

std::filesystem::path VTSMSExcelViewController::previewController_previewItemAtIndex(
    pf::quicklook::PreviewController&, int) {
    return previewFilePath_;
}

void VTSMSExcelViewController::previewControllerDidDismiss(pf::quicklook::PreviewController&) {}
