// The cards the store writes, read by other programs that share its folder:
// python3-vobject parses every one of them and finds the values the cards
// came in with (2.1 quoted-printable notes with soft breaks, kept TYPE
// values, custom labels, anniversaries, other calendars, group members),
// and khard lists every contact of the store. Each reader runs once over
// the whole store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/addressbook/ContactImport.h"
#include "platform/addressbook/FolderContactStore.h"
#include "platform/foundation/Strings.h"
#include "tests/platform/addressbook/VobjectReading.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace pf::addressbook;

namespace {

// The inputs: other programs' cards, hand-written ones of each version,
// and those that once made the writer spoil a card.
const char* const kInputs[] = {
    "phone-2.1.vcf",
    "vobject-3.0.vcf",
    "desktop-4.0.vcf",
    "hand-2.1-qp-photo-agent.vcf",
    "hand-3.0-apple-groups.vcf",
    "hand-4.0-groups-photo.vcf",
    "vobject-folded-groups.vcf",
    "fault-calendar-anniversary.vcf",
    "fault-doubled-prefix.vcf",
    "fault-embedded-card-at-start.vcf",
    "fault-impp-without-scheme.vcf",
    "fault-indented-first-line.vcf",
    "fault-member-line-break.vcf",
    "fault-photo-type-line-break.vcf",
    "fault-photo-without-type.vcf",
    "fault-qp-carriage-return.vcf",
    "fault-qp-nul.vcf",
    "fault-unfinished-card.vcf",
};

class OutsideReadersTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new tabulink::test::TempDir();
        for (const char* input : kInputs) {
            ContactImport::Options options;
            options.file = tabulink::test::fixturePath(std::string("vcard/") + input);
            options.storeFolder = root();
            std::ostringstream out, err;
            const int status = ContactImport::run(options, out, err);
            ASSERT_NE(status, ContactImport::kFailed) << input << ": " << out.str() << err.str();
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static fs::path root() { return dir->path() / "AddressBook"; }

    static tabulink::test::TempDir* dir;
};

tabulink::test::TempDir* OutsideReadersTest::dir = nullptr;

std::string sourceDir() {
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    return source ? source : ".";
}

}  // namespace

TEST_F(OutsideReadersTest, Vobject) {
    const auto run = tabulink::test::runCommand("/usr/bin/python3 '" + sourceDir() +
                                                "/tests/platform/addressbook/vobject_cards.py' '" + root().string() +
                                                "' 2>/dev/null");
    if (run.status == 2) GTEST_SKIP() << "python3-vobject is not installed (scripts/install-deps)";
    ASSERT_EQ(run.status, 0) << run.output;
    const auto files = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_TRUE(files.is_array()) << run.output;

    // The lines of each card by its FN (a group's name).
    std::map<std::string, nlohmann::json> byName;
    std::size_t cardFiles = 0;
    for (const auto& entry : files) {
        ++cardFiles;
        SCOPED_TRACE(entry.value("file", "?"));
        ASSERT_FALSE(entry.contains("error")) << entry["error"];
        ASSERT_EQ(entry["cards"], 1);
        for (const auto& line : entry["lines"])
            if (line["name"] == "FN") byName[line["value"]] = entry["lines"];
    }
    EXPECT_EQ(byName.size(), cardFiles);
    EXPECT_EQ(cardFiles, 27u);
    EXPECT_FALSE(byName.count("Injected"));

    // A line of a card as vobject read it: "NAME=value" of the first line
    // with that name (and group, when given), or "TYPES" / "PARAM:X" asked
    // of it.
    auto lineOf = [&](const std::string& card, const std::string& name, const std::string& value = "") {
        nlohmann::json found;
        for (const auto& line : byName[card])
            if (line["name"] == name && (value.empty() || line["value"] == value)) {
                found = line;
                break;
            }
        return found;
    };
    const struct {
        const char* card;
        const char* name;
        const char* value;
        const char* param;  // a parameter it must have, "NAME=value"; "" for none
    } cases[] = {
        // 2.1 quoted-printable with a soft line break, in its charset.
        {"J\xC3\xBCrgen M\xC3\xBCller", "NOTE", "Erste Zeile\nZweite Zeile mit \xC3\x84rger", ""},
        {"J\xC3\xBCrgen M\xC3\xBCller", "TEL", "+49 30 1234567", "TYPE=voice"},
        {"J\xC3\xBCrgen M\xC3\xBCller", "X-ANDROID-CUSTOM", "vnd.android.cursor.item/nickname;Jogi;1;;;;;;;;;;;;;", ""},
        {"S\xC3\xB8ren \xC3\x98stergaard", "TEL", "+4520304050", "TYPE=pref"},
        {"S\xC3\xB8ren \xC3\x98stergaard", "TEL", "+4520304050", "TYPE=cell"},
        {"J\xC3\xBCrgen (Hand)", "NOTE", "Erste\nZweite \xC3\x84", ""},
        {"J\xC3\xBCrgen (Hand)", "LABEL", "Weg 1\nBonn", "TYPE=HOME"},
        {"J\xC3\xBCrgen (Hand)", "EMAIL", "a@b.dk", "TYPE=internet"},
        // 4.0 lines stay as they were.
        {"Dr. Amara Okafor", "ANNIVERSARY", "20090613", ""},
        {"Dr. Amara Okafor", "TEL", "tel:+234-803-555-0101", "TYPE=voice,cell"},
        {"Dr. Amara Okafor", "X-TOOL-SPECIFIC", "keep me as I am", "X-FLAG=1"},
        {"Wang Xiaoming", "N", "\xE7\x8E\x8B;\xE5\xB0\x8F\xE6\x98\x8E;;;", ""},
        {"Ann Calendar", "ANNIVERSARY", "57450315", "CALSCALE=hebrew"},
        // A custom label in its item group; a folded, escaped note whole.
        {"Tom\xC3\xA1s Ruiz", "X-ABLABEL", "Boat", ""},
        {"Dr. Yuki M Nakamura", "X-ABLABEL", "Boat", ""},
        {"Dr. Yuki M Nakamura", "X-CUSTOM", "kept as it stands", ""},
        // Groups and their members.
        {"Doctors", "MEMBER", "urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1", ""},
        {"Ann Lee", "TEL", "+1 555 0100", "TYPE=cell"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.card) + " " + c.name);
        ASSERT_TRUE(byName.count(c.card)) << "no card named so";
        const nlohmann::json line = lineOf(c.card, c.name, c.value);
        ASSERT_FALSE(line.is_null()) << byName[c.card].dump();
        const std::string param = c.param;
        if (param.empty()) continue;
        const std::string key = param.substr(0, param.find('='));
        const std::string want = param.substr(param.find('=') + 1);
        bool has = false;
        for (const auto& [k, values] : line["params"].items())
            if (k == key)
                for (const auto& v : values) has = has || pf::equalsIgnoringCase(v.get<std::string>(), want);
        EXPECT_TRUE(has) << line.dump();
    }
    const nlohmann::json note = lineOf("Dr. Yuki M Nakamura", "NOTE");
    ASSERT_FALSE(note.is_null());
    EXPECT_NE(note["value"].get<std::string>().find("backslashes \\ and\na line break."), std::string::npos) << note;
}

TEST_F(OutsideReadersTest, Khard) {
    if (tabulink::test::runCommand("command -v khard >/dev/null").status != 0)
        GTEST_SKIP() << "khard is not installed (scripts/install-deps)";
    // khard reads one folder of cards per address book: one per container.
    std::ofstream config(dir->path() / "khard.conf");
    config << "[addressbooks]\n";
    std::set<std::string> names;
    auto store = FolderContactStore::open(root());
    ASSERT_TRUE(store);
    const auto containers = store->containers(std::nullopt);
    ASSERT_TRUE(containers);
    for (const Container& c : *containers)
        config << "[[" << c.identifier << "]]\npath = " << (root() / c.identifier).string() << "\n";
    config << "[general]\ndefault_action = list\neditor = /bin/false\nmerge_editor = /bin/false\n"
              "[contact table]\ndisplay = formatted_name\n";
    config.close();
    const auto run = tabulink::test::runCommand("khard -c '" + (dir->path() / "khard.conf").string() +
                                                "' list --parsable");
    ASSERT_EQ(run.status, 0) << run.output;
    std::size_t listed = 0;
    for (std::size_t at = 0; (at = run.output.find('\n', at)) != std::string::npos; ++at) ++listed;
    const auto contacts = store->unifiedContacts(Predicate::contactsInContainer(store->defaultContainerIdentifier()), {});
    ASSERT_TRUE(contacts);
    EXPECT_GE(listed, contacts->size()) << run.output;
    for (const char* name : {"J\xC3\xBCrgen M\xC3\xBCller", "Dr. Amara Okafor", "Wang Xiaoming", "Ann Lee"})
        EXPECT_NE(run.output.find(name), std::string::npos) << name << "\n" << run.output;
}

// Cards other programs write that the import once read wrong, each imported
// and the stored card read by python3-vobject: the values it must find.
TEST(ImportedCardsInVobject, HoldWhatTheirFilesSaid) {
    const struct {
        const char* name;
        std::string file;
        const char* card;  // its FN in the store
        const char* property;
        std::string value;  // as vobject reads it
    } cases[] = {
        // A byte-order mark before the first card (an editor's "UTF-8 with BOM").
        {"ByteOrderMark", "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bom First\r\nN:First;Bom;;;\r\nEND:VCARD\r\n"
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bom Second\r\nN:Second;Bom;;;\r\nEND:VCARD\r\n",
         "Bom First", "N", "First;Bom;;;"},
        // Two such files joined: the second card's mark is no card either.
        {"ByteOrderMarkSecondCard", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bom Third\r\nEND:VCARD\r\n"
                                    "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bom Fourth\r\nEND:VCARD\r\n",
         "Bom Fourth", "FN", "Bom Fourth"},
        // CR CR LF line ends: a fold and a soft line break are each one
        // line end away.
        {"CrCrLfFold", "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nFN:J\xC3\xBCrgen CR\r\r\nN:M\xC3\xBCller;J\xC3\xBCr\r\r\n gen;;;\r\r\n"
                       "END:VCARD\r\r\n",
         "J\xC3\xBCrgen CR", "N", "M\xC3\xBCller;J\xC3\xBCrgen;;;"},
        {"CrCrLfSoftBreak", "BEGIN:VCARD\r\r\nVERSION:2.1\r\r\nFN:Soft Break\r\r\nNOTE;ENCODING=QUOTED-PRINTABLE:Erste=\r\r\n"
                            "Zweite\r\r\nEND:VCARD\r\r\n",
         "Soft Break", "NOTE", "ErsteZweite"},
        // 2.1 has no backslash escapes and no comma lists.
        {"Note21", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Note Path\r\nNOTE:Saved in C:\\new, then; moved\r\nEND:VCARD\r\n",
         "Note Path", "NOTE", "Saved in C:\\new, then; moved"},
        {"Name21", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ann Slash\r\nN:Back\\slash;Ann\\Marie;;;\r\nEND:VCARD\r\n", "Ann Slash",
         "N", "Back\\slash;Ann\\Marie;;;"},
        {"Email21", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Mail Slash\r\nEMAIL:a\\b@x.org\r\nEND:VCARD\r\n", "Mail Slash",
         "EMAIL", "a\\b@x.org"},
        {"Org21", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Org Slash\r\nORG:R\\&D;Optics\\; Lasers\r\nEND:VCARD\r\n", "Org Slash",
         "ORG", "R\\&D;Optics; Lasers"},
        // A 3.0 name with two family names (and two given names).
        {"TwoFamilyNames", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Smith\r\nN:Smith,Jones;Ann,Marie;;;\r\nEND:VCARD\r\n",
         "Ann Smith", "N", "Smith,Jones;Ann,Marie;;;"},
        {"TrailingBlanks", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Tia Blank\r\nN:Blank ;Tia ;;;\r\nEND:VCARD\r\n", "Tia Blank", "N",
         "Blank ;Tia ;;;"},
        // A phone's own label in a 2.1 X-CUSTOM parameter.
        {"CustomLabel", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Label Plain\r\n"
                        "TEL;X-CUSTOM(CHARSET=UTF-8,ENCODING=QUOTED-PRINTABLE,Dienst):+49 30 1\r\nEND:VCARD\r\n",
         "Label Plain", "X-ABLABEL", "Dienst"},
        {"CustomLabelEncoded", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Label Coded\r\n"
                               "TEL;X-CUSTOM(CHARSET=UTF-8,ENCODING=QUOTED-PRINTABLE,=42=6F=61=74):+49 30 2\r\nEND:VCARD\r\n",
         "Label Coded", "X-ABLABEL", "Boat"},
    };
    tabulink::test::TempDir dir;
    const fs::path root = dir.path() / "AddressBook";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / (std::string(c.name) + ".vcf");
        tabulink::test::writeFileBytes(file, c.file);
        ContactImport::Options options;
        options.file = file;
        options.storeFolder = root;
        std::ostringstream out, err;
        EXPECT_EQ(ContactImport::run(options, out, err), ContactImport::kAllImported) << out.str() << err.str();
    }
    const auto run = tabulink::test::readCardsWithVobject(root);
    if (!run.available) GTEST_SKIP() << "python3-vobject is not installed (scripts/install-deps)";
    ASSERT_EQ(run.failure, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json lines = tabulink::test::vobjectLinesOf(run.json, c.card);
        ASSERT_FALSE(lines.is_null()) << run.json.dump();
        std::string found;
        for (const auto& line : lines)
            if (line["name"] == c.property) found = line["value"];
        EXPECT_EQ(found, c.value) << lines.dump();
    }
}

// Text a card held encoded (quoted-printable, a charset) is written anew in
// its card's grammar, at the import and again at a save of another field:
// python3-vobject and khard read each value whole, its "," and ";" too.
TEST(ImportedCardsInOutsideReaders, TextWrittenAnewReadsWholeAfterTheImportAndASave) {
    const bool khardThere = tabulink::test::runCommand("command -v khard >/dev/null").status == 0;
    auto cardOf = [](const std::string& version, const std::string& fn, const std::string& line) {
        return "BEGIN:VCARD\r\n" + (version.empty() ? std::string() : "VERSION:" + version + "\r\n") + "UID:" + fn +
               "\r\nFN:" + fn + "\r\nN:" + fn + ";;;;\r\n" + line + "\r\nEND:VCARD\r\n";
    };
    const struct {
        const char* fn;  // and UID
        std::string file;
        const char* property;
        std::string vobject;  // the value as vobject reads it
        std::string khard;    // a line of `khard show --format yaml`; "" for none
    } cases[] = {
        {"qp-note-3", cardOf("3.0", "qp-note-3", "NOTE;ENCODING=QUOTED-PRINTABLE:Met at the club; likes tennis, golf"),
         "NOTE", "Met at the club; likes tennis, golf", "Note: Met at the club; likes tennis, golf"},
        // Escapes the card already wrote stay one escape; a line break
        // becomes one.
        {"qp-escaped-3", cardOf("3.0", "qp-escaped-3", "NOTE;ENCODING=QUOTED-PRINTABLE:Tea\\, cake=0D=0Aand a\\\\b"),
         "NOTE", "Tea, cake\nand a\\b", ""},
        {"latin1-note-3", cardOf("3.0", "latin1-note-3", "NOTE;CHARSET=ISO-8859-1:Caf\xE9; tea, cake"), "NOTE",
         "Caf\xC3\xA9; tea, cake", "Note: Caf\xC3\xA9; tea, cake"},
        {"qp-note-none", cardOf("", "qp-note-none", "NOTE;ENCODING=QUOTED-PRINTABLE:Met at the club; likes tennis, golf"),
         "NOTE", "Met at the club; likes tennis, golf", "Note: Met at the club; likes tennis, golf"},
        {"qp-note-21", cardOf("2.1", "qp-note-21", "NOTE;ENCODING=QUOTED-PRINTABLE:Met at the club; likes tennis, golf"),
         "NOTE", "Met at the club; likes tennis, golf", "Note: Met at the club; likes tennis, golf"},
        // An organisation's and an address's components are text: their
        // commas are escaped, their ";" stay between them.
        {"qp-org-3", cardOf("3.0", "qp-org-3", "ORG;ENCODING=QUOTED-PRINTABLE:Acme, Inc.;Sales"), "ORG",
         "Acme, Inc.;Sales", "  -   - Acme, Inc."},
        {"qp-adr-3", cardOf("3.0", "qp-adr-3", "ADR;ENCODING=QUOTED-PRINTABLE:;;1 Main St=2C Apt 4;Town;;;"), "ADR",
         ";;1 Main St, Apt 4;Town;;;", "        Street: 1 Main St, Apt 4"},
    };
    tabulink::test::TempDir dir;
    const fs::path root = dir.path() / "AddressBook";
    for (const auto& c : cases) {
        const fs::path file = dir.path() / (std::string(c.fn) + ".vcf");
        tabulink::test::writeFileBytes(file, c.file);
        ContactImport::Options options;
        options.file = file;
        options.storeFolder = root;
        std::ostringstream out, err;
        EXPECT_EQ(ContactImport::run(options, out, err), ContactImport::kAllImported) << c.fn << out.str() << err.str();
    }
    auto store = FolderContactStore::open(root);
    ASSERT_TRUE(store);
    const fs::path folder = root / store->defaultContainerIdentifier();
    std::ofstream(dir.path() / "khard.conf") << "[addressbooks]\n[[book]]\npath = " << folder.string()
                                             << "\n[general]\ndefault_action = list\neditor = /bin/false\n"
                                                "merge_editor = /bin/false\n";
    bool vobjectThere = true;
    auto readWhole = [&] {
        const auto run = tabulink::test::readCardsWithVobject(root);
        vobjectThere = run.available;
        if (run.available) ASSERT_EQ(run.failure, "");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.fn);
            if (run.available) {
                const nlohmann::json lines = tabulink::test::vobjectLinesOf(run.json, c.fn);
                ASSERT_FALSE(lines.is_null()) << run.json.dump();
                std::string found;
                for (const auto& line : lines)
                    if (line["name"] == c.property) found = line["value"];
                EXPECT_EQ(found, c.vobject) << lines.dump();
            }
            if (khardThere && !c.khard.empty()) {
                const auto shown = tabulink::test::runCommand("khard -c '" + (dir.path() / "khard.conf").string() +
                                                              "' show --format yaml -u " + c.fn + " 2>&1");
                ASSERT_EQ(shown.status, 0) << shown.output;
                EXPECT_NE(shown.output.find("\n" + c.khard + "\n"), std::string::npos) << shown.output;
            }
        }
    };
    {
        SCOPED_TRACE("after the import");
        readWhole();
    }
    // Another field of each card changes: the card is written again.
    SaveRequest save;
    for (const auto& c : cases) {
        ContactFields fields;
        fields.identifier = c.fn;
        fields.jobTitle = "Pilot";
        save.updateContact(Contact(fields, {kContactJobTitleKey}));
    }
    ASSERT_TRUE(store->execute(save));
    for (const auto& c : cases) {
        const auto bytes = tabulink::test::readFileBytes(folder / cardFileName(c.fn));
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("\r\nTITLE:Pilot\r\n"), std::string::npos) << c.fn;
    }
    {
        SCOPED_TRACE("after a save of another field");
        readWhole();
    }
    if (!vobjectThere && !khardThere) GTEST_SKIP() << "neither python3-vobject nor khard is installed (scripts/install-deps)";
}
