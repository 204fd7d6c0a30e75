/*
 * Works across a sheet's message blocks and holds the sending settings shared by the whole
 * process. The recipient and attachment lookups scan blocks and rows in order through one
 * template, which selects the list and id field by member pointers. Id counters hand out values by
 * post-increment. Progress goes to a weakly held delegate. The settings live in one struct that is
 * never destroyed: numbers and flags are atomics, while the chooser factory and the strings are
 * copied in and out under a mutex. The list archives its mobile column header, its blocks and both
 * id counters.
 */
#include "core/model/VTGroupMessages.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/foundation/Strings.h"

namespace {

// Registers the factory under the name archiveClassName returns, so an unarchiver can rebuild a
// list by name.
const bool registeredVTGroupMessages = [] {
    pf::registerArchivableClass("VTGroupMessages", [] { return std::make_shared<VTGroupMessages>(); });
    return true;
}();

// The settings are read by worker threads while the main thread may set them.
struct MessageClassSettings {
    std::atomic<float> sendInterval{2.0f};
    std::atomic<float> groupInterval{10.0f};
    std::atomic<std::int32_t> maxRecipientsPerMessage{50};
    std::atomic<bool> allowEmailAddress{false};
    std::atomic<bool> smsServiceSupported{false};

    std::mutex mutex;  // guards the fields below
    VTGroupMessages::ViewControllerFactory chooser;
    std::string defaultAccountId;
    std::string defaultMapURLType;
    std::string defaultSendMethod;
};

// The function-local static is initialized once, even when the first calls come from several
// threads at once.
MessageClassSettings& messageSettings() {
    // Never destroyed: detached workers may still read it while the process exits.
    static MessageClassSettings& s = *new MessageClassSettings;
    return s;
}

// The first block with an entry in its `list` whose `field` is `id`, and that
// entry; nulls when there is none.
template <class Entry>
std::pair<std::shared_ptr<VTGroupMessage>, std::shared_ptr<Entry>> findEntry(
    const std::vector<std::shared_ptr<VTGroupMessage>>& blocks,
    std::vector<std::shared_ptr<Entry>> VTGroupMessage::*list, std::int64_t Entry::*field, std::int64_t id) {
    for (const auto& block : blocks) {
        if (!block) continue;
        // With block A holding ids 1 and 2 and block B holding 2 and 3, id 2 yields A and A's
        // entry. Null blocks and entries are skipped.
        for (const auto& entry : (*block).*list)
            if (entry && (*entry).*field == id) return {block, entry};
    }
    // Both pointers are null.
    return {};
}

// The returned copy is built before the lock is released, so a concurrent lockedWrite is never
// seen half done.
std::string lockedRead(const std::string& field) {
    std::lock_guard lock(messageSettings().mutex);
    return field;
}

void lockedWrite(std::string& field, const std::string& value) {
    std::lock_guard lock(messageSettings().mutex);
    field = value;
}

// A carriage return left by a CR LF line end is not part of a number.
std::string trimNumber(std::string piece) {
    // The two steps repeat until neither changes the text, so blanks and carriage returns mixed at
    // either end all go. For example, "12 \r" ends as "12".
    for (;;) {
        std::string t = pf::trim(piece, pf::CharacterSet::Whitespace);
        std::size_t first = t.find_first_not_of('\r');
        // A piece made only of blanks and carriage returns comes back empty, and parseMobile drops
        // it.
        if (first == std::string::npos) return {};
        std::size_t last = t.find_last_not_of('\r');
        t = t.substr(first, last - first + 1);
        if (t == piece) return t;
        piece = std::move(t);
    }
}

}  // namespace

void VTGroupMessages::reportImportProgress(float fraction) {
    // The delegate is locked for the length of the call. When the list is not held by a
    // shared_ptr, weak_from_this is empty and the delegate receives null.
    if (auto d = delegate_.lock()) d->vtGroupMessages_importProgress(weak_from_this().lock(), fraction);
}

void VTGroupMessages::reportSaveProgress(float fraction) {
    if (auto d = delegate_.lock()) d->vtGroupMessages_saveProgress(weak_from_this().lock(), fraction);
}

std::int32_t VTGroupMessages::getNextContactId() {
    // Post-increment returns the current value: after an import sets 1, the first call returns 1
    // and leaves 2.
    return nextContactId++;
}

std::int32_t VTGroupMessages::getNextAttachmentId() {
    return nextAttachmentId++;
}

std::int32_t VTGroupMessages::getTotalContacts() const {
    std::int32_t total = 0;
    for (const auto& block : groupMessages)
        if (block) total += static_cast<std::int32_t>(block->contacts.size());
    return total;
}

// Counts only recipients whose selected flag is set; null blocks and rows are skipped.
std::int32_t VTGroupMessages::getTotalSelectedContacts() const {
    std::int32_t total = 0;
    for (const auto& block : groupMessages) {
        if (!block) continue;
        for (const auto& contact : block->contacts)
            if (contact && contact->selected) ++total;
    }
    return total;
}

void VTGroupMessages::setAllContactsChecked(bool checked) {
    for (const auto& block : groupMessages) {
        if (!block) continue;
        for (const auto& contact : block->contacts)
            if (contact) contact->selected = checked;
    }
}

std::shared_ptr<VTGroupRecipient> VTGroupMessages::getContactWithId(std::int64_t contactId) const {
    // The same search serves getGroupMessageWithContactId, which takes the block (.first) instead
    // of the row (.second).
    return findEntry(groupMessages, &VTGroupMessage::contacts, &VTGroupRecipient::contactId, contactId).second;
}

std::shared_ptr<VTGroupMessage> VTGroupMessages::getGroupMessageWithContactId(std::int64_t contactId) const {
    return findEntry(groupMessages, &VTGroupMessage::contacts, &VTGroupRecipient::contactId, contactId).first;
}

std::shared_ptr<VTGroupAttachment> VTGroupMessages::getAttachmentWithId(std::int64_t attachmentId) const {
    return findEntry(groupMessages, &VTGroupMessage::attachments, &VTGroupAttachment::attachmentId, attachmentId)
        .second;
}

std::shared_ptr<VTGroupMessage> VTGroupMessages::getGroupMessageWithAttachmentId(std::int64_t attachmentId) const {
    return findEntry(groupMessages, &VTGroupMessage::attachments, &VTGroupAttachment::attachmentId, attachmentId)
        .first;
}

bool VTGroupMessages::removeAttachmentWithId(std::int64_t attachmentId) {
    for (const auto& block : groupMessages) {
        if (!block) continue;
        auto& list = block->attachments;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it && (*it)->attachmentId == attachmentId) {
                // The return right after the erase is needed because the iterator is invalid once
                // erased. Only the first match over all blocks is removed.
                list.erase(it);
                return true;
            }
        }
    }
    return false;
}

bool VTGroupMessages::parseMobile(const std::string& text, std::string& mobile,
                                  std::vector<std::string>& otherMobiles) {
    mobile.clear();
    otherMobiles.clear();
    std::vector<std::string> numbers;
    // For "555\r\n\n 666 ", the split gives "555\r", "" and " 666 ". These become "555", a dropped
    // empty piece, and "666", so mobile is "555" and otherMobiles is ["666"].
    for (auto& piece : pf::split(text, "\n")) {
        std::string number = trimNumber(std::move(piece));
        if (!number.empty()) numbers.push_back(std::move(number));
    }
    // On false, both outputs stay cleared.
    if (numbers.empty()) return false;
    mobile = std::move(numbers.front());
    otherMobiles.assign(std::make_move_iterator(numbers.begin() + 1), std::make_move_iterator(numbers.end()));
    return true;
}

// Each setting is read and written atomically on its own. Two settings read one after the other
// may come from different set calls.
float VTGroupMessages::getMessageSendInterval() { return messageSettings().sendInterval.load(); }
void VTGroupMessages::setMessageSendInterval(float seconds) { messageSettings().sendInterval.store(seconds); }
float VTGroupMessages::getMessageGroupInterval() { return messageSettings().groupInterval.load(); }
void VTGroupMessages::setMessageGroupInterval(float seconds) { messageSettings().groupInterval.store(seconds); }

std::int32_t VTGroupMessages::getMaxRecipientsPerMessage() { return messageSettings().maxRecipientsPerMessage.load(); }
void VTGroupMessages::setMaxRecipientsPerMessage(std::int32_t count) {
    messageSettings().maxRecipientsPerMessage.store(count);
}

bool VTGroupMessages::getAllowEmailAddress() { return messageSettings().allowEmailAddress.load(); }
void VTGroupMessages::setAllowEmailAddress(bool allow) { messageSettings().allowEmailAddress.store(allow); }
bool VTGroupMessages::getSMSServiceSupported() { return messageSettings().smsServiceSupported.load(); }
void VTGroupMessages::setSMSServiceSupported(bool supported) { messageSettings().smsServiceSupported.store(supported); }

VTGroupMessages::ViewControllerFactory VTGroupMessages::getChooseSMSServiceAccountViewControllerClass() {
    // The factory is copied under the lock and called by the caller after release. A later set
    // does not affect a copy already taken.
    std::lock_guard lock(messageSettings().mutex);
    return messageSettings().chooser;
}

void VTGroupMessages::setChooseSMSServiceAccountViewControllerClass(ViewControllerFactory factory) {
    std::lock_guard lock(messageSettings().mutex);
    messageSettings().chooser = std::move(factory);
}

// These strings are returned as copies, so callers keep a snapshot even if another thread sets a
// new value.
std::string VTGroupMessages::getDefaultSMSServiceAccountId() { return lockedRead(messageSettings().defaultAccountId); }
void VTGroupMessages::setDefaultSMSServiceAccountId(const std::string& accountId) {
    lockedWrite(messageSettings().defaultAccountId, accountId);
}
std::string VTGroupMessages::getDefaultMapURLType() { return lockedRead(messageSettings().defaultMapURLType); }
void VTGroupMessages::setDefaultMapURLType(const std::string& urlType) {
    lockedWrite(messageSettings().defaultMapURLType, urlType);
}
std::string VTGroupMessages::getDefaultSendMethod() { return lockedRead(messageSettings().defaultSendMethod); }
void VTGroupMessages::setDefaultSendMethod(const std::string& method) {
    lockedWrite(messageSettings().defaultSendMethod, method);
}

void VTGroupMessages::encodeWithCoder(pf::KeyedArchiver& coder) const {
    // The delegate and the class-wide settings are not archived. Only the list's own fields are,
    // under the keys initWithCoder reads.
    coder.encodeString("mobileColumnHeader", mobileColumnHeader);
    coder.encodeObjects("groupMessages", groupMessages);
    coder.encodeInteger("nextContactId", nextContactId);
    coder.encodeInteger("nextAttachmentId", nextAttachmentId);
}

void VTGroupMessages::initWithCoder(const pf::KeyedUnarchiver& coder) {
    mobileColumnHeader = coder.decodeString("mobileColumnHeader");
    // Decoding replaces the blocks and both counters wholesale. A list holding blocks keeps none
    // of them after decoding.
    groupMessages = coder.decodeObjects<VTGroupMessage>("groupMessages");
    nextContactId = coder.decodeInt("nextContactId");
    nextAttachmentId = coder.decodeInt("nextAttachmentId");
}
