#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compose/VTChooseFileViewControllerDelegate.h"
#include "compose/VTEditSMSBodyViewControllerDelegate.h"
#include "compose/VTPhotoAttachmentFiles.h"
#include "compose/VTSMSComposeSend.h"
#include "compose/VTSMSExcelRecipientViewControllerDelegate.h"
#include "compose/VTSMSSendViewControllerDelegate.h"
#include "core/model/VTGroupMessagesDelegate.h"
#include "platform/quicklook/PreviewController.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/IndexPath.h"
#include "shell/ui/MPAssetPickerControllerDelegate.h"
#include "shell/ui/POProgressHUDDelegate.h"
#include "shell/ui/VTBaseViewController.h"
#include "sms/VTChooseSMSServiceAccountViewControllerDelegate.h"

namespace pf::photos {
class Image;
}
namespace pf::ui {
class BarButtonItem;
class Button;
class Toolbar;
}  // namespace pf::ui
class POProgressHUD;
class VTGroupAttachment;
class VTGroupMessage;
class VTGroupMessages;
class VTGroupRecipient;
class VTSMSServiceAccount;

// One spreadsheet of the documents folder as group messages: per message
// block its defined values, its body (with the links of its map locations),
// its photo attachments and its recipient rows. The user ticks rows (one by
// one, or a range across blocks, or all), edits defined values, the body and
// rows, adds and removes photos and looks at them, saves the whole as a new
// workbook ("Save to"), previews the messages and hands the ticked rows to
// the send screens, through the phone's composer or an account chosen in
// the account chooser.
//
// The caller (the Files tab) makes it with create(), sets the file
// (setImportFilePath), the title (setNavTitle) and the heading of the mobile
// column (setMobileColumnHeader), then pushes it: the import starts when the
// view loads, under a progress overlay, and a file that cannot be read is
// said so in a notice after which the screen leaves.
//
// Threads: everything runs on the main thread but the import and the save,
// which run on the overlay's worker while the overlay covers the screen. The
// import fills a list of its own, which the main thread takes over once the
// overlay has gone; the save only reads the screen's list. Counts the
// workers hand back are atomic.
class VTSMSExcelViewController : public VTBaseViewController,
                                 public VTGroupMessagesDelegate,
                                 public POProgressHUDDelegate,
                                 public VTEditSMSBodyViewControllerDelegate,
                                 public VTChooseFileViewControllerDelegate,
                                 public VTSMSExcelRecipientViewControllerDelegate,
                                 public VTChooseSMSServiceAccountViewControllerDelegate,
                                 public VTSMSSendViewControllerDelegate,
                                 public pf::ui::AlertViewDelegate,
                                 public pf::ui::ActionSheetDelegate,
                                 public pf::ui::ImagePickerControllerDelegate,
                                 public MPAssetPickerControllerDelegate,
                                 public pf::quicklook::PreviewControllerDataSource,
                                 public pf::quicklook::PreviewControllerDelegate {
public:
    // The kinds of section a message block has, in this order: one per
    // defined value, the body, the attachments (system version 7 on), the
    // recipients.
    enum SectionType { kSectionDefine = 0, kSectionMessage = 1, kSectionAttachments = 2, kSectionRecipients = 3 };

    // Overlay tags.
    static constexpr int kImportHUDTag = 101;
    static constexpr int kSaveHUDTag = 0;
    static constexpr int kAssetPickerHUDTag = 11;
    // The group iMessage warning.
    static constexpr int kGroupIMessageAlertTag = 101;
    // The "Photos" action sheet.
    static constexpr int kPhotosSheetTag = 103;
    // Buttons in rows carry their recipient's or attachment's id plus this.
    static constexpr int kButtonTagBase = 100;

    // Row heights.
    static constexpr double kDefineRowHeight = 58;
    static constexpr double kMinMessageRowHeight = 58;
    static constexpr double kAttachmentRowHeight = 74;
    static constexpr double kAddRowHeight = 58;
    // Side of an attachment's thumbnail, in points.
    static constexpr double kThumbnailSide = 64;

    // Where a photo and its thumbnail go in the library folder
    // (VTPhotoAttachmentFiles::newFilePath).
    static constexpr const char* kAttachmentFilePattern = "%@vt_excel_attachment_%d.jpg";
    static constexpr const char* kAttachmentThumbFilePattern = "%@vt_excel_attachment_%d_thumb.jpg";

    static constexpr const char* kSendGroupSMSNotification = "SendGroupSMS";
    static constexpr const char* kIMessageOffRemindMeKey = VTSMSComposeSend::kIMessageOffRemindMeKey;

    // With the back button and a Save button at the right.
    static std::shared_ptr<VTSMSExcelViewController> create();
    ~VTSMSExcelViewController() override;

    // --- Inputs, set before the push ---
    const std::string& importFilePath() const { return importFilePath_; }
    void setImportFilePath(std::string path) { importFilePath_ = std::move(path); }
    // "Mobile" until set.
    const std::string& mobileColumnHeader() const { return mobileColumnHeader_; }
    void setMobileColumnHeader(std::string header) { mobileColumnHeader_ = std::move(header); }

    // --- State ---
    const std::shared_ptr<VTGroupMessages>& groupMessages() const { return groupMessages_; }
    bool supportAttachment() const { return supportAttachment_; }
    bool isRangeSelection() const { return isRangeSelection_; }
    // The ticked rows of all blocks.
    int selectedCount() const { return selectedCount_.load(); }
    // The result of the last save (0: saved).
    int saveResultCode() const { return saveResultCode_.load(); }
    int rangeFirstSection() const { return rangeFirstSection_; }
    int rangeFirstRow() const { return rangeFirstRow_; }
    const std::shared_ptr<pf::ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& selectAllButton() const { return selectAllButton_; }
    // "Single" or "Range".
    const std::shared_ptr<pf::ui::BarButtonItem>& selectionModeButton() const { return selectionModeButton_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& previewButton() const { return previewButton_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& sendButton() const { return sendButton_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& saveButton() const { return saveButton_; }
    // The overlay of the task under way; null when none.
    const std::shared_ptr<POProgressHUD>& HUD() const { return HUD_; }
    // The row tapped last: where an edited text, a new row or a photo goes.
    const std::optional<pf::ui::IndexPath>& selectedIndexPath() const { return selectedIndexPath_; }
    void setSelectedIndexPath(std::optional<pf::ui::IndexPath> indexPath) { selectedIndexPath_ = indexPath; }
    const std::string& savedFilePath() const { return savedFilePath_; }
    // The account the next send goes through; null: the phone's composer.
    const std::shared_ptr<VTSMSServiceAccount>& smsServiceAccount() const { return smsServiceAccount_; }
    void setSmsServiceAccount(std::shared_ptr<VTSMSServiceAccount> account) { smsServiceAccount_ = std::move(account); }
    const std::string& previewFilePath() const { return previewFilePath_; }

    // --- Table layout ---
    // Sections of all blocks.
    int getSections() const;
    int getRowsInSection(int section) const;
    // Empty past the last block.
    std::string getSectionTitle(int section) const;
    // The block of `section` (null past the last block), the kind of the
    // section and the index within it: the define's index for a defined
    // value, the row for attachments and recipients (the count of them is
    // the "Add" row), 0 for the body.
    std::shared_ptr<VTGroupMessage> getGroupMessageAtRow(int row, int section, SectionType& sectionType,
                                                         int& rowInSection) const;
    // Where the recipient with that id is: its block's index and its row.
    bool findContactId(std::int64_t contactId, int& section, int& row) const;
    // The detail text of a recipient row: "heading : cell" for every
    // non-empty cell outside the mobile column, one a line.
    std::string getContactAttribute(const VTGroupRecipient& contact, const VTGroupMessage& groupMessage) const;

    // --- Hand-over ---
    // The lists of the ticked rows with a number (see VTSMSHandOver).
    void generatePhonenumbers(std::vector<std::string>& phonenumbers,
                              std::vector<std::vector<std::string>>& ccPhonenumbers,
                              std::optional<std::vector<std::string>>& messageBodies,
                              std::optional<std::string>& messageBody, std::vector<std::int64_t>& smsContactIds) const;

    // --- Screen ---
    void createToolbar();
    void refreshView() override;
    void viewDidLoad() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Left (popped, not only covered): the message's pictures go with it,
    // unless a waiting send needs them.
    void viewDidDisappear(bool animated) override;
    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    // --- Selection ---
    void toolbarSelectAllAction();
    void toolbarSelectSingleAction();
    // A row's check button (tag: the recipient's id + 100).
    void selectContactAt(pf::ui::Button& button);
    void selectContact(std::int64_t contactId);

    // --- Preview and send ---
    void toolbarPreviewAction();
    // Sends the ticked rows; a sheet whose delivery report could not hold
    // all its rows (more than an .xls sheet holds) is refused first, with a
    // message that says the limit.
    void toolbarSendAction();
    void sendGroupSMS() { sendGroupSMS(false); }
    // `skipWarning`: the group iMessage warning has been answered.
    void sendGroupSMS(bool skipWarning);
    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;
    // The account chooser's answer (null: "Local", the phone's composer).
    void vtChooseSMSServiceAccountViewController_smsServiceAccount(
        VTChooseSMSServiceAccountViewController& chooser, const std::shared_ptr<VTSMSServiceAccount>& account) override;
    void vtSMSSendViewControllerDidComplete(VTSMSSendViewController& controller) override;

    // --- Editing ---
    void vtEditSMSBodyViewControllerDone(VTEditSMSBodyViewController& editor) override;
    void vtEditSMSBodyViewControllerCancel(VTEditSMSBodyViewController& editor) override;
    void vtSMSExcelRecipientViewController_deleteContact(VTSMSExcelRecipientViewController& editor,
                                                         const std::shared_ptr<VTGroupRecipient>& contact) override;
    void vtSMSExcelRecipientViewController_updateContact(VTSMSExcelRecipientViewController& editor,
                                                         const std::shared_ptr<VTGroupRecipient>& contact) override;
    void vtSMSExcelRecipientViewController_addContact(VTSMSExcelRecipientViewController& editor,
                                                      const std::shared_ptr<VTGroupRecipient>& contact) override;
    void vtSMSExcelRecipientViewControllerDidCancel(VTSMSExcelRecipientViewController& editor) override;

    // --- Import and "Save to" ---
    // "Save to": the file chooser in create mode.
    void saveAction();
    // The chooser's answers: a name was given (the chooser goes and the
    // list is saved under it), or Cancel.
    void vtChooseFileViewController_chooseFilePath(VTChooseFileViewController& chooser,
                                                   const std::string& path) override;
    void vtChooseFileViewControllerDidCancel(VTChooseFileViewController& chooser) override;
    // Saves the list as a workbook at `path` under an overlay; the user is
    // told how it went once the overlay has gone.
    void saveToFilePath(const std::string& path);
    // Run on the overlays' worker.
    void importProgressTask();
    void saveProgressTask();
    void vtGroupMessages_importProgress(const std::shared_ptr<VTGroupMessages>& list, float fraction) override;
    void vtGroupMessages_saveProgress(const std::shared_ptr<VTGroupMessages>& list, float fraction) override;
    void hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) override;

    // --- Photo attachments ---
    // An attachment row's delete button (tag: the attachment's id + 100).
    void selectAttachmentAt(pf::ui::Button& button);
    void deleteAttachment(std::int64_t attachmentId);
    void actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) override;
    // The first "vt_excel_attachment_<n>.jpg" ("..._<n>_thumb.jpg") of the
    // library folder, n = 1, 2, ..., that does not exist and that no
    // unfinished send names (VTPhotoAttachmentFiles::newFilePath).
    // The screen holds the files of the photos it adds while it shows them;
    // deleted, or the screen left, they go unless a waiting send needs them.
    static std::string getNewAttachmentFilePath();
    static std::string getNewAttachmentThumbFilePath();
    // Stores `image` as a photo of the block of selectedIndexPath() when
    // that is an attachments section: the thumbnail and the photo as JPEG
    // files, then the attachment. Null when it is no such section or a file
    // could not be written (the user is told; nothing is left behind).
    std::shared_ptr<VTGroupAttachment> addPhotoAttachment(const pf::photos::Image& image);
    void assetPickerControllerDidCancel(MPAssetPickerController& picker) override;
    void assetPickerControllerDidLimitSelection(MPAssetPickerController& picker) override;
    void assetPickerController_didFinishPickingMediaWithAssets(
        MPAssetPickerController& picker, const std::vector<std::shared_ptr<const pf::photos::Asset>>& assets) override;
    void imagePickerController_didFinishPickingMediaWithInfo(pf::ui::ImagePickerController& picker,
                                                             const pf::ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(pf::ui::ImagePickerController& picker) override;
    int numberOfPreviewItemsInPreviewController(pf::quicklook::PreviewController& controller) override;
    std::filesystem::path previewController_previewItemAtIndex(pf::quicklook::PreviewController& controller,
                                                               int index) override;
    void previewControllerDidDismiss(pf::quicklook::PreviewController& controller) override;

    void didReceiveMemoryWarning() override;

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit VTSMSExcelViewController(Token);

private:
    // Tells the user a sheet is too large to send, and answers true, when it is.
    bool refuseOversizedSheet();
    // Where a table section lies in the model.
    struct Place {
        std::shared_ptr<VTGroupMessage> block;  // null past the last block
        int blockIndex = -1;
        SectionType type = kSectionDefine;
        int index = 0;  // the define's index; 0 otherwise
    };
    Place placeOfSection(int section) const;
    int sectionsOfBlock(const VTGroupMessage& block) const;
    // The screen the navigation stack shows now gets `screen` on top, with
    // this screen's frame.
    void push(const std::shared_ptr<pf::ui::ViewController>& screen);
    // An overlay over the navigation controller's view (this view without
    // one), this screen its delegate, running `task` on its worker.
    void runUnderHUD(int tag, const std::string& label, int mode, std::function<void()> task);
    void reloadAndRefresh();
    void openPhotosSheet();
    void previewAttachment(const VTGroupAttachment& attachment);
    // The section kind and block of selectedIndexPath().
    Place placeOfSelectedRow() const;
    // Pushes the account chooser ("How to Send") when the registered one is
    // an account chooser; false when it is not.
    bool openAccountChooser();

    bool supportAttachment_ = false;
    bool isRangeSelection_ = false;
    std::atomic<int> selectedCount_{0};
    std::atomic<int> saveResultCode_{0};
    int rangeFirstSection_ = -1;
    int rangeFirstRow_ = 0;
    std::string importFilePath_;
    std::shared_ptr<VTGroupMessages> groupMessages_;
    std::shared_ptr<pf::ui::Toolbar> toolbar_;
    std::shared_ptr<pf::ui::BarButtonItem> selectAllButton_;
    std::shared_ptr<pf::ui::BarButtonItem> selectionModeButton_;
    std::shared_ptr<pf::ui::BarButtonItem> previewButton_;
    std::shared_ptr<pf::ui::BarButtonItem> sendButton_;
    std::shared_ptr<pf::ui::BarButtonItem> saveButton_;
    std::shared_ptr<POProgressHUD> HUD_;
    std::string mobileColumnHeader_ = "Mobile";
    std::optional<pf::ui::IndexPath> selectedIndexPath_;
    std::string savedFilePath_;
    std::shared_ptr<VTSMSServiceAccount> smsServiceAccount_;
    std::string previewFilePath_;
    // The photos' files, which the message keeps nowhere else.
    VTPhotoAttachmentFiles::ScreenCopies pictureCopies_;

    // The overlay whose task runs now, for the worker's progress reports;
    // set on the main thread before the task starts, cleared after it ended.
    std::atomic<POProgressHUD*> taskHUD_{nullptr};
    // What the import's worker hands to the main thread.
    struct ImportOutcome {
        std::shared_ptr<VTGroupMessages> list;  // the imported list; null after a failure
        int selectedCount = 0;
    };
    std::mutex importMutex_;  // guards importOutcome_
    std::optional<ImportOutcome> importOutcome_;
};
