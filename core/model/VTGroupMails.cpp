/*
 * Implements the in-memory side of the group mails: splitting address cells; counting, selecting
 * and finding recipients and attachments across every mail; handing out ids; and forwarding
 * progress to the delegate. Every walk goes over groupMails in order, and over each mail's
 * contacts or attachments in order. The class-wide send settings live in one process-wide object
 * shared by every list. They are read through atomics or under a mutex, so any thread may use
 * them.
 */
#include "core/model/VTGroupMails.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace {

// Read by worker threads while the main thread may set them.
struct MailClassSettings {
    std::atomic<float> sendInterval{1.0f};
    std::atomic<float> groupInterval{10.0f};
    std::atomic<std::int32_t> maxRecipientsPerMail{100};
    std::atomic<std::int32_t> defaultSendEmailType{0};
    std::mutex mutex;              // guards the field below
    std::string defaultSMTPAccountId;
};

MailClassSettings& mailSettings() {
    // Never destroyed: detached workers may still read it while the process exits.
    static MailClassSettings& s = *new MailClassSettings;
    return s;
}

// Every recipient of every mail, in order, with its mail.
template <class Visit>
void forEachContact(const std::vector<std::shared_ptr<VTGroupMessage>>& mails, Visit&& visit) {
    // Null mails and null recipients are skipped, so counts and searches never see them.
    for (const auto& mail : mails) {
        if (!mail) continue;
        for (const auto& contact : mail->contacts)
            if (contact) visit(mail, contact);
    }
}

// Trims tabs and Unicode spaces, and carriage returns as well: a cell saved
// with CR LF line ends would otherwise leave "name@host\r", an address no
// mail server takes.
std::string trimAddress(const std::string& piece) {
    // The piece is decoded to code points first, because Unicode spaces can span several bytes;
    // the loop relies on decodeUtf8At moving i past each code point.
    std::u32string cps;
    std::size_t i = 0;
    while (i < piece.size()) cps += pf::decodeUtf8At(piece, i);
    std::size_t b = 0, e = cps.size();
    auto trimmable = [](char32_t c) { return c == U'\r' || pf::isInSet(c, pf::CharacterSet::Whitespace); };
    while (b < e && trimmable(cps[b])) ++b;
    while (e > b && trimmable(cps[e - 1])) --e;
    // Only the kept range is encoded back to UTF-8, so inner spaces and characters survive
    // unchanged.
    std::string out;
    for (std::size_t k = b; k < e; ++k) pf::appendUtf8(out, cps[k]);
    return out;
}

std::vector<std::string> addressesIn(const std::optional<std::string>& text) {
    std::vector<std::string> addresses;
    if (!text) return addresses;
    std::string piece;
    auto finish = [&] {
        std::string address = trimAddress(piece);
        if (!address.empty()) addresses.push_back(std::move(address));
        piece.clear();
    };
    // Splitting byte by byte cannot cut a multi-byte UTF-8 character, since the three separators
    // are ASCII and never occur inside one. Tabs do not split a piece but are trimmed from its
    // ends.
    for (char c : *text) {
        if (c == ' ' || c == ',' || c == '\n') finish();
        else piece += c;
    }
    finish();
    return addresses;
}

}  // namespace

bool VTGroupMails::parseEmailAddress(const std::optional<std::string>& text, std::optional<std::string>& emailAddress,
                                     std::optional<std::vector<std::string>>& otherEmailAddresses) {
    // Reset before splitting, so that a text with no address leaves both outputs absent instead of
    // holding values from an earlier call.
    emailAddress.reset();
    otherEmailAddresses.reset();
    std::vector<std::string> addresses = addressesIn(text);
    if (addresses.empty()) return false;
    emailAddress = addresses.front();
    otherEmailAddresses = std::vector<std::string>(addresses.begin() + 1, addresses.end());
    return true;
}

bool VTGroupMails::parseEmailAddress_emailAddresses(const std::optional<std::string>& text,
                                                    std::optional<std::vector<std::string>>& emailAddresses) {
    emailAddresses.reset();
    std::vector<std::string> addresses = addressesIn(text);
    if (addresses.empty()) return false;
    emailAddresses = std::move(addresses);
    return true;
}

void VTGroupMails::reportImportProgress(float fraction) {
    // weak_from_this gives null instead of throwing when the list is not owned by a shared_ptr; in
    // that case the delegate is told with a null list.
    if (auto d = delegate_.lock()) d->vtGroupMails_importProgress(weak_from_this().lock(), fraction);
}

void VTGroupMails::reportSaveProgress(float fraction) {
    if (auto d = delegate_.lock()) d->vtGroupMails_saveProgress(weak_from_this().lock(), fraction);
}

// Post-increment: after an import sets the counter to 1, the first call returns 1 and leaves 2.
std::int32_t VTGroupMails::getNextContactId() { return nextContactId++; }

std::int32_t VTGroupMails::getNextAttachmentId() { return nextAttachmentId++; }

std::int32_t VTGroupMails::getTotalContacts() const {
    std::int32_t total = 0;
    forEachContact(groupMails, [&](const auto&, const auto&) { ++total; });
    return total;
}

std::int32_t VTGroupMails::getTotalSelectedContacts() const {
    std::int32_t total = 0;
    forEachContact(groupMails, [&](const auto&, const auto& c) { total += c->selected ? 1 : 0; });
    return total;
}

std::int32_t VTGroupMails::getTotalSelectedContacts(std::int32_t recipientType) const {
    std::int32_t total = 0;
    forEachContact(groupMails,
                   [&](const auto&, const auto& c) { total += c->selected && c->recipientType == recipientType; });
    return total;
}

std::vector<std::shared_ptr<VTGroupRecipient>> VTGroupMails::getSelectedContacts(std::int32_t recipientType) const {
    std::vector<std::shared_ptr<VTGroupRecipient>> selected;
    forEachContact(groupMails, [&](const auto&, const auto& c) {
        if (c->selected && c->recipientType == recipientType) selected.push_back(c);
    });
    return selected;
}

void VTGroupMails::setAllContactsChecked(bool checked) {
    forEachContact(groupMails, [&](const auto&, const auto& c) { c->selected = checked; });
}

void VTGroupMails::setCheckedContactsRecipientType(std::int32_t recipientType) {
    forEachContact(groupMails, [&](const auto&, const auto& c) {
        if (c->selected) c->recipientType = recipientType;
    });
}

// Stops at the first match, so a duplicated id finds the earliest recipient in sheet order.
std::shared_ptr<VTGroupRecipient> VTGroupMails::getContactWithId(std::int64_t contactId) const {
    for (const auto& mail : groupMails) {
        if (!mail) continue;
        for (const auto& c : mail->contacts)
            if (c && c->contactId == contactId) return c;
    }
    return nullptr;
}

std::shared_ptr<VTGroupAttachment> VTGroupMails::getAttachmentWithId(std::int64_t attachmentId) const {
    for (const auto& mail : groupMails) {
        if (!mail) continue;
        for (const auto& a : mail->attachments)
            if (a && a->attachmentId == attachmentId) return a;
    }
    return nullptr;
}

// Same search as getAttachmentWithId, but answers the mail that holds the attachment.
std::shared_ptr<VTGroupMessage> VTGroupMails::getGroupMailWithAttachmentId(std::int64_t attachmentId) const {
    for (const auto& mail : groupMails) {
        if (!mail) continue;
        for (const auto& a : mail->attachments)
            if (a && a->attachmentId == attachmentId) return mail;
    }
    return nullptr;
}

bool VTGroupMails::hasAttachments() const {
    // A mail with an empty attachment list does not count, and null mails are skipped.
    for (const auto& mail : groupMails)
        if (mail && !mail->attachments.empty()) return true;
    return false;
}

// Atomic loads and stores: a value set on one thread is seen whole by worker threads, though two
// settings are not read together as one snapshot.
float VTGroupMails::getMailSendInterval() { return mailSettings().sendInterval.load(); }
void VTGroupMails::setMailSendInterval(float seconds) { mailSettings().sendInterval.store(seconds); }
float VTGroupMails::getMailGroupInterval() { return mailSettings().groupInterval.load(); }
void VTGroupMails::setMailGroupInterval(float seconds) { mailSettings().groupInterval.store(seconds); }
std::int32_t VTGroupMails::getMaxRecipientsPerMail() { return mailSettings().maxRecipientsPerMail.load(); }
void VTGroupMails::setMaxRecipientsPerMail(std::int32_t count) { mailSettings().maxRecipientsPerMail.store(count); }
std::int32_t VTGroupMails::getDefaultSendEmailType() { return mailSettings().defaultSendEmailType.load(); }
void VTGroupMails::setDefaultSendEmailType(std::int32_t type) { mailSettings().defaultSendEmailType.store(type); }

std::string VTGroupMails::getDefaultSMTPAccountId() {
    // The string cannot be atomic, so both the reader and the writer take the settings mutex, and
    // the getter returns a copy.
    std::lock_guard lock(mailSettings().mutex);
    return mailSettings().defaultSMTPAccountId;
}

void VTGroupMails::setDefaultSMTPAccountId(const std::string& accountId) {
    std::lock_guard lock(mailSettings().mutex);
    mailSettings().defaultSMTPAccountId = accountId;
}
