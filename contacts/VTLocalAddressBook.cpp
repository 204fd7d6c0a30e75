/*
 * Keeps the in-app groups in memory and in one property-list file, and the ticked contacts in a
 * second file. Each method that changes a group takes the mutex, edits groups_, sets isModified_
 * and then calls saveLocked, which writes the whole list and clears the flag only after a
 * successful write. readAllGroupContacts reloads the groups from the file, optionally settles
 * their members through the caller's function and saves them, then files the members into a group
 * view. The ticks are never cached: each call reads or writes their file. The Locked helpers
 * expect the mutex to be held already, so locked methods call them without locking again.
 */
#include "contacts/VTLocalAddressBook.h"

#include <algorithm>

#include "contacts/VTAllContacts.h"
#include "contacts/VTGroupContacts.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/Strings.h"

namespace {

std::string folderPath() { return pf::format("%@LocalAddressBook/", VTLocalAddressBook::libraryFilePath()); }

}  // namespace

VTLocalAddressBook::VTLocalAddressBook()
    : dataFilePath_(folderPath() + "ab.plist"), selectedContactsDataFilePath_(folderPath() + "selectedcontacts.plist") {
    pf::Error error;
    // A failure is only logged; the constructor still completes.
    if (!pf::FileManager::createDirectory(folderPath(), true, &error))
        pf::log(pf::LogLevel::Error, "The in-app address book's folder could not be made: " + error.localizedDescription);
}

std::shared_ptr<VTLocalAddressBook> VTLocalAddressBook::shared() {
    // A function-local static is initialized once, even when first calls race.
    static const std::shared_ptr<VTLocalAddressBook> instance = std::make_shared<VTLocalAddressBook>();
    return instance;
}

std::string VTLocalAddressBook::libraryFilePath() { return VTContactsUtil::libraryFilePath(); }

bool VTLocalAddressBook::isLocalGroupId(const std::string& groupId) { return groupId.starts_with(kGroupIdPrefix); }

int VTLocalAddressBook::readAllGroupContacts(VTGroupContacts& groupView, const VTAllContacts& allContacts,
                                             const Settle& settle) {
    std::lock_guard<std::mutex> lock(mutex_);
    // keptAt stays a default date when the file could not be read or has no attributes, and settle
    // then receives that value.
    pf::Date keptAt;
    // When the file cannot be loaded, the groups already in memory are kept rather than cleared.
    if (auto archive = pf::StoredFile::loadPropertyList(dataFilePath_, pf::Value::Kind::Array, "in-app groups")) {
        groups_.clear();
        for (const pf::Value& item : archive->arrayValue())
            if (auto group = std::dynamic_pointer_cast<VTLocalGroup>(pf::KeyedUnarchiver::objectFromValue(item)))
                groups_.push_back(std::move(group));
        // The groups now match the file, so there is nothing to save.
        isModified_ = false;
        if (auto attributes = pf::FileManager::attributes(dataFilePath_)) keptAt = attributes->modificationDate;
    }
    int dropped = 0;
    // settle adds to `dropped` by reference across all groups, so the result is the total.
    if (settle) {
        for (const auto& group : groups_) {
            const std::vector<CardChoice> kept = group->chosen();
            std::vector<CardChoice> now = settle(kept, keptAt, dropped);
            // Only groups whose members came back different are rewritten and mark the book
            // modified.
            if (now == kept) continue;
            group->setChosen(now);
            isModified_ = true;
        }
        // Kept at once: a member dropped is never settled again against a
        // file that changed once more.
        pf::Error error;
        // saveLocked is used because the mutex is already held here.
        if (isModified_ && !saveLocked(&error))
            pf::log(pf::LogLevel::Error, "The in-app groups' members could not be brought up to date: " +
                                             error.localizedDescription);
    }
    for (const auto& group : groups_)
        for (const std::string& id : group->contacts)
            if (allContacts.indexOfContactId(id) >= 0) groupView.addGroup(group->groupName, group->groupId, id);
    return dropped;
}

// The caller must hold the mutex.
std::string VTLocalAddressBook::nextGroupIdLocked() const {
    // One more than the largest number in use: neither a group deleted from
    // the middle nor an id that reads as no number can make two groups share
    // an id.
    std::int64_t largest = 0;
    for (const auto& group : groups_)
        if (isLocalGroupId(group->groupId))
            largest = std::max(largest, pf::integerValue(group->groupId.substr(std::char_traits<char>::length(kGroupIdPrefix))));
    // At INT64_MAX, counting restarts at 1 instead of overflowing, and the loop below skips ids in
    // use.
    std::int64_t next = largest < INT64_MAX ? largest + 1 : 1;
    auto taken = [&](const std::string& id) {
        return std::any_of(groups_.begin(), groups_.end(), [&](const auto& g) { return g->groupId == id; });
    };
    while (taken(kGroupIdPrefix + std::to_string(next))) ++next;
    return kGroupIdPrefix + std::to_string(next);
}

namespace {

std::vector<pf::addressbook::CardChoice> idsAlone(const std::vector<std::string>& contactIds) {
    std::vector<pf::addressbook::CardChoice> out;
    // Plain ids become choices with no person.
    for (const std::string& id : contactIds) out.emplace_back(id);
    return out;
}

}  // namespace

bool VTLocalAddressBook::addGroupWithGroupName(const std::string& groupName,
                                               const std::vector<std::string>& contactIds, std::string& groupId,
                                               pf::Error* error) {
    return addGroupWithMembers(groupName, idsAlone(contactIds), groupId, error);
}

bool VTLocalAddressBook::addGroupWithMembers(const std::string& groupName, const std::vector<CardChoice>& members,
                                             std::string& groupId, pf::Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The id is picked under the same lock as the push, so concurrent adds cannot pick the same
    // number.
    auto group = std::make_shared<VTLocalGroup>(nextGroupIdLocked(), groupName);
    group->setChosen(members);
    // groupId is set before the save, so a failed save still reports the id of the group kept in
    // memory.
    groupId = group->groupId;
    groups_.push_back(std::move(group));
    isModified_ = true;
    return saveLocked(error);
}

bool VTLocalAddressBook::updateGroupWithGroupId(const std::string& groupId, const std::string& groupName,
                                                const std::vector<std::string>& contactIds, pf::Error* error) {
    return updateGroupWithMembers(groupId, groupName, idsAlone(contactIds), error);
}

bool VTLocalAddressBook::updateGroupWithMembers(const std::string& groupId, const std::string& groupName,
                                                const std::vector<CardChoice>& members, pf::Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g->groupId == groupId; });
    if (it == groups_.end()) return false;
    (*it)->groupName = groupName;
    (*it)->setChosen(members);
    isModified_ = true;
    return saveLocked(error);
}

bool VTLocalAddressBook::renameMember(const std::string& formerId, const std::string& id, pf::Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& group : groups_) {
        // Groups that do not contain formerId are left untouched.
        if (std::find(group->contacts.begin(), group->contacts.end(), formerId) == group->contacts.end()) continue;
        std::vector<CardChoice> members = group->chosen();
        for (CardChoice& member : members)
            if (member.id() == formerId) member = CardChoice(id);
        group->setChosen(members);
        isModified_ = true;
    }
    // With no group changed, isModified_ may be false and saveLocked returns true without writing.
    return saveLocked(error);
}

bool VTLocalAddressBook::deleteGroupWithGroupId(const std::string& groupId, pf::Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g->groupId == groupId; });
    if (it == groups_.end()) return false;
    groups_.erase(it);
    isModified_ = true;
    return saveLocked(error);
}

bool VTLocalAddressBook::save(pf::Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    return saveLocked(error);
}

bool VTLocalAddressBook::saveLocked(pf::Error* error) {
    // Nothing changed since the last write: no file work, and success.
    if (!isModified_) return true;
    pf::Array archive;
    for (const auto& group : groups_) archive.push_back(pf::KeyedArchiver::archivedValue(*group));
    pf::Error writeError;
    if (!pf::StoredFile::writePropertyList(dataFilePath_, pf::Value(std::move(archive)), &writeError)) {
        pf::log(pf::LogLevel::Error, "The in-app groups were not saved: " + writeError.localizedDescription);
        // isModified_ stays set, so a later save tries again.
        if (error) *error = writeError;
        return false;
    }
    isModified_ = false;
    return true;
}

std::optional<std::vector<std::string>> VTLocalAddressBook::readAllSelectedContactIds() {
    auto chosen = readAllSelectedContacts();
    if (!chosen) return std::nullopt;
    std::vector<std::string> ids;
    // Only the ids are kept; the persons are dropped.
    for (const CardChoice& c : *chosen) ids.push_back(c.id());
    return ids;
}

std::optional<std::vector<pf::addressbook::CardChoice>> VTLocalAddressBook::readAllSelectedContacts(pf::Date* keptAt) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto archive =
        pf::StoredFile::loadPropertyList(selectedContactsDataFilePath_, pf::Value::Kind::Array, "contact selection");
    // nullopt means no readable file, while a stored empty array gives an empty list.
    if (!archive) return std::nullopt;
    if (keptAt)
        *keptAt = pf::FileManager::attributes(selectedContactsDataFilePath_).value_or(pf::FileAttributes{}).modificationDate;
    std::vector<CardChoice> chosen;
    for (const pf::Value& item : archive->arrayValue())
        if (auto c = CardChoice::fromValue(item)) chosen.push_back(std::move(*c));
    return chosen;
}

bool VTLocalAddressBook::saveAllSelectedContactIds(const std::vector<std::string>& contactIds, pf::Error* error) {
    return saveAllSelectedContacts(idsAlone(contactIds), error);
}

bool VTLocalAddressBook::saveAllSelectedContacts(const std::vector<CardChoice>& chosen, pf::Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The ticks do not touch isModified_; they are written at once, under the mutex that also
    // guards the files.
    pf::Array archive;
    for (const CardChoice& c : chosen) archive.push_back(c.toValue());
    pf::Error writeError;
    if (!pf::StoredFile::writePropertyList(selectedContactsDataFilePath_, pf::Value(std::move(archive)), &writeError)) {
        pf::log(pf::LogLevel::Error, "The ticked contacts were not saved: " + writeError.localizedDescription);
        if (error) *error = writeError;
        return false;
    }
    return true;
}

bool VTLocalAddressBook::isModified() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return isModified_;
}

std::vector<std::shared_ptr<VTLocalGroup>> VTLocalAddressBook::groups() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<VTLocalGroup>> copies;
    // Deep copies, so callers can use them without the lock and cannot change groups_.
    for (const auto& group : groups_) copies.push_back(std::make_shared<VTLocalGroup>(*group));
    return copies;
}
