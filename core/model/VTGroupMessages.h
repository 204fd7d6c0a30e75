#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessagesDelegate.h"
#include "core/model/VTGroupRecipient.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiver.h"

namespace pf::ui {
class ViewController;
}

// The message blocks imported from one spreadsheet, the running ids handed
// out to its recipients and attachments, and the sending settings that apply
// to every list in the process.
//
// Ownership: the list owns its blocks; the delegate is never owned. Make
// lists with std::make_shared, so that progress reports can pass the list on.
//
// Thread safety: a list is used by one thread at a time (the importing or
// saving worker, then the main thread). The class-wide settings may be read
// and set from any thread.
class VTGroupMessages : public pf::Archivable, public std::enable_shared_from_this<VTGroupMessages> {
public:
    // Makes the screen that lets the user pick "Local" or a service account.
    using ViewControllerFactory = std::function<std::shared_ptr<pf::ui::ViewController>()>;

    VTGroupMessages() = default;
    explicit VTGroupMessages(std::vector<std::shared_ptr<VTGroupMessage>> groupMessages)
        : groupMessages(std::move(groupMessages)) {}

    std::int32_t nextContactId = 0;     // set to 1 by each import
    std::int32_t nextAttachmentId = 0;  // set to 1 by each import
    std::vector<std::shared_ptr<VTGroupMessage>> groupMessages;  // in sheet order
    std::string mobileColumnHeader;  // accepted beside "Mobile" as the mobile column; "" for none

    void setDelegate(std::weak_ptr<VTGroupMessagesDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<VTGroupMessagesDelegate> delegate() const { return delegate_.lock(); }

    // Tell the delegate, if it is still there, on the calling thread.
    void reportImportProgress(float fraction);
    void reportSaveProgress(float fraction);

    // Import of one worksheet (.csv, .xlsx, else .xls by the file's ending)
    // into message blocks: optional "Define" rows, a message row and a "To"
    // row, a heading row with the mobile column ("Mobile" or
    // mobileColumnHeader), then one recipient per row with a phone number.
    // Runs on the calling thread and reports progress to the delegate there;
    // no other sheet may be read or written meanwhile (the readers' state is
    // process-wide).
    //
    // Results: 0 on success, with groupMessages replaced; -1 on failure, with
    // `importError` (code -1) naming the file, row or cell, and groupMessages
    // as it was. On success `importError` may still hold a message of a row
    // that was tried as a message row and was not one: look at it only on -1.
    //
    // Cells are read whole, however long; a cell of a type the import does
    // not take fails the import naming it. Booleans read "TRUE" or "FALSE",
    // numbers as the shortest text that reads back to them, without an
    // exponent for magnitudes from 1e-9 to 1e21.
    std::int32_t importGroupMessages(const std::string& path, pf::Error& importError);
    // The import proper; importGroupMessages closes the sheet after it. The
    // reading position is the import's own, never the list's.
    std::int32_t importGroupMessagesBegin(const std::string& path, pf::Error& importError);
    // Closes the sheet; returns 0.
    std::int32_t importGroupSMSEnd();

    // Writes the blocks as an .xls workbook in the layout the import reads:
    // per block its "Define" rows, the "Message" and "To" rows, the heading row
    // and one row per recipient. With `appendSendResult`, each recipient's
    // result of the last send goes into the columns "SendResult",
    // "ResultCode", "ResultMessage", "SendService" and "SendTimeStamp": every
    // block gets those it lacks after its own headings, and a block that
    // already carries a "SendResult" column (read back from a report) shows
    // the new results in its own columns for every row the last send touched.
    //
    // Runs on the calling thread and reports progress to the delegate there;
    // no other workbook may be written or read meanwhile. Returns 0 when the
    // workbook was written, or when there are no blocks (then no file is
    // made); otherwise the writer's negative code, and no file is left under
    // `path` (a workbook that was there stays as it was).
    std::int32_t saveTo(const std::string& path, bool appendSendResult = false);

    // The rows saveTo writes for the list: per block its "Define" rows (with
    // the row that starts them), its message, "To" and heading rows, and one
    // row per recipient. An .xls sheet holds at most kXlsMaxRows.
    std::int64_t workbookRowCount() const;
    // The row (from 1, as a spreadsheet numbers them) that saveTo writes for
    // each recipient, by recipient id; the first row of an id that two
    // recipients share.
    std::unordered_map<std::int64_t, std::int64_t> workbookRows() const;

    // Returns the next recipient id and counts it as handed out.
    std::int32_t getNextContactId();
    void setNextContactId(std::int32_t contactId) { nextContactId = contactId; }
    // Returns the next attachment id and counts it as handed out.
    std::int32_t getNextAttachmentId();
    const std::vector<std::shared_ptr<VTGroupMessage>>& getGroupMessages() const { return groupMessages; }

    std::int32_t getTotalContacts() const;
    std::int32_t getTotalSelectedContacts() const;
    void setAllContactsChecked(bool checked);

    // First match, blocks and rows in order; null when there is none.
    std::shared_ptr<VTGroupRecipient> getContactWithId(std::int64_t contactId) const;
    std::shared_ptr<VTGroupMessage> getGroupMessageWithContactId(std::int64_t contactId) const;
    std::shared_ptr<VTGroupAttachment> getAttachmentWithId(std::int64_t attachmentId) const;
    std::shared_ptr<VTGroupMessage> getGroupMessageWithAttachmentId(std::int64_t attachmentId) const;
    // Removes the first attachment with that id from its block; false when
    // there is none.
    bool removeAttachmentWithId(std::int64_t attachmentId);

    // Splits a mobile cell into phone numbers: one per line (LF), each trimmed
    // of blanks, tabs and carriage returns, empty lines dropped. `mobile` gets
    // the first, `otherMobiles` the rest in order; both are cleared first.
    // False when the cell holds no number.
    static bool parseMobile(const std::string& text, std::string& mobile, std::vector<std::string>& otherMobiles);

    // Class-wide sending settings. Start values: send interval 2 s, group
    // interval 10 s, 50 recipients per message, e-mail addresses not allowed,
    // no chooser, service accounts not supported, and no default account, map
    // link type or send method.
    static float getMessageSendInterval();  // seconds between two single sends
    static void setMessageSendInterval(float seconds);
    static float getMessageGroupInterval();  // seconds between two batches
    static void setMessageGroupInterval(float seconds);
    static std::int32_t getMaxRecipientsPerMessage();  // most recipients in one composer batch
    static void setMaxRecipientsPerMessage(std::int32_t count);
    static bool getAllowEmailAddress();  // e-mail addresses count as recipients
    static void setAllowEmailAddress(bool allow);
    static ViewControllerFactory getChooseSMSServiceAccountViewControllerClass();
    static void setChooseSMSServiceAccountViewControllerClass(ViewControllerFactory factory);
    static bool getSMSServiceSupported();
    static void setSMSServiceSupported(bool supported);
    static std::string getDefaultSMSServiceAccountId();
    static void setDefaultSMSServiceAccountId(const std::string& accountId);
    static std::string getDefaultMapURLType();  // "apple" or "google"
    static void setDefaultMapURLType(const std::string& urlType);
    static std::string getDefaultSendMethod();  // "auto_save" or "manual_save"
    static void setDefaultSendMethod(const std::string& method);

    std::string archiveClassName() const override { return "VTGroupMessages"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;

private:
    std::weak_ptr<VTGroupMessagesDelegate> delegate_;  // never owned
};
