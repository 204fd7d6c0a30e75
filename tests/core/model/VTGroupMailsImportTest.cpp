// The mail sheet import: CSV and .xls sheets written here, alone or zipped
// with their attachments.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTGroupMails.h"
#include "core/sheets/XlsWriter.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Device.h"
#include "tests/core/model/MailTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::dumpMails;
using tabulink::test::runCommand;

namespace {

// Wraps text in single quotes for the shell and turns each inner quote into '\'' (close, escaped
// quote, reopen). For example, it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// One .xls cell: text written as "unicode" unless another type is named.
struct XlsCell {
    // The constructors are implicit, so a row list can mix plain strings with typed cells such as
    // XlsCell("42", "integer").
    XlsCell(const char* t) : text(t) {}
    XlsCell(std::string t) : text(std::move(t)) {}
    XlsCell(const char* t, const char* ty) : text(t), type(ty) {}
    std::string text;
    const char* type = "unicode";
};

class VTGroupMailsImport : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        pf::Device::shared().setLanguage("en");
    }
    void TearDown() override { pf::Device::shared().reset(); }

    // Every test file lives under Documents in the test's home folder.
    fs::path at(const std::string& name) const { return home() / "Documents" / name; }

    // Creates the parent folders first, so nested names such as "pack/sub/deeper/deep.txt" can be
    // written.
    std::string write(const std::string& name, const std::string& bytes) {
        fs::create_directories(at(name).parent_path());
        tabulink::test::writeFileBytes(at(name), bytes);
        return at(name).string();
    }

    std::string writeXls(const std::string& name, const std::vector<std::vector<XlsCell>>& rows) {
        // The widest row sets the column count, at least 1. Shorter rows are padded with empty
        // cells, so every xlsWriteCell call gets the same count. For example, with {"To"} and
        // {"EmailAddress", "Note", "Amount"}, "To" is followed by two empty cells.
        std::size_t columns = 1;
        for (const auto& row : rows) columns = std::max(columns, row.size());
        const int count = static_cast<int>(columns);
        const std::string path = at(name).string();
        EXPECT_EQ(xlsWriteOpen(path, static_cast<int>(rows.size()), count), kXlsWriteOk);
        for (const auto& row : rows)
            for (int c = 0; c < count; ++c) {
                // Past the row's end, the literal "" converts through XlsCell(const char*) into an
                // empty "unicode" cell.
                const XlsCell cell = static_cast<std::size_t>(c) < row.size() ? row[static_cast<std::size_t>(c)] : "";
                EXPECT_EQ(xlsWriteCell(count, c, cell.type, cell.text), kXlsWriteOk);
            }
        EXPECT_EQ(xlsWriteClose(), kXlsWriteOk);
        return path;
    }

    // Packs the files under Documents/<folder> with Info-ZIP's zip.
    std::string zipFolder(const std::string& folder, const std::string& archive) {
        // Changing into the folder and zipping "." stores the entries relative to it. 2>&1 folds
        // errors into the output that is shown on failure.
        auto r = runCommand("cd " + quoted(at(folder).string()) + " && /usr/bin/zip -q -r " +
                            quoted(at(archive).string()) + " . 2>&1");
        EXPECT_EQ(r.status, 0) << r.output;
        return at(archive).string();
    }

    struct Outcome {
        int result = 0;
        pf::Error error;
        std::shared_ptr<VTGroupMails> list;
    };
    // An empty emailHeader leaves the default in place. In the cases with "", the column
    // "EmailAddress" is the one used.
    Outcome import(const std::string& path, const std::string& emailHeader = "") {
        Outcome o;
        o.list = std::make_shared<VTGroupMails>();
        o.list->emailColumnHeader = emailHeader;
        o.result = o.list->importGroupMails(path, o.error);
        return o;
    }
};

TEST_F(VTGroupMailsImport, SheetsThatImport) {
    const struct {
        const char* name;
        std::string bytes;
        const char* emailHeader;
        const char* expected;
    } cases[] = {
        {"a heading row first gives one mail of type To without subject and body",
         "EmailAddress,Name\na@x.com,Ann\nb@y.com,Bob\n", "",
         "mail \"\" body \"\"\n  headings: EmailAddress|Name\n"
         "  #1 To a@x.com selected: a@x.com|Ann\n  #2 To b@y.com selected: b@y.com|Bob\n"},
        {"a lower-case subject keyword", "subject,Hi\nbody,Dear {Name}\nto\nEmailAddress,Name\na@x.com,Ann\n", "",
         "mail \"Hi\" body \"Dear {Name}\"\n  headings: EmailAddress|Name\n  #1 To a@x.com selected: a@x.com|Ann\n"},
        {"the other subject keywords", "Mail Subject,A\nBody,x\nTo\nEmailAddress\na@x.com\n"
                                       "MAILSUBJECT,B\nBody,y\nTo\nEmailAddress\nb@x.com\n", "",
         "mail \"A\" body \"x\"\n  headings: EmailAddress\n  #1 To a@x.com selected: a@x.com\n"
         "mail \"B\" body \"y\"\n  headings: EmailAddress\n  #2 To b@x.com selected: b@x.com\n"},
        {"a hyphenated subject keyword is none: the mail has no subject",
         "Mail-Subject,EmailAddress\nx,a@x.com\n", "",
         "mail \"\" body \"\"\n  headings: Mail-Subject|EmailAddress\n  #1 To a@x.com selected: x|a@x.com\n"},
        {"several addresses, copies and blind copies",
         "Subject,S\nBody,B\nTo\nEmailAddress,Cc,Bcc\n\"a@x.com,b@y.com\",\"c1@x.com c2@x.com,c3@x.com\",d@x.com\n",
         "",
         "mail \"S\" body \"B\"\n  headings: EmailAddress|Cc|Bcc\n"
         "  #1 To a@x.com + b@y.com cc c1@x.com cc c2@x.com cc c3@x.com bcc d@x.com selected: "
         "a@x.com,b@y.com|c1@x.com c2@x.com,c3@x.com|d@x.com\n"},
        {"a row without an address is passed over and its id not used",
         "Subject,S\nBody,B\nTo\nEmailAddress,Name\na@x.com,Ann\n,Nobody\n\" , \",Blank\nb@x.com,Bob\n", "",
         "mail \"S\" body \"B\"\n  headings: EmailAddress|Name\n"
         "  #1 To a@x.com selected: a@x.com|Ann\n  #2 To b@x.com selected: b@x.com|Bob\n"},
        {"sections of Cc and Bcc", "Subject,S\nBody,B\nTo\nEmailAddress\na@x.com\nCc\nEmailAddress,N\nb@x.com,1\n"
                                  "BCC\nEmailAddress\nc@x.com\n", "",
         "mail \"S\" body \"B\"\n  headings: EmailAddress\n  #1 To a@x.com selected: a@x.com\n"
         "  #2 Cc b@x.com selected: b@x.com|1\n  #3 Bcc c@x.com selected: c@x.com\n"},
        {"the block starts with a Cc section", "Subject,S\nBody,B\nCc\nEmailAddress\na@x.com\n", "",
         "mail \"S\" body \"B\"\n  headings: EmailAddress\n  #1 Cc a@x.com selected: a@x.com\n"},
        {"a second subject starts a second mail; ids go on",
         "Subject,One\nBody,1\nTo\nEmailAddress\na@x.com\nb@x.com\nSubject,Two\nBody,2\nTo\nEmailAddress\nc@x.com\n",
         "",
         "mail \"One\" body \"1\"\n  headings: EmailAddress\n  #1 To a@x.com selected: a@x.com\n"
         "  #2 To b@x.com selected: b@x.com\n"
         "mail \"Two\" body \"2\"\n  headings: EmailAddress\n  #3 To c@x.com selected: c@x.com\n"},
        {"defines, label and value trimmed", "Define\n, Company \t,\t Acme \n,Code,42\nSubject,S\nBody,B\nTo\n"
                                             "EmailAddress\na@x.com\n", "",
         "mail \"S\" body \"B\" defines: Company=Acme; Code=42\n  headings: EmailAddress\n"
         "  #1 To a@x.com selected: a@x.com\n"},
        {"cells trimmed of blanks and line ends, subject of blanks", "Subject,\t Hi there \nBody,\" Text \r\n\"\nTo\n"
                                                                    "EmailAddress, Name \n a@x.com ,\" Ann\n\"\n", "",
         "mail \"Hi there\" body \"Text\"\n  headings: EmailAddress|Name\n  #1 To a@x.com selected: a@x.com|Ann\n"},
        // 8-bit text of any language is kept in the subject, as in every cell.
        {"a subject beyond ASCII", "Subject,Grüße\nBody,Hallo\nTo\nEmailAddress\na@x.com\n", "",
         "mail \"Grüße\" body \"Hallo\"\n  headings: EmailAddress\n  #1 To a@x.com selected: a@x.com\n"},
        {"an empty body", "Subject,S\nBody\nTo\nEmailAddress\na@x.com\n", "",
         "mail \"S\" body \"\"\n  headings: EmailAddress\n  #1 To a@x.com selected: a@x.com\n"},
        {"subject and body headings under one name",
         "EmailAddress,Mail Subject,MailBody, mail body \na@x.com,s,b,c\n", "",
         "mail \"\" body \"\"\n  headings: EmailAddress|Subject|Body|Body\n  #1 To a@x.com selected: a@x.com|s|b|c\n"},
        {"the configured e-mail heading", "Subject,S\nBody,B\nTo\nName,Mail\nAnn,a@x.com\n", "mail",
         "mail \"S\" body \"B\"\n  headings: Name|Mail\n  #1 To a@x.com selected: Ann|a@x.com\n"},
        {"a SendResult column is an ordinary field", "EmailAddress,SendResult\na@x.com,OK\n", "",
         "mail \"\" body \"\"\n  headings: EmailAddress|SendResult\n  #1 To a@x.com selected: a@x.com|OK\n"},
        // The heading row before is one column wide: the body in column B is
        // read all the same.
        {"a body after a narrow heading row",
         "Subject,One\nBody,1\nTo\nEmailAddress\na@x.com\nSubject,Two\nBody,second body\nTo\nEmailAddress\nb@x.com\n",
         "",
         "mail \"One\" body \"1\"\n  headings: EmailAddress\n  #1 To a@x.com selected: a@x.com\n"
         "mail \"Two\" body \"second body\"\n  headings: EmailAddress\n  #2 To b@x.com selected: b@x.com\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same file name, each write replacing the last.
        auto o = import(write("mails.csv", c.bytes), c.emailHeader);
        ASSERT_EQ(o.result, 0) << o.error.localizedDescription;
        EXPECT_EQ(dumpMails(*o.list), c.expected);
    }
}

// Error texts name cells in A1 style, with rows counted from 1. For example, row 2 holds "To"
// where "Body" belongs, which gives "cell A2 , please enter Body in it".
TEST_F(VTGroupMailsImport, SheetsThatFailSayWhere) {
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"a subject row without a body row", "Subject,S\nTo\nEmailAddress\na@x.com\n",
         "Invalid value in cell A2 , please enter Body in it."},
        {"an empty column A after the body row", "Subject,S\nBody,B\n,x,y\nEmailAddress\na@x.com\n",
         "Invalid value in cell A3."},
        {"anything else after the body row", "Subject,S\nBody,B\nFrom\nEmailAddress\na@x.com\n",
         "Invalid value in cell A3."},
        {"the sheet ends after the body row", "Subject,S\nBody,B\n", "Invalid value in cell A3."},
        {"no e-mail column", "Subject,S\nBody,B\nTo\nName,Mobile\nAnn,555\n",
         "Column titled 'EmailAddress' in row #4 not found"},
        {"a Cc section without an e-mail column", "Subject,S\nBody,B\nTo\nEmailAddress\na@x.com\nCc\nName\nAnn\n",
         "Column titled 'EmailAddress' in row #7 not found"},
        {"an attachment outside an archive", "Subject,S\nBody,B\nAttachment\n,FileName\n,a.png\nTo\nEmailAddress\n"
                                             "a@x.com\n",
         "The attachment 'a.png' does not exist."},
        {"a wrong attachment heading", "Subject,S\nBody,B\nAttachments\n,Files\n,a.png\n",
         "Invalid value in cell B4 , please enter FileName in it."},
        {"an empty sheet", "", "The file 'mails.csv' is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = std::make_shared<VTGroupMails>();
        pf::Error error;
        // A one-address sheet is imported first, so the checks after the failure can show that the
        // earlier content survives.
        ASSERT_EQ(list->importGroupMails(write("good.csv", "EmailAddress\nkept@x.com\n"), error), 0);
        EXPECT_EQ(list->importGroupMails(write("mails.csv", c.bytes), error), -1);
        // The error object carries -1 as its code as well as the return value.
        EXPECT_EQ(error.code, -1);
        EXPECT_EQ(error.localizedDescription, c.message);
        // A failed import leaves the list as it was.
        ASSERT_EQ(list->groupMails.size(), 1u);
        EXPECT_EQ(list->groupMails[0]->contacts[0]->email, "kept@x.com");
    }
}

TEST_F(VTGroupMailsImport, FilesThatAreNoMailSheet) {
    // book.xlsx holds bytes that are no workbook. only-xlsx.zip holds nothing but an .xlsx sheet.
    // not-a-zip.zip is plain text. Every failing archive case gives the same "Unable to import"
    // text.
    write("book.xlsx", "PK not really a workbook");
    write("only-xlsx/book.xlsx", "PK");
    const std::string onlyXlsx = zipFolder("only-xlsx", "only-xlsx.zip");
    write("not-a-zip.zip", "plain text");
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {at("missing.csv").string(), "The file 'missing.csv' does not exist"},
        {at("book.xlsx").string(), "The file 'book.xlsx' is not a valid Excel 97-2003 worksheet"},
        {onlyXlsx, "Unable to import 'only-xlsx.zip'."},
        {at("not-a-zip.zip").string(), "Unable to import 'not-a-zip.zip'."},
        {at("missing.zip").string(), "Unable to import 'missing.zip'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto o = import(c.path);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.error.localizedDescription, c.message);
        EXPECT_TRUE(o.list->groupMails.empty());
    }
}

TEST_F(VTGroupMailsImport, AZippedSheetFindsItsAttachmentsInsideTheArchive) {
    // The attachment section takes both "FileName" and "File Name" headings. "A.PNG" finds a.png,
    // deep.txt is found two folders down, and the empty row "," is skipped. Ids 1 and 2 follow in
    // sheet order.
    write("pack/mails.csv",
          "Subject,S\nBody,B\nAttachment\n,FileName,File Name\n,A.PNG\n,,deep.txt\n,\nTo\nEmailAddress\na@x.com\n");
    write("pack/a.png", "png bytes");
    write("pack/sub/deeper/deep.txt", "deep");
    const std::string archive = zipFolder("pack", "mails.zip");
    // Something left by an earlier import goes first.
    const std::string root = VTContactsUtil::temporaryFilePath() + "gridpost/";
    fs::create_directories(root);
    tabulink::test::writeFileBytes(fs::path(root) / "stale.csv", "EmailAddress\nstale@x.com\n");

    auto o = import(archive);
    ASSERT_EQ(o.result, 0) << o.error.localizedDescription;
    EXPECT_EQ(dumpMails(*o.list), "mail \"S\" body \"B\"\n  attachments: #1 a.png #2 deep.txt\n"
                                  "  headings: EmailAddress\n  #1 To a@x.com selected: a@x.com\n");
    const auto& attachments = o.list->groupMails[0]->attachments;
    // Attachment paths point into that folder, subfolders kept.
    EXPECT_EQ(attachments[0]->filePath, root + "a.png");
    EXPECT_EQ(attachments[1]->filePath, root + "sub/deeper/deep.txt");
    EXPECT_FALSE(fs::exists(fs::path(root) / "stale.csv"));
    // The unpacked files stay: the attachments are read from there.
    EXPECT_TRUE(fs::exists(attachments[0]->filePath));

    // The same sheet outside the archive has no attachments to find.
    auto alone = import(at("pack/mails.csv").string());
    EXPECT_EQ(alone.result, -1);
    // The error names the attachment as it is written in the cell, "A.PNG".
    EXPECT_EQ(alone.error.localizedDescription, "The attachment 'A.PNG' does not exist.");
}

TEST_F(VTGroupMailsImport, AHostileArchiveIsNotImported) {
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    // The helper script is found through TABULINK_SOURCE_DIR, or relative to the current folder
    // when that variable is unset.
    const std::string tool = std::string(source ? source : ".") + "/tests/core/util/zip_tool.py";
    const std::string archive = at("evil.zip").string();
    // The archive holds a normal sheet and an entry named "../../escaped.csv". The whole archive
    // is refused: nothing lands above home, and not even the normal sheet is left unpacked.
    auto r = runCommand("/usr/bin/python3 " + quoted(tool) + " make " + quoted(archive) + " " +
                        quoted(R"([{"name": "mails.csv", "text": "EmailAddress\na@x.com\n"},
                                   {"name": "../../escaped.csv", "text": "x"}])"));
    ASSERT_EQ(r.status, 0) << r.output;
    auto o = import(archive);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.error.localizedDescription, "Unable to import 'evil.zip'.");
    EXPECT_FALSE(fs::exists(home() / "escaped.csv"));
    EXPECT_FALSE(fs::exists(VTContactsUtil::temporaryFilePath() + "gridpost/mails.csv"));
}

TEST_F(VTGroupMailsImport, XlsCellsOfEveryKindAndLength) {
    const std::string wide(10000, 'w');  // 20002 bytes as a "unicode" cell
    // "Body" is written as an integer cell and "Amount" as a decimal cell. They read back as the
    // texts "42" and "12.5".
    const std::string path =
        writeXls("mails.xls", {{"Subject", "S"},
                               {"Body", XlsCell("42", "integer")},
                               {"To"},
                               {"EmailAddress", "Note", "Amount"},
                               {"a@x.com", wide, XlsCell("12.5", "decimal")}});
    auto o = import(path);
    ASSERT_EQ(o.result, 0) << o.error.localizedDescription;
    EXPECT_EQ(o.list->groupMails[0]->message, "42");
    EXPECT_EQ(o.list->groupMails[0]->contacts[0]->fieldValues,
              (std::vector<std::string>{"a@x.com", wide, "12.5"}));

    // The same length is too long for a subject.
    auto subject = import(writeXls("long-subject.xls", {{"Subject", wide}, {"Body", "B"}, {"To"}, {"EmailAddress"}}));
    EXPECT_EQ(subject.result, -1);
    // The error names the subject cell, B1.
    EXPECT_EQ(subject.error.localizedDescription, "The cell B1 is longer than Tabulink can import.");
}

// Progress reaches the delegate on the importing thread, from 0 upwards.
class MailsProgressRecorder : public VTGroupMailsDelegate {
public:
    // Records every call, so the test can check each list and fraction afterwards.
    void vtGroupMails_importProgress(const std::shared_ptr<VTGroupMails>& list, float fraction) override {
        lists.push_back(list);
        fractions.push_back(fraction);
    }
    std::vector<std::shared_ptr<VTGroupMails>> lists;
    std::vector<float> fractions;
};

TEST_F(VTGroupMailsImport, ProgressGoesToTheDelegate) {
    auto delegate = std::make_shared<MailsProgressRecorder>();
    auto list = std::make_shared<VTGroupMails>();
    list->setDelegate(delegate);
    pf::Error error;
    ASSERT_EQ(list->importGroupMails(write("m.csv", "Subject,S\nBody,B\nTo\nEmailAddress\na@x.com\nb@x.com\n"), error),
              0);
    // The fractions must start at 0, stay below 1 and never decrease. Each call must pass the very
    // list that was imported, shared_ptr equal.
    ASSERT_FALSE(delegate->fractions.empty());
    EXPECT_EQ(delegate->fractions.front(), 0.0f);
    for (std::size_t i = 0; i < delegate->fractions.size(); ++i) {
        EXPECT_EQ(delegate->lists[i], list);
        EXPECT_LT(delegate->fractions[i], 1.0f);
        if (i > 0) {
            EXPECT_GE(delegate->fractions[i], delegate->fractions[i - 1]);
        }
    }
}

}  // namespace
