// Saving group mails as a mail sheet: the workbook read back by python3-xlrd,
// the archive by Python's zipfile, and the whole read back by the import.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/VTGroupMails.h"
#include "core/sheets/XlsWriter.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Device.h"
#include "tests/core/model/MailTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::dumpMails;
using tabulink::test::readFileBytes;
using tabulink::test::runCommand;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Wraps the text in single quotes for the shell that runCommand uses, and turns each embedded
// quote into '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s' and reaches the script
// as one argument.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Helper scripts are found under TABULINK_SOURCE_DIR; when that variable is unset the path is
// taken relative to the working directory, so the tests must then run from the source root.
std::string sourceFile(const std::string& relative) {
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    return std::string(source ? source : ".") + "/" + relative;
}

// Parsing with exceptions turned off yields a discarded value instead of throwing on bad output,
// so a failed command shows up as failed expectations and an empty result rather than ending the
// whole test binary.
nlohmann::json runJson(const std::string& command) {
    auto r = runCommand(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    auto json = nlohmann::json::parse(r.output, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << r.output;
    return json;
}

// The first sheet as python3-xlrd reads it, rows cut after their last
// non-empty cell.
Rows readSheet(const fs::path& file) {
    auto json = runJson("/usr/bin/python3 " + shellQuoted(sourceFile("tests/core/model/xlrd_rows.py")) + " " +
                        shellQuoted(file.string()));
    // A discarded parse gives no rows; otherwise the script's "rows" array is used, and trailing
    // empty cells are then dropped so {"To","",""} compares as {"To"}.
    Rows rows = json.is_discarded() ? Rows() : json["rows"].get<Rows>();
    for (auto& row : rows)
        while (!row.empty() && row.back().empty()) row.pop_back();
    return rows;
}

// Entry name -> contents (as UTF-8 text), as Python's zipfile reads the
// archive (checksums checked).
std::map<std::string, std::string> readArchive(const fs::path& file) {
    auto json = runJson("/usr/bin/python3 " + shellQuoted(sourceFile("tests/core/util/zip_tool.py")) + " read " +
                        shellQuoted(file.string()));
    std::map<std::string, std::string> out;
    // Nothing is read from a discarded parse, because runJson has already recorded that failure.
    if (json.is_discarded()) return out;
    // The script's "bad" field must be null; any other value fails the test, but the entries are
    // still collected so later checks can report more.
    EXPECT_TRUE(json["bad"].is_null());
    // Entries go into a map keyed by name, so they come back sorted by name and a repeated name
    // keeps only its last contents.
    for (const auto& e : json["entries"]) out[e["name"]] = e["text"];
    return out;
}

// The address is read from the first cell before the cells are moved into fieldValues; swapping
// these two lines would read from a moved-from vector.
std::shared_ptr<VTGroupRecipient> mailRecipient(std::int32_t type, std::vector<std::string> cells, bool selected = true) {
    auto r = std::make_shared<VTGroupRecipient>();
    r->recipientType = type;
    r->email = cells.empty() ? "" : cells[0];
    r->fieldValues = std::move(cells);
    r->selected = selected;
    return r;
}

// Builds a mail with no recipients, attachments or defines, which each test then fills in.
std::shared_ptr<VTGroupMessage> mail(std::string subject, std::string body, std::vector<std::string> headings) {
    auto m = std::make_shared<VTGroupMessage>();
    m->subject = std::move(subject);
    m->message = std::move(body);
    m->columnHeaders = std::move(headings);
    return m;
}

// Joins cells with "|" and ends each row with a line feed, so {{"Subject","Hello"},{"To"}} becomes
// "Subject|Hello\nTo\n"; since readSheet trims only trailing empties, a leading empty cell shows
// as a leading "|", as in "|Company|Acme".
std::string sheetText(const Rows& rows) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + row[i];
        out += "\n";
    }
    return out;
}

// Runs each test in a temporary home folder, with helpers that put targets under Documents and
// attachment files under pictures.
class VTGroupMailsSave : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The shared device is set to one language for every test, and TearDown resets it so the
        // setting does not reach other tests.
        pf::Device::shared().setLanguage("en");
        // Stops the test early when python3 is absent, since readSheet and readArchive both depend
        // on it.
        ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "/usr/bin/python3 is missing; run scripts/install-deps";
    }
    void TearDown() override { pf::Device::shared().reset(); }

    fs::path at(const std::string& name) const { return home() / "Documents" / name; }

    // Creates the pictures folder when needed and returns the full path that attach stores on the
    // mail.
    std::string attachment(const std::string& name, const std::string& bytes) {
        const fs::path path = home() / "pictures" / name;
        fs::create_directories(path.parent_path());
        tabulink::test::writeFileBytes(path, bytes);
        return path.string();
    }

    // Attachments are marked selected when attached.
    static void attach(VTGroupMessage& m, const std::string& path) {
        auto a = std::make_shared<VTGroupAttachment>();
        a->filePath = path;
        a->selected = true;
        m.attachments.push_back(std::move(a));
    }

    // Everything the temporary folder holds.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> out;
        // Every save test expects this folder to be empty afterwards, which shows that the
        // intermediate workbook written before packing an archive is removed.
        for (const auto& e : fs::directory_iterator(VTContactsUtil::temporaryFilePath()))
            out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(VTGroupMailsSave, TheRowsOfOneMail) {
    auto list = std::make_shared<VTGroupMails>();
    auto m = mail("Hello", "Dear {Name}", {"EmailAddress", "Name"});
    // Cy (Bcc) is listed before Bob, yet the sheet below puts Bob under To first: a save groups
    // recipients by type and keeps the order within each type.
    m->contacts = {mailRecipient(0, {"a@x.com", "Ann"}), mailRecipient(2, {"c@x.com", "Cy"}),
                   mailRecipient(0, {"b@x.com", "Bob"}), mailRecipient(1, {"u@x.com", "Unselected"}, false)};
    list->groupMails = {m};
    // saveTo returns 0 on success.
    ASSERT_EQ(list->saveTo(at("mails.xls").string()), 0);
    // No Cc section: its one recipient is not selected.
    EXPECT_EQ(sheetText(readSheet(at("mails.xls"))),
              "Subject|Hello\nBody|Dear {Name}\nTo\nEmailAddress|Name\na@x.com|Ann\nb@x.com|Bob\n"
              "Bcc\nEmailAddress|Name\nc@x.com|Cy\n");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(VTGroupMailsSave, DefinesAttachmentsAndEachMailsOwnRecipients) {
    auto list = std::make_shared<VTGroupMails>();
    // The empty subject saves as a "Subject" row with no value.
    auto first = mail("", "One", {"EmailAddress", "Name", "Note"});
    first->defines = {std::make_shared<VTLabelValue>("Company", "Acme")};
    first->contacts = {mailRecipient(0, {"a@x.com", "Ann"})};  // fewer cells than headings
    auto second = mail("Two", "2", {"EmailAddress"});
    second->contacts = {mailRecipient(0, {"b@x.com"}), mailRecipient(1, {"c@x.com"})};
    attach(*second, attachment("photo.jpg", "jpeg bytes"));
    list->groupMails = {first, second};

    // The target's extension makes way for ".zip": "mails.xlsx" is packed
    // into "mails.zip", never "mails..zip".
    ASSERT_EQ(list->saveTo(at("mails.xlsx").string()), 0);
    EXPECT_FALSE(fs::exists(at("mails.xlsx")));
    ASSERT_TRUE(fs::exists(at("mails.zip")));
    auto entries = readArchive(at("mails.zip"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries["attachments/photo.jpg"], "jpeg bytes");
    ASSERT_EQ(entries.count("mails.xls"), 1u);
    // unzip -p writes the entry to standard output, which is redirected into inside.xls so
    // readSheet can open the workbook that is inside the archive.
    auto unzipped = runCommand("/usr/bin/unzip -p " + shellQuoted(at("mails.zip").string()) + " mails.xls > " +
                               shellQuoted((home() / "inside.xls").string()));
    ASSERT_EQ(unzipped.status, 0) << unzipped.output;
    // Both mails share one sheet: the define sits one column in under "Define", and the
    // attachment's file name sits under a "FileName" heading in the second column.
    EXPECT_EQ(sheetText(readSheet(home() / "inside.xls")),
              "Define\n|Company|Acme\nSubject\nBody|One\nTo\nEmailAddress|Name|Note\na@x.com|Ann\n"
              "Subject|Two\nBody|2\nAttachment\n|FileName\n|photo.jpg\nTo\nEmailAddress\nb@x.com\n"
              "Cc\nEmailAddress\nc@x.com\n");
    // The workbook made for the archive is gone.
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(VTGroupMailsSave, WhereTheWorkbookGoes) {
    const struct {
        const char* name = {};
        const char* target = {};
        bool withAttachment = {};
        const char* file = {};  // what appears in Documents
        std::vector<std::string> entries = {};  // of the archive; empty for a plain workbook
    } cases[] = {
        {.name = "a workbook", .target = "plain.xls", .file = "plain.xls"},
        {.name = "an archive asked for", .target = "asked.ZIP", .file = "asked.ZIP", .entries = {"asked.xls"}},
        {.name = "an archive for the attachments", .target = "book.xls", .withAttachment = true, .file = "book.zip",
         .entries = {"attachments/a.png", "book.xls"}},
        {.name = "a name without an extension", .target = "noext", .withAttachment = true, .file = "noext.zip",
         .entries = {"attachments/a.png", "noext.xls"}},
    };
    // One attachment file is created once and shared by every case that needs it.
    const std::string png = attachment("a.png", "png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = std::make_shared<VTGroupMails>();
        auto m = mail("S", "B", {"EmailAddress"});
        m->contacts = {mailRecipient(0, {"a@x.com"})};
        if (c.withAttachment) attach(*m, png);
        list->groupMails = {m};
        // Any case without an attachment and without a .zip target must produce the workbook
        // itself, keeping the target's name and case.
        ASSERT_EQ(list->saveTo(at(c.target).string()), 0);
        ASSERT_TRUE(fs::exists(at(c.file)));
        if (c.entries.empty()) {
            // Five rows: Subject, Body, To, the heading row and the one recipient.
            EXPECT_EQ(readSheet(at(c.file)).size(), 5u);
            continue;
        }
        std::vector<std::string> names;
        // readArchive returns a sorted map, so "attachments/a.png" comes before "book.xls" in the
        // expected entries.
        for (const auto& [name, text] : readArchive(at(c.file))) names.push_back(name);
        EXPECT_EQ(names, c.entries);
        EXPECT_TRUE(temporaryFiles().empty());
    }
}

TEST_F(VTGroupMailsSave, FailuresAreReportedAndLeaveNothingBehind) {
    // A missing attachment: no archive, and the file that was there stays.
    {
        auto list = std::make_shared<VTGroupMails>();
        auto m = mail("S", "B", {"EmailAddress"});
        m->contacts = {mailRecipient(0, {"a@x.com"})};
        attach(*m, attachment("here.png", "here"));
        // This path is never created, so packing the archive must fail.
        attach(*m, (home() / "pictures" / "gone.png").string());
        list->groupMails = {m};
        // An existing archive at the name the save would use; the failed save must leave its bytes
        // untouched.
        tabulink::test::writeFileBytes(at("mails.zip"), "the user's old archive");
        EXPECT_EQ(list->saveTo(at("mails.xls").string()), VTGroupMails::kSaveArchiveFailed);
        const auto bytes = readFileBytes(at("mails.zip"));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the user's old archive");
        // Documents must hold only the old archive, with no workbook left from the failed attempt.
        for (const auto& e : fs::directory_iterator(at(""))) EXPECT_EQ(e.path().filename(), "mails.zip");
        EXPECT_TRUE(temporaryFiles().empty());
    }
    // A workbook that cannot be written gives the writer's code.
    {
        auto list = std::make_shared<VTGroupMails>();
        list->groupMails = {mail("S", "B", {"EmailAddress"})};
        // The writer cannot create a file in a folder that does not exist, and saveTo passes the
        // writer's code back unchanged.
        EXPECT_EQ(list->saveTo((home() / "no-such-folder" / "m.xls").string()), kXlsWriteCannotCreate);
    }
    // More headings than a sheet has columns: a cell write fails, and that is
    // what is returned.
    {
        auto list = std::make_shared<VTGroupMails>();
        // Three hundred headings on one row; the test requires only a negative result and no
        // partial file.
        list->groupMails = {mail("S", "B", std::vector<std::string>(300, "EmailAddress"))};
        EXPECT_LT(list->saveTo(at("wide.xls").string()), 0);
        EXPECT_FALSE(fs::exists(at("wide.xls")));
    }
    // No mails: nothing is written.
    auto empty = std::make_shared<VTGroupMails>();
    // An empty list counts as a successful save but creates no file.
    EXPECT_EQ(empty->saveTo(at("empty.xls").string()), 0);
    EXPECT_FALSE(fs::exists(at("empty.xls")));
}

TEST_F(VTGroupMailsSave, WhatIsSavedImportsAsTheSameMails) {
    auto list = std::make_shared<VTGroupMails>();
    auto first = mail("Offer", "Dear {Name}", {"EmailAddress", "Name", "Cc"});
    first->defines = {std::make_shared<VTLabelValue>("Shop", "Corner")};
    // The first cell holds two addresses and the Cc column two more; the expected dump shows how
    // the import splits them.
    first->contacts = {mailRecipient(0, {"a@x.com, b@x.com", "Ann", "c1@x.com c2@x.com"}),
                       mailRecipient(2, {"z@x.com", "Zed", ""})};
    attach(*first, attachment("offer.pdf", "pdf"));
    auto second = mail("Grüße", "Zweite", {"EmailAddress"});
    second->contacts = {mailRecipient(1, {"d@x.com"})};
    attach(*second, attachment("map.png", "png"));
    list->groupMails = {first, second};
    // A .zip target is used as is, and the import reads the workbook and the attachments back out
    // of it.
    ASSERT_EQ(list->saveTo(at("round.zip").string()), 0);

    auto back = std::make_shared<VTGroupMails>();
    pf::Error error;
    ASSERT_EQ(back->importGroupMails(at("round.zip").string(), error), 0) << error.localizedDescription;
    // Recipient and attachment numbers continue across mails after import, so the second mail's
    // recipient is #3 and its attachment #2.
    EXPECT_EQ(dumpMails(*back),
              "mail \"Offer\" body \"Dear {Name}\" defines: Shop=Corner\n"
              "  attachments: #1 offer.pdf\n"
              "  headings: EmailAddress|Name|Cc\n"
              "  #1 To a@x.com + b@x.com cc c1@x.com cc c2@x.com selected: a@x.com, b@x.com|Ann|c1@x.com c2@x.com\n"
              "  #2 Bcc z@x.com selected: z@x.com|Zed|\n"
              "mail \"Grüße\" body \"Zweite\"\n"
              "  attachments: #2 map.png\n"
              // The sheet is as wide as the widest mail: a narrower one reads
              // back with empty headings and cells to that width.
              "  headings: EmailAddress||\n"
              "  #3 Cc d@x.com selected: d@x.com||\n");
    // The imported attachment path names a file that holds the bytes originally attached.
    const auto bytes = readFileBytes(back->groupMails[1]->attachments[0]->filePath);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "png");
}

// The mails as text, compared with what a save and a new import give: per
// type in order (a save writes the types one after the other, so ids are
// left out), without the empty headings and cells that pad a narrower mail
// to the sheet's width.
std::string comparable(const VTGroupMails& list) {
    // Works on copies of the mails so that trimming and reordering leave the compared lists
    // unchanged.
    VTGroupMails copy;
    for (const auto& mail : list.groupMails) {
        auto m = std::make_shared<VTGroupMessage>(*mail);
        const auto trimmed = [](std::vector<std::string> cells) {
            while (!cells.empty() && cells.back().empty()) cells.pop_back();
            return cells;
        };
        m->columnHeaders = trimmed(m->columnHeaders);
        m->contacts.clear();
        // Recipients are regrouped To, Cc, Bcc, keeping their order within a type; a recipient of
        // any other type is left out.
        for (std::int32_t type : {0, 1, 2})
            for (const auto& r : mail->contacts)
                if (r->recipientType == type) {
                    // A copied contact is trimmed, so the original's cells stay as they were.
                    auto c = r->copiedContact();
                    c->fieldValues = trimmed(c->fieldValues);
                    // Ids are zeroed because a new import numbers recipients afresh.
                    c->contactId = 0;
                    m->contacts.push_back(c);
                }
        copy.groupMails.push_back(m);
    }
    return dumpMails(copy);
}

TEST_F(VTGroupMailsSave, ImportedSheetsSaveAndImportAsThemselves) {
    const struct {
        const char* name;
        const char* sheet;
        int savedRows;  // rows of the saved sheet
    } cases[] = {
        {"one heading row",
         "Subject,S\nBody,B\nTo\nEmailAddress,Name\na@x.com,Ann\nCc\nEmailAddress,Name\nb@x.com,Bob\n", 8},
        // Each recipient goes back under the headings it was read under.
        {"sections of other widths",
         "Subject,S\nBody,B\nTo\nEmailAddress\na@x.com\nCc\nEmailAddress,N\nb@x.com,1\nBCC\nEmailAddress\nc@x.com\n",
         11},
        {"the e-mail column elsewhere",
         "Subject,S\nBody,B\nTo\nEmailAddress,Name\na@x.com,Ann\nTo\nName,EmailAddress\nBob,b@x.com\n", 8},
        // The last heading row is the mail's, though no recipient of the
        // last type was read under it.
        {"types and headings in turn",
         "Subject,S\nBody,B\nCc\nEmailAddress,A\nc@x.com,1\nTo\nEmailAddress,B\nt@x.com,2\n", 10},
        {"a mail without a recipient", "Subject,S\nBody,B\nTo\nEmailAddress,Name\n,Nobody\n", 4},
        // The sheet ends before a heading row: so does the workbook saved.
        {"defines and nothing more", "Define,,,\n,Shop,Corner,\n", 5},
        {"a first heading row that begins with a type",
         "To\nCc,EmailAddress\nc@x.com,a@x.com\n", 6},
    };
    // Each case imports a CSV sheet, saves it as a workbook, imports that workbook again and
    // compares the two imports.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabulink::test::writeFileBytes(at("in.csv"), c.sheet);
        auto first = std::make_shared<VTGroupMails>();
        pf::Error error;
        ASSERT_EQ(first->importGroupMails(at("in.csv").string(), error), 0) << error.localizedDescription;
        ASSERT_EQ(first->saveTo(at("saved.xls").string()), 0);
        // The row count shows how the save laid out the sections, such as one heading row per
        // section or none when the sheet ended early.
        EXPECT_EQ(readSheet(at("saved.xls")).size(), static_cast<std::size_t>(c.savedRows));
        auto second = std::make_shared<VTGroupMails>();
        ASSERT_EQ(second->importGroupMails(at("saved.xls").string(), error), 0)
            << error.localizedDescription << "\n" << sheetText(readSheet(at("saved.xls")));
        // On a mismatch, the saved sheet is printed to show which row went astray.
        EXPECT_EQ(comparable(*second), comparable(*first)) << sheetText(readSheet(at("saved.xls")));
    }
}

// Records each fraction that the save reports, in order.
class SaveProgress : public VTGroupMailsDelegate {
public:
    void vtGroupMails_saveProgress(const std::shared_ptr<VTGroupMails>&, float fraction) override {
        fractions.push_back(fraction);
    }
    std::vector<float> fractions;
};

TEST_F(VTGroupMailsSave, ProgressAfterEveryRecipientEndsAtOne) {
    auto delegate = std::make_shared<SaveProgress>();
    auto list = std::make_shared<VTGroupMails>();
    list->setDelegate(delegate);
    auto m = mail("S", "B", {"EmailAddress"});
    // With nine rows in all, progress is reported after each recipient row as that row's number
    // over nine: rows 5 and 6 for the To recipients and row 9 for the Cc one.
    m->contacts = {mailRecipient(0, {"a@x.com"}), mailRecipient(0, {"b@x.com"}), mailRecipient(1, {"c@x.com"})};
    list->groupMails = {m};
    ASSERT_EQ(list->saveTo(at("p.xls").string()), 0);
    // 9 rows: Subject, Body, To, headings, 2 recipients, Cc, headings, 1.
    EXPECT_EQ(delegate->fractions, (std::vector<float>{5.0f / 9, 6.0f / 9, 1.0f}));
}

}  // namespace
