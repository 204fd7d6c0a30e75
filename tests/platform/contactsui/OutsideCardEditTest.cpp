// Cards other programs wrote into the address book's folder, each edited in
// one field through the contact card's editor: python3-vobject reads every
// other line of the card (its group, parameters and value) as before, the
// UID as it was, REV new and PRODID this program's; khard reads the card as
// before, and its own next save keeps the picture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/addressbook/ContactImport.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/contactsui/ContactViewController.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "tests/platform/addressbook/VobjectReading.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTest.h"

namespace fs = std::filesystem;
namespace ab = pf::addressbook;
using pf::contactsui::ContactViewController;

namespace {

const std::string kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

std::string crlf(const std::string& lines) {
    std::string out;
    for (const char c : lines) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// A 3.0 card as khard (through python3-vobject) writes it: one NICKNAME line
// per nickname, a comma list too, three organisation units, additional
// names, a post-office box and an extended address part, labels in item
// groups, a picture in base64, a urn:uuid UID, another program's REV and
// PRODID.
const std::string kKhardCard = crlf(
    "BEGIN:VCARD\n"
    "VERSION:3.0\n"
    "PRODID:-//Other Program//Contacts 1.0//EN\n"
    "UID:urn:uuid:rich-0004\n"
    "ADR;TYPE=HOME:PO Box 12;Apt 4;Lindenweg 7;Bonn;;53111;Germany\n"
    "CATEGORIES:Friends,Work\n"
    "EMAIL;TYPE=INTERNET,HOME:lena@example.org\n"
    "FN:Lena Maria Luisa Berg\n"
    "N:Berg;Lena;Maria,Luisa;;\n"
    "NICKNAME:Lena,Hel\n"
    "NICKNAME:Lenchen\n"
    "NOTE:Met at the fair\\, likes \"quotes\"\\; call after six.\\nSecond line\n"
    "ORG:Acme Corp;Research;Optics Lab\n"
    "PHOTO;ENCODING=b;TYPE=PNG:" + kPng + "\n"
    "REV:2023-01-02T03:04:05Z\n"
    "TEL;TYPE=CELL:+49 170 1234567\n"
    "TEL;TYPE=WORK,VOICE:+49 228 555 0100\n"
    "TITLE:Engineer\n"
    "item1.X-ABRELATEDNAMES;TYPE=pref:Jonas\n"
    "item1.X-ABLabel:_$!<Spouse>!$_\n"
    "item2.URL:https://example.org/lena\n"
    "item2.X-ABLabel:Blog\n"
    "X-CUSTOM-FIELD;X-FLAG=1:keep me\n"
    "END:VCARD\n");

// A 4.0 card as desktop programs write it: alternate-language names, PID
// parameters with their CLIENTPIDMAP, an address with LABEL and GEO, a tel:
// URI, a picture as a data: URI.
const std::string kDesktopCard = crlf(
    "BEGIN:VCARD\n"
    "VERSION:4.0\n"
    "PRODID:-//Desktop Contacts//EN\n"
    "UID:urn:uuid:rich-0005\n"
    "FN:Kenji Tanaka\n"
    "N:Tanaka;Kenji;;;\n"
    "N;ALTID=1;LANGUAGE=ja:\xE7\x94\xB0\xE4\xB8\xAD;\xE5\x81\xA5\xE4\xBA\x8C;;;\n"
    "FN;ALTID=1;LANGUAGE=ja:\xE7\x94\xB0\xE4\xB8\xAD\xE5\x81\xA5\xE4\xBA\x8C\n"
    "NICKNAME:Ken,Kenny\n"
    "TEL;VALUE=uri;TYPE=\"voice,cell\";PID=1.1:tel:+81-90-1234-5678\n"
    "TEL;TYPE=work;PID=2.1:+81 3 5555 0100\n"
    "EMAIL;TYPE=work;PREF=1;PID=1.1:kenji@example.jp\n"
    "ADR;TYPE=home;LABEL=\"1-2-3 Shibuya\\nTokyo\";GEO=\"geo:35.66,139.70\":;;1-2-3 Shibuya;Tokyo;;150-0002;Japan\n"
    "CLIENTPIDMAP:1;urn:uuid:3df403f4-5924-4bb7-b077-3c711d9eb34b\n"
    "ORG:Example KK;Sales;Tokyo Office\n"
    "TITLE:Manager\n"
    "ANNIVERSARY:20090613\n"
    "PHOTO:data:image/png;base64," + kPng + "\n"
    "REV:20230102T030405Z\n"
    "X-ABRELATEDNAMES;TYPE=pref:Yuki\n"
    "END:VCARD\n");

// A 3.0 card with values another program left empty: a home number, an
// e-mail address, a nickname.
const std::string kEmptyValuesCard = crlf(
    "BEGIN:VCARD\n"
    "VERSION:3.0\n"
    "PRODID:-//Other Program//Contacts 1.0//EN\n"
    "UID:urn:uuid:rich-0006\n"
    "FN:Ola Tom\n"
    "N:Tom;Ola;;;\n"
    "NICKNAME:\n"
    "TEL;TYPE=CELL:+47 900 11 222\n"
    "TEL;TYPE=HOME:\n"
    "EMAIL:\n"
    "EMAIL;TYPE=WORK:ola@example.no\n"
    "TITLE:Clerk\n"
    "REV:2023-01-02T03:04:05Z\n"
    "END:VCARD\n");

// A 2.1 card as a phone exports it: quoted-printable UTF-8, a note with
// commas, a semicolon and a backslash (2.1 escapes none of them), a phone's
// own label. It becomes 3.0 at its first save.
const std::string kPhoneCard = crlf(
    "BEGIN:VCARD\n"
    "VERSION:2.1\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Kowalska;Zofia;;;\n"
    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Zofia Kowalska\n"
    "TEL;CELL;PREF:+48 601 234 567\n"
    "TEL;X-CUSTOM(CHARSET=UTF-8,ENCODING=QUOTED-PRINTABLE,Dienst):+48 22 555 01 00\n"
    "EMAIL;HOME:zofia@example.pl\n"
    "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Dzie=C5=84 dobry, to jest notatka; z przecinkami, C:\\dane\n"
    "TITLE:Ksi=C4=99gowa\n"
    "X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Zosia;1;;;;;;;;;;;;;\n"
    "END:VCARD\n");

struct Edit {
    const char* field;  // the editor's field
    const char* text;   // typed into it
    const char* property;  // the line it changes
};

class OutsideCardEditTest : public tabulink::test::UiTest {
protected:
    // Puts `text` into a fresh store as another program would (a file named
    // after its UID, else `fileName`), edits `edit` through the card's
    // editor and answers the card file afterwards.
    std::string editOutsideCard(const std::string& name, const std::string& text, const std::string& id,
                                const Edit& edit) {
        const fs::path root = dir.path() / name / "AddressBook";
        store = ab::FolderContactStore::open(root);
        EXPECT_TRUE(store);
        if (!store) return {};
        const fs::path file = root / store->defaultContainerIdentifier() / ab::cardFileName(id);
        tabulink::test::writeFileBytes(file, text);
        auto contact = store->unifiedContact(id, ContactViewController::descriptorForRequiredKeys());
        EXPECT_TRUE(contact) << name;
        if (!contact) return {};
        auto card = ContactViewController::viewControllerForContact(*contact);
        card->setAllowsEditing(true);
        card->setContactStore(store);
        auto nav = std::make_shared<pf::ui::NavigationController>(std::make_shared<pf::ui::ViewController>());
        auto window = show(nav);
        nav->pushViewController(card, false);
        spin(1);
        for (const std::string& command : {std::string("tap \"Edit\""), "tap \"" + std::string(edit.field) + "\"",
                                          std::string("clear"), "type \"" + std::string(edit.text) + "\"",
                                          std::string("tap \"Done\"")}) {
            pf::ui::Driver driver;
            const auto r = driver.execute(command);
            EXPECT_TRUE(r.ok) << command << ": " << r.output;
        }
        EXPECT_FALSE(card->isEditing()) << name;
        const auto bytes = tabulink::test::readFileBytes(file);
        return std::string(bytes.begin(), bytes.end());
    }

    tabulink::test::TempDir dir;
    std::shared_ptr<ab::FolderContactStore> store;
};

// Writes `bytes` to `path`, making its folder.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    tabulink::test::writeFileBytes(path, bytes);
}

// The lines vobject read of one file, by "before/..." or "after/...".
std::map<std::string, nlohmann::json> linesByFile(const nlohmann::json& files) {
    std::map<std::string, nlohmann::json> out;
    for (const auto& entry : files) out[entry["file"]] = entry.contains("lines") ? entry["lines"] : entry;
    return out;
}

}  // namespace

TEST_F(OutsideCardEditTest, AnEditOfOneFieldLeavesEveryOtherLineAsVobjectReadsIt) {
    const struct {
        const char* name;
        const std::string* text;
        const char* id;
    } cards[] = {{"khard", &kKhardCard, "rich-0004"},
                 {"desktop", &kDesktopCard, "rich-0005"},
                 {"empty", &kEmptyValuesCard, "rich-0006"}};
    const Edit edits[] = {
        {"Job title", "Chief Engineer, Optics", "TITLE"},
        {"Nickname", "Nelly", "NICKNAME"},
        {"mobile", "+49 170 7654321", "TEL"},
    };
    const fs::path judged = dir.path() / "judged";
    std::map<std::string, std::string> written;
    for (const auto& c : cards)
        for (const Edit& e : edits) {
            const std::string name = std::string(c.name) + "-" + e.property;
            SCOPED_TRACE(name);
            written[name] = editOutsideCard(name, *c.text, c.id, e);
            put(judged / "before" / (name + ".vcf"), *c.text);
            put(judged / "after" / (name + ".vcf"), written[name]);
            // The version and the UID stay as the card had them.
            EXPECT_NE(written[name].find(c.text->substr(13, 13)), std::string::npos) << written[name];
            EXPECT_NE(written[name].find(std::string("\r\nUID:urn:uuid:") + c.id + "\r\n"), std::string::npos);
        }
    // What vobject cannot show (it reads a NICKNAME's first value only): the
    // other nicknames stay, the first one is the new one.
    EXPECT_NE(written["khard-NICKNAME"].find("\r\nNICKNAME:Nelly,Hel\r\nNICKNAME:Lenchen\r\n"), std::string::npos)
        << written["khard-NICKNAME"];
    EXPECT_NE(written["desktop-NICKNAME"].find("\r\nNICKNAME:Nelly,Kenny\r\n"), std::string::npos)
        << written["desktop-NICKNAME"];
    // The changed number keeps its parameters; a 4.0 number written anew is text.
    EXPECT_NE(written["khard-TEL"].find("\r\nTEL;TYPE=CELL:+49 170 7654321\r\n"), std::string::npos);
    EXPECT_NE(written["desktop-TEL"].find("\r\nTEL;TYPE=\"voice,cell\";PID=1.1;VALUE=text:+49 170 7654321\r\n"),
              std::string::npos)
        << written["desktop-TEL"];

    const auto run = tabulink::test::readCardsWithVobject(judged);
    if (!run.available) GTEST_SKIP() << "python3-vobject is not installed (scripts/install-deps)";
    ASSERT_EQ(run.failure, "");
    auto byFile = linesByFile(run.json);
    for (const auto& c : cards)
        for (const Edit& e : edits) {
            const std::string name = std::string(c.name) + "-" + e.property;
            SCOPED_TRACE(name);
            const nlohmann::json before = byFile["before/" + name + ".vcf"];
            const nlohmann::json after = byFile["after/" + name + ".vcf"];
            ASSERT_TRUE(before.is_array()) << before.dump();
            ASSERT_TRUE(after.is_array()) << after.dump();
            // Every line but the edited one, REV and PRODID: the same.
            auto others = [&](const nlohmann::json& lines, std::string* edited, std::string* revision,
                              std::string* product) {
                std::multiset<std::string> out;
                bool first = true;
                for (const auto& line : lines) {
                    const std::string property = line["name"];
                    // The edited line: the first of its property with the
                    // edited value's label (a number), or the first.
                    const bool isEdited = property == e.property && first &&
                                          (property != "TEL" || pf::lowercase(line["params"].dump()).find("cell") !=
                                                                    std::string::npos);
                    if (isEdited) {
                        first = false;
                        *edited = line["value"];
                    } else if (property == "REV") {
                        *revision = line["value"];
                    } else if (property == "PRODID") {
                        *product = line["value"];
                    } else {
                        out.insert(line.dump());
                    }
                }
                return out;
            };
            std::string editedBefore, editedAfter, revisionBefore, revisionAfter, productBefore, productAfter;
            const auto kept = others(before, &editedBefore, &revisionBefore, &productBefore);
            EXPECT_EQ(others(after, &editedAfter, &revisionAfter, &productAfter), kept) << after.dump();
            const std::string typed = e.text;
            EXPECT_EQ(editedAfter, typed);
            EXPECT_NE(editedBefore, editedAfter);
            EXPECT_NE(revisionAfter, revisionBefore);
            EXPECT_FALSE(revisionAfter.empty());
            EXPECT_NE(productAfter, productBefore);
        }
}

// A 2.1 card becomes 3.0 at its first save: its lines keep what they said
// as vobject reads them in 3.0 (a comma of the note is no end of it).
TEST_F(OutsideCardEditTest, APhoneCardEditedReadsWholeIn30) {
    const std::string written =
        editOutsideCard("phone", kPhoneCard, "zofia", {"Job title", "G\xC5\x82\xC3\xB3wna ksi\xC4\x99gowa", "TITLE"});
    EXPECT_NE(written.find("\r\nVERSION:3.0\r\n"), std::string::npos) << written;
    const fs::path judged = dir.path() / "judged";
    put(judged / "zofia.vcf", written);
    const auto run = tabulink::test::readCardsWithVobject(judged);
    if (!run.available) GTEST_SKIP() << "python3-vobject is not installed (scripts/install-deps)";
    ASSERT_EQ(run.failure, "");
    const nlohmann::json lines = tabulink::test::vobjectLinesOf(run.json, "Zofia Kowalska");
    ASSERT_TRUE(lines.is_array()) << run.json.dump();
    std::multiset<std::string> got;
    for (const auto& line : lines) got.insert(line["name"].get<std::string>() + "=" + line["value"].get<std::string>());
    for (const char* want : {"N=Kowalska;Zofia;;;", "TEL=+48 601 234 567", "TEL=+48 22 555 01 00", "X-ABLABEL=Dienst",
                             "EMAIL=zofia@example.pl", "NOTE=Dzie\xC5\x84 dobry, to jest notatka; z przecinkami, C:\\dane",
                             "TITLE=G\xC5\x82\xC3\xB3wna ksi\xC4\x99gowa",
                             "X-ANDROID-CUSTOM=vnd.android.cursor.item/nickname;Zosia;1;;;;;;;;;;;;;"})
        EXPECT_EQ(got.count(want), 1u) << want << "\n" << lines.dump();
}

// The same cards through --import-contacts: each line as it was.
TEST_F(OutsideCardEditTest, ImportedCardsKeepEveryLine) {
    const fs::path root = dir.path() / "imported" / "AddressBook";
    const fs::path judged = dir.path() / "judged";
    for (const auto& [name, text] : {std::pair{"khard", &kKhardCard}, std::pair{"desktop", &kDesktopCard}}) {
        const fs::path file = dir.path() / (std::string(name) + ".vcf");
        tabulink::test::writeFileBytes(file, *text);
        put(judged / "before" / (std::string(name) + ".vcf"), *text);
        ab::ContactImport::Options options;
        options.file = file;
        options.storeFolder = root;
        std::ostringstream out, err;
        ASSERT_EQ(ab::ContactImport::run(options, out, err), ab::ContactImport::kAllImported) << out.str() << err.str();
    }
    auto imported = ab::FolderContactStore::open(root);
    ASSERT_TRUE(imported);
    for (const char* id : {"rich-0004", "rich-0005"}) {
        const auto bytes =
            tabulink::test::readFileBytes(root / imported->defaultContainerIdentifier() / ab::cardFileName(id));
        ASSERT_FALSE(bytes.empty()) << id;
        put(judged / "after" / (std::string(id) + ".vcf"), std::string(bytes.begin(), bytes.end()));
    }
    const auto run = tabulink::test::readCardsWithVobject(judged);
    if (!run.available) GTEST_SKIP() << "python3-vobject is not installed (scripts/install-deps)";
    ASSERT_EQ(run.failure, "");
    auto byFile = linesByFile(run.json);
    ASSERT_EQ(byFile.size(), 4u) << run.json.dump();
    ASSERT_TRUE(byFile["before/khard.vcf"].is_array()) << run.json.dump();
    EXPECT_EQ(byFile["after/rich-0004.vcf"], byFile["before/khard.vcf"]);
    EXPECT_EQ(byFile["after/rich-0005.vcf"], byFile["before/desktop.vcf"]);
}

// khard reads the card the same before and after the program's save of one
// field; its own next save keeps the picture, which the program then reads.
TEST_F(OutsideCardEditTest, KhardReadsTheCardAsBeforeAndItsOwnSaveKeepsThePicture) {
    if (tabulink::test::runCommand("command -v khard >/dev/null").status != 0)
        GTEST_SKIP() << "khard is not installed (scripts/install-deps)";
    const fs::path root = dir.path() / "khard" / "AddressBook";
    store = ab::FolderContactStore::open(root);
    ASSERT_TRUE(store);
    const fs::path folder = root / store->defaultContainerIdentifier();
    tabulink::test::writeFileBytes(folder / ab::cardFileName("rich-0004"), kKhardCard);
    // khard edits with a "editor" that changes the note of its template.
    const fs::path editor = dir.path() / "editor.sh";
    tabulink::test::writeFileBytes(editor, "#!/bin/sh\nsed -i 's/^Note *:.*/Note : edited by khard/' \"$1\"\n");
    fs::permissions(editor, fs::perms::owner_all);
    std::ofstream(dir.path() / "khard.conf") << "[addressbooks]\n[[book]]\npath = " << folder.string()
                                             << "\n[general]\ndefault_action = list\neditor = " << editor.string()
                                             << "\nmerge_editor = /bin/false\n";
    auto khard = [&](const std::string& args) {
        return tabulink::test::runCommand("khard -c '" + (dir.path() / "khard.conf").string() + "' " + args + " 2>&1");
    };
    const auto before = khard("show --format yaml -u rich-0004");
    ASSERT_EQ(before.status, 0) << before.output;

    editOutsideCard("khard", kKhardCard, "rich-0004", {"Job title", "Chief Engineer", "TITLE"});
    const auto after = khard("show --format yaml -u rich-0004");
    ASSERT_EQ(after.status, 0) << after.output;
    auto withoutTitle = [](const std::string& yaml) {
        std::string out;
        for (const std::string& line : pf::split(yaml, "\n"))
            if (line.rfind("Title", 0) != 0) out += line + "\n";
        return out;
    };
    EXPECT_EQ(withoutTitle(after.output), withoutTitle(before.output));
    EXPECT_NE(after.output.find("Chief Engineer"), std::string::npos) << after.output;

    const auto edited = khard("edit -u rich-0004 < /dev/null");
    ASSERT_EQ(edited.status, 0) << edited.output;
    const auto bytes = tabulink::test::readFileBytes(folder / ab::cardFileName("rich-0004"));
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_NE(text.find("edited by khard"), std::string::npos) << text;
    EXPECT_NE(text.find("ENCODING=b"), std::string::npos) << text;
    const auto contact = store->unifiedContact("rich-0004", {ab::kContactImageDataKey, ab::kContactJobTitleKey});
    ASSERT_TRUE(contact);
    ASSERT_TRUE(contact->imageData());
    EXPECT_EQ(contact->imageData()->bytes.size(), 70u);
    EXPECT_EQ(contact->jobTitle(), "Chief Engineer");
}

namespace {

// A 2.1 card as a phone exports it, with a picture (its base64 folded, an
// empty line after it) and no UID.
const std::string kPhonePictureCard = crlf(
    "BEGIN:VCARD\n"
    "VERSION:2.1\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Pik;Pia;;;\n"
    "FN:Pia Pik\n"
    "TEL;CELL:+47 22 33 44 55\n"
    "PHOTO;ENCODING=BASE64;TYPE=PNG:\n"
    " " + kPng.substr(0, 60) + "\n"
    " " + kPng.substr(60) + "\n"
    "\n"
    "END:VCARD\n");

std::string hexOf(const std::string& base64) {
    const auto bytes = pf::base64Decode(base64);
    std::string out;
    static const char* digits = "0123456789abcdef";
    for (const auto b : bytes.value_or(pf::Data()).bytes) {
        out += digits[static_cast<unsigned char>(b) >> 4];
        out += digits[static_cast<unsigned char>(b) & 15];
    }
    return out;
}

}  // namespace

// A 2.1 card's picture, converted by the import and by a save of the card
// in the program, stays base64 in the 3.0 card written; khard and
// python3-vobject read the same picture bytes before and after khard's own
// save of it, and so does the program.
TEST_F(OutsideCardEditTest, AConvertedPhoneCardsPictureSurvivesKhardsSave) {
    if (tabulink::test::runCommand("command -v khard >/dev/null").status != 0)
        GTEST_SKIP() << "khard is not installed (scripts/install-deps)";
    const std::string picture = hexOf(kPng);
    ASSERT_EQ(picture.size(), 140u);

    // The import's card, and the card saved by the program's editor.
    const fs::path importRoot = dir.path() / "import" / "AddressBook";
    tabulink::test::writeFileBytes(dir.path() / "phone.vcf", kPhonePictureCard);
    ab::ContactImport::Options options;
    options.file = dir.path() / "phone.vcf";
    options.storeFolder = importRoot;
    std::ostringstream importOut, importErr;
    ASSERT_EQ(ab::ContactImport::run(options, importOut, importErr), ab::ContactImport::kAllImported)
        << importOut.str() << importErr.str();
    auto imported = ab::FolderContactStore::open(importRoot);
    ASSERT_TRUE(imported);
    const std::string edited = editOutsideCard("edited", kPhonePictureCard, "pia", {"Job title", "Photographer", "TITLE"});
    EXPECT_NE(edited.find("\r\nVERSION:3.0\r\n"), std::string::npos) << edited;
    EXPECT_NE(edited.find("\r\nPHOTO;ENCODING=b;TYPE=PNG:"), std::string::npos) << edited;

    const fs::path editor = dir.path() / "editor.sh";
    tabulink::test::writeFileBytes(editor, "#!/bin/sh\nsed -i 's/^Note *:.*/Note : edited by khard/' \"$1\"\n");
    fs::permissions(editor, fs::perms::owner_all);
    const struct {
        const char* name;
        std::shared_ptr<ab::FolderContactStore> store;
    } cases[] = {{"import", imported}, {"edited", store}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = c.store->folder() / c.store->defaultContainerIdentifier();
        auto read = [&] { return tabulink::test::runVobjectScript("picture_bytes.py", folder.string()); };
        const auto before = read();
        if (!before.available) GTEST_SKIP() << "python3-vobject is not installed (scripts/install-deps)";
        ASSERT_EQ(before.failure, "");
        ASSERT_EQ(before.json.size(), 1u) << before.json.dump();
        const std::string uid = before.json.begin().key();
        EXPECT_EQ(before.json[uid]["vobject"], picture) << before.json.dump();
        EXPECT_EQ(before.json[uid]["khard"], picture) << before.json.dump();

        // khard's own save, with a HOME and a configuration of its own.
        const fs::path home = dir.path() / (std::string(c.name) + "-home");
        fs::create_directories(home);
        std::ofstream(home / "khard.conf") << "[addressbooks]\n[[book]]\npath = " << folder.string()
                                           << "\n[general]\ndefault_action = list\neditor = " << editor.string()
                                           << "\nmerge_editor = /bin/false\n";
        const auto saved = tabulink::test::runCommand("HOME='" + home.string() + "' khard -c '" +
                                                      (home / "khard.conf").string() + "' edit -u '" + uid +
                                                      "' < /dev/null 2>&1");
        ASSERT_EQ(saved.status, 0) << saved.output;
        const auto bytes = tabulink::test::readFileBytes(folder / before.json[uid]["file"].get<std::string>());
        const std::string text(bytes.begin(), bytes.end());
        ASSERT_NE(text.find("edited by khard"), std::string::npos) << text;

        const auto after = read();
        ASSERT_EQ(after.failure, "");
        EXPECT_EQ(after.json[uid]["vobject"], picture) << text;
        EXPECT_EQ(after.json[uid]["khard"], picture) << text;
        // The program reads the same picture.
        const auto contacts = c.store->unifiedContacts(
            ab::Predicate::contactsInContainer(c.store->defaultContainerIdentifier()), {ab::kContactImageDataKey});
        ASSERT_TRUE(contacts && contacts->size() == 1u);
        ASSERT_TRUE(contacts->front().imageData());
        EXPECT_EQ(contacts->front().imageData()->bytes, pf::base64Decode(kPng)->bytes);
    }
}
