#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMailsDelegate.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupRecipient.h"
#include "platform/foundation/Error.h"

// The group e-mails read from one mail sheet: per block its defines, a
// subject, a body, attachment files and recipient sections of the types To,
// Cc and Bcc. The records are those of the group messages: a mail is a
// VTGroupMessage (subject and body in `subject` and `message`), a recipient a
// VTGroupRecipient whose `recipientType` is one of the kRecipientType
// values. Also the splitting of e-mail address cells, and the class-wide mail
// settings.
//
// Ownership: the list owns its mails; the delegate is never owned. Make
// lists with std::make_shared, so that progress reports can pass the list on.
//
// Thread safety: a list is used by one thread at a time. The address
// splitting and the class-wide settings may be used from any thread.
class VTGroupMails : public std::enable_shared_from_this<VTGroupMails> {
public:
    static constexpr std::int32_t kRecipientTypeTo = 0;
    static constexpr std::int32_t kRecipientTypeCc = 1;
    static constexpr std::int32_t kRecipientTypeBcc = 2;

    // saveTo: the workbook was written, but the archive that was to hold it
    // with the attachments could not be (an attachment that cannot be read,
    // a full disk); no archive is left under the target name.
    static constexpr std::int32_t kSaveArchiveFailed = -401;

    VTGroupMails() = default;

    std::int32_t nextContactId = 0;     // set to 1 by each import
    std::int32_t nextAttachmentId = 0;  // set to 1 by each import
    std::vector<std::shared_ptr<VTGroupMessage>> groupMails;  // in sheet order
    std::string emailColumnHeader;  // accepted beside "EmailAddress" as the e-mail column; "" for none

    void setDelegate(std::weak_ptr<VTGroupMailsDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<VTGroupMailsDelegate> delegate() const { return delegate_.lock(); }

    // Tell the delegate, if it is still there, on the calling thread.
    void reportImportProgress(float fraction);
    void reportSaveProgress(float fraction);

    // Splits `text` at every blank, comma and line feed, trims each piece of
    // tabs, Unicode spaces and carriage returns, and drops empty pieces; no
    // other check is made (a piece need not hold an at sign). `emailAddress`
    // gets the first address and `otherEmailAddresses` the rest in order (an
    // empty list when there is only one). Both are reset first and stay
    // absent when the text holds no address; the result says whether one was
    // found. An absent text holds none.
    static bool parseEmailAddress(const std::optional<std::string>& text, std::optional<std::string>& emailAddress,
                                  std::optional<std::vector<std::string>>& otherEmailAddresses);

    // The same split, every address in one list; absent and false when there
    // is none.
    static bool parseEmailAddress_emailAddresses(const std::optional<std::string>& text,
                                                 std::optional<std::vector<std::string>>& emailAddresses);

    // Import of a mail sheet: a .csv file, an .xls workbook (any other name is
    // read as one), or a .zip archive holding one of them with its
    // attachment files. An archive is unpacked into "gridpost" in the
    // temporary folder (emptied first; it stays afterwards as the root in
    // which the sheet's attachment names are found) and the first .csv or
    // .xls file found there is read.
    //
    // The sheet: optional "Define" rows (first block only), then per block a
    // "Subject" row (also "MailSubject", "Mail Subject"), a "Body" row, and
    // either a recipient-type row ("To", "Cc", "Bcc") or an attachment list
    // ("Attachment", "Attachments", "Mail Attachment", "MailAttachment", a
    // "FileName" heading row, one file name per row, ended by a type row);
    // then sections of a heading row with an "EmailAddress" column (or
    // emailColumnHeader) and one recipient per row, each section started by a
    // type row, up to the next subject row. Only the first block may lack
    // its subject row; it is then of type To. Keywords ignore case, every
    // cell is trimmed. A row without an address is passed over.
    //
    // Runs on the calling thread and reports progress to the delegate there;
    // no other sheet may be read or written meanwhile. Results: 0 on success,
    // with groupMails replaced; -1 on failure, with `importError` (code -1)
    // naming the file, row, cell or attachment, and groupMails as it was.
    // On success `importError` may still hold the message of a row that was
    // tried as a subject row and was not one: look at it only on -1.
    std::int32_t importGroupMails(const std::string& path, pf::Error& importError);
    // The import proper; importGroupMails closes the sheet after it. The
    // reading position is the import's own, never the list's.
    std::int32_t importGroupMailBegin(const std::string& path, pf::Error& importError);
    // Closes the sheet; returns 0.
    std::int32_t importGroupMailEnd();

    // Writes the mails as an .xls workbook in the layout the import reads:
    // per mail its defines, "Subject" and "Body" rows, its attachment list,
    // and per recipient type that has selected recipients in the mail a type
    // row, the heading row and one row per selected recipient of that type.
    // Unselected recipients are left out. What is written imports as the same
    // mails: recipients read under a heading row of their own (fieldHeadings)
    // go back under it, in a section of their own; a mail whose last written
    // heading row would not be its columnHeaders (or that has no recipient
    // to write) ends with an empty section under them (a type row alone when
    // it has no headings either); and a first heading row that begins with
    // "To", "Cc" or "Bcc" gets its type row twice, as the import takes a
    // type row once more after the body.
    //
    // When a mail has attachments, or `path` ends in ".zip" (any case), the
    // workbook is packed into a zip archive with every attachment under
    // "attachments/<file name>": the archive goes to `path` with its
    // extension replaced by ".zip" when there are attachments, else to
    // `path`; the workbook inside is named after the archive with ".xls".
    // Otherwise the workbook is written to `path` itself. The workbook made
    // for an archive is removed from the temporary folder afterwards.
    //
    // Runs on the calling thread and reports progress to the delegate after
    // every recipient row; no other workbook may be written or read
    // meanwhile. Returns 0 when everything was written (or there are no
    // mails, and nothing is written); the writer's negative code when the
    // workbook could not be written; kSaveArchiveFailed when the archive
    // could not be. Nothing is left under the target on failure (a file
    // that was there stays as it was).
    std::int32_t saveTo(const std::string& path);

    // Returns the counter and counts it as handed out.
    std::int32_t getNextContactId();
    std::int32_t getNextAttachmentId();
    const std::vector<std::shared_ptr<VTGroupMessage>>& getGroupMails() const { return groupMails; }

    std::int32_t getTotalContacts() const;
    std::int32_t getTotalSelectedContacts() const;
    // Selected recipients of one type.
    std::int32_t getTotalSelectedContacts(std::int32_t recipientType) const;
    // The selected recipients of one type, mails and rows in order.
    std::vector<std::shared_ptr<VTGroupRecipient>> getSelectedContacts(std::int32_t recipientType) const;
    void setAllContactsChecked(bool checked);
    // Gives every selected recipient this type.
    void setCheckedContactsRecipientType(std::int32_t recipientType);

    // First match, mails and rows in order; null when there is none.
    std::shared_ptr<VTGroupRecipient> getContactWithId(std::int64_t contactId) const;
    std::shared_ptr<VTGroupAttachment> getAttachmentWithId(std::int64_t attachmentId) const;
    std::shared_ptr<VTGroupMessage> getGroupMailWithAttachmentId(std::int64_t attachmentId) const;
    bool hasAttachments() const;

    // Class-wide mail settings. Start values: send interval 1 s, group
    // interval 10 s, 100 recipients per mail, send type 0, no default SMTP
    // account.
    static float getMailSendInterval();
    static void setMailSendInterval(float seconds);
    static float getMailGroupInterval();
    static void setMailGroupInterval(float seconds);
    static std::int32_t getMaxRecipientsPerMail();
    static void setMaxRecipientsPerMail(std::int32_t count);
    static std::int32_t getDefaultSendEmailType();
    static void setDefaultSendEmailType(std::int32_t type);
    static std::string getDefaultSMTPAccountId();  // "" for none
    static void setDefaultSMTPAccountId(const std::string& accountId);

private:
    std::weak_ptr<VTGroupMailsDelegate> delegate_;  // never owned
};
