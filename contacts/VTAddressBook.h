#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/addressbook/Contact.h"
#include "platform/addressbook/ContactStore.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/Group.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"

namespace pf::photos {
class Image;
}
namespace pf::addressbook {
struct StoreContents;
}
class VTAllContacts;
class VTAnniversaryContacts;
class VTCategoryContacts;
class VTContact;
class VTGroupContacts;
class VTSource;
class VTSourceContacts;

// The program's reader of the address book: whether it may be read, every
// contact turned into a VTContact and filed into the category views, the
// address book's groups edited and contacts deleted through save requests,
// its containers as VTSource records, and a process-wide flag that says
// whether the address book changed since the last reload.
//
// Each group edit is one save request, checked whole by the store before
// anything is written: a rename with new members either happens entirely or
// not at all, and a group is never left emptied by a step that failed.
//
// Pictures are not decoded while reading: only getPersonImageWithRecordId
// does that, for one contact.
//
// Thread safety: every member from any thread (the facade reads on its
// reload thread, the screens edit on the main thread). The change flag is
// set on the thread that posts the store's change notice.
class VTAddressBook {
public:
    using ContactList = std::vector<std::shared_ptr<VTContact>>;

    // At most this many phone numbers, e-mail addresses and dated entries
    // of one contact are read.
    static constexpr std::size_t kMaxValues = 50;

    // Over `store` (null: an address book that cannot be had, which reads
    // as empty and refuses every change). Reads nothing of the store (the
    // questions for access need only its settings); listens for its change
    // notices.
    explicit VTAddressBook(std::shared_ptr<pf::addressbook::ContactStore> store);
    ~VTAddressBook();
    VTAddressBook(const VTAddressBook&) = delete;
    VTAddressBook& operator=(const VTAddressBook&) = delete;

    // The reader over defaultStore(), made on first use.
    static std::shared_ptr<VTAddressBook> shared();
    // The address book of the home (its folder store), opened on first use;
    // null (logged) when it cannot be opened.
    static std::shared_ptr<pf::addressbook::ContactStore> defaultStore();
    // Puts `store` in the default store's place and drops the shared reader
    // (tests bring a store of their own).
    static void setDefaultStore(std::shared_ptr<pf::addressbook::ContactStore> store);

    // The program may read the contacts: the store's status is Authorized.
    // Asks the store's settings alone, never a card: the screens ask on the
    // main thread.
    static bool canAccessContacts();
    // The user's name order puts the given name first.
    static bool isFirstNameFirst();
    // The user has not answered the request for access yet.
    bool waitingForAuthorizing() const;
    // Asks the user, once, whether the program may use the contacts (the
    // platform's question), and keeps the answer in the address book; then
    // `completion` gets it on the main thread. Answered at once, without a
    // question, once the user has answered. Main thread.
    void requestAccess(std::function<void(bool granted)> completion);

    // A standard label "_$!<Name>!$_" as its bare name; any other text
    // unchanged.
    static std::string unwrapPropertyLabel(const std::string& label);

    // One address-book contact as a record: its container, the full name in
    // the user's order, the first 50 phone numbers, e-mail addresses and
    // dated entries with their labels unwrapped ("Other" and "Anniversary"
    // where a label is missing), the cities and postal codes of its
    // addresses, its birthday. `contact` must carry kReadKeys.
    std::shared_ptr<VTContact> getContact(const pf::addressbook::Contact& contact) const;

    // Empties every view and list given, then reads every contact into them
    // (in the store's order), sorts the views, and files the address book's
    // groups into `groupContacts` (a group without members with no item, so
    // it is still listed). All from one read of the store: each card file is
    // looked at once; that read through `read` when asked (null when the
    // store could not be read).
    void readAllContacts(VTAllContacts& allContacts, VTCategoryContacts& companyContacts,
                         VTGroupContacts& groupContacts, VTSourceContacts& sourceContacts,
                         VTAnniversaryContacts& anniversaryContacts, VTCategoryContacts& cityContacts,
                         VTCategoryContacts& jobTitleContacts, ContactList& noNameContacts,
                         ContactList& noPhoneContacts, ContactList& noPhoneAndEmailContacts,
                         std::shared_ptr<const pf::addressbook::StoreContents>* read = nullptr) const;

    // Reads the contact again into `contact` (VTContact::copyFromAnother);
    // nothing happens when it is gone.
    void updateContact(VTContact& contact, const std::string& contactId) const;
    std::optional<pf::addressbook::Contact> getPersonWithRecordId(const std::string& contactId) const {
        return getContactFromRecordID(contactId);
    }
    // The contact's picture, decoded; null without a contact or a picture.
    std::shared_ptr<pf::photos::Image> getPersonImageWithRecordId(const std::string& contactId) const;
    // The contact's picture as a row shows it: decoded at the size shown, a
    // square of `pointSide` points at kThumbnailScale pixels a point
    // (pf::photos::Image::thumbnailWithData: the picture reduced while it is
    // read, never decoded whole), and kept: the rows ask again and again,
    // and get it without reading the store until an address book changes,
    // then without decoding while the picture is the same. Null without a
    // contact or a picture, or for one that cannot be decoded (kept too, so
    // neither is looked for again before a change).
    std::shared_ptr<pf::photos::Image> getPersonThumbnailWithRecordId(const std::string& contactId,
                                                                      double pointSide) const;
    // The picture getPersonThumbnailWithRecordId keeps for the contact at
    // that size, when no address book has changed since it was made (null
    // for a contact kept as having none it could decode); nullopt when it
    // must be read. Reads nothing: for the main thread to ask before it
    // hands the reading to another.
    std::optional<std::shared_ptr<pf::photos::Image>> keptPersonThumbnail(const std::string& contactId,
                                                                          double pointSide) const;
    // Pixels per point of a row's picture: the phone's screen.
    static constexpr double kThumbnailScale = 2;
    // Deletes the contact (to the store's trash); false when there is none.
    bool removePersonWithRecordId(const std::string& contactId, pf::Error* error = nullptr);
    // Deletes those of the contacts that still exist (to the store's trash),
    // all in one save request: all go, or none does.
    bool removePeopleWithRecordIds(const std::vector<std::string>& contactIds, pf::Error* error = nullptr);
    // Nothing to do: every change is saved as it is made.
    bool save() { return true; }

    // Renames the group and makes its members the listed contacts that
    // exist. False when there is no such group or the store refused (a
    // member from another container); then nothing changed.
    bool updateGroupWithGroupId(const std::string& groupId, const std::string& groupName,
                                const std::vector<std::string>& contactIds, pf::Error* error = nullptr);
    bool deleteGroupWithGroupId(const std::string& groupId, pf::Error* error = nullptr);
    // A new group in the default container with the listed contacts that
    // exist; its id through `groupId`. False when the store refused (a member
    // from another container); then nothing was written.
    bool addGroupWithGroupName(const std::string& groupName, const std::vector<std::string>& contactIds,
                               std::string& groupId, pf::Error* error = nullptr);

    // The contacts the listed ids name that exist, each once, in the given
    // order, by the ids they have now: an id a contact had before a save
    // gave its card a UID of its own (a copy of another card, a card
    // without one that joined a group) names it too.
    std::vector<std::string> existingContactIds(const std::vector<std::string>& contactIds) const;

    // The default container exists and is an Exchange account.
    bool sourceTypeIsExchange() const;
    // One source per container, in the store's order.
    std::vector<std::shared_ptr<VTSource>> getAllSources() const;
    // "" when there is none.
    std::string getDefaultSourceId() const;
    std::string getSourceIdWithPersonRecordId(const std::string& contactId) const;
    std::string getSourceIdWithGroupRecordId(const std::string& groupId) const;
    // The source of the contact's container, or null.
    std::shared_ptr<VTSource> getSourceWithRecordId(const std::string& contactId) const;

    // The process-wide change flag: set by every change notice of an address
    // book, cleared by the facade as a reload begins.
    static bool getAddressBookIsChanged();
    static void setAddressBookIsChanged(bool changed);

    // The contact with every key a contact card needs, or nullopt (logged).
    std::optional<pf::addressbook::Contact> getContactFromRecordID(const std::string& contactId) const;
    std::optional<pf::addressbook::Group> getGroupFromRecordID(const std::string& groupId) const;

    // Asks a folder store to tell of changes made to it by others, on the
    // main loop; the facade does this once.
    void watchForOutsideChanges();

    // What the last read of a folder store passed over (cards it could not
    // read, folders it would not follow), each "<place>: why"; and what
    // became of saves cut short that the store set right (each said once).
    // Empty for other stores.
    std::vector<std::string> passedOver() const;
    // How many cards that read did not show: those it could not read, and
    // those after the first card of a file.
    pf::addressbook::FolderContactStore::CardsNotShown cardsNotShown() const;
    // The folder of a folder store ("" for other stores): where to look.
    std::string storeFolder() const;
    std::vector<std::string> takeRecoveries() const;

    const std::shared_ptr<pf::addressbook::ContactStore>& contactStore() const { return contactStore_; }

    // The fields a whole-contact read asks for.
    static const pf::addressbook::KeyList& kReadKeys();

private:
    // Every change notice of an address book: the flag goes up.
    static void addressBookDidChange();
    // The bytes of the contact's picture; nullopt without a contact or one.
    std::optional<pf::Data> pictureOf(const std::string& contactId) const;
    std::shared_ptr<VTContact> convert(const pf::addressbook::Contact& contact, const std::string& sourceId,
                                       bool givenNameFirst) const;
    bool execute(const pf::addressbook::SaveRequest& request, pf::Error* error);

    const std::shared_ptr<pf::addressbook::ContactStore> contactStore_;
    pf::NotificationCenter::Token observer_ = 0;

    // The rows' pictures by contact id and side in pixels (a list's rows
    // and the preview's differ: each keeps its own), with what they were
    // made of.
    using ThumbnailKey = std::pair<std::string, int>;
    struct Thumbnail {
        std::size_t pictureHash = 0;  // of the picture's bytes
        std::size_t pictureLength = 0;
        std::uint64_t notices = 0;  // the address books' change notices when it was last checked
        std::shared_ptr<pf::photos::Image> image;  // null: the picture could not be decoded
    };
    static constexpr std::size_t kThumbnailsKept = 256;
    mutable std::mutex thumbnailsMutex_;  // guards thumbnails_
    mutable std::map<ThumbnailKey, Thumbnail> thumbnails_;
};
