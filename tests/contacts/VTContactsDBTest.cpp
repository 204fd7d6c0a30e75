// The facade over an address book of vCard files in a folder: reloads that
// keep the ticks, lose no change made while they run and say they are done
// only when the search indexes are whole; the views and their indexes;
// group edits routed by id, shown only when they were kept; and the ticks
// saved when the program goes to the background.
#include "contacts/VTContactsDB.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contacts/ContactsScreens.h"
#include "contacts/VTAddressBook.h"
#include "contacts/VTContact.h"
#include "contacts/VTLocalAddressBook.h"
#include "contacts/VTSource.h"
#include "core/search/VTSearchIndex.h"
#include "core/storage/SQDatabase.h"
#include "core/storage/SQResultSet.h"

#include "platform/addressbook/ContactFetchRequest.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/Predicate.h"
#include "platform/addressbook/SaveRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "shell/ShellPlugIns.h"
#include "tests/contacts/ContactsTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
namespace ab = pf::addressbook;

namespace {

using Strings = std::vector<std::string>;
constexpr double kStart = 1'700'000'000;  // 2023-11-14

// A folder store that runs a test's step as one of its reads begins or
// ends: the seam through which a change reaches the address book in the
// middle of a reload. It counts its reads of the cards.
class SteppedStore : public ab::FolderContactStore {
public:
    using FolderContactStore::FolderContactStore;

    // `step` runs once, as the `nth` read from now begins (1 = the next), or
    // once it has ended when `afterwards`.
    void atRead(int nth, std::function<void()> step, bool afterwards = false) {
        std::lock_guard<std::mutex> lock(mutex_);
        countdown_ = nth;
        step_ = std::move(step);
        afterwards_ = afterwards;
    }
    int reads() const { return reads_; }

protected:
    std::shared_ptr<const ab::StoreContents> load(bool locked, pf::Error* error) override {
        std::function<void()> step;
        bool afterwards = false;
        if (!locked) {
            ++reads_;
            std::lock_guard<std::mutex> lock(mutex_);
            if (step_ && --countdown_ == 0) {
                step = std::exchange(step_, nullptr);
                afterwards = afterwards_;
            }
        }
        if (step && !afterwards) step();
        auto contents = FolderContactStore::load(locked, error);
        if (step && afterwards) step();
        return contents;
    }

private:
    std::mutex mutex_;  // guards the three fields below
    int countdown_ = 0;
    std::function<void()> step_;
    bool afterwards_ = false;
    std::atomic<int> reads_{0};
};

Strings contactIdsOf(const VTContactsDB::ContactList& contacts) {
    Strings out;
    for (const auto& c : contacts) out.push_back(c->contactId);
    std::sort(out.begin(), out.end());
    return out;
}

class Facade : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        VTAddressBook::setAddressBookIsChanged(false);
        cards = std::make_unique<tabulink::test::CardFolder>(home() / "Library" / "AddressBook");
        cards->addContainer("phone", "", "local");
        cards->setDefaultContainer("phone");
    }

    void TearDown() override {
        EXPECT_TRUE(pf::waitForDetachedWork(60));
        ShellPlugIns::reset();
        VTContactsDB::setShared(nullptr);
        facade.reset();
        other.reset();
        store.reset();
    }

    void person(const std::string& uid, const std::string& given, const std::string& family,
                const std::string& container = "phone", Strings more = {}) {
        Strings lines = {"FN:" + given + " " + family, "N:" + family + ";" + given + ";;;"};
        lines.insert(lines.end(), more.begin(), more.end());
        cards->writeContact(container, uid, lines);
    }

    // The facade over the folder as it is now, made the shared one.
    void open() {
        store = std::make_shared<SteppedStore>(cards->root());
        facade = std::make_shared<VTContactsDB>(std::make_shared<VTAddressBook>(store),
                                                std::make_shared<VTLocalAddressBook>());
        VTContactsDB::setShared(facade);
    }

    // Someone else's change: another store object on the same folder adds a
    // contact and announces it, as the program's own saves do.
    std::string addElsewhere(const std::string& given) {
        if (!other) other = ab::FolderContactStore::open(cards->root());
        ab::ContactFields f;
        f.givenName = given;
        ab::SaveRequest request;
        const std::string id = request.addContact(f);
        pf::Error error;
        EXPECT_TRUE(other->execute(request, &error)) << error.localizedDescription;
        return id;
    }

    std::string selectionFile() const {
        return (home() / "Library" / "LocalAddressBook" / "selectedcontacts.plist").string();
    }

    Strings savedTicks() const {
        Strings out;
        const pf::Value file = tabulink::test::readPropertyListFile(selectionFile());
        for (const auto& v : file.arrayValue()) out.push_back(v.stringValue());
        return out;
    }

    // The uids an index holds of those asked about.
    Strings indexed(const std::string& name, const Strings& uids) {
        auto index = VTSearchIndex::createWithExistName(name, {}, "VTContact");
        Strings out;
        if (!index) return out;
        for (const auto& uid : uids)
            if (index->getUserDataWithUid(uid)) out.push_back(uid);
        return out;
    }

    pf::ScopedVirtualClock clock_{kStart};
    std::unique_ptr<tabulink::test::CardFolder> cards;
    std::shared_ptr<SteppedStore> store;
    std::shared_ptr<ab::FolderContactStore> other;
    std::shared_ptr<VTContactsDB> facade;
};

TEST_F(Facade, ATickedContactSurvivesAReloadAndADeletedOneGoes) {
    person("ann", "Ann", "Lee");
    person("bob", "Bob", "Ray");
    person("cy", "Cy", "Day");
    open();
    VTContactsDB::readAllFromDatabase();
    ASSERT_EQ(VTContactsDB::getContactsTotalNumber(), 3);
    VTContactsDB::getContactWithId("ann")->selected = true;
    VTContactsDB::getContactWithId("bob")->selected = true;
    // Saved from a worker, as the hub does before it reloads: the ticks are
    // read on the main thread.
    std::atomic<bool> saved{false};
    pf::detachNewThread([&saved] { saved = VTContactsDB::saveSelectedContacts(); });
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return saved.load(); }, 30));
    EXPECT_EQ(savedTicks(), (Strings{"ann", "bob"}));

    ASSERT_TRUE(VTContactsDB::deleteContactWithId("bob"));
    EXPECT_TRUE(VTContactsDB::getContactWithId("bob"));  // until the save
    ASSERT_TRUE(VTContactsDB::saveAddressBook());
    EXPECT_EQ(VTContactsDB::getContactWithId("bob"), nullptr);  // gone from the lists at once
    VTContactsDB::readAllFromDatabase();
    EXPECT_EQ(contactIdsOf(VTContactsDB::getAllSelectedContacts()), Strings{"ann"});
    EXPECT_EQ(VTContactsDB::getContactsSelectedTotalNumber(), 1);
    EXPECT_EQ(VTContactsDB::getContactWithId("bob"), nullptr);
    EXPECT_FALSE(VTContactsDB::getContactWithId("cy")->selected);
    ASSERT_TRUE(VTContactsDB::saveSelectedContacts());
    EXPECT_EQ(savedTicks(), Strings{"ann"});
    // The deleted card went to the trash, not away for ever.
    EXPECT_TRUE(fs::exists(cards->root() / ".trash" / "phone" / "bob.vcf"));
}

TEST_F(Facade, ContactsDeletedTogetherLeaveEveryViewAtOnce) {
    tabulink::test::ScopedTimeZone zone("Europe/Berlin");
    person("ann", "Ann", "Lee", "phone", {"ORG:Acme", "ADR;TYPE=HOME:;;1 Main St;Oslo;;0150;", "BDAY:1980-11-20"});
    person("bob", "Bob", "Ray", "phone", {"ORG:Bolt", "TEL;TYPE=CELL:555"});
    person("cy", "Cy", "Day", "phone", {"ORG:Bolt", "TEL;TYPE=CELL:556"});
    cards->writeGroup("phone", "crew", "Crew", {"ann", "bob"});
    open();
    VTContactsDB::readAllFromDatabase();
    ASSERT_EQ(VTContactsDB::getCompaniesTotalNumber(), 2);
    ASSERT_EQ(VTContactsDB::getNoPhoneContactsTotalNumber(), 1);

    // Marked first, deleted by the save, together.
    ASSERT_TRUE(VTContactsDB::deleteContactWithId("ann"));
    ASSERT_TRUE(VTContactsDB::deleteContactWithId("bob"));
    EXPECT_FALSE(VTContactsDB::deleteContactWithId("nobody"));
    EXPECT_EQ(VTContactsDB::getContactsTotalNumber(), 3);
    ASSERT_TRUE(VTContactsDB::saveAddressBook());

    EXPECT_EQ(contactIdsOf(VTContactsDB::getAllContacts()), Strings{"cy"});
    // A company, a city and a month left without anyone go; a group stays.
    const auto companies = VTContactsDB::getAllCompanies();
    ASSERT_EQ(companies.size(), 1u);
    EXPECT_EQ(companies[0]->name, "Bolt");
    EXPECT_EQ(companies[0]->count, 1);
    EXPECT_EQ(VTContactsDB::getCitiesTotalNumber(), 0);
    EXPECT_EQ(VTContactsDB::getAnniversaryContactsTotalNumber(), 0);
    EXPECT_EQ(VTContactsDB::getNoPhoneContactsTotalNumber(), 0);
    const auto groups = VTContactsDB::getAllGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->count, 0);
    EXPECT_EQ(VTContactsDB::getContactsWithGroupId("crew").value_or(VTContactsDB::ContactList{1}).size(), 0u);
    const auto sources = VTContactsDB::getAllSourceCategories();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]->count, 1);
    // The cards went to the trash; a reload finds what the views show.
    EXPECT_TRUE(fs::exists(cards->root() / ".trash" / "phone" / "ann.vcf"));
    VTContactsDB::readAllFromDatabase();
    EXPECT_EQ(contactIdsOf(VTContactsDB::getAllContacts()), Strings{"cy"});
    EXPECT_EQ(VTContactsDB::getCompaniesTotalNumber(), 1);
}

TEST_F(Facade, TheSavedTicksAreNotWipedBeforeTheFirstReload) {
    person("ann", "Ann", "Lee");
    open();
    ASSERT_TRUE(facade->localAddressBook()->saveAllSelectedContactIds({"ann"}));
    // Going to the background before the contacts were ever read.
    EXPECT_FALSE(VTContactsDB::saveSelectedContacts());
    EXPECT_EQ(savedTicks(), Strings{"ann"});
    VTContactsDB::readAllFromDatabase();
    EXPECT_TRUE(VTContactsDB::getContactWithId("ann")->selected);
}

TEST_F(Facade, TheViewsAndTheirQuestions) {
    tabulink::test::ScopedTimeZone zone("Europe/Berlin");
    person("ann", "Ann", "Lee", "phone",
           {"ORG:Acme", "TITLE:Boss", "TEL;TYPE=CELL:555", "ADR;TYPE=HOME:;;1 Main St;Oslo;;0150;", "BDAY:1980-11-20"});
    person("bob", "Bob", "Ray", "phone", {"ORG:Acme", "EMAIL;TYPE=WORK:bob@example.org"});
    cards->writeContact("phone", "firm", {"FN:Widgets", "ORG:Widgets", "X-ABShowAs:COMPANY"});
    open();
    VTContactsDB::readAllFromDatabase();

    auto companies = VTContactsDB::getAllCompanies();
    ASSERT_EQ(companies.size(), 2u);
    EXPECT_EQ(companies[0]->name, "Acme");
    EXPECT_EQ(companies[0]->detailName, "Ann Lee, Bob Ray");
    EXPECT_EQ(VTContactsDB::getCompaniesTotalNumber(), 2);
    EXPECT_EQ(contactIdsOf(*VTContactsDB::getContactsWithCompanyId("Acme")), (Strings{"ann", "bob"}));
    EXPECT_FALSE(VTContactsDB::getContactsWithCompanyId("Nobody Inc").has_value());
    EXPECT_EQ(VTContactsDB::getCitiesTotalNumber(), 1);
    EXPECT_EQ(contactIdsOf(*VTContactsDB::getContactsWithCityId("Oslo")), Strings{"ann"});
    EXPECT_EQ(VTContactsDB::getAllJobTitles()[0]->name, "Boss");
    EXPECT_EQ(contactIdsOf(*VTContactsDB::getContactsWithJobTitleId("Boss")), Strings{"ann"});

    EXPECT_EQ(VTContactsDB::getAnniversaryContactsTotalNumber(), 1);
    EXPECT_EQ(VTContactsDB::getAllAnniversaries()[0]->categoryId, "11");
    auto days = VTContactsDB::getAllAnniversaries("11");
    ASSERT_TRUE(days);
    ASSERT_EQ(days->size(), 2u);
    EXPECT_EQ((*days)[1]->alertNote, "6 Days left");  // 14 November to 20 November
    EXPECT_EQ(contactIdsOf(*VTContactsDB::getContactsWithAnniversaryId("11-20")), Strings{"ann"});
    EXPECT_EQ(contactIdsOf(*VTContactsDB::getContactsWithAnniversaryId("11")), Strings{"ann"});
    EXPECT_FALSE(VTContactsDB::getContactsWithAnniversaryId("12-24").has_value());
    EXPECT_FALSE(VTContactsDB::getAllAnniversaries("12").has_value());

    EXPECT_EQ(contactIdsOf(VTContactsDB::getNoPhoneContacts()), (Strings{"bob", "firm"}));
    EXPECT_EQ(VTContactsDB::getNoPhoneContactsTotalNumber(), 2);
    EXPECT_EQ(contactIdsOf(VTContactsDB::getNoPhoneAndEmailContacts()), Strings{"firm"});
    EXPECT_EQ(VTContactsDB::getNoNameContactsTotalNumber(), 0);

    // A record read again: the listed one takes the new data too.
    auto copy = std::make_shared<VTContact>("ann", "stale");
    person("ann", "Anna", "Lee", "phone", {"ORG:Acme"});
    VTContactsDB::updateContact(copy);
    EXPECT_EQ(copy->fullName, "Anna Lee");
    EXPECT_EQ(VTContactsDB::getContactWithId("ann")->fullName, "Anna Lee");
    EXPECT_EQ(VTContactsDB::getContactWithId("ann")->phoneNumbers.size(), 1u);  // padded, not shortened
    EXPECT_TRUE(VTContactsDB::getPersonWithContactId("ann").has_value());
    EXPECT_EQ(VTContactsDB::documentFilePath(), (home() / "Documents").string() + "/");

    // What a screen holds outlives the next reload, which makes new records.
    auto heldView = facade->allContacts();
    auto heldRows = VTContactsDB::getAllMutableGroups();
    VTContactsDB::readAllFromDatabase();
    EXPECT_EQ(heldView->getTotalNumber(), 3);
    EXPECT_EQ(heldView->getContactWithId("ann")->fullName, "Anna Lee");
    EXPECT_NE(heldView->getContactWithId("ann"), VTContactsDB::getContactWithId("ann"));
    EXPECT_TRUE(heldRows->empty());
}

TEST_F(Facade, AGroupFilesTheMembersTheAddressBookFetchesForIt) {
    // Names out of order, a member of another account, an id nobody has,
    // a member named twice, and groups with no member to show.
    cards->addContainer("work", "Office", "local");
    person("cy", "Cy", "Zed");
    person("ann", "Ann", "Lee");
    person("bob", "Bob", "Ray");
    person("ann2", "Ann", "Lee");
    person("wes", "Wes", "Wu", "work");
    cards->writeContact("phone", "firm", {"FN:Widgets", "ORG:Widgets", "X-ABShowAs:COMPANY"});
    cards->writeGroup("phone", "club", "Club", {"cy", "bob", "wes", "ghost", "ann2", "firm", "ann", "bob"});
    cards->writeGroup("phone", "lone", "Lone", {"wes"});
    cards->writeGroup("work", "team", "Team", {"wes", "ann"});
    cards->writeGroup("work", "none", "None", {});
    open();
    VTContactsDB::readAllFromDatabase();

    auto groups = facade->groupContacts();
    ASSERT_EQ(groups->getTotalNumbers(), 4);
    for (const char* id : {"club", "lone", "team", "none"}) {
        SCOPED_TRACE(id);
        Strings fetched;
        ASSERT_TRUE(store->enumerateContacts(
            ab::ContactFetchRequest{{ab::kContactGivenNameKey}, ab::Predicate::contactsInGroup(id),
                                    ab::ContactSortOrder::UserDefault},
            nullptr, [&](const ab::Contact& c, bool&) { fetched.push_back(c.identifier()); }));
        const std::int64_t row = groups->getIndexWithId(id);
        ASSERT_GE(row, 0);
        const Strings* filed = groups->getItemIds(row);
        ASSERT_TRUE(filed);
        EXPECT_EQ(*filed, fetched);  // the same members in the same order
        EXPECT_EQ(groups->getTotalItemsNumber(row), static_cast<std::int64_t>(fetched.size()));
    }
    // Neither the other account's member nor the unknown id, and Bob once.
    Strings club = *groups->getItemIds(groups->getIndexWithId("club"));
    std::sort(club.begin(), club.end());
    EXPECT_EQ(club, (Strings{"ann", "ann2", "bob", "cy", "firm"}));
    EXPECT_EQ(groups->getTotalItemsNumber(groups->getIndexWithId("lone")), 0);
}

TEST_F(Facade, TwoSourcesGetTheirIndexNamesInRowOrder) {
    cards->addContainer("work", "Office", "exchange");
    person("ann", "Ann", "Lee");
    person("bob", "Bob", "Ray", "work");
    person("cy", "Cy", "Day", "work");
    open();
    VTContactsDB::readAllFromDatabase();
    auto sources = VTContactsDB::getAllSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(VTContactsDB::getSourcesTotalNumber(), 2);
    // The rows go by size: the office first.
    EXPECT_EQ(sources[0]->sourceId, "work");
    EXPECT_EQ(sources[0]->indexFilePath, "SourceContactsIndex1");
    EXPECT_EQ(sources[1]->sourceId, "phone");
    EXPECT_EQ(sources[1]->indexFilePath, "SourceContactsIndex2");
    EXPECT_EQ(VTContactsDB::getAllSourceCategories()[0]->name, "Office (Exchange)");
    EXPECT_EQ(VTContactsDB::getSourceWithSourceId("phone"), sources[1]);

    const Strings everyone{"ann", "bob", "cy"};
    EXPECT_EQ(VTContactsDB::getAllContactsIndexFilePath(), "AllContactsIndex");
    EXPECT_EQ(indexed("AllContactsIndex", everyone), everyone);
    EXPECT_EQ(indexed("SourceContactsIndex1", everyone), (Strings{"bob", "cy"}));
    EXPECT_EQ(indexed("SourceContactsIndex2", everyone), Strings{"ann"});
}

// The lists of names follow the user's language: the order ICU's own
// collator for the locale gives the full names, asked directly, in either
// name order. A name of one part (only a given name, only a family name, or
// only the name a card shows, as phones hold "Mom" or "Cher") sorts by that
// word among the others.
TEST_F(Facade, NamesAreListedInTheOrderOfTheUsersLanguage) {
    const std::pair<const char*, const char*> people[] = {
        {"Søren", "Kierkegaard"}, {"Zoë", "Łukasiewicz"}, {"Émile", "Zola"},   {"Ólafur", "Þórðarson"},
        {"Åsa", "Öberg"},         {"Ängla", "Berg"},      {"Łucja", "Nowak"},  {"Lars", "Nilsson"},
        {"Maja", "Lind"},         {"Oskar", "Ek"},        {"Zygmunt", "Kowalski"}, {"Øystein", "Dahl"},
        {"Ewa", "Zając"},         {"adam", "Smith"},      {"Ülkü", "Aydın"},   {"Uwe", "Ohm"},
        // One part each.
        {"Cher", ""}, {"", "Madonna"}, {"Åke", ""}, {"", "Łoś"}, {"Ödön", ""}, {"", "Yu"},
    };
    const char* const shownOnly[] = {"Mom", "Dentist", "Ärla"};  // FN alone, no N
    int n = 0;
    for (const auto& [given, family] : people) {
        const std::string shown = std::string(given) + (*given && *family ? " " : "") + family;
        cards->writeContact("phone", "p" + std::to_string(n++),
                            {"FN:" + shown, std::string("N:") + family + ";" + given + ";;;", "ORG:Acme"});
    }
    for (const char* shown : shownOnly)
        cards->writeContact("phone", "p" + std::to_string(n++), {std::string("FN:") + shown, "ORG:Acme"});

    // The full names in a name order, each as the list shows it.
    auto fullNames = [&](bool givenFirst) {
        Strings out;
        for (const auto& [given, family] : people) {
            const std::string first = givenFirst ? given : family;
            const std::string second = givenFirst ? family : given;
            out.push_back(first + (!first.empty() && !second.empty() ? " " : "") + second);
        }
        out.insert(out.end(), std::begin(shownOnly), std::end(shownOnly));
        return out;
    };
    auto judged = [&](const char* locale, Strings names) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* collator = ucol_open(locale, &status);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
            UErrorCode s = U_ZERO_ERROR;
            return ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                    static_cast<int32_t>(b.size()), &s) == UCOL_LESS;
        });
        ucol_close(collator);
        return names;
    };
    auto namesOf = [](const VTContactsDB::ContactList& contacts) {
        Strings out;
        for (const auto& c : contacts) out.push_back(c->fullName);
        return out;
    };
    pf::Device& device = pf::Device::shared();
    struct Restore {
        pf::Device& device;
        std::string locale;
        ~Restore() { device.setLocale(locale); }
    } restore{device, device.locale()};

    std::map<std::string, Strings> orders;
    for (const bool givenFirst : {true, false}) {
        for (const char* locale : {"en_US", "de_DE", "sv_SE", "pl_PL"}) {
            SCOPED_TRACE(std::string(locale) + (givenFirst ? ", given name first" : ", family name first"));
            device.setLocale(locale);
            open();
            ASSERT_TRUE(store->setSortOrder(givenFirst ? ab::ContactSortOrder::GivenName
                                                       : ab::ContactSortOrder::FamilyName));
            VTContactsDB::readAllFromDatabase();
            const Strings expected = judged(locale, fullNames(givenFirst));
            EXPECT_EQ(namesOf(VTContactsDB::getAllContacts()), expected);
            EXPECT_EQ(namesOf(VTContactsDB::getContactsWithCompanyId("Acme").value_or(VTContactsDB::ContactList{})),
                      expected);
            EXPECT_EQ(namesOf(VTContactsDB::getNoPhoneContacts()), expected);
            // The compose list: the ticked contacts, in the list's order.
            for (const auto& contact : VTContactsDB::getAllContacts()) contact->selected = true;
            EXPECT_EQ(namesOf(VTContactsDB::getAllSelectedContacts()), expected);
            if (givenFirst) orders[locale] = expected;
        }
    }
    // The names tell the locales apart, and none orders them by code point.
    Strings byCodePoint = fullNames(true);
    std::sort(byCodePoint.begin(), byCodePoint.end());
    EXPECT_NE(orders["de_DE"], orders["sv_SE"]);
    EXPECT_NE(orders["en_US"], orders["pl_PL"]);
    for (const auto& [locale, order] : orders) EXPECT_NE(order, byCodePoint) << locale;
}

TEST_F(Facade, TheAccessCheckReadsNoCardAndAReloadReadsTheBookOnce) {
    for (int i = 0; i < 300; ++i) person("p" + std::to_string(i), "P", std::to_string(i));
    open();
    VTAddressBook::setDefaultStore(store);
    struct Restore {
        ~Restore() { VTAddressBook::setDefaultStore(nullptr); }
    } restore;
    // What the hub asks on the main thread as it appears.
    EXPECT_TRUE(VTAddressBook::canAccessContacts());
    EXPECT_FALSE(VTAddressBook::shared()->waitingForAuthorizing());
    EXPECT_TRUE(VTAddressBook::isFirstNameFirst());
    EXPECT_FALSE(VTContactsDB::isUpdating());
    EXPECT_EQ(VTContactsDB::getContactsSelectedTotalNumber(), 0);
    EXPECT_EQ(store->reads(), 0);

    // The reload reads the book once, and the next once more.
    VTContactsDB::readAllFromDatabase();
    EXPECT_EQ(store->reads(), 1);
    EXPECT_EQ(VTContactsDB::getContactsTotalNumber(), 300);
    VTContactsDB::readAllFromDatabase();
    EXPECT_EQ(store->reads(), 2);
}

TEST_F(Facade, AChangeMadeWhileAReloadRunsIsNotLost) {
    person("ann", "Ann", "Lee");
    open();
    const int before = store->reads();
    VTContactsDB::readAllFromDatabase();
    ASSERT_EQ(store->reads() - before, 1);
    // After the reload has read the book, while it files and indexes what
    // it read, someone adds a contact.
    std::string late;
    store->atRead(1, [&] { late = addElsewhere("Late"); }, /*afterwards=*/true);
    VTContactsDB::readAllFromDatabase();
    ASSERT_FALSE(late.empty());
    EXPECT_EQ(VTContactsDB::getContactWithId(late), nullptr);
    EXPECT_TRUE(VTContactsDB::addressBookIsChanged());  // so the next look reloads
    VTContactsDB::readAllFromDatabase();
    EXPECT_NE(VTContactsDB::getContactWithId(late), nullptr);
    EXPECT_FALSE(VTContactsDB::addressBookIsChanged());
}

TEST_F(Facade, ReloadsRacingOutsideChangesLoseNothing) {
    for (int i = 0; i < 20; ++i) person("p" + std::to_string(i), "P", std::to_string(i));
    open();
    std::atomic<bool> reloaded{false}, changed{false};
    pf::detachNewThread([&reloaded] {
        for (int i = 0; i < 4; ++i) VTContactsDB::readAllFromDatabase();
        reloaded = true;
    }, "reload");
    pf::detachNewThread([this, &changed] {
        for (int i = 0; i < 15; ++i) addElsewhere("Added" + std::to_string(i));
        changed = true;
    }, "change");
    // Meanwhile the main thread looks at the views as the screens do.
    std::int64_t seen = 0;
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] {
        for (const auto& c : VTContactsDB::getAllContacts()) seen += static_cast<std::int64_t>(c->fullName.size());
        (void)VTContactsDB::isUpdating();
        return reloaded && changed;
    }, 120));
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    EXPECT_GT(seen, 0);
    if (!VTContactsDB::addressBookIsChanged()) {
        // No change came after the last read began: it saw them all.
        EXPECT_EQ(VTContactsDB::getContactsTotalNumber(), 35);
    }
    VTContactsDB::readAllFromDatabase();
    EXPECT_EQ(VTContactsDB::getContactsTotalNumber(), 35);
    EXPECT_FALSE(VTContactsDB::addressBookIsChanged());
}

TEST_F(Facade, TheIndexesAreWholeWhenTheReloadSaysItIsDone) {
    person("ann", "Ann", "Lee");
    open();
    VTContactsDB::readAllFromDatabase();
    Strings everyone{"ann"};
    for (int i = 0; i < 40; ++i) {
        person("n" + std::to_string(i), "New", std::to_string(i));
        everyone.push_back("n" + std::to_string(i));
    }
    std::sort(everyone.begin(), everyone.end());
    std::atomic<bool> reading{false}, updatingWhileReading{false};
    store->atRead(1, [&] {
        updatingWhileReading = VTContactsDB::isUpdating();
        reading = true;
    });
    pf::detachNewThread([] { VTContactsDB::readAllFromDatabase(); }, "reload");
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return reading.load(); }, 30));
    EXPECT_TRUE(updatingWhileReading);
    // The moment it says it is done, a list may open the index: look at once.
    while (VTContactsDB::isUpdating()) std::this_thread::yield();
    EXPECT_EQ(indexed(VTContactsDB::getAllContactsIndexFilePath(), everyone), everyone);
    EXPECT_EQ(VTContactsDB::getContactsTotalNumber(), 41);
}

TEST_F(Facade, AStartWithNothingChangedWritesNoIndexAndAnOutsideChangeIsFoundAfterTheNext) {
    cards->addContainer("work", "Office", "exchange");
    person("ann", "Ann", "Lee");
    person("bob", "Bob", "Ray", "phone", {"TEL:+1 555 0100"});
    person("cy", "Cy", "Day", "work");
    const std::vector<std::string> names{"AllContactsIndex", "SourceContactsIndex1", "SourceContactsIndex2"};
    auto pathOf = [](const std::string& name) { return VTSearchIndex::libraryFilePath() + "vtindex_" + name + ".sqlite"; };
    // Each index file's last write as the system keeps it, after setting
    // them all back to 2001: a write since shows.
    auto setBack = [&] {
        const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        for (const auto& name : names) EXPECT_EQ(::utimensat(AT_FDCWD, pathOf(name).c_str(), old, 0), 0) << name;
    };
    auto written = [&] {
        Strings out;
        for (const auto& name : names) {
            struct stat st {};
            if (::stat(pathOf(name).c_str(), &st) != 0 || st.st_mtim.tv_sec != 1'000'000'000) out.push_back(name);
        }
        return out;
    };
    // The uids the index's search finds for `typed`.
    auto found = [](const std::string& name, const std::string& typed) {
        auto db = SQDatabase::databaseWithPath(VTSearchIndex::libraryFilePath() + "vtindex_" + name + ".sqlite");
        Strings out;
        if (db->open())
            if (auto rs = db->executeQuery("SELECT uid FROM userindex WHERE words MATCH ?",
                                           VTSearchIndex::matchQuery(VTSearchIndex::searchWords(typed)))) {
                while (rs->next()) out.push_back(rs->stringForColumn("uid").value_or(""));
                rs->close();
            }
        db->close();
        std::sort(out.begin(), out.end());
        return out;
    };

    open();
    VTContactsDB::readAllFromDatabase();
    EXPECT_EQ(found("AllContactsIndex", "0100"), Strings{"bob"});
    // The program started again on the same address book.
    setBack();
    open();
    VTContactsDB::readAllFromDatabase();
    EXPECT_EQ(written(), Strings{});
    EXPECT_EQ(VTContactsDB::getContactsTotalNumber(), 3);

    // Another program, while this one is not running, changes Bob's number
    // and removes Cy.
    person("bob", "Bob", "Ray", "phone", {"TEL:+1 555 0199"});
    ASSERT_TRUE(fs::remove(cards->cardPath("work", "cy")));
    setBack();
    open();
    VTContactsDB::readAllFromDatabase();
    EXPECT_EQ(found("AllContactsIndex", "0199"), Strings{"bob"});
    EXPECT_EQ(found("AllContactsIndex", "0100"), Strings{});
    EXPECT_EQ(found("AllContactsIndex", "day"), Strings{});
    EXPECT_EQ(indexed("AllContactsIndex", {"ann", "bob", "cy"}), (Strings{"ann", "bob"}));
    // The phone's own index took the change too.
    for (const auto& source : VTContactsDB::getAllSources())
        if (source->sourceId == "phone") EXPECT_EQ(found(source->indexFilePath, "0199"), Strings{"bob"});
    const Strings changed = written();
    EXPECT_NE(std::find(changed.begin(), changed.end(), "AllContactsIndex"), changed.end());
}

TEST_F(Facade, RenamingAnInAppGroupChangesItsRowAndTheFile) {
    person("ann", "Ann", "Lee");
    person("bob", "Bob", "Ray");
    open();
    VTContactsDB::readAllFromDatabase();
    ASSERT_TRUE(VTContactsDB::addGroupWithName("Crew", {"ann", "bob"}, nullptr));
    auto rows = VTContactsDB::getAllMutableGroups();
    ASSERT_EQ(rows->size(), 1u);
    const std::string id = (*rows)[0]->categoryId;
    EXPECT_EQ(id, "local_1");
    EXPECT_EQ(VTContactsDB::getSourceWithGroupId(id), nullptr);

    ASSERT_TRUE(VTContactsDB::updateGroupWithId(id, "Team", {"bob"}));
    EXPECT_EQ((*rows)[0]->name, "Team");  // the row the list holds
    EXPECT_EQ((*rows)[0]->count, 1);
    EXPECT_EQ(contactIdsOf(*VTContactsDB::getContactsWithGroupId(id)), Strings{"bob"});
    const pf::Value archive = tabulink::test::readPropertyListFile(facade->localAddressBook()->dataFilePath());
    const auto& file = archive.arrayValue();
    ASSERT_EQ(file.size(), 1u);
    auto group = std::dynamic_pointer_cast<VTLocalGroup>(pf::KeyedUnarchiver::objectFromValue(file[0]));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->groupName, "Team");
    EXPECT_EQ(group->contacts, Strings{"bob"});

    // It comes back with the next reload.
    VTContactsDB::readAllFromDatabase();
    EXPECT_EQ(VTContactsDB::getAllGroups()[0]->name, "Team");
    ASSERT_TRUE(VTContactsDB::deleteGroupWithId(id));
    EXPECT_EQ(VTContactsDB::getGroupsTotalNumber(), 0);
    EXPECT_FALSE(VTContactsDB::getContactsWithGroupId(id).has_value());
}

TEST_F(Facade, AddressBookGroupsAreEditedThere) {
    cards->addContainer("work", "Office", "exchange");
    person("ann", "Ann", "Lee");
    person("bob", "Bob", "Ray");
    person("out", "Out", "Sider", "work");
    cards->writeGroup("phone", "crew", "Crew", {"ann"});
    open();
    VTContactsDB::readAllFromDatabase();
    ASSERT_EQ(VTContactsDB::getGroupsTotalNumber(), 1);
    EXPECT_EQ(VTContactsDB::getSourceWithGroupId("crew")->sourceId, "phone");

    ASSERT_TRUE(VTContactsDB::updateGroupWithId("crew", "Crew", {"ann", "bob"}));
    EXPECT_EQ(VTContactsDB::getAllGroups()[0]->detailName, "Ann Lee, Bob Ray");
    auto source = VTContactsDB::getSourceWithSourceId("phone");
    ASSERT_TRUE(VTContactsDB::addGroupWithName("Pair", {"bob"}, source));
    EXPECT_EQ(VTContactsDB::getGroupsTotalNumber(), 2);

    VTContactsDB::readAllFromDatabase();
    auto groups = VTContactsDB::getAllGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->categoryId, "crew");
    EXPECT_EQ(groups[0]->count, 2);
    EXPECT_EQ(groups[1]->name, "Pair");
    EXPECT_FALSE(VTLocalAddressBook::isLocalGroupId(groups[1]->categoryId));
    ASSERT_TRUE(VTContactsDB::deleteGroupWithId("crew"));
    EXPECT_EQ(VTContactsDB::getGroupsTotalNumber(), 1);
    EXPECT_FALSE(VTContactsDB::getContactsWithGroupId("crew").has_value());
}

// A ticked contact whose card has no UID joins a group: its card is given
// one. Edited again before any reload (the lists still hold the id it had),
// the group keeps it; after the reload it is still ticked, under its UID.
TEST_F(Facade, ATickedCardWithoutAUidStaysTickedAndInItsGroupOnceGivenOne) {
    person("ann", "Ann", "Lee");
    tabulink::test::writeFileBytes(cards->root() / "phone" / "gil.vcf",
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Gil Gray\r\nN:Gray;Gil;;;\r\nEND:VCARD\r\n");
    open();
    VTContactsDB::readAllFromDatabase();
    ASSERT_TRUE(VTContactsDB::getContactWithId("gil"));
    VTContactsDB::getContactWithId("gil")->selected = true;

    ASSERT_TRUE(VTContactsDB::addGroupWithName("Pair", {"gil", "ann"}, VTContactsDB::getSourceWithSourceId("phone")));
    std::string pair;
    for (const auto& row : VTContactsDB::getAllGroups())
        if (row->name == "Pair") pair = row->categoryId;
    ASSERT_FALSE(pair.empty());
    ASSERT_TRUE(VTContactsDB::updateGroupWithId(pair, "Pair", {"gil", "ann"}));

    ASSERT_TRUE(VTContactsDB::saveSelectedContacts());
    VTContactsDB::readAllFromDatabase();
    const auto ticked = VTContactsDB::getAllSelectedContacts();
    ASSERT_EQ(ticked.size(), 1u);
    EXPECT_EQ(ticked[0]->firstName, "Gil");
    EXPECT_NE(ticked[0]->contactId, "gil");
    const auto members = VTContactsDB::getContactsWithGroupId(pair);
    ASSERT_TRUE(members);
    Strings ids = contactIdsOf(*members);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (Strings{ticked[0]->contactId, "ann"}));
    const auto card = tabulink::test::readFileBytes(cards->root() / "phone" / "gil.vcf");
    EXPECT_NE(std::string(card.begin(), card.end()).find("\r\nUID:" + ticked[0]->contactId + "\r\n"),
              std::string::npos);
    ASSERT_TRUE(VTContactsDB::saveSelectedContacts());
    EXPECT_EQ(savedTicks(), Strings{ticked[0]->contactId});
}

// Ticks and an in-app group's members on cards without a UID (named by
// their files), kept across reloads while a phone's numbered export is run
// again: each stays on the person chosen or is dropped, and counted; none
// moves to the card that now has the file. Those kept by an earlier program
// (the id alone) stay while their cards' files are as they were, and are
// dropped once those changed.
TEST_F(Facade, TicksAndInAppMembersStayWithThePeopleChosen) {
    const fs::path folder = cards->root() / "phone";
    auto card = [](const std::string& family, const std::string& given, const std::string& more) {
        return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + family + ";" + given + "\r\n" + more + "END:VCARD\r\n";
    };
    const std::string alf = card("Aas", "Alf", "TEL;CELL:+4790000001\r\n");
    const std::string ann = card("Lie", "Ann", "TEL;CELL:+4790000002\r\n");
    const std::string henrik = card("Olsen", "Henrik", "TEL;CELL:+4790000003\r\n");
    const std::string greta = card("Berg", "Greta", "TEL;CELL:+4790000004\r\n");
    const std::string henrikEdited =
        card("Olsen", "Henrik", "TEL;CELL:+4790000003\r\nEMAIL:henrik@example.com\r\nNOTE:met in Bergen\r\n");
    using Files = std::vector<std::pair<std::string, std::string>>;
    const Files before{{"001.vcf", ann}, {"002.vcf", henrik}, {"003.vcf", greta}};
    const struct {
        const char* name;
        bool keptEarlier;  // the ticks and the group as an earlier program kept them: ids alone
        Files after;
        Strings chosen;    // first names of the ticked contacts and of the group's members
        int dropped;
    } cases[] = {
        {"RunAgainWithANewFirst", false,
         {{"001.vcf", alf}, {"002.vcf", ann}, {"003.vcf", henrik}, {"004.vcf", greta}}, {"Greta", "Henrik"}, 0},
        {"HenrikGoneGretaMovedUp", false, {{"001.vcf", ann}, {"002.vcf", greta}}, {"Greta"}, 2},
        {"EditedByAnotherProgram", false, {{"001.vcf", ann}, {"002.vcf", henrikEdited}, {"003.vcf", greta}},
         {"Greta", "Henrik"}, 0},
        {"KeptEarlierFilesAsTheyWere", true, before, {"Greta", "Henrik"}, 0},
        {"KeptEarlierThenRunAgain", true,
         {{"001.vcf", alf}, {"002.vcf", ann}, {"003.vcf", henrik}, {"004.vcf", greta}}, {}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home() / "Library" / "LocalAddressBook");
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".vcf") fs::remove(entry.path());
        for (const auto& [file, text] : before) tabulink::test::writeFileBytes(folder / file, text);
        open();
        std::string group;
        if (c.keptEarlier) {
            // Written a while after the cards, as a tick or an edit comes.
            ASSERT_TRUE(facade->localAddressBook()->saveAllSelectedContactIds({"002", "003"}));
            ASSERT_TRUE(facade->localAddressBook()->addGroupWithGroupName("Pair", {"002", "003"}, group));
            for (const std::string& f : {facade->localAddressBook()->selectedContactsDataFilePath(),
                                         facade->localAddressBook()->dataFilePath()})
                fs::last_write_time(f, fs::file_time_type::clock::now() + std::chrono::minutes(1));
        } else {
            VTContactsDB::readAllFromDatabase();
            VTContactsDB::getContactWithId("002")->selected = true;
            VTContactsDB::getContactWithId("003")->selected = true;
            ASSERT_TRUE(VTContactsDB::saveSelectedContacts());
            ASSERT_TRUE(VTContactsDB::addGroupWithName("Pair", {"002", "003"}, nullptr));
            group = VTContactsDB::getAllGroups()[0]->categoryId;
        }
        if (c.after != before) {
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".vcf") fs::remove(entry.path());
            for (const auto& [file, text] : c.after) {
                tabulink::test::writeFileBytes(folder / file, text);
                fs::last_write_time(folder / file, fs::file_time_type::clock::now() + std::chrono::hours(1));
            }
        }
        VTContactsDB::readAllFromDatabase();
        auto firstNames = [](const VTContactsDB::ContactList& list) {
            Strings out;
            for (const auto& contact : list) out.push_back(contact->firstName);
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(firstNames(VTContactsDB::getAllSelectedContacts()), c.chosen);
        EXPECT_EQ(firstNames(VTContactsDB::getContactsWithGroupId(group).value_or(VTContactsDB::ContactList{})), c.chosen);
        EXPECT_EQ(VTContactsDB::getDroppedChoices(), c.dropped);
        // Kept as the people they are: a reload more changes nothing, and
        // the files name the ids those people have now.
        VTContactsDB::readAllFromDatabase();
        EXPECT_EQ(firstNames(VTContactsDB::getAllSelectedContacts()), c.chosen);
        EXPECT_EQ(VTContactsDB::getDroppedChoices(), c.dropped);
        const auto ticked = facade->localAddressBook()->readAllSelectedContacts();
        ASSERT_TRUE(ticked);
        ASSERT_EQ(ticked->size(), c.chosen.size());
        for (const auto& choice : *ticked) {
            EXPECT_TRUE(choice.person()) << choice.id();
            EXPECT_TRUE(VTContactsDB::getContactWithId(choice.id())) << choice.id();
        }
    }
}

TEST_F(Facade, AGroupEditThatWasNotKeptIsNotShown) {
    cards->addContainer("work", "Office", "exchange");
    person("ann", "Ann", "Lee");
    person("out", "Out", "Sider", "work");
    cards->writeGroup("phone", "crew", "Crew", {"ann"});
    open();
    VTContactsDB::readAllFromDatabase();
    const auto crewCard = tabulink::test::readFileBytes(cards->cardPath("phone", "crew"));
    auto rows = VTContactsDB::getAllMutableGroups();

    // The address book refuses a member of another account: nothing changes.
    pf::Error error;
    EXPECT_FALSE(VTContactsDB::updateGroupWithId("crew", "Mixed", {"ann", "out"}, &error));
    EXPECT_FALSE(error.localizedDescription.empty());
    EXPECT_EQ((*rows)[0]->name, "Crew");
    EXPECT_EQ(contactIdsOf(*VTContactsDB::getContactsWithGroupId("crew")), Strings{"ann"});
    EXPECT_EQ(tabulink::test::readFileBytes(cards->cardPath("phone", "crew")), crewCard);
    EXPECT_FALSE(VTContactsDB::addGroupWithName("Mixed", {"ann", "out"}, VTContactsDB::getSourceWithSourceId("phone")));
    EXPECT_EQ(rows->size(), 1u);
    EXPECT_FALSE(VTContactsDB::deleteGroupWithId("no-such-group"));
    EXPECT_EQ(rows->size(), 1u);

    // The in-app book cannot write its file.
    ASSERT_TRUE(VTContactsDB::addGroupWithName("Local", {"ann"}, nullptr));
    ASSERT_EQ(rows->size(), 2u);
    const std::string abFile = facade->localAddressBook()->dataFilePath();
    fs::remove(abFile);
    fs::create_directories(abFile);
    EXPECT_FALSE(VTContactsDB::updateGroupWithId("local_1", "Renamed", {"ann"}));
    EXPECT_FALSE(VTContactsDB::deleteGroupWithId("local_1"));
    EXPECT_EQ(VTContactsDB::getAllGroups().size(), 2u);
    std::int64_t local = -1;
    for (std::size_t i = 0; i < rows->size(); ++i)
        if ((*rows)[i]->categoryId == "local_1") local = static_cast<std::int64_t>(i);
    ASSERT_GE(local, 0);
    EXPECT_EQ((*rows)[static_cast<std::size_t>(local)]->name, "Local");
}

TEST_F(Facade, OutsideChangesToTheFolderRaiseTheFlag) {
    person("ann", "Ann", "Lee");
    open();
    VTContactsDB::readAllFromDatabase();
    EXPECT_FALSE(VTContactsDB::addressBookIsChanged());
    person("bob", "Bob", "Ray");  // another program writes a card
    EXPECT_TRUE(pf::RunLoop::main().runUntil([] { return VTContactsDB::addressBookIsChanged(); }, 30));
    VTContactsDB::readAllFromDatabase();
    EXPECT_NE(VTContactsDB::getContactWithId("bob"), nullptr);
}

TEST_F(Facade, GoingToTheBackgroundSavesTheTicksUnlessAReloadIsAtWork) {
    person("ann", "Ann", "Lee");
    registerContactsScreens();
    // Nothing to do before there is a facade at all.
    EXPECT_FALSE(ShellPlugIns::contactsAreUpdating());
    ShellPlugIns::saveSelectedContacts();
    EXPECT_FALSE(fs::exists(selectionFile()));

    open();
    std::atomic<bool> updatingWhileReading{false};
    store->atRead(1, [&] { updatingWhileReading = ShellPlugIns::contactsAreUpdating(); });
    VTContactsDB::readAllFromDatabase();
    EXPECT_TRUE(updatingWhileReading);
    EXPECT_FALSE(ShellPlugIns::contactsAreUpdating());
    VTContactsDB::getContactWithId("ann")->selected = true;
    ShellPlugIns::saveSelectedContacts();
    EXPECT_EQ(savedTicks(), Strings{"ann"});
}

}  // namespace
