/*
 * Wraps an address-book ContactStore. It turns store contacts into VTContact records and files
 * them into the category views from one snapshot read. It edits groups and deletes contacts
 * through single save requests, reports containers as VTSource records, and caches row thumbnails.
 * Process-wide state lives at file level: the store and shared reader sit in a mutex-guarded
 * Shared, while a change flag and a notice counter are atomics bumped by the observer each reader
 * registers. The thumbnail cache checks the counter to decide whether to read the store again,
 * then checks a hash and length of the picture bytes to decide whether to decode again.
 */
#include "contacts/VTAddressBook.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <unordered_map>

#include "contacts/VTAllContacts.h"
#include "contacts/VTAnniversaryContacts.h"
#include "contacts/VTCategoryContacts.h"
#include "contacts/VTContact.h"
#include "contacts/VTGroupContacts.h"
#include "contacts/VTSource.h"
#include "contacts/VTSourceContacts.h"
#include "platform/addressbook/AddressBookErrors.h"
#include "platform/addressbook/ContactFetchRequest.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/Predicate.h"
#include "platform/addressbook/SaveRequest.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/contactsui/ContactAccessPrompt.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/photos/Image.h"

namespace ab = pf::addressbook;

namespace {

// Raised by every change notice and lowered only through setAddressBookIsChanged; atomic because
// the notice may arrive on a thread other than the one that reads the flag.
std::atomic<bool> addressBookChanged{false};
// Counts the change notices of address books: a row's picture kept since
// the last one needs no look at the store.
std::atomic<std::uint64_t> changeNotices{0};

// The default store and the shared reader over it.
struct Shared {
    std::mutex mutex;  // guards the fields below
    // Kept apart from store being non-null: after a failed open, store stays null but this stays
    // true, so the folder store is opened at most once. setDefaultStore also sets it, so a null
    // store given there is never replaced by the folder store.
    bool storeOpened = false;
    std::shared_ptr<ab::ContactStore> store;
    // Built lazily by shared(); setDefaultStore drops it so the next shared() builds a reader over
    // the new store.
    std::shared_ptr<VTAddressBook> reader;
};

Shared& sharedState() {
    // Allocated with new and never deleted, so the mutex and pointers are never destroyed, not
    // even during static destruction.
    static Shared* state = new Shared();
    return *state;
}

// A single contact's read adds what a contact card needs.
const ab::KeyList& cardKeys() {
    // Built once, on the first call: kReadKeys plus the descriptor a contact card view requires.
    static const ab::KeyList keys = [] {
        ab::KeyList k = VTAddressBook::kReadKeys();
        k.push_back(ab::kContactViewRequiredKeysDescriptor);
        return k;
    }();
    return keys;
}

// Examples: "" gives "Other"; "_$!<Mobile>!$_" gives "Mobile"; a label that trims to nothing after
// unwrapping also gives "Other".
std::string labelOrOther(const std::string& label) {
    if (label.empty()) return "Other";
    std::string unwrapped = pf::trim(VTAddressBook::unwrapPropertyLabel(label));
    return unwrapped.empty() ? "Other" : unwrapped;
}

std::optional<pf::Date> resolved(const ab::ContactDate& date) { return date.date(); }

// One source per container, in the given order.
std::vector<std::shared_ptr<VTSource>> sourcesOf(const std::vector<ab::Container>& containers) {
    std::vector<std::shared_ptr<VTSource>> out;
    for (const auto& c : containers)
        out.push_back(std::make_shared<VTSource>(c.identifier, c.name, static_cast<std::int64_t>(c.type)));
    return out;
}

// "prefix given middle family suffix" or "prefix family middle given
// suffix", one blank between the parts there are.
std::string fullNameOf(const ab::Contact& c, bool givenNameFirst) {
    // Pointers avoid copying the name parts. Example: prefix "Dr.", given "Ann", no middle, family
    // "Lee" gives "Dr. Ann Lee" given-name-first and "Dr. Lee Ann" otherwise.
    const std::string* parts[] = {&c.namePrefix(),
                                  givenNameFirst ? &c.givenName() : &c.familyName(),
                                  &c.middleName(),
                                  givenNameFirst ? &c.familyName() : &c.givenName(),
                                  &c.nameSuffix()};
    std::string name;
    for (const std::string* part : parts) {
        // Skipping empty parts keeps a missing middle name from leaving a double blank.
        if (part->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *part;
    }
    return name;
}

}  // namespace

const ab::KeyList& VTAddressBook::kReadKeys() {
    // No note key is listed, so convert never has a note to copy.
    static const ab::KeyList keys = {
        ab::kContactNamePrefixKey,        ab::kContactGivenNameKey,
        ab::kContactMiddleNameKey,        ab::kContactFamilyNameKey,
        ab::kContactPreviousFamilyNameKey, ab::kContactNameSuffixKey,
        ab::kContactNicknameKey,          ab::kContactOrganizationNameKey,
        ab::kContactDepartmentNameKey,    ab::kContactJobTitleKey,
        ab::kContactPhoneticGivenNameKey, ab::kContactPhoneticMiddleNameKey,
        ab::kContactPhoneticFamilyNameKey, ab::kContactPhoneticOrganizationNameKey,
        ab::kContactBirthdayKey,          ab::kContactNonGregorianBirthdayKey,
        ab::kContactImageDataKey,         ab::kContactThumbnailImageDataKey,
        ab::kContactImageDataAvailableKey, ab::kContactTypeKey,
        ab::kContactPhoneNumbersKey,      ab::kContactEmailAddressesKey,
        ab::kContactPostalAddressesKey,   ab::kContactDatesKey,
        ab::kContactUrlAddressesKey,      ab::kContactRelationsKey,
        ab::kContactSocialProfilesKey,    ab::kContactInstantMessageAddressesKey,
    };
    return keys;
}

// The store is only held here. Its settings and contents are read later by the other members.
VTAddressBook::VTAddressBook(std::shared_ptr<ab::ContactStore> store) : contactStore_(std::move(store)) {
    // Nothing is read here: the reader is made on the main thread by the
    // first question for access, which needs no card; the reload reads the
    // cards, on its own thread.
    observer_ = pf::NotificationCenter::defaultCenter().addObserver(
        ab::ContactStore::kDidChangeNotification, [](const pf::Notification&) { addressBookDidChange(); });
}

// Unregisters the token the constructor got, so the center keeps no entry for a reader that is
// gone.
VTAddressBook::~VTAddressBook() { pf::NotificationCenter::defaultCenter().removeObserver(observer_); }

// Bumping the counter makes every kept thumbnail fail the equality check in keptPersonThumbnail,
// so each is looked at again on its next request.
void VTAddressBook::addressBookDidChange() {
    ++changeNotices;
    addressBookChanged = true;
    pf::log(pf::LogLevel::Debug, "addressBookDidChange");
}

std::shared_ptr<VTAddressBook> VTAddressBook::shared() {
    // Called before the lock is taken: defaultStore locks the same non-recursive mutex, so calling
    // it while holding the lock would deadlock.
    auto store = defaultStore();
    Shared& s = sharedState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Made under the lock, so concurrent first callers all get the one reader.
    if (!s.reader) s.reader = std::make_shared<VTAddressBook>(store);
    return s.reader;
}

std::shared_ptr<ab::ContactStore> VTAddressBook::defaultStore() {
    Shared& s = sharedState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A failed open is logged once; later calls return the same null store without trying again.
    if (!s.storeOpened) {
        s.storeOpened = true;
        pf::Error error;
        s.store = ab::FolderContactStore::open(ab::FolderContactStore::defaultFolder(), &error);
        if (!s.store) pf::log(pf::LogLevel::Error, "The address book could not be opened: " + error.localizedDescription);
    }
    return s.store;
}

void VTAddressBook::setDefaultStore(std::shared_ptr<ab::ContactStore> store) {
    // The old ones go after the lock is given back.
    std::shared_ptr<VTAddressBook> dropped;
    std::shared_ptr<ab::ContactStore> previous;
    Shared& s = sharedState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The locals are declared before lock_guard, so they are destroyed after it unlocks. The old
    // reader's destructor and the old store's release therefore run without the mutex held.
    dropped = std::exchange(s.reader, nullptr);
    previous = std::exchange(s.store, std::move(store));
    // Marks the store as opened, so defaultStore never opens the folder store over the one given,
    // even when it is null.
    s.storeOpened = true;
}

bool VTAddressBook::canAccessContacts() {
    // Goes through shared(), so the first call also opens the default store; a null store reads as
    // no access.
    auto store = shared()->contactStore();
    return store && store->authorizationStatus() == ab::AuthorizationStatus::Authorized;
}

bool VTAddressBook::isFirstNameFirst() {
    auto store = shared()->contactStore();
    // False for a missing store and for any sort order other than GivenName.
    return store && store->sortOrder() == ab::ContactSortOrder::GivenName;
}

bool VTAddressBook::waitingForAuthorizing() const {
    // A null store is never reported as waiting, so no prompt is offered for an address book that
    // cannot be had.
    return contactStore_ && contactStore_->authorizationStatus() == ab::AuthorizationStatus::NotDetermined;
}

void VTAddressBook::requestAccess(std::function<void(bool granted)> completion) {
    pf::contactsui::ContactAccessPrompt::requestAccess(contactStore_, std::move(completion));
}

std::string VTAddressBook::unwrapPropertyLabel(const std::string& label) {
    // Only a label with exactly one opening marker is unwrapped. pieces[1] is the text after it,
    // cut at the closing marker when there is one. Example: "x_$!<Home>!$_" gives "Home"; a label
    // with two opening markers is returned unchanged.
    const auto pieces = pf::split(label, "_$!<");
    if (pieces.size() != 2) return label;
    const std::size_t end = pieces[1].find(">!$_");
    return end == std::string::npos ? pieces[1] : pieces[1].substr(0, end);
}

std::shared_ptr<VTContact> VTAddressBook::getContact(const ab::Contact& contact) const {
    // Unlike readAllContacts, this asks the store once for the contact's container and once for
    // the name order on each call.
    return convert(contact, getSourceIdWithPersonRecordId(contact.identifier()),
                   contactStore_ && contactStore_->sortOrder() == ab::ContactSortOrder::GivenName);
}

std::shared_ptr<VTContact> VTAddressBook::convert(const ab::Contact& c, const std::string& sourceId,
                                                  bool givenNameFirst) const {
    // The caps below apply per list: a contact with 60 phone numbers keeps the first 50, while
    // postal addresses are all read.
    auto contact = std::make_shared<VTContact>(c.identifier(), fullNameOf(c, givenNameFirst));
    contact->sourceId = sourceId;
    contact->givenNameFirst = givenNameFirst;
    contact->firstName = c.givenName();
    contact->lastName = c.familyName();
    contact->middleName = c.middleName();
    contact->nickName = c.nickname();
    contact->jobTitle = c.jobTitle();
    contact->department = c.departmentName();
    contact->company = c.organizationName();
    // kReadKeys asks for no note, so the field is set empty rather than read.
    contact->note = "";
    const auto& phones = c.phoneNumbers();
    for (std::size_t i = 0; i < phones.size() && i < kMaxValues; ++i)
        contact->addAPhoneNumber(phones[i].value, labelOrOther(phones[i].label));
    const auto& emails = c.emailAddresses();
    for (std::size_t i = 0; i < emails.size() && i < kMaxValues; ++i)
        contact->addAnEmailAddress(emails[i].value, labelOrOther(emails[i].label));
    const auto& dates = c.dates();
    for (std::size_t i = 0; i < dates.size() && i < kMaxValues; ++i)
        contact->addAAnniversary(resolved(dates[i].value),
                                 dates[i].label.empty() ? "Anniversary" : unwrapPropertyLabel(dates[i].label));
    for (const auto& address : c.postalAddresses()) {
        contact->addCity(address.value.city);
        contact->addZipCode(address.value.postalCode);
    }
    // Only a present birthday is resolved; resolved itself may still give nullopt.
    if (const auto& birthday = c.birthday()) contact->birthday = resolved(*birthday);
    // Only the availability flag is copied; the picture bytes are neither read nor decoded here.
    contact->hasPicture = c.imageDataAvailable();
    return contact;
}

void VTAddressBook::readAllContacts(VTAllContacts& allContacts, VTCategoryContacts& companyContacts,
                                    VTGroupContacts& groupContacts, VTSourceContacts& sourceContacts,
                                    VTAnniversaryContacts& anniversaryContacts, VTCategoryContacts& cityContacts,
                                    VTCategoryContacts& jobTitleContacts, ContactList& noNameContacts,
                                    ContactList& noPhoneContacts, ContactList& noPhoneAndEmailContacts,
                                    std::shared_ptr<const pf::addressbook::StoreContents>* read) const {
    // Reset and clearing come before every early return, so a missing store or a failed read
    // leaves empty views and a null snapshot.
    if (read) read->reset();
    allContacts.clearAll();
    companyContacts.clearAll();
    groupContacts.clearAll();
    sourceContacts.clearAll();
    anniversaryContacts.clearAll();
    cityContacts.clearAll();
    jobTitleContacts.clearAll();
    noNameContacts.clear();
    noPhoneContacts.clear();
    noPhoneAndEmailContacts.clear();
    if (!contactStore_) return;

    // One read of the store serves everything below: its containers, the
    // contacts in the user's name order and the groups' members.
    pf::Error error;
    const std::shared_ptr<const ab::StoreContents> snapshot = contactStore_->contents(&error);
    if (!snapshot) {
        pf::log(pf::LogLevel::Warning, "The contacts could not be read: " + error.localizedDescription);
        return;
    }
    // The snapshot is handed out only after it was read successfully.
    if (read) *read = snapshot;
    const std::vector<std::shared_ptr<VTSource>> sources = sourcesOf(snapshot->containers);
    // Which container holds each contact.
    std::unordered_map<std::string, std::string> containerOf;
    for (const ab::StoreContents::Card& card : snapshot->cards)
        if (!card.card.isGroup) containerOf.emplace(card.card.contact.identifier, card.containerId);
    // Read once, so every contact in this pass is named in the same order.
    const ab::ContactSortOrder nameOrder = contactStore_->sortOrder();
    const bool givenNameFirst = nameOrder == ab::ContactSortOrder::GivenName;

    ab::ContactStore::enumerateContacts(
        *snapshot, ab::ContactFetchRequest{kReadKeys(), std::nullopt, ab::ContactSortOrder::None}, nameOrder, &error,
        [&](const ab::Contact& c, bool&) {
            auto it = containerOf.find(c.identifier());
            // A contact absent from the map gets an empty source id, which normally matches no
            // container, so it is filed under no source.
            auto contact = convert(c, it == containerOf.end() ? std::string() : it->second, givenNameFirst);
            const std::string& id = contact->contactId;
            allContacts.addContact(contact);
            companyContacts.addCategory(contact->company, id);
            jobTitleContacts.addCategory(contact->jobTitle, id);
            auto source = std::find_if(sources.begin(), sources.end(),
                                       [&](const auto& s) { return s->sourceId == contact->sourceId; });
            if (source != sources.end()) sourceContacts.addSource(*source, id);
            // The birthday and each dated entry are filed under the same id in the one anniversary
            // view.
            anniversaryContacts.addAnniversary(contact->birthday, id);
            for (const auto& date : contact->anniversaries) anniversaryContacts.addAnniversary(date, id);
            for (const auto& city : contact->addressCities) cityContacts.addCategory(city, id);
            // The three checks are independent: a contact with no name and no phone goes into both
            // lists.
            if (contact->isNoPhone()) noPhoneContacts.push_back(contact);
            if (contact->isNoName()) noNameContacts.push_back(contact);
            if (contact->isNoPhoneAndEmail()) noPhoneAndEmailContacts.push_back(contact);
        });

    // Sorting waits until every contact is in, so counts and orders reflect the whole read.
    companyContacts.sortByCount();
    sourceContacts.sortByCount();
    anniversaryContacts.sort();
    cityContacts.sortByCount();
    jobTitleContacts.sortByCount();
    allContacts.sortByName(noNameContacts);
    allContacts.sortByName(noPhoneContacts);
    allContacts.sortByName(noPhoneAndEmailContacts);

    // The groups' members from the same read: a member is the listed
    // contact that holds the named id in the group's own container, and
    // members come in the order of the list (the store's name order, the
    // order a fetch of the group's members gives).
    for (const ab::StoreContents::Card& card : snapshot->cards) {
        if (!card.card.isGroup) continue;
        const ab::Group& group = card.card.group;
        std::vector<std::int64_t> positions;
        for (const std::string& member : card.card.members) {
            // Looked up only within the group's own container, so a member id held in another
            // container is skipped.
            const ab::StoreContents::Card* held = snapshot->member(card.containerId, member);
            if (!held) continue;
            const std::int64_t position = allContacts.indexOfContactId(held->card.contact.identifier);
            // A member not enumerated above gets a negative index and is left out.
            if (position >= 0) positions.push_back(position);
        }
        // Sorting and removing duplicates give list order with each contact once. Example:
        // positions 7, 2, 7 become 2, 7.
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        // A group with no resolvable member still gets one entry without a contact id.
        if (positions.empty()) groupContacts.addGroup(group.name, group.identifier, std::nullopt);
        for (const std::int64_t position : positions)
            groupContacts.addGroup(group.name, group.identifier, allContacts.getContactAtIndex(position)->contactId);
    }
    // Sorted after every group is filed, so counts are final.
    groupContacts.sortByCount();
}

void VTAddressBook::updateContact(VTContact& contact, const std::string& contactId) const {
    // Reads with cardKeys, a superset of kReadKeys, then converts through getContact. A missing
    // contact leaves `contact` untouched.
    auto found = getContactFromRecordID(contactId);
    if (!found) return;
    contact.copyFromAnother(*getContact(*found));
}

std::optional<pf::Data> VTAddressBook::pictureOf(const std::string& contactId) const {
    if (!contactStore_) return std::nullopt;
    // Only the image-data key is requested, so the rest of the card is not read.
    auto contact = contactStore_->unifiedContact(contactId, {ab::kContactImageDataKey});
    if (!contact) return std::nullopt;
    auto data = contact->imageData();
    // Empty bytes count as no picture, so callers never decode an empty buffer.
    if (!data || data->bytes.empty()) return std::nullopt;
    return data;
}

std::shared_ptr<pf::photos::Image> VTAddressBook::getPersonImageWithRecordId(const std::string& contactId) const {
    const std::optional<pf::Data> data = pictureOf(contactId);
    if (!data) return nullptr;
    return pf::photos::Image::imageWithData(
        std::string_view(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size()));
}

namespace {

int thumbnailSide(double pointSide) {
    // Pixels per side, rounded, at least 1. Example: 44 points gives 88, 44.2 gives 88.4 and
    // rounds to 88, sharing the entry; 0.2 gives 0.4, which rounds to 0 and becomes 1.
    return std::max(1, static_cast<int>(std::lround(pointSide * VTAddressBook::kThumbnailScale)));
}

}  // namespace

std::optional<std::shared_ptr<pf::photos::Image>> VTAddressBook::keptPersonThumbnail(const std::string& contactId,
                                                                                     double pointSide) const {
    std::lock_guard<std::mutex> lock(thumbnailsMutex_);
    auto kept = thumbnails_.find({contactId, thumbnailSide(pointSide)});
    // An entry counts only if no notice arrived since it was last checked. A stale entry is kept
    // for the hash comparison in getPersonThumbnailWithRecordId.
    if (kept == thumbnails_.end() || kept->second.notices != changeNotices) return std::nullopt;
    // The optional can hold a null image: the contact was kept as having no picture it could
    // decode.
    return kept->second.image;
}

std::shared_ptr<pf::photos::Image> VTAddressBook::getPersonThumbnailWithRecordId(const std::string& contactId,
                                                                                 double pointSide) const {
    const ThumbnailKey key{contactId, thumbnailSide(pointSide)};
    // Taken before the store is read: a change during the read makes the
    // next ask look again.
    const std::uint64_t notices = changeNotices;
    // Nothing has changed since it was made: the store is not even read.
    if (auto kept = keptPersonThumbnail(contactId, pointSide)) return *kept;
    // Kept, within kThumbnailsKept (past it the kept ones are let go).
    auto keep = [&](const Thumbnail& thumbnail) {
        std::lock_guard<std::mutex> lock(thumbnailsMutex_);
        // When 256 entries are kept and the key is new, the whole map is emptied rather than one
        // entry evicted. Replacing an existing key never clears.
        if (thumbnails_.size() >= kThumbnailsKept && !thumbnails_.count(key)) thumbnails_.clear();
        thumbnails_[key] = thumbnail;
        return thumbnail.image;
    };
    const std::optional<pf::Data> data = pictureOf(contactId);
    // No picture is kept as hash 0, length 0 and a null image, so the next request before a change
    // returns null without reading the store.
    if (!data) return keep(Thumbnail{0, 0, notices, nullptr});
    const std::string_view bytes(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size());
    // The same hash and byte length are taken as the same picture, so it is not decoded again.
    const std::size_t hash = std::hash<std::string_view>{}(bytes);
    {
        // The address book changed, but not this picture.
        std::lock_guard<std::mutex> lock(thumbnailsMutex_);
        auto kept = thumbnails_.find(key);
        if (kept != thumbnails_.end() && kept->second.pictureHash == hash &&
            kept->second.pictureLength == bytes.size()) {
            // Refreshed with the count taken before the read, so a notice that arrived during the
            // read still leaves the entry stale.
            kept->second.notices = notices;
            return kept->second.image;
        }
    }
    // Decoded before the lock is taken: another row's picture need not wait.
    return keep(Thumbnail{hash, bytes.size(), notices,
                          pf::photos::Image::thumbnailWithData(bytes, pointSide, kThumbnailScale)});
}

bool VTAddressBook::execute(const ab::SaveRequest& request, pf::Error* error) {
    // A null store refuses every change with a data-access error, without building anything on the
    // store.
    if (!contactStore_) {
        if (error) *error = pf::Error{ab::kContactsErrorDomain, ab::kContactsErrorDataAccess, "The address book could not be opened", {}};
        return false;
    }
    pf::Error saveError;
    if (contactStore_->execute(request, &saveError)) return true;
    // Every refusal is logged, and it is copied out only when the caller passed an error pointer.
    pf::log(pf::LogLevel::Warning, "An address book change was refused: " + saveError.localizedDescription);
    if (error) *error = saveError;
    return false;
}

bool VTAddressBook::removePersonWithRecordId(const std::string& contactId, pf::Error* error) {
    ab::SaveRequest request;
    // Not filtered through existingContactIds, so a contact already gone makes the store refuse
    // and this returns false.
    request.deleteContact(contactId);
    return execute(request, error);
}

bool VTAddressBook::removePeopleWithRecordIds(const std::vector<std::string>& contactIds, pf::Error* error) {
    // One gone meanwhile (deleted elsewhere) would make the store refuse
    // the whole request: only the ones still there are asked for.
    const std::vector<std::string> existing = existingContactIds(contactIds);
    // If none of the ids still exist, the call succeeds without sending a request.
    if (existing.empty()) return true;
    ab::SaveRequest request;
    for (const std::string& id : existing) request.deleteContact(id);
    return execute(request, error);
}

std::vector<std::string> VTAddressBook::existingContactIds(const std::vector<std::string>& contactIds) const {
    if (!contactStore_ || contactIds.empty()) return {};
    // An unreadable store gives an empty list, the same as when no id exists.
    const auto contents = contactStore_->contents();
    if (!contents) return {};
    // The store finds a card by the id it had before a save gave it a UID of
    // its own too; the answer is the id it has now.
    std::set<std::string> taken;
    std::vector<std::string> out;
    // `taken` holds current identifiers, so an old and a new id for the same contact, or an id
    // given twice, yield one entry. Example: "a", "a" gives "a".
    for (const std::string& id : contactIds)
        if (const auto* card = contents->contact(id); card && taken.insert(card->card.contact.identifier).second)
            out.push_back(card->card.contact.identifier);
    return out;
}

bool VTAddressBook::updateGroupWithGroupId(const std::string& groupId, const std::string& groupName,
                                           const std::vector<std::string>& contactIds, pf::Error* error) {
    // A missing store also ends here, since getGroupFromRecordID returns nullopt without one, so
    // contactStore_ is non-null below.
    auto group = getGroupFromRecordID(groupId);
    if (!group) {
        if (error) *error = pf::Error{ab::kContactsErrorDomain, ab::kContactsErrorRecordDoesNotExist, "There is no group " + groupId, {}};
        return false;
    }
    const std::vector<std::string> wanted = existingContactIds(contactIds);
    const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
    ab::SaveRequest request;
    group->name = groupName;
    request.updateGroup(*group);
    // Members are read with no keys, since only their ids are needed. If this query fails, no
    // removals are queued and only the additions go out.
    if (auto present = contactStore_->unifiedContacts(ab::Predicate::contactsInGroup(groupId), {}))
        for (const auto& member : *present)
            if (!wantedSet.count(member.identifier())) request.removeMember(member.identifier(), groupId);
    // Wanted contacts already in the group are added again in the same request.
    for (const std::string& id : wanted) request.addMember(id, groupId);
    return execute(request, error);
}

bool VTAddressBook::deleteGroupWithGroupId(const std::string& groupId, pf::Error* error) {
    ab::SaveRequest request;
    // No existence check: the store decides whether the id names a group.
    request.deleteGroup(groupId);
    return execute(request, error);
}

bool VTAddressBook::addGroupWithGroupName(const std::string& groupName, const std::vector<std::string>& contactIds,
                                          std::string& groupId, pf::Error* error) {
    ab::SaveRequest request;
    // The new id comes from the request before anything is saved. It is written to `groupId` only
    // after execute succeeds, so a failure leaves the caller's value as it was.
    const std::string newId = request.addGroup(ab::Group{"", groupName});
    for (const std::string& id : existingContactIds(contactIds)) request.addMember(id, newId);
    if (!execute(request, error)) return false;
    groupId = newId;
    return true;
}

bool VTAddressBook::sourceTypeIsExchange() const {
    if (!contactStore_) return false;
    const std::string id = contactStore_->defaultContainerIdentifier();
    // Looks the default id up among the containers, so an id naming no container reads as not
    // Exchange.
    auto found = contactStore_->containers(ab::Predicate::containersWithIdentifiers({id}));
    return found && !found->empty() && found->front().type == ab::ContainerType::Exchange;
}

std::vector<std::shared_ptr<VTSource>> VTAddressBook::getAllSources() const {
    if (!contactStore_) return {};
    // nullopt asks for every container; a failed query gives no sources.
    auto containers = contactStore_->containers(std::nullopt);
    return containers ? sourcesOf(*containers) : std::vector<std::shared_ptr<VTSource>>();
}

std::string VTAddressBook::getDefaultSourceId() const {
    if (!contactStore_) return "";
    const std::string id = contactStore_->defaultContainerIdentifier();
    auto found = contactStore_->containers(ab::Predicate::containersWithIdentifiers({id}));
    // The default id is returned only when a container with it exists.
    return found && !found->empty() ? id : std::string();
}

std::string VTAddressBook::getSourceIdWithPersonRecordId(const std::string& contactId) const {
    if (!contactStore_) return "";
    auto found = contactStore_->containers(ab::Predicate::containerOfContact(contactId));
    // The first container found is taken if the query returns several.
    return found && !found->empty() ? found->front().identifier : std::string();
}

std::string VTAddressBook::getSourceIdWithGroupRecordId(const std::string& groupId) const {
    if (!contactStore_) return "";
    auto found = contactStore_->containers(ab::Predicate::containerOfGroup(groupId));
    return found && !found->empty() ? found->front().identifier : std::string();
}

std::shared_ptr<VTSource> VTAddressBook::getSourceWithRecordId(const std::string& contactId) const {
    if (!contactStore_) return nullptr;
    auto found = contactStore_->containers(ab::Predicate::containerOfContact(contactId));
    if (!found || found->empty()) return nullptr;
    const ab::Container& c = found->front();
    // Built the same way as sourcesOf builds a source.
    return std::make_shared<VTSource>(c.identifier, c.name, static_cast<std::int64_t>(c.type));
}

// Plain atomic load and store of the process-wide flag; the value is the same for every reader.
bool VTAddressBook::getAddressBookIsChanged() { return addressBookChanged; }

void VTAddressBook::setAddressBookIsChanged(bool changed) { addressBookChanged = changed; }

std::optional<ab::Contact> VTAddressBook::getContactFromRecordID(const std::string& contactId) const {
    if (!contactStore_) return std::nullopt;
    pf::Error error;
    // Uses cardKeys so the result can feed a contact card. A missing contact is logged as a
    // failure too.
    auto contact = contactStore_->unifiedContact(contactId, cardKeys(), &error);
    if (!contact) pf::log(pf::LogLevel::Warning, "getContactFromRecordID fail, " + error.localizedDescription);
    return contact;
}

std::optional<ab::Group> VTAddressBook::getGroupFromRecordID(const std::string& groupId) const {
    if (!contactStore_) return std::nullopt;
    auto groups = contactStore_->groups(ab::Predicate::groupsWithIdentifiers({groupId}));
    if (!groups || groups->empty()) return std::nullopt;
    // The first group matching the id is returned.
    return groups->front();
}

void VTAddressBook::watchForOutsideChanges() {
    // Only a folder store can watch; for any other store this does nothing.
    auto folder = std::dynamic_pointer_cast<ab::FolderContactStore>(contactStore_);
    if (!folder) return;
    // The queued task holds a weak pointer, so it does not keep the store alive. If the store is
    // gone when the task runs, it returns without starting a watch.
    std::weak_ptr<ab::FolderContactStore> weak = folder;
    // The watcher lives on the main loop, and is started there.
    pf::performOnMain(
        [weak] {
            auto store = weak.lock();
            if (!store) return;
            pf::Error error;
            if (!store->startWatching(pf::RunLoop::main(), &error))
                pf::log(pf::LogLevel::Warning,
                        "Changes made to the address book by other programs will not be noticed: " +
                            error.localizedDescription);
        },
        /*wait=*/pf::isMainThread());
}

std::vector<std::string> VTAddressBook::passedOver() const {
    // Each of these folder-store queries casts per call and falls back to an empty value for other
    // stores.
    auto folder = std::dynamic_pointer_cast<ab::FolderContactStore>(contactStore_);
    return folder ? folder->lastProblems() : std::vector<std::string>();
}

ab::FolderContactStore::CardsNotShown VTAddressBook::cardsNotShown() const {
    auto folder = std::dynamic_pointer_cast<ab::FolderContactStore>(contactStore_);
    return folder ? folder->lastCardsNotShown() : ab::FolderContactStore::CardsNotShown{};
}

std::vector<std::string> VTAddressBook::takeRecoveries() const {
    auto folder = std::dynamic_pointer_cast<ab::FolderContactStore>(contactStore_);
    // Forwards to the folder store's takeRecoveries.
    return folder ? folder->takeRecoveries() : std::vector<std::string>();
}

std::string VTAddressBook::storeFolder() const {
    auto folder = std::dynamic_pointer_cast<ab::FolderContactStore>(contactStore_);
    return folder ? folder->folder().string() : std::string();
}
