// The import command's work, in this process: multi-card files with a card
// broken in each way, group cards with members in the file, in the store
// and nowhere, one person twice, and a re-import that says what it
// replaces.
#include "platform/addressbook/ContactImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/Labels.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace pf::addressbook;

namespace {

std::string person(const std::string& uid, const std::string& family, const std::string& given,
                   const std::string& version = "3.0", const std::string& more = "") {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + (uid.empty() ? "" : "UID:" + uid + "\r\n") + "N:" + family +
           ";" + given + ";;;\r\n" + more + "END:VCARD\r\n";
}

class ImportTest : public testing::Test {
protected:
    struct Run {
        int status = -1;
        std::string out, err;
    };

    Run import(const std::string& text) {
        const fs::path file = dir.path() / ("import" + std::to_string(++runs) + ".vcf");
        tabulink::test::writeFileBytes(file, text);
        ContactImport::Options options;
        options.file = file;
        options.storeFolder = root();
        std::ostringstream out, err;
        Run run;
        run.status = ContactImport::run(options, out, err);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    fs::path root() const { return dir.path() / "AddressBook"; }
    std::shared_ptr<FolderContactStore> store() { return FolderContactStore::open(root()); }

    // "Given Family" of every contact, and "group: member, member" of every group.
    std::set<std::string> people() {
        std::set<std::string> out;
        auto s = store();
        const auto contacts = s->unifiedContacts(Predicate::contactsInContainer(s->defaultContainerIdentifier()),
                                                 {kContactGivenNameKey, kContactFamilyNameKey});
        for (const Contact& c : contacts.value_or(std::vector<Contact>()))
            out.insert(c.givenName() + " " + c.familyName());
        const auto groups = s->groups(std::nullopt);
        for (const Group& g : groups.value_or(std::vector<Group>())) {
            std::string members;
            ContactFetchRequest request{{kContactGivenNameKey}, Predicate::contactsInGroup(g.identifier),
                                        ContactSortOrder::GivenName};
            s->enumerateContacts(request, nullptr, [&](const Contact& c, bool&) {
                members += (members.empty() ? "" : ",") + c.givenName();
            });
            out.insert(g.name + ": " + members);
        }
        return out;
    }

    tabulink::test::TempDir dir;
    int runs = 0;
};

bool mentions(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST_F(ImportTest, EveryCardAFileHoldsComesInOrIsNamed) {
    const std::string broken = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Broken;Bo;;;\r\n";  // 3 lines, no END
    const std::string nul = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nul;N" + std::string(1, '\0') + ";;;\r\nEND:VCARD\r\n";
    const std::string group = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:g-team\r\nKIND:group\r\nFN:Team\r\n"
                              "MEMBER:urn:uuid:u-ann\r\nMEMBER:urn:uuid:u-stored\r\nMEMBER:urn:uuid:u-nobody\r\n"
                              "MEMBER:urn:uuid:u-cy\r\nEND:VCARD\r\n";
    const std::string group3 = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:g-old\r\nX-ADDRESSBOOKSERVER-KIND:group\r\n"
                               "FN:Old Form\r\nX-ADDRESSBOOKSERVER-MEMBER:urn:uuid:u-ann\r\nEND:VCARD\r\n";
    const struct {
        const char* name;
        std::string text;
        int status;
        std::set<std::string> people;  // besides Sam Stored, who was there before
        std::vector<std::string> said;  // in the summary and the notes
    } cases[] = {
        {"EndMissingInTheMiddle",
         person("u-ann", "Lee", "Ann") + broken + person("u-bob", "Ng", "Bob") + person("u-cy", "Oh", "Cy"),
         ContactImport::kSomeSkipped,
         {"Ann Lee", "Bob Ng", "Cy Oh"},
         {"line 6: the card has no END:VCARD before the card at line 9", "3 added, 0 updated, 0 unchanged, 1 skipped"}},
        {"EndMissingAtTheEnd", person("u-ann", "Lee", "Ann") + person("u-bob", "Ng", "Bob") + broken,
         ContactImport::kSomeSkipped,
         {"Ann Lee", "Bob Ng"},
         {"line 11: the card has no END:VCARD", "2 added, 0 updated, 0 unchanged, 1 skipped"}},
        {"NulInTheMiddle", person("u-ann", "Lee", "Ann") + nul + person("u-bob", "Ng", "Bob"),
         ContactImport::kSomeSkipped,
         {"Ann Lee", "Bob Ng"},
         {"line 6: a NUL byte at line 8", "2 added, 0 updated, 0 unchanged, 1 skipped"}},
        {"GroupCardsWithMembersHereThereAndNowhere",
         group + person("u-ann", "Lee", "Ann") + person("u-cy", "Oh", "Cy") + group3,
         ContactImport::kAllImported,
         {"Ann Lee", "Cy Oh", "Team: Ann,Cy,Sam", "Old Form: Ann"},
         {"added: the group Team (line 1)", "its member u-nobody is neither in the file nor in the address book",
          "4 added, 0 updated, 0 unchanged, 0 skipped"}},
        // A byte-order mark before the first card: both cards come in.
        {"ByteOrderMark", "\xEF\xBB\xBF" + person("u-ann", "Lee", "Ann") + person("u-bob", "Ng", "Bob"),
         ContactImport::kAllImported,
         {"Ann Lee", "Bob Ng"},
         {"2 added, 0 updated, 0 unchanged, 0 skipped"}},
        // A card whose BEGIN:VCARD has something before it is named, not
        // passed over with the lines between cards.
        {"SomethingBeforeBegin",
         person("u-ann", "Lee", "Ann") + "x-" + person("u-bob", "Ng", "Bob") + "junk between cards\r\n" +
             person("u-cy", "Oh", "Cy"),
         ContactImport::kSomeSkipped,
         {"Ann Lee", "Cy Oh"},
         {"line 6: something stands before its BEGIN:VCARD", "2 added, 0 updated, 0 unchanged, 1 skipped"}},
        {"OnePersonTwice",
         person("u-ann", "Lee", "Ann", "3.0", "TEL:+1 555 0100\r\n") +
             person("u-ann", "Lee", "Ann", "4.0", "TEL:+1 555 0199\r\nTITLE:Pilot\r\n"),
         ContactImport::kSomeSkipped,
         {"Ann Lee"},
         {"line 7: the same person as the card at line 1", "1 added, 0 updated, 0 unchanged, 1 skipped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        {
            auto s = store();
            ASSERT_TRUE(s);
            SaveRequest stored;
            ContactFields sam;
            sam.identifier = "u-stored";
            sam.givenName = "Sam";
            sam.familyName = "Stored";
            stored.addContact(sam);
            ASSERT_TRUE(s->execute(stored));
        }
        const Run run = import(c.text);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        std::set<std::string> expected = c.people;
        expected.insert("Sam Stored");
        EXPECT_EQ(people(), expected);
        for (const std::string& piece : c.said)
            EXPECT_TRUE(mentions(run.out + run.err, piece)) << piece << "\n" << run.out << run.err;

        // The same file again changes nothing and flips nobody.
        const Run again = import(c.text);
        EXPECT_TRUE(mentions(again.out, "0 added, 0 updated")) << again.out << again.err;
        EXPECT_EQ(people(), expected);
    }
}

TEST_F(ImportTest, AReimportSaysWhatItReplaces) {
    const std::string file = person("u-ann", "Lee", "Ann", "3.0", "NICKNAME:Annie\r\nTEL;TYPE=CELL:+1 555 0100\r\n");
    ASSERT_EQ(import(file).status, ContactImport::kAllImported);
    // The user edits her in the program: another nickname, another number.
    auto s = store();
    ContactFields edited;
    edited.identifier = "u-ann";
    edited.nickname = "Nan";
    edited.phoneNumbers = {{kLabelPhoneNumberMobile, "+1 555 0199"}};
    SaveRequest request;
    request.updateContact(Contact(edited, {kContactNicknameKey, kContactPhoneNumbersKey}));
    ASSERT_TRUE(s->execute(request));

    const Run run = import(file);
    EXPECT_EQ(run.status, ContactImport::kAllImported);
    EXPECT_TRUE(mentions(run.out, "updated: Ann Lee (nickname, phones; line 1)")) << run.out;
    EXPECT_EQ(s->unifiedContact("u-ann", {kContactNicknameKey})->nickname(), "Annie");
}
