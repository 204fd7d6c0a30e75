#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/VTChooseFileViewControllerDelegate.h"
#include "compose/VTEditSMSBodyViewControllerDelegate.h"
#include "compose/VTSMSComposeSend.h"
#include "platform/contactsui/ContactViewControllerDelegate.h"
#include "platform/quicklook/PreviewController.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "platform/ui/AlertViewDelegate.h"
#include "shell/ui/MPAssetPickerControllerDelegate.h"
#include "shell/ui/POProgressHUDDelegate.h"
#include "shell/ui/VTBaseViewController.h"
#include "sms/VTChooseSMSServiceAccountViewControllerDelegate.h"

namespace pf::photos {
class Asset;
class Image;
}  // namespace pf::photos
namespace pf::ui {
class BarButtonItem;
class Button;
class Toolbar;
}  // namespace pf::ui
class POProgressHUD;
class VTContact;
class VTContactPreviewEntry;
class VTGroupAttachment;
class VTGroupMessages;
class VTSMSServiceAccount;

// One text message to a set of contacts (the hub's selected ones): a row
// per phone number of each contact, ticked for its mobile ("Mobile" or
// "iPhone" labels), and, where e-mail addresses count as recipients, one
// per e-mail address, ticked; the body, with the six contact tags
// (FirstName, MiddleName, LastName, NickName, NickOrFirstName, JobTitle,
// offered and matched under their names in the user's language); photos;
// the preview; the send (how: the account chooser, then the send screens
// of the spreadsheet road, with a message list made of the ticked rows);
// and "Save to", the ticked rows as a group-message workbook.
//
// The body and the attachments outlive the screen, in the user defaults
// ("VT_MESSAGE_BODY_KEY", "VT_MESSAGE_ATTACHMENTS_KEY").
//
// Tags are filled in one pass: a value that holds a tag is sent as it is.
// Through a service account an e-mail address is not sent (the send screen
// records why); the phone's composer takes addresses.
//
// Threads: everything on the main thread but "Save to", which writes a
// workbook prepared on the main thread on the overlay's worker.
class VTSMSContactsViewController : public VTBaseViewController,
                                    public VTEditSMSBodyViewControllerDelegate,
                                    public VTChooseFileViewControllerDelegate,
                                    public pf::contactsui::ContactViewControllerDelegate,
                                    public POProgressHUDDelegate,
                                    public VTChooseSMSServiceAccountViewControllerDelegate,
                                    public pf::ui::ActionSheetDelegate,
                                    public pf::ui::AlertViewDelegate,
                                    public pf::quicklook::PreviewControllerDataSource,
                                    public pf::quicklook::PreviewControllerDelegate,
                                    public MPAssetPickerControllerDelegate {
public:
    static constexpr const char* kMessageBodyKey = "VT_MESSAGE_BODY_KEY";
    static constexpr const char* kMessageAttachmentsKey = "VT_MESSAGE_ATTACHMENTS_KEY";
    static constexpr const char* kIMessageOffRemindMeKey = VTSMSComposeSend::kIMessageOffRemindMeKey;
    static constexpr const char* kSendGroupSMSNotification = "SendGroupSMS";
    static constexpr int kGroupIMessageAlertTag = 101;
    static constexpr int kPhotosSheetTag = 102;
    static constexpr int kAssetPickerHUDTag = 11;
    static constexpr int kButtonTagBase = 100;
    static constexpr int kSaveColumns = 11;
    static constexpr double kRecipientRowHeight = 58;
    static constexpr double kAttachmentRowHeight = 74;
    static constexpr double kAddRowHeight = 58;
    static constexpr double kThumbnailSide = 64;

    // The sections by what they hold.
    enum class Section { Message, Attachments, Recipients };

    // One recipient row: a contact and one of its phone numbers, or, without
    // a phone index, one of its e-mail addresses.
    struct ContactEntry {
        std::shared_ptr<VTContact> contact;
        std::optional<std::size_t> phoneIndex;
        std::optional<std::size_t> emailIndex;
        bool checked = false;
        // The number or address; "" when the card took it away since.
        std::string address() const;
        // Its label as stored ("Mobile"); "" for none.
        std::string label() const;
    };

    // The contact tags' English names, in the order the editor offers them.
    static const std::vector<std::string>& contactTags();
    // The value of the tag `key` (an English name) for `contact`; nullopt
    // for another key.
    static std::optional<std::string> valueOfTag(const std::string& key, const VTContact& contact);

    // With the back button and the Save button; the body and the
    // attachments as the user defaults keep them.
    static std::shared_ptr<VTSMSContactsViewController> create();
    ~VTSMSContactsViewController() override;

    // --- Inputs, before the push ---------------------------------------------
    const std::vector<std::shared_ptr<VTContact>>& contacts() const { return contacts_; }
    void setContacts(std::vector<std::shared_ptr<VTContact>> contacts) { contacts_ = std::move(contacts); }

    // --- State ----------------------------------------------------------------
    const std::vector<ContactEntry>& smsContacts() const { return smsContacts_; }
    int selectedCount() const { return selectedCount_; }
    // Ticked contacts that gave no row: no phone number (and, with "Email
    // Addresses" on, no e-mail address). Said in the recipients' heading.
    int leftOutCount() const { return leftOutCount_; }
    // The body as written, tags and all; nullopt until one is written.
    const std::optional<std::string>& messageBody() const { return messageBody_; }
    const std::vector<std::shared_ptr<VTGroupAttachment>>& smsAttachments() const { return smsAttachments_; }
    bool modifiedSinceLastSave() const { return modifiedSinceLastSave_; }
    const std::string& savedFilePath() const { return savedFilePath_; }
    int saveResultCode() const { return saveResultCode_.load(); }
    const std::shared_ptr<VTSMSServiceAccount>& smsServiceAccount() const { return smsServiceAccount_; }
    bool supportAttachment() const { return supportAttachment_; }
    const std::shared_ptr<pf::ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& selectAllButton() const { return selectAllButton_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& previewButton() const { return previewButton_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& sendButton() const { return sendButton_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& saveButton() const { return saveButton_; }
    const std::shared_ptr<POProgressHUD>& HUD() const { return HUD_; }

    // --- Bodies ---------------------------------------------------------------
    // The body with a title and a map link appended for each location
    // attachment; tags left in.
    std::string getFinalMessageBody() const;
    // One body per entry with its contact's tags filled in; nullopt when the
    // body holds no contact tag (every entry gets the final body).
    std::optional<std::vector<std::string>> generateBodies(const std::vector<ContactEntry>& entries) const;
    // Per entry, whether it repeats an earlier one: the same number or
    // address (blanks, "-", "(" and ")" aside) and the same body.
    static std::vector<bool> duplicateFlags(const std::vector<ContactEntry>& entries,
                                            const std::optional<std::vector<std::string>>& bodies);
    // The ticked rows that have a number or address, in row order.
    std::vector<ContactEntry> tickedEntries() const;

    // --- Hand-over --------------------------------------------------------------
    // The message list of `entries` (one block, a recipient per entry with
    // ids from 0) and those ids.
    void saveToGroupMessages(std::shared_ptr<VTGroupMessages>& groupMessages, std::vector<std::int64_t>& contactIds,
                             const std::vector<ContactEntry>& entries) const;
    // The heading of each column of the message list and the saved
    // workbook, and the values of one entry, in the address book's name order.
    static std::vector<std::string> columnHeadings(bool translatedMobile);
    static std::vector<std::string> columnValues(const ContactEntry& entry);
    // Where the delivery report of a send is named after: the saved
    // workbook, else "<Documents>/yyyyMMdd.xls" of today on the clock.
    std::string sourceFilePath() const;
    // Whether the last "Save to" wrote its workbook (a failed one is no
    // source of a send).
    bool savedWorkbook() const { return !savedFilePath_.empty() && saveResultCode_.load() == 0 && !HUD_; }

    void toolbarSendAction();
    void sendGroupSMS() { sendGroupSMS(false); }
    // `reminded`: the group iMessage reminder has been answered.
    void sendGroupSMS(bool reminded);
    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;
    void vtChooseSMSServiceAccountViewController_smsServiceAccount(
        VTChooseSMSServiceAccountViewController& chooser, const std::shared_ptr<VTSMSServiceAccount>& account) override;

    // --- Rows, body, preview ----------------------------------------------------
    void toolbarSelectAllAction();
    void toolbarPreviewAction();
    // A row's tick (tag: 100 plus the row).
    void selectContactAt(pf::ui::Button& button);
    void vtEditSMSBodyViewControllerDone(VTEditSMSBodyViewController& editor) override;
    void vtEditSMSBodyViewControllerCancel(VTEditSMSBodyViewController& editor) override;

    // --- "Save to" --------------------------------------------------------------
    void saveAction();
    void vtChooseFileViewController_chooseFilePath(VTChooseFileViewController& chooser,
                                                   const std::string& path) override;
    void vtChooseFileViewControllerDidCancel(VTChooseFileViewController& chooser) override;
    // The cells of the workbook: the message, "To", the headings, a row per
    // ticked entry; every row kSaveColumns wide.
    std::vector<std::vector<std::string>> workbookRows() const;
    void hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) override;

    // --- Attachments ------------------------------------------------------------
    // An attachment row's delete button (tag: 100 plus the row).
    void selectAttachmentAt(pf::ui::Button& button);
    void actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) override;
    // The first "vt_attachment_<n>.jpg" ("..._<n>_thumb.jpg") of the library
    // folder that does not exist and that no unfinished send names
    // (VTPhotoAttachmentFiles::newFilePath).
    static std::string getNewAttachmentFilePath();
    static std::string getNewAttachmentThumbFilePath();
    // Stores `image` and its 64 x 64 thumbnail as JPEG files and adds the
    // photo; null (the user told, nothing left behind) when a file could not
    // be written.
    std::shared_ptr<VTGroupAttachment> addPhotoAttachment(const pf::photos::Image& image);
    void assetPickerControllerDidCancel(MPAssetPickerController& picker) override;
    void assetPickerControllerDidLimitSelection(MPAssetPickerController& picker) override;
    void assetPickerController_didFinishPickingMediaWithAssets(
        MPAssetPickerController& picker, const std::vector<std::shared_ptr<const pf::photos::Asset>>& assets) override;
    int numberOfPreviewItemsInPreviewController(pf::quicklook::PreviewController& controller) override;
    std::filesystem::path previewController_previewItemAtIndex(pf::quicklook::PreviewController& controller,
                                                               int index) override;
    void previewControllerDidDismiss(pf::quicklook::PreviewController& controller) override;

    // --- Screen -----------------------------------------------------------------
    void createToolbar();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void refreshView() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    // The section at `section`, by what it holds.
    Section sectionAt(int section) const;
    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    bool contactViewController_shouldPerformDefaultActionForContactProperty(
        pf::contactsui::ContactViewController& card, const pf::contactsui::ContactProperty& property) override;
    void contactViewController_didCompleteWithContact(pf::contactsui::ContactViewController& card,
                                                      const std::optional<pf::addressbook::Contact>& contact) override;

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit VTSMSContactsViewController(Token);

private:
    void push(const std::shared_ptr<pf::ui::ViewController>& screen);
    void reloadAndRefresh();
    // Keeps the attachment list in the user defaults; says so when it could not.
    void storeAttachments();
    // Pushes the account chooser ("How to Send"); false when the registered
    // chooser is none.
    bool openAccountChooser();
    std::vector<std::shared_ptr<VTContactPreviewEntry>> previewEntries(const std::vector<ContactEntry>& entries) const;
    void openPhotosSheet();
    void previewAttachment(const VTGroupAttachment& attachment);

    std::vector<ContactEntry> smsContacts_;
    std::shared_ptr<pf::ui::Toolbar> toolbar_;
    std::shared_ptr<pf::ui::BarButtonItem> selectAllButton_;
    std::shared_ptr<pf::ui::BarButtonItem> previewButton_;
    std::shared_ptr<pf::ui::BarButtonItem> sendButton_;
    std::shared_ptr<pf::ui::BarButtonItem> saveButton_;
    int selectedCount_ = 0;
    int leftOutCount_ = 0;
    std::shared_ptr<POProgressHUD> HUD_;
    bool modifiedSinceLastSave_ = false;
    std::string savedFilePath_;
    std::shared_ptr<VTContact> pickedContact_;
    std::atomic<int> saveResultCode_{0};
    std::shared_ptr<VTSMSServiceAccount> smsServiceAccount_;
    std::vector<std::shared_ptr<VTGroupAttachment>> smsAttachments_;
    std::string previewFilePath_;
    bool supportAttachment_ = false;
    std::vector<std::shared_ptr<VTContact>> contacts_;
    std::optional<std::string> messageBody_;
};
