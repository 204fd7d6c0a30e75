// The reader over an address book held in memory: records as the screens
// see them, everything filed into the views, group edits made whole or not
// at all, containers as sources, and the change flag.
#include "contacts/VTAddressBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "contacts/VTAllContacts.h"
#include "contacts/VTAnniversaryContacts.h"
#include "contacts/VTCategoryContacts.h"
#include "contacts/VTContact.h"
#include "contacts/VTGroupContacts.h"
#include "contacts/VTSource.h"
#include "contacts/VTSourceContacts.h"
#include "platform/addressbook/AddressBookErrors.h"
#include "platform/addressbook/Labels.h"
#include "platform/addressbook/MemoryContactStore.h"
#include "platform/photos/Image.h"
#include "tests/contacts/ContactsTestSupport.h"

namespace ab = pf::addressbook;

namespace {

using Strings = std::vector<std::string>;

// Takes a copy and sorts it, so member lists can be compared without depending on the store's
// order.
Strings sorted(Strings list) {
    std::sort(list.begin(), list.end());
    return list;
}

// A one-pixel PNG picture.
constexpr const char* kPicture =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// An address book in memory that counts its reads.
class CountingStore : public ab::MemoryContactStore {
public:
    // Counts every load, including ones that fail. The thumbnail tests compare counts taken before
    // and after a call to show a cached answer skipped the store.
    std::atomic<int> reads{0};

protected:
    // Counts and then defers entirely to the memory store, so behaviour is unchanged.
    std::shared_ptr<const ab::StoreContents> load(bool locked, pf::Error* error) override {
        ++reads;
        return MemoryContactStore::load(locked, error);
    }
};

class Reader : public testing::Test {
protected:
    // The change flag is static and outlives each test, so it is cleared before every test.
    void SetUp() override { VTAddressBook::setAddressBookIsChanged(false); }

    // The id is assigned by the request before it runs, and an empty container means the store's
    // default container.
    std::string add(const ab::ContactFields& fields, const std::string& container = {}) {
        ab::SaveRequest request;
        const std::string id = request.addContact(fields, container);
        pf::Error error;
        EXPECT_TRUE(store->execute(request, &error)) << error.localizedDescription;
        return id;
    }
    std::string person(const std::string& given, const std::string& family, const std::string& container = {}) {
        ab::ContactFields f;
        f.givenName = given;
        f.familyName = family;
        return add(f, container);
    }
    // The group and all its memberships go in one request, so they are saved together.
    std::string group(const std::string& name, const Strings& members, const std::string& container = {}) {
        ab::SaveRequest request;
        const std::string id = request.addGroup(ab::Group{"", name}, container);
        for (const auto& m : members) request.addMember(m, id);
        EXPECT_TRUE(store->execute(request));
        return id;
    }
    // Fetches with exactly the keys the reader declares, so getContact sees what the app would
    // see, and gives nullptr when the id is unknown.
    std::shared_ptr<VTContact> read(const std::string& id) {
        auto contact = store->unifiedContact(id, VTAddressBook::kReadKeys());
        EXPECT_TRUE(contact.has_value());
        return contact ? reader->getContact(*contact) : nullptr;
    }
    // Asks the store directly, not the reader, and a failed query yields an empty, sorted list.
    Strings members(const std::string& groupId) {
        Strings out;
        const auto found = store->unifiedContacts(ab::Predicate::contactsInGroup(groupId), {});
        for (const auto& c : found.value_or(std::vector<ab::Contact>{})) out.push_back(c.identifier());
        std::sort(out.begin(), out.end());
        return out;
    }
    // "(none)" marks a group the reader cannot find.
    std::string groupName(const std::string& groupId) {
        auto g = reader->getGroupFromRecordID(groupId);
        return g ? g->name : "(none)";
    }

    // The reader wraps the counting store. Tests change the store directly and then check what the
    // reader reports.
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>();
    std::shared_ptr<VTAddressBook> reader = std::make_shared<VTAddressBook>(store);
};

// Non-empty parts are joined with single blanks. Given-name order is prefix, given, middle,
// family, suffix, and family-name order is prefix, family, middle, given, suffix, so "Dr. Lee
// Marie Ann Jr.".
TEST_F(Reader, FullNameInTheUsersOrderWithoutDoubleBlanks) {
    const struct {
        const char *prefix, *given, *middle, *family, *suffix;
        const char* givenFirst;
        const char* familyFirst;
    } cases[] = {
        {"Dr.", "Ann", "Marie", "Lee", "Jr.", "Dr. Ann Marie Lee Jr.", "Dr. Lee Marie Ann Jr."},
        {"", "Ann", "", "Lee", "", "Ann Lee", "Lee Ann"},
        {"", "", "", "Lee", "", "Lee", "Lee"},
        {"Dr.", "", "", "", "", "Dr.", "Dr."},
        {"", "Ann", "", "", "Sr.", "Ann Sr.", "Ann Sr."},
        {"", "", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.givenFirst);
        ab::ContactFields f;
        f.namePrefix = c.prefix;
        f.givenName = c.given;
        f.middleName = c.middle;
        f.familyName = c.family;
        f.nameSuffix = c.suffix;
        const std::string id = add(f);
        // The order is set before each read because the reader takes it from the store at read
        // time.
        store->setSortOrder(ab::ContactSortOrder::GivenName);
        EXPECT_EQ(read(id)->fullName, c.givenFirst);
        store->setSortOrder(ab::ContactSortOrder::FamilyName);
        EXPECT_EQ(read(id)->fullName, c.familyFirst);
        auto contact = read(id);
        EXPECT_EQ(contact->firstName, c.given);
        EXPECT_EQ(contact->middleName, c.middle);
        EXPECT_EQ(contact->lastName, c.family);
    }
}

// 60 entries are stored in each list, and only the first 50 of each are read.
TEST_F(Reader, AtMostFiftyOfEachListAreRead) {
    ab::ContactFields f;
    f.givenName = "Many";
    for (int i = 0; i < 60; ++i) {
        f.phoneNumbers.push_back({ab::kLabelPhoneNumberMobile, "+1 555 " + std::to_string(1000 + i)});
        f.emailAddresses.push_back({ab::kLabelWork, "m" + std::to_string(i) + "@example.org"});
        f.dates.push_back({ab::kLabelDateAnniversary, ab::ContactDate{2000, 1 + i % 12, 1 + i % 28}});
    }
    auto contact = read(add(f));
    EXPECT_EQ(contact->phoneNumbers.size(), 50u);
    EXPECT_EQ(contact->phoneNumberLabels.size(), 50u);
    // The last kept number is index 49, so 1000 + 49 gives 1049.
    EXPECT_EQ(contact->phoneNumbers.back(), "+1 555 1049");
    EXPECT_EQ(contact->emailAddresses.size(), 50u);
    EXPECT_EQ(contact->anniversaries.size(), 50u);
}

// A wrapped system label is unwrapped. An empty or blank phone or e-mail label becomes "Other",
// and a date label becomes "Anniversary" only when it is empty.
TEST_F(Reader, LabelsAreUnwrappedAndMissingOnesFilledIn) {
    const struct {
        std::string label;
        const char* phoneLabel;
        const char* dateLabel;
    } cases[] = {
        {ab::kLabelPhoneNumberMobile, "Mobile", "Mobile"},
        {ab::kLabelHome, "Home", "Home"},
        {"Boat", "Boat", "Boat"},
        {"  Boat  ", "Boat", "  Boat  "},  // phone labels are trimmed, date labels not
        {"", "Other", "Anniversary"},
        {"_$!< >!$_", "Other", " "},
        {ab::kLabelPhoneNumberiPhone, "iPhone", "iPhone"},
    };
    // "_$!< >!$_" unwraps to a single blank. The date keeps it, while phone and e-mail labels trim
    // it to nothing and fall back to "Other".
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.label + "\"");
        ab::ContactFields f;
        f.givenName = "L";
        f.phoneNumbers = {{c.label, "555"}};
        f.emailAddresses = {{c.label, "l@example.org"}};
        f.dates = {{c.label, ab::ContactDate{1999, 5, 6}}};
        auto contact = read(add(f));
        EXPECT_EQ(contact->phoneNumberLabels, Strings{c.phoneLabel});
        EXPECT_EQ(contact->emailAddressLabels, Strings{c.phoneLabel});
        EXPECT_EQ(contact->anniversaryLabels, Strings{c.dateLabel});
    }
}

// The text between "_$!<" and ">!$_" is kept and anything around it is dropped. A missing closer
// keeps the rest of the text, and two wrappings leave the text unchanged.
TEST(VTAddressBookLabels, Unwrapping) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"_$!<Home>!$_", "Home"},       {"_$!<HomeFAX>!$_", "HomeFAX"}, {"Boat", "Boat"},
        {"", ""},                       {"_$!<Home", "Home"},           {"x_$!<Home>!$_y", "Home"},
        {"_$!<a>!$__$!<b>!$_", "_$!<a>!$__$!<b>!$_"},  // two wrappings: left as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VTAddressBook::unwrapPropertyLabel(c.text), c.expected);
    }
}

// Berlin is pinned because birthdays and anniversaries are compared as local midnights.
TEST_F(Reader, TheRestOfTheRecord) {
    tabulink::test::ScopedTimeZone zone("Europe/Berlin");
    ab::ContactFields f;
    f.givenName = "Ann";
    f.nickname = "Annie";
    f.organizationName = "Acme";
    f.departmentName = "Sales";
    f.jobTitle = "Boss";
    f.birthday = ab::ContactDate{1980, 2, 29};
    // The yearless date is read in the year 2000 and the Chinese-calendar date is kept. The 30th
    // of February is dropped, leaving two anniversaries.
    f.dates = {{ab::kLabelDateAnniversary, ab::ContactDate{std::nullopt, 6, 13}},
               {"Lunar", ab::ContactDate{2020, 1, 1, "chinese"}},
               {"Bad", ab::ContactDate{2021, 2, 30}}};  // no such day: skipped
    // " Oslo " and "Oslo" trim to the same city, which is listed once, while both zip codes are
    // kept after trimming.
    f.postalAddresses = {{ab::kLabelHome, ab::PostalAddress{"1 Main St", "", " Oslo ", "", "", "0150", "", ""}},
                         {ab::kLabelWork, ab::PostalAddress{"", "", "Oslo", "", "", " 0151", "", ""}}};
    auto contact = read(add(f));
    EXPECT_EQ(contact->sourceId, ab::MemoryContactStore::kDefaultContainerId);
    EXPECT_EQ(contact->nickName, "Annie");
    EXPECT_EQ(contact->company, "Acme");
    EXPECT_EQ(contact->department, "Sales");
    EXPECT_EQ(contact->jobTitle, "Boss");
    EXPECT_EQ(contact->note, "");
    // 1980 is a leap year, so the 29th of February converts.
    EXPECT_EQ(contact->birthday, tabulink::test::localDate(1980, 2, 29));
    ASSERT_EQ(contact->anniversaries.size(), 2u);
    EXPECT_EQ(contact->anniversaryLabels, (Strings{"Anniversary", "Lunar"}));
    EXPECT_EQ(contact->anniversaries[0], tabulink::test::localDate(2000, 6, 13));
    EXPECT_EQ(contact->addressCities, Strings{"Oslo"});
    EXPECT_EQ(contact->addressZipcodes, (Strings{"0150", "0151"}));
}

// One call files every record into each view and into the three lists of incomplete records.
TEST_F(Reader, ReadsEverythingIntoTheViews) {
    tabulink::test::ScopedTimeZone zone("Europe/Berlin");
    store->addContainer(ab::Container{"ex", "Office", ab::ContainerType::Exchange});
    ab::ContactFields ann;
    ann.givenName = "Ann";
    ann.organizationName = "Acme";
    ann.jobTitle = "Boss";
    ann.phoneNumbers = {{ab::kLabelPhoneNumberMobile, "1"}};
    ann.postalAddresses = {{ab::kLabelHome, ab::PostalAddress{"", "", "Oslo", "", "", "", "", ""}}};
    ann.birthday = ab::ContactDate{1980, 3, 3};
    ann.dates = {{ab::kLabelDateAnniversary, ab::ContactDate{2005, 3, 9}}};
    const std::string annId = add(ann);
    ab::ContactFields bob;
    bob.givenName = "Bob";
    bob.organizationName = "Acme";
    bob.emailAddresses = {{ab::kLabelWork, "bob@x"}};
    const std::string bobId = add(bob, "ex");
    ab::ContactFields firm;
    firm.organizationName = "Widgets";
    const std::string firmId = add(firm);
    const std::string nobodyId = add(ab::ContactFields{});
    const std::string crew = group("Crew", {annId, firmId});
    const std::string empty = group("", {});

    VTAllContacts all;
    VTCategoryContacts companies, cities, jobTitles;
    VTGroupContacts groups;
    VTSourceContacts sources;
    VTAnniversaryContacts anniversaries;
    VTAddressBook::ContactList noName, noPhone, noPhoneAndEmail;
    // A stale entry shows that the lists are cleared before they are filled.
    noName.push_back(std::make_shared<VTContact>("stale", "stale"));  // emptied first
    reader->readAllContacts(all, companies, groups, sources, anniversaries, cities, jobTitles, noName, noPhone,
                            noPhoneAndEmail);

    // Four contacts; groups are not counted among them.
    EXPECT_EQ(all.getTotalNumber(), 4);
    ASSERT_EQ(companies.getTotalCategoryNumbers(), 2);
    // Acme has Ann and Bob, and Widgets has only the firm.
    EXPECT_EQ(companies.getCategoryName(0), "Acme");  // two members: first
    EXPECT_EQ(companies.getTotalContactsNumber(0), 2);
    EXPECT_EQ(jobTitles.getTotalCategoryNumbers(), 1);
    EXPECT_EQ(cities.getCategoryName(0), "Oslo");
    ASSERT_EQ(sources.getTotalSourceNumbers(), 2);
    // The default container holds Ann, the firm and the nameless contact, while Bob is in "ex".
    EXPECT_EQ(sources.getCategoryName(0), "Local (Device)");
    EXPECT_EQ(sources.getTotalContactsNumber(0), 3);
    EXPECT_EQ(sources.getSource(1)->sourceId, "ex");
    EXPECT_EQ(all.getContactWithId(bobId)->sourceId, "ex");
    // Both dates fall in March, so one month holds two entries.
    EXPECT_EQ(anniversaries.getTotalContactsNumber(), 2);  // the birthday and the anniversary
    EXPECT_EQ(anniversaries.getTotalMonthNumbers(), 1);

    ASSERT_EQ(groups.getTotalGroupNumbers(), 2);
    EXPECT_EQ(groups.getCategory(0)->categoryId, crew);
    EXPECT_EQ(groups.getTotalContactsNumber(0), 2);
    // A group with no name and no members is still listed.
    EXPECT_EQ(groups.getCategory(1)->categoryId, empty);  // listed without members
    EXPECT_EQ(groups.getGroupName(1), "");
    EXPECT_EQ(groups.getTotalContactsNumber(1), 0);

    auto ids = [](const VTAddressBook::ContactList& list) {
        Strings out;
        for (const auto& c : list) out.push_back(c->contactId);
        return out;
    };
    EXPECT_EQ(ids(noName), Strings{nobodyId});
    // The nameless contact sorts last. Bob has an e-mail but no phone, so he appears here but not
    // in the next list.
    EXPECT_EQ(ids(noPhone), (Strings{bobId, firmId, nobodyId}));  // by name, the nameless last
    EXPECT_EQ(ids(noPhoneAndEmail), (Strings{firmId, nobodyId}));
}

// A group edit changes the name and the members in a single save, or changes nothing.
TEST_F(Reader, AGroupEditHappensWholeOrNotAtAll) {
    store->addContainer(ab::Container{"ex", "Office", ab::ContainerType::Exchange});
    const std::string ann = person("Ann", "A"), bob = person("Bob", "B"), cy = person("Cy", "C");
    const std::string outsider = person("Out", "Sider", "ex");
    const std::string crew = group("Crew", {ann, bob});

    // A save that fails: neither the name nor the members changed; the group
    // is not left emptied.
    store->failNextSaves(1);
    // The failing save leaves both the old name and the old members in place.
    pf::Error error;
    EXPECT_FALSE(reader->updateGroupWithGroupId(crew, "Team", {cy}, &error));
    EXPECT_EQ(error.code, ab::kContactsErrorDataAccess);
    EXPECT_EQ(groupName(crew), "Crew");
    EXPECT_EQ(members(crew), sorted({ann, bob}));

    // A member from another account is refused the same way.
    EXPECT_FALSE(reader->updateGroupWithGroupId(crew, "Team", {cy, outsider}, &error));
    // The outsider lives in "ex" and the group in the default container, so the edit is refused
    // before any save.
    EXPECT_EQ(error.code, ab::kContactsErrorContainmentScope);
    EXPECT_EQ(groupName(crew), "Crew");
    EXPECT_EQ(members(crew), sorted({ann, bob}));

    // Renamed with new members; a listed contact that is gone is passed over.
    const int saves = store->saveCount();
    // "gone" matches no contact and is skipped instead of failing the edit.
    EXPECT_TRUE(reader->updateGroupWithGroupId(crew, "Team", {bob, cy, "gone"}, &error));
    // The rename and the new membership travel as exactly one save.
    EXPECT_EQ(store->saveCount(), saves + 1);  // one request
    EXPECT_EQ(groupName(crew), "Team");
    EXPECT_EQ(members(crew), sorted({bob, cy}));

    // An unknown group fails both update and delete.
    EXPECT_FALSE(reader->updateGroupWithGroupId("no-such-group", "X", {}));
    EXPECT_FALSE(reader->deleteGroupWithGroupId("no-such-group"));
    EXPECT_TRUE(reader->deleteGroupWithGroupId(crew));
    EXPECT_EQ(groupName(crew), "(none)");
}

// A new group mixing accounts is refused before anything is saved, so id is never written.
TEST_F(Reader, ANewGroupWithAMemberOfAnotherAccountIsNeverWritten) {
    store->addContainer(ab::Container{"ex", "Office", ab::ContainerType::Exchange});
    const std::string ann = person("Ann", "A");
    const std::string outsider = person("Out", "Sider", "ex");
    const int saves = store->saveCount();
    std::string id = "unset";
    pf::Error error;
    EXPECT_FALSE(reader->addGroupWithGroupName("Mixed", {ann, outsider}, id, &error));
    EXPECT_EQ(error.code, ab::kContactsErrorContainmentScope);
    EXPECT_EQ(id, "unset");
    // The save count is unchanged, proving no request reached the store.
    EXPECT_EQ(store->saveCount(), saves);
    EXPECT_TRUE(store->groups(std::nullopt)->empty());

    // The unknown member is skipped, and the group lands in the default container.
    ASSERT_TRUE(reader->addGroupWithGroupName("Crew", {ann, "gone"}, id, &error));
    EXPECT_EQ(groupName(id), "Crew");
    EXPECT_EQ(members(id), Strings{ann});
    EXPECT_EQ(reader->getSourceIdWithGroupRecordId(id), ab::MemoryContactStore::kDefaultContainerId);
}

// Pictures are decoded only when asked for, and a missing picture or id gives nullptr.
TEST_F(Reader, ContactsAreDeletedAndPicturesDecodedOnlyWhenAsked) {
    ab::ContactFields pictured;
    pictured.givenName = "Pic";
    pictured.image = ab::ContactImage::fromBase64(kPicture, "image/png");
    const std::string picId = add(pictured);
    const std::string plainId = person("Plain", "P");
    // The stored PNG decodes to its one-pixel width.
    auto image = reader->getPersonImageWithRecordId(picId);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 1);
    EXPECT_EQ(reader->getPersonImageWithRecordId(plainId), nullptr);
    EXPECT_EQ(reader->getPersonImageWithRecordId("gone"), nullptr);

    EXPECT_TRUE(reader->getPersonWithRecordId(plainId).has_value());
    // Removing succeeds once, and a second removal of the same id fails.
    EXPECT_TRUE(reader->removePersonWithRecordId(plainId));
    EXPECT_FALSE(reader->getPersonWithRecordId(plainId).has_value());
    EXPECT_FALSE(reader->removePersonWithRecordId(plainId));
}

// The thumbnail's longer side equals the requested points, at two pixels per point. So 1600x800 at
// 44 gives 88x44 pixels and 44x22 points.
TEST_F(Reader, ARowsPictureIsDecodedAtItsSizeAndKept) {
    // A camera's picture, wider than high; a row shows 44 points.
    auto jpegOf = [](int w, int h) {
        // An evenly grey RGBA buffer, four bytes per pixel, encoded as a JPEG.
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 200);
        auto picture = pf::photos::Image::create(w, h, std::move(rgba));
        const std::string bytes = picture->jpegRepresentation(0.8).value_or("");
        return pf::Data{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    };
    ab::ContactFields pictured;
    pictured.givenName = "Pic";
    pictured.image = ab::ContactImage::fromData(jpegOf(1600, 800), "image/jpeg");
    const std::string picId = add(pictured);
    const std::string plainId = person("Plain", "P");

    auto thumb = reader->getPersonThumbnailWithRecordId(picId, 44);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->pixelWidth(), 88);
    EXPECT_EQ(thumb->pixelHeight(), 44);
    EXPECT_EQ(thumb->size(), (pf::ui::Size{44, 22}));
    // Asked again while nothing changed, it is neither read nor decoded again.
    const int reads = store->reads;
    EXPECT_EQ(reader->getPersonThumbnailWithRecordId(picId, 44), thumb);
    EXPECT_EQ(store->reads, reads);
    // After a change of another contact, read again but not decoded.
    person("Other", "O");
    // Another contact's change may load the store again, but the same thumbnail object comes back
    // without being decoded again.
    EXPECT_EQ(reader->getPersonThumbnailWithRecordId(picId, 44), thumb);
    // Another size, or another picture, is made anew; each size is kept
    // (a list's rows and the preview's show one contact at both).
    auto larger = reader->getPersonThumbnailWithRecordId(picId, 48);
    ASSERT_TRUE(larger);
    // 48 points gives 96 pixels across.
    EXPECT_EQ(larger->pixelWidth(), 96);
    // Each size has its own cache entry, and asking for either one again loads nothing.
    const int readsBoth = store->reads;
    EXPECT_EQ(reader->getPersonThumbnailWithRecordId(picId, 44), thumb);
    EXPECT_EQ(reader->getPersonThumbnailWithRecordId(picId, 48), larger);
    EXPECT_EQ(store->reads, readsBoth);
    // A new picture for the same contact is decoded anew. 400x800 is tall, so at 44 points it
    // becomes 22x44.
    ab::ContactFields changed = pictured;
    changed.identifier = picId;
    changed.image = ab::ContactImage::fromData(jpegOf(400, 800), "image/jpeg");
    ab::SaveRequest edit;
    // Only the image key is given, so only the picture is written.
    edit.updateContact(ab::Contact(changed, {ab::kContactImageDataKey}));
    ASSERT_TRUE(store->execute(edit));
    auto tall = reader->getPersonThumbnailWithRecordId(picId, 44);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->size(), (pf::ui::Size{22, 44}));

    EXPECT_EQ(reader->getPersonThumbnailWithRecordId(plainId, 44), nullptr);
    EXPECT_EQ(reader->getPersonThumbnailWithRecordId("gone", 44), nullptr);
}

// Updating refreshes an existing record in place from the store, keeping flags set by the screen
// such as selected.
TEST_F(Reader, UpdatingARecordReadsItAgain) {
    const std::string id = person("Ann", "Lee");
    auto record = read(id);
    record->selected = true;
    ab::SaveRequest change;
    auto fields = store->unifiedContact(id, VTAddressBook::kReadKeys())->mutableCopy();
    fields.givenName = "Anna";
    change.updateContact(ab::Contact(fields));
    ASSERT_TRUE(store->execute(change));
    // The record picks up the new given name.
    reader->updateContact(*record, id);
    EXPECT_EQ(record->fullName, "Anna Lee");
    EXPECT_TRUE(record->selected);
    // An unknown id leaves the record as it was.
    reader->updateContact(*record, "gone");  // nothing happens
    EXPECT_EQ(record->fullName, "Anna Lee");
}

// Sources come from the containers: the default one first, then "ex".
TEST_F(Reader, SourcesAndAccess) {
    store->addContainer(ab::Container{"ex", "Office", ab::ContainerType::Exchange});
    const std::string outsider = person("Out", "Sider", "ex");
    auto sources = reader->getAllSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1]->sourceId, "ex");
    EXPECT_EQ(sources[1]->name, "Office");
    // Exchange is reported as source type 2.
    EXPECT_EQ(sources[1]->sourceType, 2);
    EXPECT_EQ(reader->getDefaultSourceId(), ab::MemoryContactStore::kDefaultContainerId);
    // Only the default container's type counts, and here it is local.
    EXPECT_FALSE(reader->sourceTypeIsExchange());
    EXPECT_EQ(reader->getSourceIdWithPersonRecordId(outsider), "ex");
    EXPECT_EQ(reader->getSourceWithRecordId(outsider)->getLocalizedType(), "Exchange");
    EXPECT_EQ(reader->getSourceWithRecordId("gone"), nullptr);

    // In this store the Exchange container is added with the true flag, and sourceTypeIsExchange
    // then answers true.
    auto exchangeFirst = std::make_shared<ab::MemoryContactStore>();
    exchangeFirst->addContainer(ab::Container{"ex", "Office", ab::ContainerType::Exchange}, true);
    EXPECT_TRUE(VTAddressBook(exchangeFirst).sourceTypeIsExchange());

    // Only NotDetermined means still waiting, while Denied means an answer has already been given.
    EXPECT_FALSE(reader->waitingForAuthorizing());
    store->setAuthorizationStatus(ab::AuthorizationStatus::NotDetermined);
    EXPECT_TRUE(reader->waitingForAuthorizing());
    store->setAuthorizationStatus(ab::AuthorizationStatus::Denied);
    EXPECT_FALSE(reader->waitingForAuthorizing());
    // With access denied, no source is read at all.
    EXPECT_TRUE(reader->getAllSources().empty());  // nothing may be read
}

// The static checks use the store set with setDefaultStore, and with no store set, access is
// reported as impossible.
TEST_F(Reader, TheSharedReaderAnswersForTheDefaultStore) {
    VTAddressBook::setDefaultStore(store);
    EXPECT_TRUE(VTAddressBook::canAccessContacts());
    // Given-name order, the store's initial sort order, counts as first name first.
    EXPECT_TRUE(VTAddressBook::isFirstNameFirst());
    store->setSortOrder(ab::ContactSortOrder::FamilyName);
    EXPECT_FALSE(VTAddressBook::isFirstNameFirst());
    store->setAuthorizationStatus(ab::AuthorizationStatus::Denied);
    EXPECT_FALSE(VTAddressBook::canAccessContacts());
    VTAddressBook::setDefaultStore(nullptr);
    EXPECT_FALSE(VTAddressBook::canAccessContacts());
}

// Every successful save raises the static flag.
TEST_F(Reader, EveryChangeOfTheAddressBookRaisesTheFlag) {
    EXPECT_FALSE(VTAddressBook::getAddressBookIsChanged());
    person("Ann", "Lee");
    EXPECT_TRUE(VTAddressBook::getAddressBookIsChanged());
    VTAddressBook::setAddressBookIsChanged(false);
    // The forced failure leaves the book unchanged, so the flag stays down.
    store->failNextSaves(1);
    ab::SaveRequest request;
    request.addContact(ab::ContactFields{});
    EXPECT_FALSE(store->execute(request));
    EXPECT_FALSE(VTAddressBook::getAddressBookIsChanged());  // nothing changed
}

}  // namespace
