// The vCard folder store on a temporary folder: fetches with keys and
// order, save requests checked whole, written atomically and rolled back,
// the trash, hostile files in the folder, and the change notices.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "platform/addressbook/AddressBookErrors.h"
#include "platform/addressbook/CardChoice.h"
#include "platform/addressbook/ContactImport.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/Labels.h"
#include "platform/addressbook/SaveJournal.h"
#include "platform/addressbook/UidHolders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/platform/addressbook/VCardCheck.h"
#include "tests/platform/addressbook/VobjectReading.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualClockFixture.h"

namespace fs = std::filesystem;
using namespace pf::addressbook;

namespace {

// Every file under `folder` but the store's lock and its record of which
// card holds each UID, by relative path, with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == FolderContactStore::kLockFile ||
            entry.path().filename() == FolderContactStore::kHoldersFile)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out[fs::relative(entry.path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}


ContactFields personFields(const std::string& given, const std::string& family, const std::string& phone = "") {
    ContactFields f;
    f.givenName = given;
    f.familyName = family;
    if (!phone.empty()) f.phoneNumbers.push_back({kLabelPhoneNumberMobile, phone});
    return f;
}

std::string vcard3(const std::string& uid, const std::string& family, const std::string& given,
                   const std::string& more = "") {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + given + " " + family + "\r\nN:" + family + ";" +
           given + ";;;\r\n" + more + "END:VCARD\r\n";
}

class FolderStoreTest : public testing::Test {
protected:
    void SetUp() override {
        pf::Error error;
        store = FolderContactStore::open(dir.path() / "AddressBook", &error);
        ASSERT_TRUE(store) << error.localizedDescription;
        defaultId = store->defaultContainerIdentifier();
        ASSERT_FALSE(defaultId.empty());
    }

    fs::path root() const { return dir.path() / "AddressBook"; }
    fs::path cardPath(const std::string& container, const std::string& id) const {
        return root() / container / cardFileName(id);
    }

    std::string add(const ContactFields& f, const std::string& container = {}) {
        SaveRequest request;
        const std::string id = request.addContact(f, container);
        pf::Error error;
        EXPECT_TRUE(store->execute(request, &error)) << error.localizedDescription;
        return id;
    }

    std::string addGroup(const std::string& name, const std::vector<std::string>& members,
                         const std::string& container = {}) {
        SaveRequest request;
        const std::string id = request.addGroup(Group{"", name}, container);
        for (const auto& m : members) request.addMember(m, id);
        pf::Error error;
        EXPECT_TRUE(store->execute(request, &error)) << error.localizedDescription;
        return id;
    }

    std::vector<std::string> memberNames(const std::string& groupId) {
        std::vector<std::string> names;
        ContactFetchRequest request{{kContactGivenNameKey}, Predicate::contactsInGroup(groupId),
                                    ContactSortOrder::GivenName};
        EXPECT_TRUE(store->enumerateContacts(request, nullptr, [&](const Contact& c, bool&) {
            names.push_back(c.givenName());
        }));
        return names;
    }

    tabulink::test::TempDir dir;
    std::shared_ptr<FolderContactStore> store;
    std::string defaultId;
};

}  // namespace

TEST_F(FolderStoreTest, AFreshStoreHasOneLocalDefaultContainer) {
    auto containers = store->containers(std::nullopt);
    ASSERT_TRUE(containers);
    ASSERT_EQ(containers->size(), 1u);
    EXPECT_EQ(containers->front().identifier, defaultId);
    EXPECT_EQ(containers->front().type, ContainerType::Local);
    EXPECT_EQ(store->authorizationStatus(), AuthorizationStatus::Authorized);
    EXPECT_EQ(store->sortOrder(), ContactSortOrder::GivenName);
    // Opening again finds the same default.
    auto again = FolderContactStore::open(root());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->defaultContainerIdentifier(), defaultId);
}

TEST_F(FolderStoreTest, GroupRoundTrip) {
    const std::string ann = add(personFields("Ann", "Lee"));
    const std::string bob = add(personFields("Bob", "Ng"));
    const std::string group = addGroup("Friends", {bob, ann});

    auto groups = store->groups(std::nullopt);
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ(groups->front(), (Group{group, "Friends"}));
    EXPECT_EQ(memberNames(group), (std::vector<std::string>{"Ann", "Bob"}));
    const std::string card = tabulink::test::readFileText(cardPath(defaultId, group));
    EXPECT_NE(card.find("KIND:group"), std::string::npos) << card;
    EXPECT_NE(card.find("MEMBER:urn:uuid:" + ann), std::string::npos) << card;

    // The group editor's save: rename, take one member out, one in.
    const std::string cy = add(personFields("Cy", "Oh"));
    SaveRequest edit;
    edit.updateGroup(Group{group, "Close friends"});
    edit.removeMember(bob, group);
    edit.addMember(cy, group);
    ASSERT_TRUE(store->execute(edit));
    EXPECT_EQ(memberNames(group), (std::vector<std::string>{"Ann", "Cy"}));
    groups = store->groups(Predicate::groupsInContainer(defaultId));
    ASSERT_TRUE(groups && groups->size() == 1u);
    EXPECT_EQ(groups->front().name, "Close friends");
    auto container = store->containers(Predicate::containerOfGroup(group));
    ASSERT_TRUE(container && container->size() == 1u);
    EXPECT_EQ(container->front().identifier, defaultId);

    SaveRequest remove;
    remove.deleteGroup(group);
    ASSERT_TRUE(store->execute(remove));
    EXPECT_TRUE(store->groups(std::nullopt)->empty());
    EXPECT_TRUE(fs::exists(root() / ".trash" / defaultId / cardFileName(group)));
}

TEST_F(FolderStoreTest, ARequestWithAFaultWritesNothing) {
    const std::string ann = add(personFields("Ann", "Lee"));
    const std::string group = addGroup("Team", {ann});
    auto other = store->createContainer("Work", ContainerType::CardDAV);
    ASSERT_TRUE(other);
    const std::string elsewhere = add(personFields("Eve", "Far"), *other);
    // A file of two cards, as another program wrote it.
    const std::string pair = vcard3("p-1", "Berg", "Bo") + vcard3("p-2", "Berg", "Cy");
    tabulink::test::writeFileBytes(root() / defaultId / "pair.vcf", pair);
    const auto before = filesUnder(root());

    struct Case {
        const char* name;
        std::function<void(SaveRequest&)> build;
        long code;
        const char* named;  // the message names it
    };
    const Case cases[] = {
        {"MemberFromAnotherContainer",
         [&](SaveRequest& r) {
             r.updateGroup(Group{group, "Renamed"});
             r.addMember(elsewhere, group);
         },
         kContactsErrorContainmentScope, "Eve"},
        {"MissingContact",
         [&](SaveRequest& r) {
             r.updateGroup(Group{group, "Renamed"});
             r.deleteContact("no-such-contact");
         },
         kContactsErrorRecordDoesNotExist, "no-such-contact"},
        {"MissingGroup", [&](SaveRequest& r) { r.addMember(ann, "no-such-group"); }, kContactsErrorRecordDoesNotExist,
         "no-such-group"},
        {"MissingContainer", [&](SaveRequest& r) { r.addContact(personFields("X", "Y"), "no-such-container"); },
         kContactsErrorRecordDoesNotExist, "no-such-container"},
        {"DuplicateId",
         [&](SaveRequest& r) {
             ContactFields f = personFields("Dup", "Licate");
             f.identifier = ann;
             r.addContact(f);
         },
         kContactsErrorInsertedRecordAlreadyExists, ""},
        {"DeletedThenUsed",
         [&](SaveRequest& r) {
             r.deleteContact(ann);
             r.addMember(ann, group);
         },
         kContactsErrorRecordDoesNotExist, ""},
        // An import's taking of a file's later cards, the file read before
        // another program wrote it again.
        {"LaterCardsOfAFileChangedSince",
         [&](SaveRequest& r) {
             r.addContact(personFields("Cy", "Berg"));
             r.takeLaterCards(defaultId, {"pair.vcf", vcard3("p-1", "Berg", "Bob") + vcard3("p-2", "Berg", "Cy"),
                                          "", vcard3("p-2", "Berg", "Cy")});
         },
         kContactsErrorRecordChangedSince, "pair.vcf"},
        {"LaterCardsOfNoFile",
         [&](SaveRequest& r) { r.takeLaterCards(defaultId, {"none.vcf", pair, "", vcard3("p-2", "Berg", "Cy")}); },
         kContactsErrorRecordDoesNotExist, "none.vcf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveRequest request;
        c.build(request);
        pf::Error error;
        EXPECT_FALSE(store->execute(request, &error));
        EXPECT_EQ(error.domain, kContactsErrorDomain);
        EXPECT_EQ(error.code, c.code);
        if (std::string(c.named) == "Eve") {
            EXPECT_NE(error.localizedDescription.find(elsewhere), std::string::npos) << error.localizedDescription;
        } else {
            EXPECT_NE(error.localizedDescription.find(c.named), std::string::npos) << error.localizedDescription;
        }
        EXPECT_EQ(filesUnder(root()), before);
    }
}

TEST_F(FolderStoreTest, AFailingLaterWriteRollsTheRequestBack) {
    const std::string ann = add(personFields("Ann", "Lee"));
    const std::string bob = add(personFields("Bob", "Ng"));
    const std::string group = addGroup("Team", {ann});
    // Bob's card is read-only: the store will not rewrite it.
    ASSERT_EQ(::chmod(cardPath(defaultId, bob).c_str(), 0444), 0);
    const auto before = filesUnder(root());

    SaveRequest request;
    request.updateGroup(Group{group, "Renamed"});     // written first
    request.addContact(personFields("New", "Comer"));        // a new file
    request.deleteContact(ann);                        // moved to the trash, member line dropped
    ContactFields changed = personFields("Robert", "Ng");
    changed.identifier = bob;
    request.updateContact(Contact(changed, {kContactGivenNameKey}));  // fails: read-only
    pf::Error error;
    EXPECT_FALSE(store->execute(request, &error));
    EXPECT_EQ(error.code, kContactsErrorDataAccess);
    EXPECT_NE(error.localizedDescription.find("read-only"), std::string::npos) << error.localizedDescription;
    EXPECT_EQ(filesUnder(root()), before);
    EXPECT_EQ(memberNames(group), (std::vector<std::string>{"Ann"}));

    // Writable again, the same request goes through.
    ASSERT_EQ(::chmod(cardPath(defaultId, bob).c_str(), 0644), 0);
    ASSERT_TRUE(store->execute(request, &error)) << error.localizedDescription;
    auto robert = store->unifiedContact(bob, {kContactGivenNameKey, kContactFamilyNameKey});
    ASSERT_TRUE(robert);
    EXPECT_EQ(robert->givenName(), "Robert");
    EXPECT_EQ(robert->familyName(), "Ng");  // its key was not in the update: kept
}

TEST_F(FolderStoreTest, ADeletedContactGoesToTheTrashAndLeavesItsGroups) {
    const std::string ann = add(personFields("Ann", "Lee", "+1 555 0100"));
    const std::string bob = add(personFields("Bob", "Ng"));
    const std::string group = addGroup("Team", {ann, bob});
    const std::string card = tabulink::test::readFileText(cardPath(defaultId, ann));

    SaveRequest request;
    request.deleteContact(ann);
    ASSERT_TRUE(store->execute(request));
    EXPECT_FALSE(fs::exists(cardPath(defaultId, ann)));
    EXPECT_EQ(tabulink::test::readFileText(root() / ".trash" / defaultId / cardFileName(ann)), card);
    EXPECT_EQ(tabulink::test::readFileText(cardPath(defaultId, group)).find(ann), std::string::npos);
    EXPECT_EQ(memberNames(group), (std::vector<std::string>{"Bob"}));

    // A second card of the same name in the trash does not replace the first.
    ContactFields again = personFields("Ann", "Again");
    again.identifier = ann;
    add(again);
    SaveRequest second;
    second.deleteContact(ann);
    ASSERT_TRUE(store->execute(second));
    EXPECT_EQ(tabulink::test::readFileText(root() / ".trash" / defaultId / cardFileName(ann)), card);
    EXPECT_TRUE(fs::exists(root() / ".trash" / defaultId / (cardFileName(ann).substr(0, ann.size()) + "-2.vcf")));
}

TEST_F(FolderStoreTest, FieldsWhoseKeysWereNotFetchedCannotBeRead) {
    ContactFields f = personFields("Ann", "Lee", "+1 555 0100");
    f.birthday = ContactDate{std::nullopt, 2, 29};
    const std::string ann = add(f);
    auto contact = store->unifiedContact(ann, {kContactGivenNameKey});
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->identifier(), ann);
    EXPECT_EQ(contact->givenName(), "Ann");
    EXPECT_FALSE(contact->isKeyAvailable(kContactFamilyNameKey));
    EXPECT_THROW(contact->familyName(), PropertyNotFetched);
    EXPECT_THROW(contact->phoneNumbers(), PropertyNotFetched);
    EXPECT_THROW(contact->imageData(), PropertyNotFetched);
    try {
        contact->birthday();
        ADD_FAILURE() << "no exception";
    } catch (const PropertyNotFetched& e) {
        EXPECT_EQ(e.key(), kContactBirthdayKey);
    }

    auto whole = store->unifiedContact(ann, {kContactViewRequiredKeysDescriptor});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->phoneNumbers().front().value, "+1 555 0100");
    EXPECT_EQ(whole->birthday(), (ContactDate{std::nullopt, 2, 29}));

    pf::Error error;
    EXPECT_FALSE(store->unifiedContact("no-such-id", {kContactGivenNameKey}, &error));
    EXPECT_EQ(error.code, kContactsErrorRecordDoesNotExist);
    EXPECT_FALSE(store->groups(Predicate::contactsInContainer(defaultId), &error));
    EXPECT_EQ(error.code, kContactsErrorPredicateInvalid);
}

TEST_F(FolderStoreTest, ContactsComeInTheAskedNameOrder) {
    add(personFields("Cy", "Able"));
    add(personFields("Ann", "Zed"));
    add(personFields("Bob", "Moe"));
    ContactFields org;
    org.organizationName = "Acme";
    add(org);
    add(ContactFields{});  // nameless: last
    auto names = [&](ContactSortOrder order) {
        std::string out;
        ContactFetchRequest request{{kContactGivenNameKey, kContactOrganizationNameKey}, std::nullopt, order};
        store->enumerateContacts(request, nullptr, [&](const Contact& c, bool&) {
            out += (c.givenName().empty() ? c.organizationName() : c.givenName()) + ",";
        });
        return out;
    };
    EXPECT_EQ(names(ContactSortOrder::GivenName), "Acme,Ann,Bob,Cy,,");
    EXPECT_EQ(names(ContactSortOrder::FamilyName), "Cy,Acme,Bob,Ann,,");
    ASSERT_TRUE(store->setSortOrder(ContactSortOrder::FamilyName));
    EXPECT_EQ(store->sortOrder(), ContactSortOrder::FamilyName);
    EXPECT_EQ(names(ContactSortOrder::UserDefault), "Cy,Acme,Bob,Ann,,");

    // Stopping an enumeration early.
    int seen = 0;
    store->enumerateContacts(ContactFetchRequest{}, nullptr, [&](const Contact&, bool& stop) { stop = ++seen == 2; });
    EXPECT_EQ(seen, 2);
}

TEST_F(FolderStoreTest, NothingButAuthorizedAccessReadsOrWrites) {
    add(personFields("Ann", "Lee"));
    for (auto status : {AuthorizationStatus::NotDetermined, AuthorizationStatus::Restricted, AuthorizationStatus::Denied}) {
        SCOPED_TRACE(nameOfAuthorizationStatus(status));
        ASSERT_TRUE(store->setAuthorizationStatus(status));
        EXPECT_EQ(store->authorizationStatus(), status);
        pf::Error error;
        EXPECT_FALSE(store->containers(std::nullopt, &error));
        EXPECT_EQ(error.code, kContactsErrorAuthorizationDenied);
        SaveRequest request;
        request.addContact(personFields("Bob", "Ng"));
        EXPECT_FALSE(store->execute(request, &error));
        EXPECT_EQ(error.code, kContactsErrorAuthorizationDenied);
    }
    ASSERT_TRUE(store->setAuthorizationStatus(AuthorizationStatus::Authorized));
    EXPECT_EQ(store->unifiedContacts(Predicate::contactsInContainer(defaultId), {})->size(), 1u);
}

TEST_F(FolderStoreTest, HostileFilesAreConfined) {
    // A UID that holds "/" and "..": its card stays in its container folder.
    ContactFields evil = personFields("Eve", "Vil");
    evil.identifier = "../../../outside/evil";
    const std::string id = add(evil);
    EXPECT_EQ(id, "../../../outside/evil");
    EXPECT_TRUE(fs::exists(root() / defaultId / "%2E.%2F..%2F..%2Foutside%2Fevil.vcf"));
    EXPECT_FALSE(fs::exists(dir.path() / "outside"));
    ASSERT_TRUE(store->unifiedContact(id, {kContactGivenNameKey}));

    // An id the store cannot keep is refused, nothing written.
    ContactFields bad = personFields("Bad", "Id");
    bad.identifier = "line\nbreak";
    SaveRequest refuse;
    refuse.addContact(bad);
    pf::Error error;
    EXPECT_FALSE(store->execute(refuse, &error));
    EXPECT_EQ(error.code, kContactsErrorRecordIdentifierInvalid);

    // Hand-placed files: a link to a card outside, a FIFO, a NUL byte, a
    // group naming a missing card, a card without UID.
    const fs::path folder = root() / defaultId;
    tabulink::test::writeFileBytes(dir.path() / "secret.vcf", "BEGIN:VCARD\r\nUID:secret\r\nN:Secret;Sam;;;\r\nEND:VCARD\r\n");
    fs::create_symlink(dir.path() / "secret.vcf", folder / "link.vcf");
    ASSERT_EQ(::mkfifo((folder / "pipe.vcf").c_str(), 0644), 0);
    static const char kNul[] = "BEGIN:VCARD\r\nN:A\0;;;;\r\nEND:VCARD\r\n";
    tabulink::test::writeFileBytes(folder / "nul.vcf", std::string(kNul, sizeof kNul - 1));
    tabulink::test::writeFileBytes(folder / "group.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:g1\r\nKIND:group\r\nFN:G\r\n"
                                                         "MEMBER:urn:uuid:missing\r\nMEMBER:urn:uuid:" + id + "\r\nEND:VCARD\r\n");
    tabulink::test::writeFileBytes(folder / "Plain Name.vcf", "BEGIN:VCARD\r\nN:Plain;Pat;;;\r\nEND:VCARD\r\n");

    auto contacts = store->unifiedContacts(Predicate::contactsInContainer(defaultId), {kContactGivenNameKey});
    ASSERT_TRUE(contacts);
    std::set<std::string> ids;
    for (const Contact& c : *contacts) ids.insert(c.identifier());
    EXPECT_EQ(ids, (std::set<std::string>{id, "Plain Name"}));
    EXPECT_EQ(memberNames("g1"), (std::vector<std::string>{"Eve"}));
    const auto problems = store->lastProblems();
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    EXPECT_NE(all.find("link.vcf"), std::string::npos) << all;
    EXPECT_NE(all.find("pipe.vcf"), std::string::npos) << all;
    EXPECT_NE(all.find("nul.vcf: line 1: a NUL byte at line 2"), std::string::npos) << all;

    // A member line for a missing card is no reason to refuse an edit.
    SaveRequest edit;
    edit.updateGroup(Group{"g1", "Renamed"});
    ASSERT_TRUE(store->execute(edit, &error)) << error.localizedDescription;
    // Saving never replaced the link's target.
    EXPECT_NE(tabulink::test::readFileText(dir.path() / "secret.vcf").find("Secret"), std::string::npos);
}

TEST_F(FolderStoreTest, CardsOfOtherProgramsAreShownOrNamed) {
    const fs::path folder = root() / defaultId;
    // Two files with one UID (a copy another program made): both people.
    tabulink::test::writeFileBytes(folder / "a-first.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:twin\r\nN:Twin;Tom;;;\r\nEND:VCARD\r\n");
    const std::string second = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:twin\r\nN:Twin;Tim;;;\r\nEND:VCARD\r\n";
    tabulink::test::writeFileBytes(folder / "b-second.vcf", second);
    // A container folder that is a link: named, not followed.
    fs::create_directory(dir.path() / "elsewhere");
    tabulink::test::writeFileBytes(dir.path() / "elsewhere" / "x.vcf", "BEGIN:VCARD\r\nN:Far;Fay;;;\r\nEND:VCARD\r\n");
    fs::create_directory_symlink(dir.path() / "elsewhere", root() / "Linked");

    auto contacts = store->unifiedContacts(Predicate::contactsInContainer(defaultId), {kContactGivenNameKey});
    ASSERT_TRUE(contacts);
    std::map<std::string, std::string> byName;
    for (const Contact& c : *contacts) byName[c.givenName()] = c.identifier();
    EXPECT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["Tom"], "twin");
    EXPECT_EQ(byName["Tim"], "twin~" + defaultId + "/b-second.vcf");
    EXPECT_EQ(store->containers(std::nullopt)->size(), 1u);
    const auto problems = store->lastProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems.front(), "Linked/: a symbolic link to a folder; its cards were passed over");
    EXPECT_EQ(store->lastCardsNotShown().linkedFolders, 1u);
    EXPECT_EQ(store->lastCardsNotShown().unreadable, 0u);
    // The second file stays as it was until its person is saved.
    EXPECT_EQ(tabulink::test::readFileText(folder / "b-second.vcf"), second);
    SaveRequest edit;
    ContactFields tim;
    tim.identifier = byName["Tim"];
    tim.jobTitle = "Pilot";
    edit.updateContact(Contact(tim, {kContactJobTitleKey}));
    ASSERT_TRUE(store->execute(edit));
    EXPECT_EQ(store->unifiedContact("twin", {kContactGivenNameKey})->givenName(), "Tom");
    EXPECT_EQ(store->unifiedContact(byName["Tim"], {kContactJobTitleKey})->jobTitle(), "Pilot");
}

// A copy of a card (another program's: one UID in two files) never takes
// the original's place: the original keeps the id (its file named after the
// UID, else the older one), so the group that names the UID lists it; an
// edit of either leaves the original's file and the group as they were; a
// save of the copy gives it a UID of its own, and its old id still finds it.
TEST_F(FolderStoreTest, ACopyOfACardNeverTakesTheOriginalsId) {
    const fs::path folder = root() / defaultId;
    const std::string original = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:uid-mary\r\nFN:Mary-Ann Byrne\r\n"
                                 "N:Byrne;Mary-Ann;;;\r\nTITLE:Nurse\r\nEND:VCARD\r\n";
    const std::string copy = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:uid-mary\r\nFN:Marianne O'Neil\r\n"
                             "N:O'Neil;Marianne;;;\r\nTITLE:Nurse\r\nEND:VCARD\r\n";
    const std::string group = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:team\r\nKIND:group\r\nFN:Team\r\n"
                              "MEMBER:urn:uuid:uid-mary\r\nEND:VCARD\r\n";
    const struct {
        const char* name;
        const char* originalFile;  // the copy is "a-copy.vcf", first in name order and newer
        bool editCopy;
    } cases[] = {
        {"NamedAfterTheUidEditOriginal", "uid-mary.vcf", false},
        {"NamedAfterTheUidEditCopy", "uid-mary.vcf", true},
        {"OlderFileEditOriginal", "b-original.vcf", false},
        {"OlderFileEditCopy", "b-original.vcf", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".vcf") fs::remove(entry.path());
        tabulink::test::writeFileBytes(folder / c.originalFile, original);
        tabulink::test::writeFileBytes(folder / "a-copy.vcf", copy);
        tabulink::test::writeFileBytes(folder / "team.vcf", group);
        fs::last_write_time(folder / c.originalFile, fs::file_time_type::clock::now() - std::chrono::hours(24));

        auto givenNames = [&] {
            std::map<std::string, std::string> out;
            const auto people = store->unifiedContacts(Predicate::contactsInContainer(defaultId), {kContactGivenNameKey});
            for (const Contact& p : people.value_or(std::vector<Contact>())) out[p.givenName()] = p.identifier();
            return out;
        };
        const auto ids = givenNames();
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(ids.at("Mary-Ann"), "uid-mary");
        EXPECT_EQ(ids.at("Marianne"), "uid-mary~" + defaultId + "/a-copy.vcf");
        EXPECT_EQ(memberNames("team"), std::vector<std::string>{"Mary-Ann"});

        SaveRequest edit;
        ContactFields changed;
        changed.identifier = c.editCopy ? ids.at("Marianne") : ids.at("Mary-Ann");
        changed.jobTitle = "Midwife";
        edit.updateContact(Contact(changed, {kContactJobTitleKey}));
        ASSERT_TRUE(store->execute(edit));

        // The original's file and the group stay as they were, but for the
        // edit of the original itself.
        const std::string originalNow = tabulink::test::readFileText(folder / c.originalFile);
        EXPECT_NE(originalNow.find("\r\nUID:uid-mary\r\n"), std::string::npos) << originalNow;
        if (c.editCopy) EXPECT_EQ(originalNow, original);
        EXPECT_EQ(tabulink::test::readFileText(folder / "team.vcf"), group);
        EXPECT_EQ(memberNames("team"), std::vector<std::string>{"Mary-Ann"});
        EXPECT_EQ(store->unifiedContact("uid-mary", {kContactGivenNameKey})->givenName(), "Mary-Ann");
        const std::string copyNow = tabulink::test::readFileText(folder / "a-copy.vcf");
        if (!c.editCopy) {
            EXPECT_EQ(copyNow, copy);
            continue;
        }
        // The copy's own UID: a new one, no made-up id in the file.
        EXPECT_EQ(copyNow.find("uid-mary"), std::string::npos) << copyNow;
        EXPECT_EQ(copyNow.find('~'), std::string::npos) << copyNow;
        const auto after = givenNames();
        EXPECT_NE(after.at("Marianne"), ids.at("Marianne"));
        const auto byOldId = store->unifiedContact(ids.at("Marianne"), {kContactJobTitleKey, kContactGivenNameKey});
        ASSERT_TRUE(byOldId);
        EXPECT_EQ(byOldId->givenName(), "Marianne");
        EXPECT_EQ(byOldId->jobTitle(), "Midwife");
    }
}

// Files other programs write into the folder: every card a file holds is
// shown or named, whatever its encoding.
TEST_F(FolderStoreTest, EveryCardOfAFileIsShownOrNamed) {
    const fs::path folder = root() / defaultId;
    const std::string photo = "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\r\n";
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> shown;  // given names
        std::string problem;             // the entry of lastProblems after "<container>/<file>: ", or ""
        std::size_t unreadable, later;
    } cases[] = {
        {"TwoPeople3", vcard3("p-1", "Berg", "Bo") + vcard3("p-2", "Berg", "Cy"), {"Bo"},
         "1 more card after its first is not shown; importing the file (tabulink --import-contacts ", 0, 1},
        {"FourThenThreeWithPhoto",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:q-1\r\nFN:Di Dahl\r\nN:Dahl;Di;;;\r\nEND:VCARD\r\n" +
             vcard3("q-2", "Dahl", "Ed", photo + "TEL;TYPE=CELL:+1 555 0101\r\nTEL;TYPE=HOME:+1 555 0102\r\n"
                                             "TEL;TYPE=WORK:+1 555 0103\r\n"),
         {"Di"}, "1 more card after its first is not shown", 0, 1},
        {"FirstUnreadable", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cut;Off;;;\r\n" + vcard3("r-2", "Ek", "Fa"), {},
         "1 more card after its first is not shown", 1, 1},
        {"Utf16LittleEndian", tabulink::test::utf16WithMark(vcard3("u-le", "M\xC3\xBCller", "J\xC3\xBCrgen"), false), {"J\xC3\xBCrgen"}, "", 0, 0},
        {"Utf16BigEndian", tabulink::test::utf16WithMark(vcard3("u-be", "\xE7\x8E\x8B", "\xE5\xB0\x8F\xE6\x98\x8E"), true),
         {"\xE5\xB0\x8F\xE6\x98\x8E"}, "", 0, 0},
        {"Utf16TwoCards", tabulink::test::utf16WithMark(vcard3("w-1", "Gro", "Ha") + vcard3("w-2", "Gro", "Io"), false), {"Ha"},
         "1 more card after its first is not shown", 0, 1},
        {"Utf32", std::string("\xFF\xFE\0\0B\0\0\0", 8), {}, "its text is UTF-32, which the address book does not read", 1,
         0},
        {"Utf16WithoutMark", tabulink::test::utf16WithMark(vcard3("x-1", "Ju", "Ka"), false).substr(2), {},
         "its text is UTF-16 without a byte-order mark", 1, 0},
        // Cards its import skips are said to be skipped, not offered.
        {"ALaterCardWithTheFirstsUid", vcard3("d-1", "Dahl", "Di") + vcard3("d-1", "Dahl", "Di", "TEL:+1 555 0100\r\n"),
         {"Di"},
         "1 more card after its first repeats a card before it in the file (the same UID, or the same name and "
         "number): not shown, and importing the file skips it",
         0, 1},
        {"TwoLaterCardsOfOnePersonWithoutUids",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Eng;Eva;;;\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Fox;Fo\r\nTEL:+1 555 0101\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Fox;Fo;;;\r\nTEL:+1 (555) 0101\r\nNOTE:again\r\nEND:VCARD\r\n",
         {"Eva"}, "1 more card after its first repeats a card before it", 0, 2},
        {"ALaterCardUnreadable", vcard3("g-1", "Gray", "Gil") + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cut;Off;;;\r\n",
         {"Gil"}, "1 more card after its first cannot be read: not shown, and importing the file skips it, saying why",
         0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".vcf") fs::remove(entry.path());
        const std::string file = std::string(c.name) + ".vcf";
        tabulink::test::writeFileBytes(folder / file, c.bytes);
        std::vector<std::string> shown;
        const auto people = store->unifiedContacts(Predicate::contactsInContainer(defaultId), {kContactGivenNameKey});
        for (const Contact& p : people.value_or(std::vector<Contact>())) shown.push_back(p.givenName());
        EXPECT_EQ(shown, c.shown);
        const auto problems = store->lastProblems();
        std::string all;
        for (const auto& p : problems) all += p + "\n";
        if (c.problem.empty()) {
            EXPECT_TRUE(problems.empty()) << all;
        } else {
            EXPECT_NE(all.find(defaultId + "/" + file + ": "), std::string::npos) << all;
            EXPECT_NE(all.find(c.problem), std::string::npos) << all;
        }
        // A later card the import would take in is offered with the command
        // that takes it; one it would skip is said to be skipped instead.
        const bool offered = c.problem.find(" not shown") != std::string::npos &&
                             c.problem.find("skips") == std::string::npos;
        if (offered) EXPECT_NE(all.find((folder / file).string() + ") takes"), std::string::npos) << all;
        EXPECT_EQ(store->lastCardsNotShown().unreadable, c.unreadable);
        EXPECT_EQ(store->lastCardsNotShown().later, c.later);
        if (c.later == 0 || c.shown.empty()) continue;
        // The import of the file does what was said: takes in as many cards
        // as it was said to take, and skips as many as were said to be
        // skipped.
        std::size_t taken = 0, skipped = 0;
        const std::regex said("([0-9]+) more cards? after its first (is|are|repeats?|cannot)");
        for (std::sregex_iterator it(all.begin(), all.end(), said), end; it != end; ++it)
            ((*it)[2].str().starts_with("i") || (*it)[2].str().starts_with("a") ? taken : skipped) +=
                std::stoul((*it)[1].str());
        ContactImport::Options options;
        options.file = folder / file;
        options.storeFolder = root();
        std::ostringstream out, err;
        EXPECT_EQ(ContactImport::run(options, out, err), skipped ? ContactImport::kSomeSkipped : ContactImport::kAllImported)
            << out.str() << err.str();
        std::size_t skips = 0;
        for (std::size_t at = 0; (at = err.str().find("skipped: ", at)) != std::string::npos; ++at) ++skips;
        EXPECT_EQ(skips, skipped) << err.str();
        if (taken > 0)
            EXPECT_NE(out.str().find("Took " + std::to_string(taken) + (taken == 1 ? " card out" : " cards out")),
                      std::string::npos)
                << out.str();
    }
}

// A line of a card in the folder that is no property (a property that lost
// its colon) is named as the store reads the file, is no part of the card,
// and no save writes it; the value before it stays whole.
TEST_F(FolderStoreTest, APropertyWithoutItsColonIsNamedAndLeftOut) {
    const fs::path folder = root() / defaultId;
    tabulink::test::writeFileBytes(folder / "cat.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:cat\r\nN:Lee;Cat;;;\r\n"
                                                       "FN:Cat Lee\r\nTEL;TYPE=cell\r\nTITLE:Vet\r\nEND:VCARD\r\n");
    testing::internal::CaptureStderr();
    const auto cat = store->unifiedContact("cat", {kContactJobTitleKey, kContactPhoneNumbersKey});
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->jobTitle(), "Vet");
    EXPECT_TRUE(cat->phoneNumbers().empty());
    EXPECT_NE(said.find((folder / "cat.vcf").string() + " line 6: a line that is no property"), std::string::npos)
        << said;

    SaveRequest edit;
    ContactFields changed;
    changed.identifier = "cat";
    changed.jobTitle = "Surgeon";
    edit.updateContact(Contact(changed, {kContactJobTitleKey}));
    ASSERT_TRUE(store->execute(edit));
    const std::string text = tabulink::test::readFileText(folder / "cat.vcf");
    EXPECT_NE(text.find("\r\nFN:Cat Lee\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("TEL"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nTITLE:Surgeon\r\n"), std::string::npos) << text;
}

// A save of the first card of a file of several keeps the others byte for
// byte after it; deleting the first puts it in the trash and leaves the
// others in the file; importing the file takes them in and out of it, and
// then they are no longer named.
TEST_F(FolderStoreTest, NoSaveOfAFilesFirstCardRemovesTheOthers) {
    const fs::path folder = root() / defaultId;
    const std::string first = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:m-1\r\nFN:Di Dahl\r\nN:Dahl;Di;;;\r\nTITLE:Pilot\r\nEND:VCARD\r\n";
    // The others as another program wrote them: LF line ends, a blank line
    // between, a picture and three numbers.
    const std::string rest =
        "\nBEGIN:VCARD\nVERSION:3.0\nUID:m-2\nFN:Ed Dahl\nN:Dahl;Ed;;;\nPHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgoAAAANSUhE\n"
        " UgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\nTEL;TYPE=CELL:+1 555 0101\n"
        "TEL;TYPE=HOME:+1 555 0102\nTEL;TYPE=WORK:+1 555 0103\nEND:VCARD\nBEGIN:VCARD\nVERSION:2.1\nN:Dahl;Fi\nEND:VCARD\n";
    tabulink::test::writeFileBytes(folder / "family.vcf", first + rest);

    for (const char* title : {"Captain", "Major", "Colonel"}) {
        SCOPED_TRACE(title);
        SaveRequest edit;
        ContactFields di;
        di.identifier = "m-1";
        di.jobTitle = title;
        edit.updateContact(Contact(di, {kContactJobTitleKey}));
        ASSERT_TRUE(store->execute(edit));
        const std::string now = tabulink::test::readFileText(folder / "family.vcf");
        ASSERT_GE(now.size(), rest.size());
        EXPECT_EQ(now.substr(now.size() - rest.size()), rest) << now;
        EXPECT_NE(now.find(std::string("\r\nTITLE:") + title + "\r\nREV:"), std::string::npos) << now;
        EXPECT_EQ(store->unifiedContact("m-1", {kContactJobTitleKey})->jobTitle(), title);
        EXPECT_EQ(store->lastCardsNotShown().later, 2u);
    }

    // Deleted, the first card goes to the trash; the others stay.
    const std::string saved = tabulink::test::readFileText(folder / "family.vcf");
    SaveRequest remove;
    remove.deleteContact("m-1");
    ASSERT_TRUE(store->execute(remove));
    EXPECT_EQ(tabulink::test::readFileText(folder / "family.vcf"), rest);
    EXPECT_EQ(tabulink::test::readFileText(root() / ".trash" / defaultId / "family.vcf"), saved.substr(0, saved.size() - rest.size()));
    // The file's first card is now the next one.
    EXPECT_EQ(store->unifiedContact("m-2", {kContactGivenNameKey})->givenName(), "Ed");
    EXPECT_EQ(store->lastCardsNotShown().later, 1u);

    // The import takes in every card of the file, and they leave it (to
    // the trash): each is shown from its own file, none is named.
    tabulink::test::writeFileBytes(folder / "family.vcf", first + rest);
    ContactImport::Options options;
    options.file = folder / "family.vcf";
    options.storeFolder = root();
    std::ostringstream out, err;
    EXPECT_EQ(ContactImport::run(options, out, err), ContactImport::kAllImported) << out.str() << err.str();
    EXPECT_EQ(store->unifiedContact("m-2", {kContactGivenNameKey})->givenName(), "Ed");
    EXPECT_EQ(tabulink::test::readFileText(folder / "family.vcf"), first);
    EXPECT_EQ(tabulink::test::readFileText(root() / ".trash" / defaultId / "family-2.vcf"), rest);
    EXPECT_EQ(store->lastCardsNotShown().later, 0u);

    // Text after a file's only card stays after it too; deleted, the card
    // goes to the trash with it.
    const std::string note = "\r\nwritten by hand after the card\r\n";
    tabulink::test::writeFileBytes(folder / "noted.vcf", vcard3("n-1", "Eng", "Gil") + note);
    SaveRequest edit;
    ContactFields gil;
    gil.identifier = "n-1";
    gil.jobTitle = "Pilot";
    edit.updateContact(Contact(gil, {kContactJobTitleKey}));
    ASSERT_TRUE(store->execute(edit));
    const std::string noted = tabulink::test::readFileText(folder / "noted.vcf");
    EXPECT_EQ(noted.substr(noted.size() - note.size()), note) << noted;
    SaveRequest removeNoted;
    removeNoted.deleteContact("n-1");
    ASSERT_TRUE(store->execute(removeNoted));
    EXPECT_FALSE(fs::exists(folder / "noted.vcf"));
    EXPECT_EQ(tabulink::test::readFileText(root() / ".trash" / defaultId / "noted.vcf"), noted);
}

// Two files with one UID, neither named after it: the file that had the
// id keeps it across saves of it and restarts (its saves make it the
// newer); the copy gets a UID of its own at its first save.
TEST_F(FolderStoreTest, TheOwnerOfASharedUidStaysAcrossSavesAndRestarts) {
    const fs::path folder = root() / defaultId;
    tabulink::test::writeFileBytes(folder / "z-original.vcf", vcard3("shared", "Byrne", "Mary"));
    tabulink::test::writeFileBytes(folder / "a-copy.vcf", vcard3("shared", "Byrne", "Maura"));
    fs::last_write_time(folder / "z-original.vcf", fs::file_time_type::clock::now() - std::chrono::hours(24));
    const std::string group = addGroup("Team", {"shared"});
    auto store = this->store;
    for (const char* title : {"Nurse", "Sister", "Matron"}) {
        SCOPED_TRACE(title);
        EXPECT_EQ(store->unifiedContact("shared", {kContactGivenNameKey})->givenName(), "Mary");
        EXPECT_EQ(memberNames(group), std::vector<std::string>{"Mary"});
        SaveRequest edit;
        ContactFields mary;
        mary.identifier = "shared";
        mary.jobTitle = title;
        edit.updateContact(Contact(mary, {kContactJobTitleKey}));
        ASSERT_TRUE(store->execute(edit));
        // A restart: a new store over the folder.
        store = FolderContactStore::open(root());
        this->store = store;
        ASSERT_TRUE(store);
        EXPECT_EQ(store->unifiedContact("shared", {kContactGivenNameKey, kContactJobTitleKey})->jobTitle(), title);
        EXPECT_NE(tabulink::test::readFileText(folder / "a-copy.vcf").find("UID:shared"), std::string::npos);
    }
    EXPECT_EQ(store->unifiedContact("shared", {kContactGivenNameKey})->givenName(), "Mary");

    // The copy's first save gives it a UID of its own; the original keeps its id.
    const std::string copyId = "shared~" + defaultId + "/a-copy.vcf";
    SaveRequest edit;
    ContactFields maura;
    maura.identifier = copyId;
    maura.jobTitle = "Doctor";
    edit.updateContact(Contact(maura, {kContactJobTitleKey}));
    ASSERT_TRUE(store->execute(edit));
    const std::string copyNow = tabulink::test::readFileText(folder / "a-copy.vcf");
    EXPECT_EQ(copyNow.find("UID:shared"), std::string::npos) << copyNow;
    store = FolderContactStore::open(root());
    this->store = store;
    ASSERT_TRUE(store);
    EXPECT_EQ(store->unifiedContact("shared", {kContactGivenNameKey})->givenName(), "Mary");
    EXPECT_EQ(memberNames(group), std::vector<std::string>{"Mary"});
    std::set<std::string> names;
    const auto people = store->unifiedContacts(Predicate::contactsInContainer(defaultId), {kContactGivenNameKey});
    for (const Contact& p : people.value_or(std::vector<Contact>())) names.insert(p.givenName());
    EXPECT_EQ(names, (std::set<std::string>{"Mary", "Maura"}));
}

// Two files with one UID, neither named after it, and no save: the read
// that first meets them decides which keeps the id and records it, so
// another program's edits of the files (each making its file the newer),
// restarts, a copy that goes and comes back, the owner's file renamed (by
// hand, by a tool that writes it anew elsewhere, with its account's folder,
// or edited and renamed between two reads), an older backup put beside it,
// a copy in another account, and the owner of three taken away and put
// back, never hand the id, its group or a tick on it to another card: a
// send to it goes to its number.
TEST_F(FolderStoreTest, TheFirstReadOfASharedUidKeepsItsOwnerWhateverEditsTheFiles) {
    const auto now = fs::file_time_type::clock::now();
    const std::string original = vcard3("shared", "Byrne", "Mary", "TEL;TYPE=CELL:+15550100\r\n");
    const std::string copy = vcard3("shared", "Byrne", "Maura", "TEL;TYPE=CELL:+15550199\r\n");
    enum class Step {
        Read,              // the contacts listed: what a start shows
        Restart,           // a new store over the folder, then a read
        EditOriginal,      // another program writes the file anew, newer than any
        EditCopy,
        RemoveCopy,
        RestoreCopyOlder,  // the copy back, older than the original
        RenameOriginal,    // by hand: the same file under another name
        MoveOriginal,      // a tool writes the same card under another name and removes the old file
        EditAndRenameOriginal,  // written anew and renamed with no read between
        RenameFolder,      // the account's folder renamed
        BackupBeside,      // the original's text of 2024 put beside it, its time kept (cp -p)
        CopyElsewhere,     // a card of the UID in a second account, older than any, in a group there
        SecondCopy,        // a third card of the UID, older than any
        RemoveOriginal,    // the original's file taken away
        RestoreOriginal,   // and put back where it was
        Quietly,           // the next step and the one after it with no read between
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"OriginalEditedThenRestart", {Step::EditOriginal, Step::Restart}},
        {"OriginalEditedNoRestart", {Step::EditOriginal, Step::Read}},
        {"CopyThenOriginalEditedTwoRestarts",
         {Step::EditCopy, Step::Restart, Step::EditOriginal, Step::Restart, Step::Restart}},
        {"CopyGoneAndBackOlder",
         {Step::RemoveCopy, Step::Restart, Step::EditOriginal, Step::RestoreCopyOlder, Step::Restart}},
        {"OwnerEditedThenRenamedByHand", {Step::EditOriginal, Step::RenameOriginal, Step::Restart, Step::EditOriginal}},
        {"OwnerEditedThenMovedByATool", {Step::Restart, Step::EditOriginal, Step::MoveOriginal, Step::Restart}},
        {"OwnerEditedAndRenamedUnseen", {Step::Restart, Step::EditAndRenameOriginal, Step::Restart}},
        {"OwnerRenamedByHandAsABackupAppears",
         {Step::Restart, Step::Quietly, Step::RenameOriginal, Step::BackupBeside, Step::Restart}},
        {"OwnerMovedByAToolAsABackupAppears",
         {Step::Restart, Step::Quietly, Step::MoveOriginal, Step::BackupBeside, Step::Restart}},
        {"AccountFolderRenamed", {Step::EditOriginal, Step::RenameFolder, Step::Restart}},
        {"OwnerEditedAndFolderRenamedUnseen",
         {Step::Restart, Step::Quietly, Step::EditOriginal, Step::RenameFolder, Step::Restart}},
        {"OlderBackupAppears", {Step::RemoveCopy, Step::Restart, Step::BackupBeside, Step::Restart}},
        {"OlderBackupAppearsNoRestart", {Step::RemoveCopy, Step::Read, Step::BackupBeside, Step::EditOriginal}},
        {"ACopyInAnotherAccount", {Step::CopyElsewhere, Step::Restart, Step::EditOriginal}},
        {"OwnerOfThreeDeletedAndRestored",
         {Step::SecondCopy, Step::Restart, Step::RemoveOriginal, Step::Restart, Step::EditCopy, Step::RestoreOriginal,
          Step::Restart}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(root()))
            if (entry.is_directory() && !entry.path().filename().string().starts_with(".")) fs::remove_all(entry.path());
        fs::remove(root() / FolderContactStore::kConfigurationFile);
        fs::remove(root() / FolderContactStore::kHoldersFile);
        store = FolderContactStore::open(root());
        ASSERT_TRUE(store);
        std::string account = store->defaultContainerIdentifier();
        auto folder = [&] { return root() / account; };
        std::string originalFile = "z-original.vcf";
        tabulink::test::writeFileBytes(folder() / originalFile, original);
        tabulink::test::writeFileBytes(folder() / "a-copy.vcf", copy);
        tabulink::test::writeFileBytes(folder() / "team.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:team\r\nKIND:group\r\n"
                                                              "FN:Team\r\nMEMBER:urn:uuid:shared\r\nEND:VCARD\r\n");
        fs::last_write_time(folder() / originalFile, now - std::chrono::hours(48));
        fs::last_write_time(folder() / "a-copy.vcf", now - std::chrono::hours(24));

        // The number a send to each goes to: the id's, and the groups' members'.
        auto numberOf = [&](const std::string& id) {
            const auto person = store->unifiedContact(id, {kContactPhoneNumbersKey});
            return person && !person->phoneNumbers().empty() ? person->phoneNumbers().front().value : std::string();
        };
        auto membersNumbers = [&](const std::string& group) {
            std::vector<std::string> out;
            ContactFetchRequest request{{kContactPhoneNumbersKey}, Predicate::contactsInGroup(group),
                                        ContactSortOrder::GivenName};
            EXPECT_TRUE(store->enumerateContacts(request, nullptr, [&](const Contact& p, bool&) {
                out.push_back(p.phoneNumbers().empty() ? "" : p.phoneNumbers().front().value);
            }));
            return out;
        };
        const std::vector<std::string> mary{"+15550100"};
        ASSERT_EQ(numberOf("shared"), "+15550100");
        ASSERT_EQ(numberOf("shared~" + account + "/a-copy.vcf"), "+15550199");
        // As another program writes a card: a new file renamed over the old.
        int edits = 0;
        auto rewrite = [&](const std::string& file, const std::string& text) {
            tabulink::test::writeFileBytes(folder() / ".tmp-edit", text);
            fs::rename(folder() / ".tmp-edit", folder() / file);
            fs::last_write_time(folder() / file, now - std::chrono::hours(12) + std::chrono::minutes(++edits));
        };
        auto edited = [&](std::string text) {
            text.insert(text.rfind("END:VCARD"), "NOTE:edit " + std::to_string(edits) + "\r\n");
            return text;
        };
        bool originalThere = true, elsewhere = false, quiet = false;
        for (const Step step : c.steps) {
            switch (step) {
                case Step::Quietly: break;
                case Step::Read: break;
                case Step::Restart: store = FolderContactStore::open(root()); break;
                case Step::EditOriginal: rewrite(originalFile, edited(tabulink::test::readFileText(folder() / originalFile))); break;
                case Step::EditCopy: rewrite("a-copy.vcf", vcard3("shared", "Byrne", "Maura", "TITLE:Nurse\r\nTEL:+15550199\r\n")); break;
                case Step::RemoveCopy: fs::remove(folder() / "a-copy.vcf"); break;
                case Step::RestoreCopyOlder:
                    tabulink::test::writeFileBytes(folder() / "a-copy.vcf", copy);
                    fs::last_write_time(folder() / "a-copy.vcf", now - std::chrono::hours(72));
                    break;
                case Step::RenameOriginal:
                    fs::rename(folder() / originalFile, folder() / "Mary Byrne.vcf");
                    originalFile = "Mary Byrne.vcf";
                    break;
                case Step::MoveOriginal: {
                    const std::string text = tabulink::test::readFileText(folder() / originalFile);
                    fs::remove(folder() / originalFile);
                    originalFile = "shared-moved.vcf";
                    tabulink::test::writeFileBytes(folder() / originalFile, text);
                    break;
                }
                case Step::EditAndRenameOriginal: {
                    rewrite(originalFile, edited(tabulink::test::readFileText(folder() / originalFile)));
                    fs::rename(folder() / originalFile, folder() / "Mary.vcf");
                    originalFile = "Mary.vcf";
                    break;
                }
                case Step::RenameFolder: {
                    const std::string renamed = "renamed-account";
                    fs::rename(folder(), root() / renamed);
                    account = renamed;
                    break;
                }
                case Step::BackupBeside:
                    tabulink::test::writeFileBytes(folder() / "backup-2024.vcf",
                                                   vcard3("shared", "Byrne", "Mary", "TEL;TYPE=CELL:+15550111\r\n"));
                    fs::last_write_time(folder() / "backup-2024.vcf", now - std::chrono::hours(24 * 400));
                    break;
                case Step::CopyElsewhere:
                    fs::create_directories(root() / "second");
                    tabulink::test::writeFileBytes(root() / "second" / "maud.vcf",
                                                   vcard3("shared", "Byrne", "Maud", "TEL;TYPE=CELL:+15550177\r\n"));
                    fs::last_write_time(root() / "second" / "maud.vcf", now - std::chrono::hours(24 * 400));
                    tabulink::test::writeFileBytes(root() / "second" / "team-b.vcf",
                                                   "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:team-b\r\nKIND:group\r\nFN:Team B\r\n"
                                                   "MEMBER:urn:uuid:shared\r\nEND:VCARD\r\n");
                    elsewhere = true;
                    break;
                case Step::SecondCopy:
                    tabulink::test::writeFileBytes(folder() / "m-copy.vcf",
                                                   vcard3("shared", "Byrne", "Moira", "TEL;TYPE=CELL:+15550188\r\n"));
                    fs::last_write_time(folder() / "m-copy.vcf", now - std::chrono::hours(24 * 400));
                    break;
                case Step::RemoveOriginal:
                    fs::rename(folder() / originalFile, dir.path() / "set-aside.vcf");
                    originalThere = false;
                    break;
                case Step::RestoreOriginal:
                    fs::rename(dir.path() / "set-aside.vcf", folder() / originalFile);
                    originalThere = true;
                    break;
            }
            if (step == Step::Quietly || std::exchange(quiet, false)) {
                quiet = step == Step::Quietly;
                continue;
            }
            ASSERT_TRUE(store);
            if (!originalThere) {
                // The id is another card's while she is away.
                EXPECT_NE(numberOf("shared"), "");
                continue;
            }
            EXPECT_EQ(numberOf("shared"), "+15550100");
            EXPECT_EQ(membersNumbers("team"), mary);
            // The copy in the other account keeps its UID and its own group.
            if (elsewhere) EXPECT_EQ(membersNumbers("team-b"), std::vector<std::string>{"+15550177"});
            // The copies are known by ids of their own.
            const auto people = store->unifiedContacts(Predicate::contactsInContainer(account), {kContactPhoneNumbersKey});
            ASSERT_TRUE(people);
            for (const Contact& p : *people)
                if (p.phoneNumbers().front().value != "+15550100") EXPECT_NE(p.identifier(), "shared");
        }
        if (elsewhere) {
            EXPECT_NE(tabulink::test::readFileText(root() / "second" / "maud.vcf").find("\r\nUID:shared\r\n"), std::string::npos);
            // A save of the other account's card keeps its UID: it holds it there.
            const auto people = store->unifiedContacts(Predicate::contactsInContainer("second"), {kContactGivenNameKey});
            ASSERT_TRUE(people && people->size() == 1u);
            SaveRequest edit;
            ContactFields maud;
            maud.identifier = people->front().identifier();
            maud.jobTitle = "Nurse";
            edit.updateContact(Contact(maud, {kContactJobTitleKey}));
            ASSERT_TRUE(store->execute(edit));
            const std::string saved = tabulink::test::readFileText(root() / "second" / "maud.vcf");
            EXPECT_NE(saved.find("\r\nUID:shared\r\n"), std::string::npos) << saved;
            EXPECT_EQ(saved.find('~'), std::string::npos) << saved;
            EXPECT_EQ(membersNumbers("team-b"), std::vector<std::string>{"+15550177"});
            EXPECT_EQ(membersNumbers("team"), mary);
        }
    }
}
// The store's record of which card held each UID, damaged (not a record,
// cut short, far too large), a link to elsewhere or in a folder the store may not write:
// the cards are read all the same, the holder decided afresh (the older
// file); a damaged record is written whole again, nothing is written
// through the link, and what cannot be written is said.
TEST_F(FolderStoreTest, ADamagedRecordOfHoldersIsDecidedAfresh) {
    const fs::path folder = root() / defaultId;
    const fs::path record = root() / FolderContactStore::kHoldersFile;
    tabulink::test::writeFileBytes(folder / "z-mary.vcf", vcard3("shared", "Byrne", "Mary"));
    tabulink::test::writeFileBytes(folder / "a-maura.vcf", vcard3("shared", "Byrne", "Maura"));
    fs::last_write_time(folder / "z-mary.vcf", fs::file_time_type::clock::now() - std::chrono::hours(48));
    ASSERT_TRUE(store->contents());
    const std::string whole = tabulink::test::readFileText(record);
    ASSERT_NE(whole.find("\tshared\t" + defaultId + "/a-maura.vcf\n"), std::string::npos) << whole;
    const struct {
        const char* name;
        std::function<void()> damage;
        bool written;  // the record is written whole again
    } cases[] = {
        {"NotARecord", [&] { tabulink::test::writeFileBytes(record, "not a record\n"); }, true},
        {"CutShort", [&] { tabulink::test::writeFileBytes(record, whole.substr(0, whole.size() - 5)); }, true},
        {"FarTooLarge",
         [&] {
             tabulink::test::writeFileBytes(record, whole);
             fs::resize_file(record, 65u << 20);  // sparse: no disk taken
         },
         true},
        {"ALinkElsewhere",
         [&] {
             tabulink::test::writeFileBytes(dir.path() / "elsewhere", "not a record\n");
             fs::create_symlink(dir.path() / "elsewhere", record);
         },
         false},
        {"AFolderTheStoreMayNotWrite", [&] { ::chmod(root().c_str(), 0555); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(record);
        c.damage();
        testing::internal::CaptureStderr();
        std::optional<Contact> mary;
        {
            const tabulink::test::PermissionsObeyed obeyed;
            ASSERT_TRUE(obeyed.ok());
            store = FolderContactStore::open(root());
            if (store) mary = store->unifiedContact("shared", {kContactGivenNameKey});
        }
        const std::string said = testing::internal::GetCapturedStderr();
        ::chmod(root().c_str(), 0755);
        if (!c.written) EXPECT_NE(said.find("could not be kept"), std::string::npos) << said;
        ASSERT_TRUE(mary);
        EXPECT_EQ(mary->givenName(), "Mary");
        if (c.written) EXPECT_TRUE(UidHolders::parse(tabulink::test::readFileText(record)).has_value());
        if (fs::is_symlink(record)) EXPECT_EQ(tabulink::test::readFileText(dir.path() / "elsewhere"), "not a record\n");
    }
}

namespace {

// The values of the lines named `name` of the first card of `file` (under
// `folder`) as python3-vobject reads them; nullopt without vobject.
std::optional<std::vector<std::string>> vobjectValues(const fs::path& folder, const std::string& file,
                                                      const std::string& name) {
    const auto run = tabulink::test::readCardsWithVobject(folder);
    if (!run.available) return std::nullopt;
    EXPECT_EQ(run.failure, "");
    std::vector<std::string> values;
    for (const auto& entry : run.json)
        if (entry["file"] == file) {
            EXPECT_FALSE(entry.contains("error")) << entry.dump();
            for (const auto& line : entry.value("lines", nlohmann::json::array()))
                if (line["name"] == name) values.push_back(line["value"].get<std::string>());
        }
    return values;
}

// The text without its lines that begin with one of `heads`.
std::string withoutLines(const std::string& text, const std::vector<std::string>& heads) {
    std::string out;
    for (std::size_t start = 0, end; start < text.size(); start = end) {
        end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (std::none_of(heads.begin(), heads.end(), [&](const std::string& h) { return line.starts_with(h); }))
            out += line;
    }
    return out;
}

}  // namespace

// A choice of a card without a UID (a tick, an in-app group's member names
// it by its file) kept across loads while a phone's numbered export is run
// again: it stays on the person chosen, follows that person to another file
// when exactly one card of the account is that person, and otherwise names
// nobody; never the card that now has the file.
TEST_F(FolderStoreTest, AChoiceOfACardWithoutAUidNamesThePersonChosenOrNobody) {
    const fs::path folder = root() / defaultId;
    // A phone's export: 2.1 cards without a UID, one to a numbered file.
    auto card21 = [](const std::string& family, const std::string& given, const std::string& more) {
        return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + family + ";" + given + "\r\n" + more + "END:VCARD\r\n";
    };
    const std::string alf = card21("Aas", "Alf", "TEL;CELL:+4790000001\r\n");
    const std::string ann = card21("Lie", "Ann", "TEL;CELL:+4790000002\r\n");
    const std::string henrik = card21("Olsen", "Henrik", "TEL;CELL:+4790000003\r\nTEL;HOME:+4722000003\r\n");
    const std::string greta = card21("Berg", "Greta", "TEL;CELL:+4790000004\r\n");
    const std::string henrikEdited = card21("Olsen", "Henrik", "TEL;CELL:+4790000003\r\nTEL;HOME:+4722000099\r\n"
                                                               "EMAIL:henrik@example.com\r\nNOTE:met in Bergen\r\n");
    const std::string henrikNational = card21("Olsen", "Henrik", "TEL;CELL:90000003\r\n");
    const std::string otherHenrik = card21("Olsen", "Henrik", "TEL;CELL:+4790000077\r\n");
    using Files = std::vector<std::pair<std::string, std::string>>;
    using Kind = CardChoice::Resolved::Kind;
    const struct {
        const char* name;
        Files before;
        const char* chosen;  // the id the user chose (Henrik)
        bool kept;           // kept as an earlier program did: the id alone
        Files after;         // the folder at the next load
        Kind kind;
        const char* number;  // the first number of the card it names then; "" for none
    } cases[] = {
        {"RunAgainWithANewFirst", {{"001.vcf", ann}, {"002.vcf", henrik}, {"003.vcf", greta}}, "002", false,
         {{"001.vcf", alf}, {"002.vcf", ann}, {"003.vcf", henrik}, {"004.vcf", greta}}, Kind::Followed, "+4790000003"},
        {"TwoFilesSwapped", {{"002.vcf", henrik}, {"003.vcf", greta}}, "002", false,
         {{"002.vcf", greta}, {"003.vcf", henrik}}, Kind::Followed, "+4790000003"},
        {"ThePersonGone", {{"002.vcf", henrik}, {"003.vcf", greta}}, "002", false, {{"002.vcf", greta}}, Kind::Dropped,
         ""},
        {"AnotherOfTheSameName", {{"002.vcf", henrik}}, "002", false, {{"002.vcf", otherHenrik}}, Kind::Dropped, ""},
        {"TwoOfThePersonElsewhere", {{"002.vcf", henrik}, {"003.vcf", greta}}, "002", false,
         {{"002.vcf", greta}, {"003.vcf", henrik}, {"004.vcf", henrik}}, Kind::Dropped, ""},
        {"EditedByAnotherProgram", {{"002.vcf", henrik}}, "002", false, {{"002.vcf", henrikEdited}}, Kind::Kept,
         "+4790000003"},
        {"ItsNumberInTheNationalForm", {{"002.vcf", henrik}}, "002", false, {{"002.vcf", henrikNational}}, Kind::Kept,
         "90000003"},
        {"OneFileGainsANewFirstCard", {{"export.vcf", henrik + greta}}, "export", false,
         {{"export.vcf", alf + henrik + greta}}, Kind::Dropped, ""},
        {"KeptByAnEarlierProgramUnchanged", {{"002.vcf", henrik}, {"003.vcf", greta}}, "002", true,
         {{"002.vcf", henrik}, {"003.vcf", greta}}, Kind::Kept, "+4790000003"},
        {"KeptByAnEarlierProgramRunAgain", {{"002.vcf", henrik}, {"003.vcf", greta}}, "002", true,
         {{"002.vcf", greta}, {"003.vcf", henrik}}, Kind::Dropped, ""},
        {"ItsFileGone", {{"002.vcf", henrik}}, "002", false, {}, Kind::Missing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".vcf") fs::remove(entry.path());
        for (const auto& [file, text] : c.before) tabulink::test::writeFileBytes(folder / file, text);
        auto contents = store->contents();
        ASSERT_TRUE(contents);
        ASSERT_TRUE(contents->contact(c.chosen));
        const CardChoice made = c.kept ? CardChoice(c.chosen) : CardChoice::of(*contents, c.chosen);
        EXPECT_EQ(made.person().has_value(), !c.kept);
        // As the program keeps it in its files, and reads it back.
        const auto choice = CardChoice::fromValue(made.toValue());
        ASSERT_TRUE(choice);
        EXPECT_EQ(*choice, made);
        // Kept a moment after the files were read.
        std::int64_t read = 0;
        for (const auto& card : contents->cards) read = std::max(read, card.changed);
        const pf::Date keptAt{static_cast<double>(read) / 1e9 + 0.5};

        // The next load: the export run again, its files written anew (a
        // good while later), or left as they were.
        if (c.after != c.before) {
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".vcf") fs::remove(entry.path());
            for (const auto& [file, text] : c.after) {
                tabulink::test::writeFileBytes(folder / file, text);
                fs::last_write_time(folder / file, fs::file_time_type::clock::now() + std::chrono::hours(1));
            }
        }
        store = FolderContactStore::open(root());
        contents = store->contents();
        ASSERT_TRUE(contents);
        const CardChoice::Resolved found = choice->resolve(*contents, keptAt);
        EXPECT_EQ(found.kind, c.kind);
        const StoreContents::Card* card = found.id.empty() ? nullptr : contents->contact(found.id);
        EXPECT_EQ(card ? card->card.contact.phoneNumbers.front().value : std::string(), c.number);
        if (card) EXPECT_EQ(card->card.contact.givenName, "Henrik");
    }
}

// A card without a UID (its id is its file's name) that joins a group is
// given a UID first, in the same request: its file gets the UID line, the
// group names that UID, and so do the groups that named it by its file.
// Then other programs rename and rewrite files: the group lists that card,
// or nobody, never another person.
TEST_F(FolderStoreTest, ACardWithoutAUidIsGivenOneAsItJoinsAGroup) {
    const fs::path folder = root() / defaultId;
    const std::string ann = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nTEL;TYPE=CELL:+15550101\r\n"
                            "END:VCARD\r\n";
    const std::string dee = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Dee Fox\r\nN:Fox;Dee;;;\r\nEMAIL:dee@example.com\r\n"
                            "REV:20200101T000000Z\r\nEND:VCARD\r\n";
    const std::string bo = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Berg\r\nN:Berg;Bo;;;\r\nTEL:+15550102\r\nEND:VCARD\r\n";
    const std::string cy = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Berg\r\nN:Berg;Cy;;;\r\nTEL:+15550103\r\nEND:VCARD\r\n";
    const std::string eve = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Kim;Eve\r\nTEL;CELL:+15550105\r\nEND:VCARD\r\n";
    // A group another program wrote naming Ann by her file.
    const std::string club = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:old-club\r\nKIND:group\r\nFN:Old Club\r\n"
                             "MEMBER:urn:uuid:ann\r\nEND:VCARD\r\n";
    const struct {
        const char* name;
        const char* file;  // the card that joins
        const char* given;
        const char* version;  // of the card written
        bool inClub;          // Old Club names it by its file
    } cases[] = {
        {"Version3NamedByAnOldGroup", "ann.vcf", "Ann", "3.0", true},
        {"Version4", "Dee Fox.vcf", "Dee", "4.0", false},
        {"FirstOfAnExport", "export.vcf", "Bo", "3.0", false},
        {"Version21", "legacy.vcf", "Eve", "3.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".vcf") fs::remove(entry.path());
        const std::map<std::string, std::string> files{{"ann.vcf", ann},       {"Dee Fox.vcf", dee},
                                                       {"export.vcf", bo + cy}, {"legacy.vcf", eve},
                                                       {"old-club.vcf", club}};
        for (const auto& [file, text] : files) tabulink::test::writeFileBytes(folder / file, text);
        const std::string file = c.file;
        const std::string formerId = file.substr(0, file.size() - 4);
        EXPECT_EQ(memberNames("old-club"), std::vector<std::string>{"Ann"});  // a group naming a file still reads

        // The group editor's save of a new group.
        SaveRequest request;
        const std::string team = request.addGroup(Group{"", "Team"});
        request.addMember(formerId, team);
        pf::Error error;
        ASSERT_TRUE(store->execute(request, &error)) << error.localizedDescription;
        EXPECT_EQ(memberNames(team), std::vector<std::string>{c.given});
        // The id it had still finds it.
        const auto byFormerId = store->unifiedContact(formerId, {kContactGivenNameKey});
        ASSERT_TRUE(byFormerId);
        EXPECT_EQ(byFormerId->givenName(), c.given);
        const std::string uid = byFormerId->identifier();
        EXPECT_NE(uid, formerId);

        // Its file: the UID line added, every other line as it was (a 2.1
        // card converted, as any save converts it); the cards after it in
        // its file as they were.
        const std::string now = tabulink::test::readFileText(folder / file);
        const std::string original = files.at(file);
        EXPECT_NE(now.find("\r\nVERSION:" + std::string(c.version) + "\r\nUID:" + uid + "\r\n"), std::string::npos)
            << now;
        if (std::string(c.version) == "3.0" && file != "legacy.vcf")
            EXPECT_EQ(withoutLines(now, {"UID:", "REV:"}), withoutLines(original, {"REV:"}));
        if (file == "Dee Fox.vcf") EXPECT_EQ(withoutLines(now, {"UID:", "REV:"}), withoutLines(original, {"REV:"}));
        if (file == "export.vcf") EXPECT_TRUE(now.ends_with("END:VCARD\r\n" + cy)) << now;
        // Read elsewhere: the card's UID, and the groups naming it.
        if (const auto uids = vobjectValues(folder, file, "UID")) {
            EXPECT_EQ(*uids, std::vector<std::string>{uid});
            EXPECT_EQ(*vobjectValues(folder, cardFileName(team), "MEMBER"), std::vector<std::string>{"urn:uuid:" + uid});
            EXPECT_EQ(*vobjectValues(folder, "old-club.vcf", "MEMBER"),
                      std::vector<std::string>{"urn:uuid:" + (c.inClub ? uid : std::string("ann"))});
        }
        if (file != "export.vcf") {
            // python3-vobject as khard reads them, and khard, read every file written.
            const fs::path written = dir.path() / (std::string("written-") + c.name);
            fs::create_directories(written);
            for (const std::string& f : {file, cardFileName(team), std::string("old-club.vcf")})
                fs::copy_file(folder / f, written / f);
            const auto outside = tabulink::test::runVobjectScript("outside_readers.py", written.string());
            if (outside.available) {
                EXPECT_EQ(outside.failure, "");
                for (const auto& refusal : outside.json["refused"]) ADD_FAILURE() << refusal.get<std::string>();
                EXPECT_EQ(outside.json["cards"], 3) << outside.json.dump();
            }
        }

        // Other programs rename and rewrite the other files, then its own is
        // renamed; a restart between.
        for (const auto& [other, text] : files) {
            if (other == file || other == "old-club.vcf") continue;
            if (other == "export.vcf") tabulink::test::writeFileBytes(folder / other, cy + bo);  // exported again
            fs::rename(folder / other, folder / ("renamed-" + other));
        }
        EXPECT_EQ(memberNames(team), std::vector<std::string>{c.given});
        fs::rename(folder / file, folder / ("moved-" + file));
        store = FolderContactStore::open(root());
        ASSERT_TRUE(store);
        EXPECT_EQ(memberNames(team), std::vector<std::string>{c.given});
        EXPECT_EQ(memberNames("old-club"), c.inClub ? std::vector<std::string>{"Ann"} : std::vector<std::string>{});
        if (file != "export.vcf") continue;
        // Its own file exported again, in another order and without the UID:
        // the group names nobody rather than the card now first.
        tabulink::test::writeFileBytes(folder / ("moved-" + file), cy + bo);
        EXPECT_EQ(memberNames(team), std::vector<std::string>{});
    }
}

// A save of a card without a UID (an edit in the program, an import's
// update; a 3.0, a 2.1 converted, the first card of an export) gives it a
// new UUID: never its file's name, never one another card was given, so no
// later file of that name is ever the card a group names. The groups that
// named it by its file name it by the UUID in the same save. Every file
// written reads in python3-vobject and khard.
TEST_F(FolderStoreTest, ASaveGivesACardWithoutAUidANewUuid) {
    const std::string second = "second";
    fs::create_directories(root() / second);
    const std::string henrik =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Henrik Olsen\r\nN:Olsen;Henrik;;;\r\nTEL;TYPE=CELL:+4790000003\r\nEND:VCARD\r\n";
    const std::string anais = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Roux;Ana\xC3\xAFs\r\nTEL;CELL:+33600000021\r\nEND:VCARD\r\n";
    const std::string bo = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Berg\r\nN:Berg;Bo;;;\r\nEND:VCARD\r\n";
    const std::string cy = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Berg\r\nN:Berg;Cy;;;\r\nEND:VCARD\r\n";
    enum class Way { Edit, Import };
    const struct {
        const char* name;
        std::string account;  // empty: the default one
        const char* file;
        std::string text;
        Way way;
        const char* version;
    } cases[] = {
        {"Version3Edited", "", "002.vcf", henrik, Way::Edit, "3.0"},
        {"TheSameNameInAnotherAccount", second, "002.vcf", henrik, Way::Edit, "3.0"},
        {"Version21Converted", "", "anais21.vcf", anais, Way::Edit, "3.0"},
        {"FirstOfAnExport", "", "export.vcf", bo + cy, Way::Edit, "3.0"},
        {"UpdatedByAnImport", "", "003.vcf", henrik, Way::Import, "3.0"},
    };
    std::set<std::string> given;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string account = c.account.empty() ? defaultId : c.account;
        const fs::path folder = root() / account;
        for (const std::string& a : {defaultId, second})
            for (const auto& entry : fs::directory_iterator(root() / a))
                if (entry.path().extension() == ".vcf") fs::remove(entry.path());
        const std::string file = c.file;
        const std::string stem = file.substr(0, file.size() - 4);
        tabulink::test::writeFileBytes(folder / file, c.text);
        // A group of another program naming the card by its file.
        tabulink::test::writeFileBytes(folder / "club.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:club-" + account +
                                                                "\r\nKIND:group\r\nFN:Club\r\nMEMBER:urn:uuid:" + stem +
                                                                "\r\nEND:VCARD\r\n");
        ASSERT_EQ(memberNames("club-" + account).size(), 1u);

        if (c.way == Way::Edit) {
            SaveRequest edit;
            ContactFields changed;
            changed.identifier = stem;
            changed.jobTitle = "Pilot";
            edit.updateContact(Contact(changed, {kContactJobTitleKey}));
            pf::Error error;
            ASSERT_TRUE(store->execute(edit, &error)) << error.localizedDescription;
        } else {
            const fs::path incoming = dir.path() / "incoming.vcf";
            tabulink::test::writeFileBytes(incoming, "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:from-the-phone\r\nFN:Henrik "
                                                     "Olsen\r\nN:Olsen;Henrik;;;\r\nTEL;TYPE=CELL:+4790000003\r\n"
                                                     "TITLE:Pilot\r\nEND:VCARD\r\n");
            ContactImport::Options options;
            options.file = incoming;
            options.storeFolder = root();
            std::ostringstream out, err;
            ASSERT_EQ(ContactImport::run(options, out, err), ContactImport::kAllImported) << out.str() << err.str();
            EXPECT_NE(out.str().find("updated: Henrik Olsen"), std::string::npos) << out.str();
        }

        const std::string now = tabulink::test::readFileText(folder / file);
        const std::size_t at = now.find("\r\nUID:");
        ASSERT_NE(at, std::string::npos) << now;
        const std::string uid = now.substr(at + 6, now.find("\r\n", at + 6) - at - 6);
        EXPECT_TRUE(std::regex_match(uid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
            << uid;
        EXPECT_NE(uid, stem);
        EXPECT_TRUE(given.insert(uid).second) << uid << " was given before";
        EXPECT_NE(now.find("\r\nVERSION:" + std::string(c.version) + "\r\n"), std::string::npos) << now;
        EXPECT_NE(now.find("\r\nTITLE:Pilot\r\n"), std::string::npos) << now;
        if (file == "export.vcf") EXPECT_TRUE(now.ends_with(cy)) << now;
        // The group names the card by its UID now; the old id finds it
        // while this store lives.
        EXPECT_EQ(tabulink::test::readFileText(folder / "club.vcf").find("urn:uuid:" + stem + "\r\n"), std::string::npos);
        EXPECT_NE(tabulink::test::readFileText(folder / "club.vcf").find("MEMBER:urn:uuid:" + uid + "\r\n"), std::string::npos);
        EXPECT_EQ(memberNames("club-" + account).size(), 1u);
        EXPECT_EQ(store->unifiedContact(uid, {kContactJobTitleKey})->jobTitle(), "Pilot");
        // Another card in the card's old file is nobody the group names.
        fs::rename(folder / file, folder / "moved.vcf");
        tabulink::test::writeFileBytes(folder / file, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Greta Berg\r\nN:Berg;Greta;;;\r\n"
                                                      "END:VCARD\r\n");
        store = FolderContactStore::open(root());
        EXPECT_EQ(memberNames("club-" + account), std::vector<std::string>{file == "export.vcf" ? "Bo" : file == "anais21.vcf" ? "Ana\xC3\xAFs" : "Henrik"});
        fs::remove(folder / file);
        fs::rename(folder / "moved.vcf", folder / file);

        // Read elsewhere: its UID, and every file the save wrote.
        if (file != "export.vcf") {
            if (const auto uids = vobjectValues(folder, file, "UID")) EXPECT_EQ(*uids, std::vector<std::string>{uid});
            const auto outside = tabulink::test::runVobjectScript("outside_readers.py", folder.string());
            if (outside.available) {
                EXPECT_EQ(outside.failure, "");
                for (const auto& refusal : outside.json["refused"]) ADD_FAILURE() << refusal.get<std::string>();
                EXPECT_EQ(outside.json["cards"], 2) << outside.json.dump();
            }
        }
    }
}

// Giving a card a UID is part of the group edit's one request: a request
// refused, or whose later write fails, leaves the card's file as it was.
TEST_F(FolderStoreTest, AGroupEditThatFailsGivesNoCardAUid) {
    const fs::path folder = root() / defaultId;
    const std::string ann = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n";
    const std::string club = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:club\r\nKIND:group\r\nFN:Club\r\nEND:VCARD\r\n";
    const struct {
        const char* name;
        bool clubReadOnly;
        bool missingMember;
        long code;
    } cases[] = {
        {"AMissingMemberAfterIt", false, true, kContactsErrorRecordDoesNotExist},
        {"TheGroupsFileReadOnly", true, false, kContactsErrorDataAccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabulink::test::writeFileBytes(folder / "ann.vcf", ann);
        fs::remove(folder / "club.vcf");
        tabulink::test::writeFileBytes(folder / "club.vcf", club);
        if (c.clubReadOnly) ASSERT_EQ(::chmod((folder / "club.vcf").c_str(), 0444), 0);
        const auto before = filesUnder(root());
        SaveRequest request;
        request.updateGroup(Group{"club", "Club"});
        request.addMember("ann", "club");
        if (c.missingMember) request.addMember("nobody", "club");
        pf::Error error;
        EXPECT_FALSE(store->execute(request, &error));
        EXPECT_EQ(error.code, c.code) << error.localizedDescription;
        EXPECT_EQ(filesUnder(root()), before);
        EXPECT_EQ(store->unifiedContact("ann", {kContactGivenNameKey})->givenName(), "Ann");
    }
}

TEST_F(FolderStoreTest, TheStoresOwnOrderIsTheUsersNameOrder) {
    // Ids that sort the other way round from the names.
    for (const auto& [id, given, family] : {std::tuple{"1", "Zoe", "Able"}, std::tuple{"2", "Yan", "Baker"},
                                            std::tuple{"3", "Xia", "Cole"}}) {
        ContactFields f = personFields(given, family);
        f.identifier = id;
        add(f);
    }
    auto names = [&] {
        std::string out;
        store->enumerateContacts(ContactFetchRequest{{kContactGivenNameKey}, std::nullopt, ContactSortOrder::None},
                                 nullptr, [&](const Contact& c, bool&) { out += c.givenName() + ","; });
        return out;
    };
    EXPECT_EQ(names(), "Xia,Yan,Zoe,");
    ASSERT_TRUE(store->setSortOrder(ContactSortOrder::FamilyName));
    EXPECT_EQ(names(), "Zoe,Yan,Xia,");
}

TEST_F(FolderStoreTest, CardsChangedOnDiskAreReadAgain) {
    const std::string ann = add(personFields("Ann", "Lee"));
    EXPECT_EQ(store->unifiedContact(ann, {kContactGivenNameKey})->givenName(), "Ann");
    tabulink::test::writeFileBytes(cardPath(defaultId, ann),
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + ann + "\r\nN:Lee;Anna;;;\r\nEND:VCARD\r\n");
    EXPECT_EQ(store->unifiedContact(ann, {kContactGivenNameKey})->givenName(), "Anna");
    fs::remove(cardPath(defaultId, ann));
    EXPECT_FALSE(store->unifiedContact(ann, {kContactGivenNameKey}));
}

TEST_F(FolderStoreTest, ReadsOfAnUnchangedFolderStillSeeEveryLaterChange) {
    // Each change comes after a read of the folder as it was, so a read
    // that handed back what an earlier one found would miss it.
    const std::string ann = add(personFields("Ann", "Lee"));
    const fs::path folder = root() / defaultId;
    auto givenName = [&](const std::string& id) {
        auto c = store->unifiedContact(id, {kContactGivenNameKey});
        return c ? c->givenName() : std::string("(none)");
    };
    auto readOnly = [&](const std::string& id) {
        auto contents = store->contents();
        const auto* card = contents ? contents->contact(id) : nullptr;
        return card && card->readOnly;
    };
    const struct {
        const char* change;
        std::function<void()> make;
        std::function<void()> check;
    } cases[] = {
        {"a card placed by hand",
         [&] { tabulink::test::writeFileBytes(folder / "hand.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:hand\r\nN:Hand;Hal;;;\r\nEND:VCARD\r\n"); },
         [&] { EXPECT_EQ(givenName("hand"), "Hal"); }},
        {"a card rewritten in place",
         [&] { tabulink::test::writeFileBytes(cardPath(defaultId, ann), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + ann + "\r\nN:Lee;Annabel;;;\r\nEND:VCARD\r\n"); },
         [&] { EXPECT_EQ(givenName(ann), "Annabel"); }},
        {"a card made read-only",
         [&] { fs::permissions(cardPath(defaultId, ann), fs::perms::owner_write, fs::perm_options::remove); },
         [&] { EXPECT_TRUE(readOnly(ann)); }},
        {"a card spoilt",
         [&] { tabulink::test::writeFileBytes(folder / "hand.vcf", "no card here\r\n"); },
         [&] {
             EXPECT_EQ(givenName("hand"), "(none)");
             ASSERT_EQ(store->lastProblems().size(), 1u);
             EXPECT_EQ(store->lastProblems().front().rfind(defaultId + "/hand.vcf: ", 0), 0u);
         }},
        {"a card removed",
         [&] { fs::remove(folder / "hand.vcf"); },
         [&] {
             EXPECT_EQ(store->contents()->cards.size(), 1u);
             EXPECT_TRUE(store->lastProblems().empty());
         }},
        {"a second account",
         [&] {
             fs::create_directory(root() / "work");
             tabulink::test::writeFileBytes(root() / "work" / "wes.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:wes\r\nN:Wu;Wes;;;\r\nEND:VCARD\r\n");
         },
         [&] {
             EXPECT_EQ(store->containers(std::nullopt)->size(), 2u);
             EXPECT_EQ(givenName("wes"), "Wes");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        ASSERT_TRUE(store->contents());
        ASSERT_TRUE(store->contents());  // read twice: nothing changed between
        c.make();
        c.check();
    }
}

TEST_F(FolderStoreTest, ConcurrentSavesLoseNothing) {
    const std::string group = addGroup("All", {});
    // Two store objects on one folder, as two processes would be, each from
    // its own thread, adding members to the same group card.
    auto other = FolderContactStore::open(root());
    ASSERT_TRUE(other);
    std::atomic<int> failures{0};
    auto work = [&](std::shared_ptr<FolderContactStore> s, const std::string& prefix) {
        for (int i = 0; i < 15; ++i) {
            SaveRequest request;
            const std::string id = request.addContact(personFields(prefix + std::to_string(i), "X"));
            request.addMember(id, group);
            if (!s->execute(request)) ++failures;
        }
    };
    std::thread a(work, store, "a");
    std::thread b(work, other, "b");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(memberNames(group).size(), 30u);
}

namespace {

// One save of several cards and the folder as a kill at each of its steps
// leaves it, built from the folder before the save and after it.
class InterruptedSaveTest : public testing::Test {
protected:
    void SetUp() override {
        auto store = FolderContactStore::open(before(), nullptr);
        ASSERT_TRUE(store);
        container = store->defaultContainerIdentifier();
        SaveRequest setup;
        ann = setup.addContact(personFields("Ann", "Lee", "+1 555 0100"));
        bob = setup.addContact(personFields("Bob", "Ng", "+1 555 0200"));
        dee = setup.addContact(personFields("Dee", "Oh"));
        ASSERT_TRUE(store->execute(setup));
        store.reset();
        oldFiles = filesUnder(before());

        // The save itself, carried out whole on a copy: what it leaves.
        fs::copy(before(), after(), fs::copy_options::recursive);
        auto other = FolderContactStore::open(after(), nullptr);
        ASSERT_TRUE(other);
        SaveRequest save;
        ContactFields anna = personFields("Anna", "Lee");
        anna.identifier = ann;
        save.updateContact(Contact(anna, {kContactGivenNameKey}));
        ContactFields robert = personFields("Robert", "Ng");
        robert.identifier = bob;
        save.updateContact(Contact(robert, {kContactGivenNameKey}));
        cy = save.addContact(personFields("Cy", "Park"));
        save.deleteContact(dee);
        ASSERT_TRUE(other->execute(save));
        newFiles = filesUnder(after());
        ASSERT_EQ(newFiles.size(), oldFiles.size() + 1);  // Cy's card
    }

    fs::path before() const { return dir.path() / "before"; }
    fs::path after() const { return dir.path() / "after"; }
    std::string rel(const std::string& id) const { return container + "/" + cardFileName(id); }
    std::string trashRel(const std::string& id) const { return ".trash/" + rel(id); }
    const std::string& oldCard(const std::string& id) { return oldFiles.at(rel(id)); }
    const std::string& newCard(const std::string& id) { return newFiles.at(rel(id)); }

    // The journal the save writes before it changes a card.
    std::vector<SaveJournal::Entry> journal() {
        std::vector<SaveJournal::Entry> entries;
        for (const std::string& id : {ann, bob, cy}) {
            SaveJournal::Entry e;
            e.containerId = container;
            e.fileName = cardFileName(id);
            e.created = id == cy;
            e.length = newCard(id).size();
            e.digest = SaveJournal::contentDigest(newCard(id));
            entries.push_back(e);
        }
        SaveJournal::Entry trash;
        trash.kind = SaveJournal::Entry::Kind::Trash;
        trash.containerId = container;
        trash.fileName = cardFileName(dee);
        trash.trashName = cardFileName(dee);
        entries.push_back(trash);
        return entries;
    }

    tabulink::test::TempDir dir;
    std::string container, ann, bob, cy, dee;
    std::map<std::string, std::string> oldFiles, newFiles;
};

}  // namespace

TEST_F(InterruptedSaveTest, OpeningFinishesOrUndoesTheSaveAsAWhole) {
    enum class Expect { Old, New, OldButAnnAsRewritten, OldButAnnSavedAlone };
    // Each step of the save, as files: "journal", "undo:<id>" (the old card
    // linked beside it), "temp:<id>" (the new bytes not yet renamed, half
    // written), "write:<id>" (renamed into place), "trash:<id>", and what
    // others leave: "rewrite:<id>" (another program's version since),
    // "oldtemp:<id>" (an atomic write's temporary of an earlier version).
    const struct Case {
        const char* name;
        std::vector<std::string> steps;
        Expect expect;
    } cases[] = {
        {"JournalAlone", {"journal"}, Expect::Old},
        {"UndoRecordAndHalfWrittenTemporary", {"journal", "undo:ann", "temp:ann"}, Expect::Old},
        {"FirstCardRenamed", {"journal", "undo:ann", "write:ann"}, Expect::Old},
        {"BothUndoAndTemporary", {"journal", "undo:ann", "write:ann", "undo:bob", "temp:bob"}, Expect::Old},
        {"WrittenButNotTrashed",
         {"journal", "undo:ann", "write:ann", "undo:bob", "write:bob", "write:cy"}, Expect::Old},
        {"EveryChangeMadeJournalLeft",
         {"journal", "undo:ann", "write:ann", "undo:bob", "write:bob", "write:cy", "trash:dee"}, Expect::New},
        {"JournalRemovedUndoRecordsLeft",
         {"undo:ann", "write:ann", "undo:bob", "write:bob", "write:cy", "trash:dee"}, Expect::New},
        // No journal: a save of Ann's card alone (all or nothing by its
        // rename) killed before it took its undo record away.
        {"UndoRecordAlone", {"undo:ann", "write:ann"}, Expect::OldButAnnSavedAlone},
        {"TemporariesAlone", {"temp:ann", "oldtemp:bob"}, Expect::Old},
        {"UndoOfACardRewrittenSince",
         {"journal", "undo:ann", "write:ann", "undo:bob", "write:bob", "write:cy", "rewrite:ann"},
         Expect::OldButAnnAsRewritten},
    };
    const std::string rewritten = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + ann + "\r\nN:Lee;Annie;;;\r\nEND:VCARD\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = dir.path() / c.name;
        fs::copy(before(), root, fs::copy_options::recursive);
        const fs::path folder = root / container;
        std::map<std::string, std::string> ids{{"ann", ann}, {"bob", bob}, {"cy", cy}, {"dee", dee}};
        for (const std::string& step : c.steps) {
            const std::size_t colon = step.find(':');
            const std::string what = step.substr(0, colon);
            const std::string id = colon == std::string::npos ? std::string() : ids.at(step.substr(colon + 1));
            const std::string file = id.empty() ? std::string() : cardFileName(id);
            if (what == "journal") {
                ASSERT_TRUE(SaveJournal::write(root, journal(), nullptr));
            } else if (what == "undo") {
                ASSERT_EQ(::link((folder / file).c_str(), (folder / SaveJournal::undoName(file)).c_str()), 0);
            } else if (what == "temp") {
                tabulink::test::writeFileBytes(folder / SaveJournal::temporaryName(file), newCard(id).substr(0, 20));
            } else if (what == "oldtemp") {
                tabulink::test::writeFileBytes(folder / ("." + file + ".a1B2c3"), newCard(id));
            } else if (what == "write") {
                const fs::path temp = folder / SaveJournal::temporaryName(file);
                tabulink::test::writeFileBytes(temp, newCard(id));
                fs::rename(temp, folder / file);
            } else if (what == "trash") {
                fs::create_directories(root / ".trash" / container);
                fs::rename(folder / file, root / trashRel(id));
            } else if (what == "rewrite") {
                const fs::path temp = folder / "khard-tmp";
                tabulink::test::writeFileBytes(temp, rewritten);
                fs::rename(temp, folder / file);
            }
        }

        pf::Error error;
        auto store = FolderContactStore::open(root, &error);
        ASSERT_TRUE(store) << error.localizedDescription;
        std::map<std::string, std::string> expected = c.expect == Expect::New ? newFiles : oldFiles;
        if (c.expect == Expect::OldButAnnAsRewritten) expected[rel(ann)] = rewritten;
        if (c.expect == Expect::OldButAnnSavedAlone) expected[rel(ann)] = newCard(ann);
        const auto files = filesUnder(root);
        EXPECT_EQ(files, expected);
        for (const auto& [path, bytes] : files)
            EXPECT_FALSE(fs::path(path).filename().string().starts_with(".")) << path << " was left behind";
        // And the store reads the people of one side of the save.
        auto contacts = store->unifiedContacts(Predicate::contactsInContainer(container), {kContactGivenNameKey});
        ASSERT_TRUE(contacts);
        std::set<std::string> names;
        for (const Contact& contact : *contacts) names.insert(contact.givenName());
        EXPECT_EQ(names, c.expect == Expect::New                    ? (std::set<std::string>{"Anna", "Robert", "Cy"})
                         : c.expect == Expect::OldButAnnAsRewritten ? (std::set<std::string>{"Annie", "Bob", "Dee"})
                         : c.expect == Expect::OldButAnnSavedAlone  ? (std::set<std::string>{"Anna", "Bob", "Dee"})
                                                                    : (std::set<std::string>{"Ann", "Bob", "Dee"}));
    }
}

TEST_F(InterruptedSaveTest, TheNextSaveFinishesAnUndoLeftUndone) {
    // A save whose own undo failed half-way leaves its journal; the next
    // save (no new start) sets the cards right before it plans its own.
    fs::copy(before(), dir.path() / "live", fs::copy_options::recursive);
    const fs::path root = dir.path() / "live";
    auto store = FolderContactStore::open(root, nullptr);
    ASSERT_TRUE(store);
    ASSERT_TRUE(SaveJournal::write(root, journal(), nullptr));
    const fs::path folder = root / container;
    ASSERT_EQ(::link((folder / cardFileName(ann)).c_str(), (folder / SaveJournal::undoName(cardFileName(ann))).c_str()), 0);
    // As the save writes: a new file renamed over the card.
    tabulink::test::writeFileBytes(folder / "new", newCard(ann));
    fs::rename(folder / "new", folder / cardFileName(ann));
    tabulink::test::writeFileBytes(folder / cardFileName(cy), newCard(cy));

    SaveRequest next;
    const std::string eve = next.addContact(personFields("Eve", "Qi"));
    ASSERT_TRUE(store->execute(next));
    auto files = filesUnder(root);
    EXPECT_EQ(files.at(rel(ann)), oldCard(ann));
    EXPECT_FALSE(files.count(rel(cy)));
    EXPECT_TRUE(files.count(rel(eve)));
    EXPECT_FALSE(files.count(SaveJournal::kFileName));
    const auto said = store->takeRecoveries();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said.front().find("was undone"), std::string::npos) << said.front();
    EXPECT_TRUE(store->takeRecoveries().empty());
}

TEST_F(FolderStoreTest, ASaveOfSeveralCardsLeavesNothingBesideThem) {
    const std::string ann = add(personFields("Ann", "Lee"));
    const std::string bob = add(personFields("Bob", "Ng"));
    SaveRequest request;
    ContactFields anna = personFields("Anna", "Lee");
    anna.identifier = ann;
    request.updateContact(Contact(anna, {kContactGivenNameKey}));
    request.deleteContact(bob);
    request.addContact(personFields("Cy", "Park"));
    ASSERT_TRUE(store->execute(request));
    for (const auto& [path, bytes] : filesUnder(root()))
        EXPECT_FALSE(fs::path(path).filename().string().starts_with(".")) << path;
}

namespace {

class FolderStoreNoticeTest : public tabulink::test::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        store = FolderContactStore::open(dir.path() / "AddressBook");
        ASSERT_TRUE(store);
        token = pf::NotificationCenter::defaultCenter().addObserver(ContactStore::kDidChangeNotification,
                                                                    [this](const pf::Notification&) { ++notices; });
    }
    void TearDown() override {
        pf::NotificationCenter::defaultCenter().removeObserver(token);
        if (store) store->stopWatching();
        VirtualClockTest::TearDown();
    }
    // Serves the loop long enough for any burst to end.
    void settle() { pf::RunLoop::current().runUntil([] { return false; }, 10); }

    tabulink::test::TempDir dir;
    std::shared_ptr<FolderContactStore> store;
    pf::NotificationCenter::Token token = 0;
    int notices = 0;
};

}  // namespace

TEST_F(FolderStoreNoticeTest, OneNoticePerSaveAndPerBurstOfOutsideChanges) {
    ASSERT_TRUE(store->startWatching(pf::RunLoop::current()));
    const fs::path folder = store->folder() / store->defaultContainerIdentifier();

    // The store's own save: its one notice, and none from the watcher.
    SaveRequest request;
    request.addContact(personFields("Ann", "Lee"));
    ASSERT_TRUE(store->execute(request));
    EXPECT_EQ(notices, 1);
    settle();
    EXPECT_EQ(notices, 1);

    // Twenty cards dropped in by hand, and a new container folder: one notice.
    for (int i = 0; i < 20; ++i)
        tabulink::test::writeFileBytes(folder / ("hand" + std::to_string(i) + ".vcf"),
                                       "BEGIN:VCARD\r\nN:Hand;No" + std::to_string(i) + ";;;\r\nEND:VCARD\r\n");
    fs::create_directory(store->folder() / "NewAccount");
    tabulink::test::writeFileBytes(store->folder() / "NewAccount" / "x.vcf", "BEGIN:VCARD\r\nN:X;Y;;;\r\nEND:VCARD\r\n");
    EXPECT_TRUE(pf::RunLoop::current().runUntil([&] { return notices == 2; }, 10));
    settle();
    EXPECT_EQ(notices, 2);

    // A change inside the new container folder is seen too.
    fs::remove(store->folder() / "NewAccount" / "x.vcf");
    EXPECT_TRUE(pf::RunLoop::current().runUntil([&] { return notices == 3; }, 10));

    // Hidden files (temporaries, the trash) are not changes.
    tabulink::test::writeFileBytes(folder / ".scratch", "x");
    settle();
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(store->unifiedContacts(Predicate::contactsInContainer(store->defaultContainerIdentifier()), {})->size(), 21u);
}
