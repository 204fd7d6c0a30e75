#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VTAllContacts.h"
#include "contacts/VTAnniversaryContacts.h"
#include "contacts/VTCategoryContacts.h"
#include "contacts/VTGroupContacts.h"
#include "contacts/VTSourceContacts.h"
#include "platform/addressbook/CardChoice.h"
#include "platform/addressbook/Contact.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/foundation/Error.h"

namespace pf::photos {
class Image;
}
class VTAddressBook;
class VTContact;
class VTLocalAddressBook;
class VTSource;

// The contact screens' one way into the contacts: the whole address book
// read into views (every contact; companies, cities, job titles, groups,
// accounts and anniversaries; contacts without a name, a phone number or
// both), the contacts' search indexes, group editing routed by the group's
// id (ids that begin with "local_" to the in-app book, others to the address
// book), deleting contacts, and the ticks kept across launches. Used through
// class operations that act on the shared facade.
//
// A reload reads everything into new views and brings the search indexes
// ("AllContactsIndex", and "SourceContactsIndex1", "...2" for the account
// rows in order) up to date, writing only the contacts that changed since
// they were written (VTSearchIndex::updateIndex: nothing at all when the
// address book is as it was), before it puts the new views in place and
// says it is done:
// isUpdating() stays true until then, so a list never opens an index that is
// still being built. The address book's change flag is cleared as the read
// begins, so a change made while it runs marks the book changed again. One
// reload runs at a time. Records are new after each reload: screens fetch
// them again rather than keep them across one.
//
// Thread safety: readAllFromDatabase, saveSelectedContacts, isUpdating,
// deleteContactWithId, saveAddressBook, the change flag and the address book's records
// (getPersonWithContactId, getPersonImageWithContactId,
// getPersonThumbnailWithContactId) from any thread;
// saveSelectedContacts off the main thread waits for the main thread to
// read the ticks. Everything else (the views, their rows and records, group
// edits) on the main thread.
class VTContactsDB {
public:
    using ContactList = std::vector<std::shared_ptr<VTContact>>;
    using Categories = VTCategoryItemsObject::Categories;

    static constexpr const char* kAllContactsIndexName = "AllContactsIndex";
    static constexpr const char* kSourceContactsIndexName = "SourceContactsIndex%d";

    // The views of one reload; the next reload makes new ones.
    struct Views {
        VTCategoryContacts companyContacts;
        VTCategoryContacts cityContacts;
        VTCategoryContacts jobTitleContacts;
        VTGroupContacts groupContacts;
        VTSourceContacts sourceContacts;
        VTAllContacts allContacts;
        VTAnniversaryContacts anniversaryContacts;
        std::string allContactsIndexFilePath;  // the index NAME, for VTSearchIndex::createWithExistName
        ContactList noNameContacts;            // each list sorted by name
        ContactList noPhoneContacts;
        ContactList noPhoneAndEmailContacts;
        // What the read passed over, how many cards it did not show, and
        // saves cut short set right (VTAddressBook::passedOver,
        // cardsNotShown, takeRecoveries).
        std::vector<std::string> passedOver;
        pf::addressbook::FolderContactStore::CardsNotShown cardsNotShown;
        std::vector<std::string> recoveries;
        // Who the contacts of the views are whose ids their files give, as
        // the read the views were made of has them: the ticks and in-app
        // groups' members are kept as those people.
        pf::addressbook::CardChoice::People people;
    };

    // Over a reader and an in-app book of its own; the views are empty until
    // the first reload. Asks the address book to tell of outside changes.
    VTContactsDB(std::shared_ptr<VTAddressBook> addressBook, std::shared_ptr<VTLocalAddressBook> localAddressBook);
    ~VTContactsDB();
    VTContactsDB(const VTContactsDB&) = delete;
    VTContactsDB& operator=(const VTContactsDB&) = delete;

    // The shared facade, made on first use over the home's address book.
    static std::shared_ptr<VTContactsDB> shared();
    // Puts `facade` in the shared one's place (null: the next use makes one
    // anew). Tests bring a facade over an address book of their own.
    static void setShared(std::shared_ptr<VTContactsDB> facade);

    // --- Fields (the views are those of the last finished reload). ---------
    const std::shared_ptr<VTAddressBook>& addressBook() const { return addressBook_; }
    const std::shared_ptr<VTLocalAddressBook>& localAddressBook() const { return localAddressBook_; }
    // Each keeps its reload's views alive.
    std::shared_ptr<VTCategoryContacts> companyContacts() const;
    std::shared_ptr<VTCategoryContacts> cityContacts() const;
    std::shared_ptr<VTCategoryContacts> jobTitleContacts() const;
    std::shared_ptr<VTGroupContacts> groupContacts() const;
    std::shared_ptr<VTSourceContacts> sourceContacts() const;
    std::shared_ptr<VTAllContacts> allContacts() const;
    std::shared_ptr<VTAnniversaryContacts> anniversaryContacts() const;
    std::string allContactsIndexFilePath() const;
    ContactList noNameContacts() const;
    ContactList noPhoneContacts() const;
    ContactList noPhoneAndEmailContacts() const;

    // --- Class operations on the shared facade. ----------------------------
    // The documents folder with its trailing "/".
    static std::string documentFilePath();
    static bool addressBookIsChanged();
    static void setAddressBookIsChanged(bool changed);

    // The whole reload, on the calling thread (a worker: it reads the whole
    // address book and writes the indexes). In this order: the change flag
    // is cleared; every view is read anew; the in-app groups join the group
    // view; the saved ticks are restored; the indexes are built; then the new
    // views take the old ones' place and isUpdating() turns false. The
    // in-app groups' members and the ticks are kept as the people chosen
    // (CardChoice): each is restored on that person's card, or dropped (and
    // counted, getDroppedChoices) when its card is someone else now, and
    // their files are written again at once when that changed any.
    static void readAllFromDatabase();

    static ContactList getAllContacts();
    static std::int64_t getContactsTotalNumber();
    static std::int64_t getContactsSelectedTotalNumber();
    static std::string getAllContactsIndexFilePath();
    static ContactList getAllSelectedContacts();
    static ContactList getMutableAllSelectedContacts();

    // Group rows with their member summaries / their number / the live row
    // array (summaries as they are), which later group edits change.
    static Categories getAllGroups();
    static std::int64_t getGroupsTotalNumber();
    static std::shared_ptr<Categories> getAllMutableGroups();
    // The group's members sorted by name; nullopt for an id without row.
    static std::optional<ContactList> getContactsWithGroupId(const std::string& groupId);
    static std::optional<ContactList> getMutableContactsWithGroupId(const std::string& groupId);

    static Categories getAllCompanies();
    static std::int64_t getCompaniesTotalNumber();
    static Categories getAllCities();
    static std::int64_t getCitiesTotalNumber();
    static Categories getAllJobTitles();
    static std::int64_t getJobTitlesTotalNumber();
    // Month rows with summaries / the sum of their counts (a contact with
    // two dates counts twice).
    static Categories getAllAnniversaries();
    static std::int64_t getAnniversaryContactsTotalNumber();
    // One month's day rows, the whole-month row first; nullopt for a month
    // without row.
    static std::optional<Categories> getAllAnniversaries(const std::string& monthId);
    // Members (sorted by name) of the whole-month or day row with that
    // id; nullopt when no month holds it.
    static std::optional<ContactList> getContactsWithAnniversaryId(const std::string& anniversaryId);
    static std::optional<ContactList> getContactsWithCompanyId(const std::string& companyId);
    static std::optional<ContactList> getContactsWithCityId(const std::string& cityId);
    static std::optional<ContactList> getContactsWithJobTitleId(const std::string& jobTitleId);
    static std::shared_ptr<VTContact> getContactWithId(const std::string& contactId);

    // The address book's contact / its picture (decoded now; null for none).
    static std::optional<pf::addressbook::Contact> getPersonWithContactId(const std::string& contactId);
    static std::shared_ptr<pf::photos::Image> getPersonImageWithContactId(const std::string& contactId);
    // Its picture as a row shows it, `pointSide` points square: decoded at
    // that size and kept (VTAddressBook::getPersonThumbnailWithRecordId).
    static std::shared_ptr<pf::photos::Image> getPersonThumbnailWithContactId(const std::string& contactId,
                                                                            double pointSide);
    // That picture when it is kept and current, without reading anything
    // (VTAddressBook::keptPersonThumbnail); nullopt when it must be read.
    static std::optional<std::shared_ptr<pf::photos::Image>> keptPersonThumbnail(const std::string& contactId,
                                                                                 double pointSide);
    // Reads the contact again into `contact`; a different record of the
    // same id in the all-contacts list takes the new data too.
    static void updateContact(const std::shared_ptr<VTContact>& contact);

    // Null for an in-app group; else the source of the account that holds
    // the group, when that account has a row.
    static std::shared_ptr<VTSource> getSourceWithGroupId(const std::string& groupId);
    static std::shared_ptr<VTSource> getSourceWithSourceId(const std::string& sourceId);
    static std::optional<ContactList> getContactsWithSourceId(const std::string& sourceId);

    // Group edits. The change is written first (to the in-app book for a
    // "local_" id, else to the address book), and the group view follows
    // only when the write succeeded: a list never shows a change that was
    // not kept. False, with the reason in `error`, when it failed.
    static bool updateGroupWithId(const std::string& groupId, const std::string& name,
                                  const std::vector<std::string>& contactIds, pf::Error* error = nullptr);
    // With a source, a group of the address book (in its default account,
    // whatever the source; members of another account are refused); without
    // one, an in-app group.
    static bool addGroupWithName(const std::string& name, const std::vector<std::string>& contactIds,
                                 const std::shared_ptr<VTSource>& source, pf::Error* error = nullptr);
    static bool deleteGroupWithId(const std::string& groupId, pf::Error* error = nullptr);

    static std::vector<std::shared_ptr<VTSource>> getAllSources();
    static std::int64_t getSourcesTotalNumber();
    static Categories getAllSourceCategories();

    // Marks the contact to be deleted by the next saveAddressBook; false
    // (with the reason) when the lists hold no such contact.
    static bool deleteContactWithId(const std::string& contactId, pf::Error* error = nullptr);
    // Deletes the marked contacts in one save request (to the store's
    // trash): all of them, or, when the address book refuses, none. The
    // deleted ones leave every view at once (on the main thread: posted
    // there from another one). False, with the reason, when the save failed;
    // the marks are used up either way.
    static bool saveAddressBook(pf::Error* error = nullptr);
    // Writes the ids of every ticked contact to the in-app book. Before the
    // first reload has restored the saved ticks there is nothing to write,
    // and the saved ones stay: false then, as when the write fails.
    static bool saveSelectedContacts();

    static ContactList getNoPhoneContacts();
    static std::int64_t getNoPhoneContactsTotalNumber();
    static ContactList getNoNameContacts();
    static std::int64_t getNoNameContactsTotalNumber();
    static ContactList getNoPhoneAndEmailContacts();
    static std::int64_t getNoPhoneAndEmailContactsTotalNumber();
    // A reload is at work (false when there is no shared facade yet).
    static bool isUpdating();
    // What the last reload could not read ("<container>/<file>: why"), how
    // many cards it did not show, and the saves cut short it found set
    // right, for the screens to tell.
    static std::vector<std::string> getPassedOverCards();
    static pf::addressbook::FolderContactStore::CardsNotShown getCardsNotShown();
    static std::vector<std::string> getRecoveredSaves();
    // Ticks and in-app groups' members the reloads since the start dropped
    // because their cards are other people now.
    static int getDroppedChoices();

private:
    // The shared facade when one has been made; never makes one.
    static std::shared_ptr<VTContactsDB> existing();
    std::shared_ptr<Views> currentViews() const;
    void reload();
    // Builds the indexes of `views` and names them there.
    void createIndexFile(Views& views);
    bool selectionFromMain(std::vector<std::string>& ids, std::shared_ptr<Views>& views);
    // Takes deleted contacts out of every view. Main thread.
    void forgetContacts(const std::vector<std::string>& contactIds);

    const std::shared_ptr<VTAddressBook> addressBook_;
    const std::shared_ptr<VTLocalAddressBook> localAddressBook_;
    std::atomic<bool> isUpdating_{false};
    std::atomic<bool> loaded_{false};  // a reload has put its views in place
    std::atomic<int> droppedChoices_{0};  // by the reloads since the start
    std::mutex reloadMutex_;           // held for the length of a reload
    mutable std::mutex viewsMutex_;    // guards views_ (the pointer, not the views)
    std::shared_ptr<Views> views_;     // never null
    std::mutex pendingMutex_;          // guards pendingDeletions_
    std::vector<std::string> pendingDeletions_;  // marked by deleteContactWithId, in order
};
