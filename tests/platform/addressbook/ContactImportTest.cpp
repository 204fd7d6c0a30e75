// The import command's work, in this process: multi-card files with a card
// broken in each way, group cards with members in the file, in the store
// and nowhere, one person twice, and a re-import that says what it
// replaces.
#include "platform/addressbook/ContactImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/Labels.h"
#include "tests/platform/addressbook/VobjectReading.h"
#include "tests/platform/addressbook/VCardCheck.h"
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
    const std::string cutOff = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut Off\r\nN:Off;Cut;;;\r\nTEL:1\r\n";  // 5 lines, no END
    const std::string second = person("u-second", "Card", "Second", "3.0", "TEL:2\r\n");
    const struct {
        const char* name;
        std::string text;
        int status;
        std::set<std::string> people;  // besides Sam Stored, who was there before
        std::vector<std::string> said;  // in the summary and the notes
        std::vector<std::string> stored = {};  // lines a stored card holds
        bool outsideReaders = false;  // python3-vobject and khard read every stored card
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
        // Two exports joined, the first cut short: the second's byte-order
        // mark (or an indent) is no part of a line of the unended card.
        {"MarkBeforeBeginAfterAnUnendedCard", person("u-ann", "Lee", "Ann") + cutOff + "\xEF\xBB\xBF" + second,
         ContactImport::kSomeSkipped,
         {"Ann Lee", "Second Card"},
         {"line 6: the card has no END:VCARD before the card at line 11", "2 added, 0 updated, 0 unchanged, 1 skipped"},
         {"UID:u-second\r\nN:Card;Second;;;\r\nTEL:2\r\n"}},
        {"BlanksBeforeBeginAfterAnUnendedCard", person("u-ann", "Lee", "Ann") + cutOff + "  " + second,
         ContactImport::kSomeSkipped,
         {"Ann Lee", "Second Card"},
         {"line 6: the card has no END:VCARD before the card at line 11", "2 added, 0 updated, 0 unchanged, 1 skipped"}},
        // A 3.0 fold that lost its blank goes on the line before; a line
        // that is no property where nothing could take it is named and left
        // out. Either way every stored card is one vobject and khard read.
        {"LinesWithoutAColon3",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nno colon here\r\nUID:u-fold\r\nFN:Fay Fold\r\nN:Fold;Fay;;;\r\n"
         "NOTE:a note that went on\r\nover a line without its blank\r\nX-FLAG;lost\r\nTEL:+1 555 0100\r\nEND:VCARD\r\n",
         ContactImport::kAllImported,
         {"Fay Fold"},
         {"line 3: a line that is no property", "1 added, 0 updated, 0 unchanged, 0 skipped"},
         {"NOTE:a note that went onover a line without its blankX-FLAG;lost\r\n", "TEL:+1 555 0100\r\n"},
         true},
        // A property that lost its colon (a name, ";" and parameters) is no
        // fold: left out and named, the name before it whole. A lost fold
        // of a value with ";" in it (a name's, an address's) stays a piece
        // of that value.
        {"PropertiesWithoutAColon3",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-cat\r\nN:Lee;Cat;;;\r\nFN:Cat Lee\r\nTEL;TYPE=cell\r\n"
         "NOTE;LANGUAGE=en\r\nitem1.EMAIL;TYPE=\"work;home\"\r\nTEL;CELL;PREF\r\nEND:VCARD\r\n",
         ContactImport::kAllImported,
         {"Cat Lee"},
         {"line 6: a line that is no property", "line 7: a line that is no property", "line 8: a line that is no property",
          "line 9: a line that is no property", "1 added, 0 updated, 0 unchanged, 0 skipped"},
         {"FN:Cat Lee\r\n"},
         true},
        {"PropertiesWithoutAColon4",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:u-dee\r\nFN:Dee Ray\r\nitem2.ADR;TYPE=home;LABEL=\"1 Main St\"\r\n"
         "N:Ray;Dee;;;\r\nEND:VCARD\r\n",
         ContactImport::kAllImported,
         {"Dee Ray"},
         {"line 5: a line that is no property", "1 added, 0 updated, 0 unchanged, 0 skipped"},
         {"FN:Dee Ray\r\nN:Ray;Dee;;;\r\n"},
         true},
        {"LostFoldsOfStructuredValues3",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-eve\r\nFN:Eve Fox\r\nN:Fox;\r\nEve;;;\r\n"
         "ADR;TYPE=home:;;1 Main St;Spring\r\nfield;IL;62701;USA\r\nNOTE:Bring\r\nsnacks;drinks\r\nEND:VCARD\r\n",
         ContactImport::kAllImported,
         {"Eve Fox"},
         {"1 added, 0 updated, 0 unchanged, 0 skipped"},
         {"N:Fox;Eve;;;\r\n", "ADR;TYPE=home:;;1 Main St;Springfield;IL;62701;USA\r\n", "NOTE:Bringsnacks;drinks\r\n"},
         true},
        // A 2.1 name in Shift_JIS (code page 932, whose 0x5C is a backslash)
        // whose "\;" is a semicolon of the family name, beside a character
        // whose second byte is 0x5C ("\x83\x5C").
        {"ShiftJisEscapedSemicolon21",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:u-sjis\r\nN;CHARSET=SHIFT_JIS:\x83\x5C\x83\x6A\x81\x5B"
         "\\;Co;\x91\xBE\x98\x59;;\r\nEND:VCARD\r\n",
         ContactImport::kAllImported,
         {"\xE5\xA4\xAA\xE9\x83\x8E \xE3\x82\xBD\xE3\x83\x8B\xE3\x83\xBC;Co"},
         {"1 added"},
         {"VERSION:3.0\r\n", "N:\xE3\x82\xBD\xE3\x83\x8B\xE3\x83\xBC\\;Co;\xE5\xA4\xAA\xE9\x83\x8E;;;\r\n"},
         true},
        // A 2.1 name and address with parts left off are written whole.
        {"ShortNameAndAddress21",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:u-short\r\nN:Lee;Ann\r\nADR;HOME:;;Main St 1;Town\r\n"
         "X-ADR;HOME:;;kept as it stands\r\nEND:VCARD\r\n",
         ContactImport::kAllImported,
         {"Ann Lee"},
         {"1 added"},
         {"N:Lee;Ann;;;\r\n", "ADR;TYPE=HOME:;;Main St 1;Town;;;\r\n", "X-ADR;TYPE=HOME:;;kept as it stands\r\n"},
         true},
        // UTF-16 with its byte-order mark, as older desktop exports write it.
        {"Utf16LittleEndian", tabulink::test::utf16WithMark(person("u-ann", "M\xC3\xBCller", "J\xC3\xBCrgen") + person("u-bob", "Ng", "Bob"), false),
         ContactImport::kAllImported,
         {"J\xC3\xBCrgen M\xC3\xBCller", "Bob Ng"},
         {"2 added, 0 updated, 0 unchanged, 0 skipped"}},
        {"Utf16BigEndian", tabulink::test::utf16WithMark(person("u-ann", "\xE7\x8E\x8B", "\xE5\xB0\x8F\xE6\x98\x8E"), true),
         ContactImport::kAllImported,
         {"\xE5\xB0\x8F\xE6\x98\x8E \xE7\x8E\x8B"},
         {"1 added, 0 updated, 0 unchanged, 0 skipped"}},
        // An encoding the reader cannot read is named with that reason.
        {"Utf32", std::string("\xFF\xFE\0\0B\0\0\0E\0\0\0", 12), ContactImport::kFailed, {},
         {"cannot be read: its text is UTF-32"}},
        {"Utf16WithoutItsMark", tabulink::test::utf16WithMark(person("u-ann", "Lee", "Ann"), false).substr(2), ContactImport::kFailed, {},
         {"cannot be read: its text is UTF-16 without a byte-order mark"}},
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
        std::string cards;
        for (const auto& entry : fs::recursive_directory_iterator(root()))
            if (entry.path().extension() == ".vcf" && entry.path().string().find("/.") == std::string::npos) {
                const auto bytes = tabulink::test::readFileBytes(entry.path());
                cards += std::string(bytes.begin(), bytes.end());
            }
        for (const std::string& line : c.stored) EXPECT_TRUE(mentions(cards, "\r\n" + line)) << line << "\n" << cards;
        if (c.outsideReaders) {
            const auto outside = tabulink::test::runVobjectScript("outside_readers.py", root().string());
            if (outside.available) {
                EXPECT_EQ(outside.failure, "");
                for (const auto& refusal : outside.json["refused"]) ADD_FAILURE() << refusal.get<std::string>();
                EXPECT_EQ(outside.json["cards"], outside.json["files"]) << outside.json.dump();
            }
        }
        if (c.status == ContactImport::kFailed) continue;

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

// A file of the address book itself, imported as the Contacts menu
// suggests: the cards after its first that go in leave it (their text to
// the trash), those skipped stay; its first card stays the contact it was.
// Each person is listed once, and still once when the first card goes.
TEST_F(ImportTest, AFileOfTheAddressBookGivesUpTheCardsItsImportTakes) {
    const std::string di = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:m-1\r\nFN:Di Dahl\r\nN:Dahl;Di;;;\r\nEND:VCARD\r\n";
    // As another program wrote them: LF line ends, a blank line between.
    const std::string ed = "\nBEGIN:VCARD\nVERSION:3.0\nUID:m-2\nN:Dahl;Ed;;;\nTEL;TYPE=CELL:+1 555 0101\nEND:VCARD\n";
    const std::string fi = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Dahl;Fi\r\nEND:VCARD\r\n";
    const std::string nul = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nul;N" + std::string(1, '\0') + ";;;\r\nEND:VCARD\r\n";
    const std::string hal = person("", "Hay", "Hal", "3.0", "TEL:+1 555 0102\r\n");
    const std::string ivy = person("u-ivy", "Ives", "Ivy");
    const std::string after = "\r\nwritten after the cards\r\n";
    const std::string crew = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:g-crew\r\nKIND:group\r\nFN:Crew\r\n"
                             "MEMBER:urn:uuid:u-lu\r\nMEMBER:urn:uuid:u-mo\r\nEND:VCARD\r\n";
    const struct {
        const char* name;
        std::string stored;  // imported before from a file of its own
        std::string first;   // the file in the address book: its first card,
        std::string later;   // and what follows it
        const char* firstId;
        int status;
        std::string kept, trashed;  // what stays after the first card; what goes to the trash
        std::vector<std::string> listed, afterFirstDeleted;  // given names, and "group: members"
    } cases[] = {
        {"EveryLaterCardTaken", "", di, ed + fi, "m-1", ContactImport::kAllImported, "", ed + fi,
         {"Di", "Ed", "Fi"}, {"Ed", "Fi"}},
        {"FirstWithoutUidAndABrokenCard", "", person("", "Gray", "Gil"), hal + nul + ivy + after, "export",
         ContactImport::kSomeSkipped, nul + after, hal + ivy, {"Gil", "Hal", "Ivy"}, {"Hal", "Ivy"}},
        {"ALaterCardStoredAlready", person("u-jo", "Jones", "Jo"), person("u-kai", "King", "Kai"),
         person("u-jo", "Jones", "Jo"), "u-kai", ContactImport::kAllImported, "", person("u-jo", "Jones", "Jo"),
         {"Jo", "Kai"}, {"Jo"}},
        {"AGroupCardAmongThem", "", person("u-lu", "Lund", "Lu"), crew + person("u-mo", "Moss", "Mo"), "u-lu",
         ContactImport::kAllImported, "", crew + person("u-mo", "Moss", "Mo"), {"Crew: Lu,Mo", "Lu", "Mo"},
         {"Crew: Mo", "Mo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        if (!c.stored.empty()) ASSERT_EQ(import(c.stored).status, ContactImport::kAllImported);
        auto s = store();
        ASSERT_TRUE(s);
        const std::string container = s->defaultContainerIdentifier();
        const fs::path file = root() / container / "export.vcf";
        tabulink::test::writeFileBytes(file, c.first + c.later);
        auto listed = [&] {
            std::vector<std::string> out;
            const auto contacts = s->unifiedContacts(Predicate::contactsInContainer(container), {kContactGivenNameKey});
            for (const Contact& contact : contacts.value_or(std::vector<Contact>())) out.push_back(contact.givenName());
            for (const Group& g : s->groups(std::nullopt).value_or(std::vector<Group>())) {
                std::string members;
                ContactFetchRequest request{{kContactGivenNameKey}, Predicate::contactsInGroup(g.identifier),
                                            ContactSortOrder::GivenName};
                s->enumerateContacts(request, nullptr, [&](const Contact& m, bool&) {
                    members += (members.empty() ? "" : ",") + m.givenName();
                });
                out.push_back(g.name + ": " + members);
            }
            std::sort(out.begin(), out.end());
            return out;
        };

        ContactImport::Options options;
        options.file = file;
        options.storeFolder = root();
        std::ostringstream out, err;
        EXPECT_EQ(ContactImport::run(options, out, err), c.status) << out.str() << err.str();
        EXPECT_TRUE(mentions(out.str(), "out of " + file.string())) << out.str();
        EXPECT_EQ(listed(), c.listed);
        EXPECT_EQ(s->lastCardsNotShown().later, c.kept.empty() ? 0u : 1u);
        EXPECT_EQ(tabulink::test::readFileText(file), c.first + c.kept);
        EXPECT_EQ(tabulink::test::readFileText(root() / ".trash" / container / "export.vcf"), c.trashed);

        // Imported again, it gives nothing more.
        std::ostringstream againOut, againErr;
        EXPECT_EQ(ContactImport::run(options, againOut, againErr), c.status);
        EXPECT_TRUE(mentions(againOut.str(), ": 0 added, 0 updated")) << againOut.str() << againErr.str();
        EXPECT_EQ(listed(), c.listed);

        SaveRequest remove;
        remove.deleteContact(c.firstId);
        ASSERT_TRUE(s->execute(remove));
        EXPECT_EQ(listed(), c.afterFirstDeleted);
    }
}

// What an import makes of people the address book holds already. An update
// keeps the card it replaced in the trash, byte for byte, and says what it
// took away; a card older than the stored one (by REV, in either form)
// leaves it as it is; in a file of the address book whose first card is a
// copy of another card's UID, a later card with that UID is that owner's
// card again, and skipped; a person brought in from outside whose older
// card stands behind another in a file of the address book takes that card
// out of it, so nobody is listed twice once that file's first card goes.
TEST_F(ImportTest, AnImportNeverLosesOrUndoesWhatTheAddressBookHolds) {
    const std::string suni = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-sun\r\nFN:Sunita Rao\r\nN:Rao;Sunita;;;\r\n"
                             "NICKNAME:Suni\r\nTEL;TYPE=CELL:+1 555 0100\r\nNOTE:met at the club\r\n"
                             "REV:2024-05-01T10:00:00Z\r\nEND:VCARD\r\n";
    auto sunita = [](const std::string& rev) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-sun\r\nFN:Sunita Rao\r\nN:Rao;Sunita;;;\r\nTEL;TYPE=CELL:+1 555 "
               "0101\r\n" + (rev.empty() ? std::string() : "REV:" + rev + "\r\n") + "END:VCARD\r\n";
    };
    const std::string nikolai = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-nik\r\nFN:Nikolai Petrov\r\nN:Petrov;Nikolai;;;\r\n"
                                "TEL;TYPE=CELL:+7 900 000 0001\r\nREV:2024-05-01T10:00:00Z\r\nEND:VCARD\r\n";
    const std::string nikolaiCopy = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-nik\r\nFN:Nikolai Petrov\r\nN:Petrov;Nikolai;;;\r\n"
                                    "TEL;TYPE=CELL:+7 900 000 0001\r\nNOTE:copy\r\nEND:VCARD\r\n";
    const std::string nikolaiStale = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-nik\r\nFN:Nikolai Petrov\r\nN:Petrov;Nikolai;;;\r\n"
                                     "TEL;TYPE=CELL:+7 900 000 0009\r\nEND:VCARD\r\n";
    const std::string di = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:m-1\r\nFN:Di Dahl\r\nN:Dahl;Di;;;\r\nEND:VCARD\r\n";
    const std::string edOld = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:m-2\r\nFN:Ed Dahl\r\nN:Dahl;Ed;;;\r\n"
                              "TEL;TYPE=CELL:+1 555 0102\r\nEND:VCARD\r\n";
    const std::string edNew = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:m-2\r\nFN:Ed Dahl\r\nN:Dahl;Ed;;;\r\n"
                              "TEL;TYPE=CELL:+1 555 0199\r\nEND:VCARD\r\n";
    const std::string foOld = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Fox;Fo\r\nEMAIL:fo@example.com\r\nEND:VCARD\r\n";
    const std::string foNew = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Fox;Fo;;;\r\nEMAIL:fo@example.com\r\nTEL:+1 555 0103\r\n"
                              "END:VCARD\r\n";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // the address book's, by file name
        std::string incoming;  // from outside; empty: export.vcf of the address book is imported
        int status;
        std::vector<std::string> said;  // what the output and the notes say
        std::string who, number;        // the contact of that UID afterwards: its number
        std::string trashed;            // the trash's card of the file (or "")
        std::string trashFile;
        std::string exportAfter;        // export.vcf afterwards, when there is one
        std::vector<std::string> afterFirstDeleted;  // given names, once export.vcf's first card is deleted
    } cases[] = {
        {"ANewerCard", {{"u-sun.vcf", suni}}, sunita("2024-06-01T10:00:00Z"), ContactImport::kAllImported,
         {"updated: Sunita Rao (nickname, phones; line 1); removed: nickname \"Suni\", phone \"+1 555 0100\", "
          "NOTE \"met at the club\"",
          "The card the update replaced is kept in "},
         "u-sun", "+1 555 0101", suni, "u-sun.vcf", "", {}},
        {"ANewerCardInTheBasicForm", {{"u-sun.vcf", suni}}, sunita("20240601T100000Z"), ContactImport::kAllImported,
         {"updated: Sunita Rao"}, "u-sun", "+1 555 0101", suni, "u-sun.vcf", "", {}},
        {"AnOlderCard", {{"u-sun.vcf", suni}}, sunita("2023-01-01T00:00:00Z"), ContactImport::kSomeSkipped,
         {"line 1: older than the card of Sunita Rao in the address book (REV 2023-01-01T00:00:00Z; the address "
          "book's is 2024-05-01T10:00:00Z), which stays as it is",
          "0 added, 0 updated, 0 unchanged, 1 skipped"},
         "u-sun", "+1 555 0100", "", "u-sun.vcf", "", {}},
        {"AnOlderDayOnly", {{"u-sun.vcf", suni}}, sunita("20240430"), ContactImport::kSomeSkipped,
         {"older than the card of Sunita Rao"}, "u-sun", "+1 555 0100", "", "u-sun.vcf", "", {}},
        {"TheFirstExportAgainWithoutRev", {{"u-sun.vcf", suni}}, sunita(""), ContactImport::kAllImported,
         {"removed: nickname \"Suni\""}, "u-sun", "+1 555 0101", suni, "u-sun.vcf", "", {}},
        {"AFileWhoseFirstCardIsACopy", {{"u-nik.vcf", nikolai}, {"export.vcf", nikolaiCopy + nikolaiStale}}, "",
         ContactImport::kSomeSkipped, {"line 9: the same person as the card at line 1", "0 updated"}, "u-nik",
         "+7 900 000 0001", "", "export.vcf", nikolaiCopy + nikolaiStale, {"Nikolai", "Nikolai"}},
        {"AnOutsideCardWhoseOldOneIsALaterCard", {{"export.vcf", di + edOld}}, edNew, ContactImport::kAllImported,
         {"added: Ed Dahl (line 1)", "Took 1 card out of "}, "m-2", "+1 555 0199", edOld, "export.vcf", di, {"Ed"}},
        {"TheSameWithoutUidsByItsAddress", {{"export.vcf", di + foOld}}, foNew, ContactImport::kAllImported,
         {"added: Fo Fox (line 1)", "Took 1 card out of "}, "", "", foOld, "export.vcf", di, {"Fo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        auto s = store();
        ASSERT_TRUE(s);
        const std::string container = s->defaultContainerIdentifier();
        for (const auto& [file, text] : c.files) tabulink::test::writeFileBytes(root() / container / file, text);
        ASSERT_TRUE(s->contents());  // read once: the owners are known before the import

        Run run;
        if (c.incoming.empty()) {
            ContactImport::Options options;
            options.file = root() / container / "export.vcf";
            options.storeFolder = root();
            std::ostringstream out, err;
            run.status = ContactImport::run(options, out, err);
            run.out = out.str();
            run.err = err.str();
        } else {
            run = import(c.incoming);
        }
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        for (const std::string& piece : c.said) EXPECT_TRUE(mentions(run.out + run.err, piece)) << piece << "\n" << run.out << run.err;
        if (!c.who.empty()) {
            const auto person = s->unifiedContact(c.who, {kContactPhoneNumbersKey});
            ASSERT_TRUE(person);
            EXPECT_EQ(person->phoneNumbers().front().value, c.number);
        }
        EXPECT_EQ(tabulink::test::readFileText(root() / ".trash" / container / c.trashFile), c.trashed);
        if (!c.exportAfter.empty()) EXPECT_EQ(tabulink::test::readFileText(root() / container / "export.vcf"), c.exportAfter);
        // Every file the import wrote reads in python3-vobject and khard.
        const fs::path written = dir.path() / (std::string("written-") + c.name);
        fs::create_directories(written);
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(root() / container)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".vcf") continue;
            const auto before = std::find_if(c.files.begin(), c.files.end(), [&](const auto& f) { return f.first == name; });
            if (before != c.files.end() && before->second == tabulink::test::readFileText(entry.path())) continue;
            fs::copy_file(entry.path(), written / name);
            ++files;
        }
        if (files > 0)
            if (const auto outside = tabulink::test::runVobjectScript("outside_readers.py", written.string());
                outside.available) {
                EXPECT_EQ(outside.failure, "");
                for (const auto& refusal : outside.json["refused"]) ADD_FAILURE() << refusal.get<std::string>();
                EXPECT_EQ(outside.json["cards"], files) << outside.json.dump();
            }
        if (c.afterFirstDeleted.empty()) continue;
        const auto contents = s->contents();
        ASSERT_TRUE(contents);
        const StoreContents::Card* first = nullptr;
        for (const auto& card : contents->cards)
            if (card.fileName == "export.vcf") first = &card;
        ASSERT_TRUE(first);
        SaveRequest remove;
        remove.deleteContact(first->card.identifier());
        ASSERT_TRUE(s->execute(remove));
        std::vector<std::string> listed;
        for (const Contact& p : s->unifiedContacts(Predicate::contactsInContainer(container), {kContactGivenNameKey})
                                    .value_or(std::vector<Contact>()))
            if (p.givenName() != "Di") listed.push_back(p.givenName());
        EXPECT_EQ(listed, c.afterFirstDeleted);
    }
}
