/*
 * Tests the workbook reader and its helpers with googletest: workbooks come from files on disk or
 * are packed on the fly with minizip, opened into one work folder per case, and read as texts
 * through ReadRow and GetCell. The fixture class wraps the reader so each case opens through one
 * helper, reads whole sheets into rows of strings, and closes the reader on teardown; the cases
 * always call ReadRow for a row before asking GetCell about its cells. Parameterised cases map
 * broken packages to the status code of the stage that refuses them. Free tests cover
 * cell-reference parsing, part-name resolution and the unzip limits.
 */
#include "core/sheets/XlsxReader.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include "core/sheets/NumberFormat.h"
#include "core/sheets/XlsxPackage.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::fixturePath;

namespace {

// Each case gets its own home, so the work folder below is private to it.
class XlsxReaderTest : public tabulink::test::TempHomeTest {
protected:
    // Closing here leaves the next case no open reader; Close returns 0 even when nothing is open,
    // as a later case shows.
    void TearDown() override { reader.Close(); }

    // The trailing "/" is kept: picture paths are checked to start with exactly this string, and
    // Open is given it as is.
    static std::string workFolder() { return (pf::Sandbox::tmp() / "book_xlsx_work").string() + "/"; }

    // Returns the reader's status: 0 when the workbook opened, otherwise one of the kXlsx codes
    // the fault cases list.
    int32_t open(const std::string& fixture) {
        return reader.Open(fixturePath("xlsx/" + fixture).string(), workFolder());
    }

    // The whole sheet as texts; a row the reader reports missing is {"<missing>"}.
    std::vector<std::vector<std::string>> readAll() {
        // Row indices run from 0 to RowCount, so a row the reader skips still takes its place as
        // {"<missing>"} and later rows keep their positions.
        std::vector<std::vector<std::string>> rows;
        for (int32_t r = 0; r < reader.RowCount(); ++r) {
            int32_t first = -1, end = -1;
            if (!reader.ReadRow(r, first, end)) {
                rows.push_back({"<missing>"});
                continue;
            }
            // Each present row is expected to begin at column 0, so the expected rows need no
            // leading offset.
            EXPECT_EQ(first, 0);
            std::vector<std::string> row;
            for (int32_t c = first; c < end; ++c) {
                // Fresh strings per cell: GetCell leaves its outputs alone for a cell without a
                // value, so such a cell reads as "" instead of the previous cell's text.
                std::string type, text, raw, picture;
                reader.GetCell(r, c, type, text, raw, picture);
                row.push_back(text);
            }
            while (!row.empty() && row.back().empty()) row.pop_back();
            rows.push_back(row);
        }
        return rows;
    }

    // Packs a one-sheet workbook at `path` around the rows of `sheetData`,
    // with shared strings and styles when they are given (the parts' inner
    // elements), and opens it.
    int32_t openWritten(const std::string& sheetData, const std::string& sharedStrings = "",
                        const std::string& styles = "") {
        // Every relationship Type below is this prefix followed by the kind of part, such as
        // "worksheet" or "styles".
        const std::string relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
        std::string workbookRels = R"(<Relationships><Relationship Id="rId1" Type=")" + relationships +
                                   R"(worksheet" Target="worksheets/sheet1.xml"/>)";
        // The shared-string relationship is added only when strings are given, so a sheet written
        // without them has no table to look indices up in.
        if (!sharedStrings.empty())
            workbookRels += R"(<Relationship Id="rId2" Type=")" + relationships +
                            R"(sharedStrings" Target="sharedStrings.xml"/>)";
        // Likewise the styles relationship, so a workbook written without styles has no cell
        // formats at all.
        if (!styles.empty())
            workbookRels += R"(<Relationship Id="rId3" Type=")" + relationships + R"(styles" Target="styles.xml"/>)";
        workbookRels += "</Relationships>";
        // Both optional parts are packed every time; whether the workbook refers to them is
        // decided only by the relationships built above.
        const std::pair<const char*, std::string> parts[] = {
            {"[Content_Types].xml", "<Types/>"},
            {"_rels/.rels", R"(<Relationships><Relationship Id="rId1" Type=")" + relationships +
                                R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
            {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
            {"xl/_rels/workbook.xml.rels", workbookRels},
            {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheetData + "</sheetData></worksheet>"},
            {"xl/sharedStrings.xml", "<sst>" + sharedStrings + "</sst>"},
            {"xl/styles.xml", "<styleSheet>" + styles + "</styleSheet>"},
        };
        // Every call writes to the same path; APPEND_STATUS_CREATE makes a new archive there
        // instead of adding to the old one.
        const std::string path = (pf::Sandbox::tmp() / "written.xlsx").string();
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        EXPECT_NE(zip, nullptr);
        for (const auto& [name, data] : parts) {
            // Each part is deflated at level 6, with no extra fields and no entry comment.
            EXPECT_EQ(zipOpenNewFileInZip(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
            EXPECT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
            EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        // Closing the archive writes its central directory, without which the reader could not
        // list the entries.
        EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
        // Unpacks into the same work folder the file-based cases use, so it is cleared the same
        // way.
        return reader.Open(path, workFolder());
    }

    // The status GetCell returns together with its four outputs, so a case can check all of them
    // at once.
    struct Cell {
        int32_t result;
        std::string type, text, raw, picture;
    };
    // Starts from empty strings, so a cell that returns 0 and leaves its outputs alone reads as
    // all empty.
    Cell cell(int32_t row, int32_t column) {
        Cell c;
        c.result = reader.GetCell(row, column, c.type, c.text, c.raw, c.picture);
        return c;
    }

    // One reader per case, opened again and again within a case; each Open replaces what the
    // previous one left.
    XlsxReader reader;
};

using Rows = std::vector<std::vector<std::string>>;

// The group-message sheet of openpyxl-basic.xlsx as a spreadsheet shows it.
const Rows kBasicSheet = {
    {"Message", "Hi {FirstName}, you owe {Amount}"},
    {"To"},
    {"FirstName", "Mobile", "Amount", "Due"},
    {"Jos\xC3\xA9", "61412345678", "12.60", "2024-03-01"},
    {"Zo\xC3\xAB", "5551234", "7", "31-Dec-24 18:30"},
};

// One fault case: name becomes the test-name suffix, fixture is the file under xlsx/, expected is
// the status Open must return.
struct BrokenPackage {
    const char* name;
    const char* fixture;
    int32_t expected;
};
// Lets googletest print a case by its file name when a test fails.
void PrintTo(const BrokenPackage& p, std::ostream* os) { *os << p.fixture; }

class XlsxReaderFaults : public XlsxReaderTest, public testing::WithParamInterface<BrokenPackage> {};

// Each fault must be reported by exactly its stage's code, so a check that moves to another stage
// changes these expectations.
TEST_P(XlsxReaderFaults, ReportsTheStageThatFailed) {
    EXPECT_EQ(open(GetParam().fixture), GetParam().expected);
}

// The unbroken file shows a good package opens with 0; every fault in the archive itself (escaping
// names, long names, entries whose data or size disagrees, the bomb) ends at kXlsxUnpackFailed,
// while later faults name the part or element that failed. The lambda makes names such as
// Packages/XlsxReaderFaults.ReportsTheStageThatFailed/ZipBomb.
INSTANTIATE_TEST_SUITE_P(
    Packages, XlsxReaderFaults,
    testing::Values(
        BrokenPackage{"Unbroken", "openpyxl-basic.xlsx", 0},
        BrokenPackage{"NotAZip", "not-a-zip.xlsx", kXlsxUnpackFailed},
        BrokenPackage{"TraversalDotDot", "traversal-dotdot.xlsx", kXlsxUnpackFailed},
        BrokenPackage{"TraversalNestedDotDot", "traversal-nested-dotdot.xlsx", kXlsxUnpackFailed},
        BrokenPackage{"TraversalAbsolute", "traversal-absolute.xlsx", kXlsxUnpackFailed},
        BrokenPackage{"TraversalBackslash", "traversal-backslash.xlsx", kXlsxUnpackFailed},
        BrokenPackage{"TraversalDrive", "traversal-drive.xlsx", kXlsxUnpackFailed},
        BrokenPackage{"LongEntryName", "long-entry-name.xlsx", kXlsxUnpackFailed},
        // Data that does not match what the archive's directory declares.
        BrokenPackage{"AlteredEntry", "altered-entry.xlsx", kXlsxUnpackFailed},
        BrokenPackage{"GrownEntry", "grown-entry.xlsx", kXlsxUnpackFailed},
        BrokenPackage{"HugeDeclaredSize", "huge-declared-size.xlsx", kXlsxUnpackFailed},
        BrokenPackage{"ZipBomb", "zip-bomb.xlsx", kXlsxUnpackFailed},
        BrokenPackage{"NoContentTypes", "broken-no-content-types.xlsx", kXlsxNoContentTypes},
        BrokenPackage{"ContentTypesUnreadable", "broken-content-types-unreadable.xlsx", kXlsxContentTypesUnreadable},
        BrokenPackage{"NoPackageRels", "broken-no-package-rels.xlsx", kXlsxContentTypesUnreadable},
        BrokenPackage{"ContentTypesRoot", "broken-content-types-root.xlsx", kXlsxNoTypesRoot},
        BrokenPackage{"PackageRelsUnreadable", "broken-package-rels-unreadable.xlsx", kXlsxNoTypesRoot},
        BrokenPackage{"PackageRelsRoot", "broken-package-rels-root.xlsx", kXlsxPackageRelsNoRoot},
        BrokenPackage{"NoOfficeDocument", "broken-no-office-document.xlsx", kXlsxNoOfficeDocument},
        BrokenPackage{"OfficeDocumentOutside", "broken-office-document-outside.xlsx", kXlsxNoOfficeDocument},
        BrokenPackage{"OfficeDocumentUrl", "broken-office-document-url.xlsx", kXlsxNoOfficeDocument},
        BrokenPackage{"NoWorkbook", "broken-no-workbook.xlsx", kXlsxNoWorkbookPart},
        BrokenPackage{"NoWorkbookRels", "broken-no-workbook-rels.xlsx", kXlsxNoWorkbookRels},
        BrokenPackage{"WorkbookRelsUnreadable", "broken-workbook-rels-unreadable.xlsx", kXlsxWorkbookRelsUnreadable},
        BrokenPackage{"WorkbookRelsRoot", "broken-workbook-rels-root.xlsx", kXlsxWorkbookRelsNoRoot},
        BrokenPackage{"WorkbookUnreadable", "broken-workbook-unreadable.xlsx", kXlsxWorkbookUnreadable},
        BrokenPackage{"WorkbookRoot", "broken-workbook-root.xlsx", kXlsxNoWorkbookRoot},
        BrokenPackage{"NoSheets", "broken-no-sheets.xlsx", kXlsxNoSheets},
        BrokenPackage{"AllHidden", "broken-all-hidden.xlsx", kXlsxNoVisibleSheet},
        BrokenPackage{"SheetOutside", "broken-sheet-outside.xlsx", kXlsxNoVisibleSheet},
        BrokenPackage{"SheetUrl", "broken-sheet-url.xlsx", kXlsxNoVisibleSheet},
        BrokenPackage{"SheetUnreadable", "broken-sheet-unreadable.xlsx", kXlsxSheetUnreadable},
        BrokenPackage{"DeepNesting", "deep-nesting.xlsx", kXlsxSheetUnreadable},
        BrokenPackage{"SymlinkEntry", "symlink-entry.xlsx", kXlsxSheetUnreadable},
        BrokenPackage{"SheetRoot", "broken-sheet-root.xlsx", kXlsxNoWorksheetRoot},
        BrokenPackage{"DimensionWithoutRef", "broken-dimension-without-ref.xlsx", kXlsxDimensionWithoutRef},
        BrokenPackage{"NoSheetData", "broken-no-sheetdata.xlsx", kXlsxNoSheetData},
        BrokenPackage{"ColsWithoutCol", "broken-cols-without-col.xlsx", kXlsxColsWithoutCol},
        BrokenPackage{"ColWithoutMax", "broken-col-without-max.xlsx", kXlsxLastColWithoutMax},
        BrokenPackage{"NoSheetDataNoDimension", "broken-no-sheetdata-no-dimension.xlsx",
                      kXlsxNoSheetDataNoDimension}),
    [](const auto& info) { return std::string(info.param.name); });

// Besides failing to unpack, none of the escaping archives may leave its payload anywhere it
// aimed: the temporary folder, the home folder or a fixed absolute path.
TEST_F(XlsxReaderTest, EntriesThatWouldLeaveTheWorkFolderWriteNothing) {
    for (const char* fixture : {"traversal-dotdot.xlsx", "traversal-nested-dotdot.xlsx", "traversal-absolute.xlsx",
                                "traversal-backslash.xlsx", "traversal-drive.xlsx"}) {
        // Tags any failure with the file being opened.
        SCOPED_TRACE(fixture);
        EXPECT_EQ(open(fixture), kXlsxUnpackFailed);
        // Checked after every file, so a payload written by an earlier file in the loop would also
        // fail the later iterations.
        EXPECT_FALSE(fs::exists(pf::Sandbox::tmp() / "evil.txt"));
        EXPECT_FALSE(fs::exists(pf::Sandbox::home() / "evil.txt"));
        EXPECT_FALSE(fs::exists("/tmp/tabulink-xlsx-absolute-evil.txt"));
    }
}

// An archive entry marked as a link is written as an ordinary file holding the link's text, so
// reading the sheet fails instead of following a link.
TEST_F(XlsxReaderTest, SymbolicLinkEntriesAreUnpackedAsPlainFiles) {
    EXPECT_EQ(open("symlink-entry.xlsx"), kXlsxSheetUnreadable);
    fs::path sheet = fs::path(workFolder()) / "xl/worksheets/sheet1.xml";
    // symlink_status inspects the path itself, so a link at this path would fail the check instead
    // of being followed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sheet)));
}

TEST_F(XlsxReaderTest, ReadsAGroupMessageSheetAsShown) {
    ASSERT_EQ(open("openpyxl-basic.xlsx"), 0);  // "/"-rooted relationship targets, inline strings
    // The first row of this sheet is row 0, the same index ReadRow takes.
    EXPECT_EQ(reader.FirstRow(), 0);
    EXPECT_EQ(reader.RowCount(), 5);
    EXPECT_EQ(readAll(), kBasicSheet);
}

// Types follow what the cell shows, not how it is stored: a number shown as text is "text" but
// keeps its digits as raw.
TEST_F(XlsxReaderTest, CellTypesFollowTheRenderedCategory) {
    ASSERT_EQ(open("openpyxl-basic.xlsx"), 0);
    int32_t first, end;
    // Row 0 is read before row 3: reading moves forward only, and skipping ahead is allowed.
    ASSERT_TRUE(reader.ReadRow(0, first, end));
    ASSERT_TRUE(reader.ReadRow(3, first, end));
    EXPECT_EQ(end, 4);
    const struct {
        int32_t column;
        const char* type;
        const char* raw;
    } cases[] = {
        {0, "text", ""}, {1, "text", "61412345678"}, {2, "decimal", "12.6"}, {3, "date", "45352"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        Cell got = cell(3, c.column);
        // 1 means the cell holds a value; a cell without one returns 0.
        EXPECT_EQ(got.result, 1);
        EXPECT_EQ(got.type, c.type);
        EXPECT_EQ(got.raw, c.raw);
        // Only image cells carry a picture path.
        EXPECT_EQ(got.picture, "");
    }
}

// Both files must read exactly like kBasicSheet, five rows included, whatever their writer or the
// dimension they declare.
TEST_F(XlsxReaderTest, OtherWritersGiveTheSameSheet) {
    for (const char* fixture : {"gnumeric-basic.xlsx", "lying-dimension.xlsx"}) {
        SCOPED_TRACE(fixture);
        ASSERT_EQ(open(fixture), 0);
        EXPECT_EQ(reader.RowCount(), 5);
        EXPECT_EQ(readAll(), kBasicSheet);
    }
}

TEST_F(XlsxReaderTest, OpensTheFirstSheetThatIsNeitherHiddenNorVeryHidden) {
    for (const char* fixture : {"hidden-first-sheets.xlsx", "libreoffice-hidden-sheets.xlsx"}) {
        SCOPED_TRACE(fixture);
        ASSERT_EQ(open(fixture), 0);
        // Both workbooks hide their earlier sheets, and the one row read comes from the third.
        EXPECT_EQ(readAll(), (Rows{{"third sheet"}}));
    }
}

// Row indices the sheet skips, and hidden rows, exist in RowCount but ReadRow reports them absent.
TEST_F(XlsxReaderTest, MissingAndHiddenRowsReadAsMissing) {
    ASSERT_EQ(open("missing-rows.xlsx"), 0);
    EXPECT_EQ(reader.RowCount(), 6);
    int32_t first, end;
    // Steps run in order because ReadRow reads forward: after row 5 has been read, row 3 is
    // refused, and row 6 lies past RowCount of 6.
    const struct {
        int32_t row;
        bool present;
        const char* text;
    } steps[] = {
        {0, true, "one"}, {1, true, "two"}, {2, false, ""}, {3, true, "four"},
        {4, false, ""},  // hidden
        {5, true, "six"},
        {3, false, ""},  // backwards
        {6, false, ""},  // past the end
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.row);
        // ASSERT stops at the first mismatch, since each later step depends on where reading
        // stands.
        ASSERT_EQ(reader.ReadRow(s.row, first, end), s.present);
        if (s.present) {
            // Only present rows are asked for their first cell.
            EXPECT_EQ(cell(s.row, 0).text, s.text);
        }
    }
}

TEST_F(XlsxReaderTest, SharedStringsJoinRunsWithoutPhoneticGuides) {
    ASSERT_EQ(open("shared-strings.xlsx"), 0);
    // The last row's first shared string is empty, so only the "99" after it shows.
    EXPECT_EQ(readAll(), (Rows{{"plain"}, {"Hello"}, {"\xE6\x9D\xB1\xE4\xBA\xAC"}, {"", "99"}}));
    int32_t first, end;
    ASSERT_TRUE(reader.ReadRow(3, first, end));
    Cell empty = cell(3, 0);  // an "si" with an empty "t": no cell
    // An empty shared string gives no cell at all, not a cell with an empty text.
    EXPECT_EQ(empty.result, 0);
}

// Every run of a rich text keeps its text exactly, the runs of blanks, line
// breaks and tabs alone among them, whether the text is a shared string or
// an inline one; the parser drops whitespace-only text of its own accord.
TEST_F(XlsxReaderTest, RichTextKeepsEveryRunWhitespaceRunsIncluded) {
    // Each item is the inside of a string element; text is what both the shared and the inline
    // copy must read as.
    const struct {
        const char* name;
        const char* item;  // the inside of an "si" or of an "is"
        const char* text;
    } cases[] = {
        {"a blank run between words", R"(<r><rPr><b/></rPr><t>Ann</t></r><r><t xml:space="preserve"> </t></r><r><t>Smith</t></r>)",
         "Ann Smith"},
        {"blank, line-break and tab runs",
         "<r><t>Hello</t></r><r><t xml:space=\"preserve\"> </t></r><r><t>{Name},</t></r>"
         "<r><t xml:space=\"preserve\">\n</t></r><r><t>the court</t></r><r><t>\t</t></r><r><t>is booked</t></r>",
         "Hello {Name},\nthe court\tis booked"},
        {"a run of several blanks and breaks", R"(<r><t>a</t></r><r><t xml:space="preserve">  &#10; </t></r><r><t>b</t></r>)",
         "a  \n b"},
        {"a CR LF run is one line break", "<r><t>a</t></r><r><t>\r\n</t></r><r><t>b</t></r>", "a\nb"},
        {"runs under a namespace prefix", R"(<x:r><x:t>A</x:t></x:r><x:r><x:t xml:space="preserve"> </x:t></x:r><x:r><x:t>B</x:t></x:r>)",
         "A B"},
        {"a text of one blank", R"(<t xml:space="preserve"> </t>)", " "},
        {"a text of a tab and a line break", "<t>\t\n</t>", "\t\n"},
        {"blanks around words", R"(<t xml:space="preserve">  two words  </t>)", "  two words  "},
        {"a phonetic guide is no run", R"(<r><t>X</t></r><r><t xml:space="preserve"> </t></r><rPh sb="0" eb="1"><t> </t></rPh><r><t>Y</t></r>)",
         "X Y"},
        {"an empty run", R"(<r><t>A</t></r><r><t/></r><r><t>B</t></r>)", "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared, then inline, and a plain cell after each.
        ASSERT_EQ(openWritten(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is>)" +
                                  std::string(c.item) + R"(</is></c><c r="C1" t="inlineStr"><is><t>end</t></is></c></row>)",
                              "<si>" + std::string(c.item) + "</si>"),
                  0);
        // All three columns are compared, so a dropped run in either copy shows.
        EXPECT_EQ(readAll(), (Rows{{c.text, c.text, "end"}}));
    }
}

// A formula's text result of blanks or line breaks alone (=" ", =CHAR(10))
// is kept as written, as a rich text's whitespace runs are; a number cell of
// blanks alone still holds no value.
TEST_F(XlsxReaderTest, FormulaTextResultsOfWhitespaceAloneAreKept) {
    // A1 and B1 are formula text results of a blank and a line break, C1 is a number cell whose
    // value is one blank, and D1 is a text with a trailing blank.
    ASSERT_EQ(openWritten("<row r=\"1\"><c r=\"A1\" t=\"str\"><f>\" \"</f><v xml:space=\"preserve\"> </v></c>"
                          "<c r=\"B1\" t=\"str\"><f>CHAR(10)</f><v>\n</v></c><c r=\"C1\"><v> </v></c>"
                          "<c r=\"D1\" t=\"str\"><v>a </v></c></row>"),
              0);
    // C1 reads as "" because a number cell of blanks holds no value; D1 after it keeps readAll
    // from trimming that empty text.
    EXPECT_EQ(readAll(), (Rows{{" ", "\n", "", "a "}}));
}

TEST_F(XlsxReaderTest, RowsAndCellsWithoutPositionTakeTheNextOne) {
    ASSERT_EQ(open("no-positions.xlsx"), 0);  // and no dimension, no cols
    // Four rows are counted although row 1 holds nothing to show.
    EXPECT_EQ(reader.RowCount(), 4);
    EXPECT_EQ(readAll(), (Rows{{"a1", "b1"},
                               {"<missing>"},
                               {"", "TRUE", "FALSE", "#DIV/0!"},
                               {"a1", "", "", "", "Hello", "0.001"}}));
    // Opened again because readAll has already read past row 2, and reading moves forward only.
    ASSERT_EQ(open("no-positions.xlsx"), 0);
    int32_t first, end;
    ASSERT_TRUE(reader.ReadRow(2, first, end));
    // The end is 6 although readAll shows four texts for this row, so the two columns past them
    // hold no text.
    EXPECT_EQ(end, 6);
    Cell boolean = cell(2, 1);
    EXPECT_EQ(boolean.type, "boolean");
    // A boolean cell shows TRUE while its raw value stays the stored "1".
    EXPECT_EQ(boolean.raw, "1");
}

TEST_F(XlsxReaderTest, AHugeDimensionDoesNotInflateTheSheet) {
    ASSERT_EQ(open("huge-dimension.xlsx"), 0);
    // RowCount follows the rows the sheet has, not the size its dimension declares.
    EXPECT_EQ(reader.RowCount(), 1);
    int32_t first, end;
    ASSERT_TRUE(reader.ReadRow(0, first, end));
    // Likewise the row ends after its two cells.
    EXPECT_EQ(end, 2);
    EXPECT_EQ(readAll(), (Rows{{"only", "2"}}));
}

TEST_F(XlsxReaderTest, LibreOfficeWorkbookWithRichTextFormatsAndAPicture) {
    ASSERT_EQ(open("libreoffice.xlsx"), 0);
    EXPECT_EQ(readAll(), (Rows{{"Message", "Hello {Name}"},
                               {"2024-03-01", "1,234.50", "18:30"},
                               {"61412345678", "", "after picture"}}));
    int32_t first, end;
    ASSERT_TRUE(reader.ReadRow(2, first, end));
    // The picture's cell has no value of its own but is still reported present, typed "image".
    Cell picture = cell(2, 1);  // anchored at row 2, column 1, with no cell under it
    EXPECT_EQ(picture.result, 1);
    EXPECT_EQ(picture.type, "image");
    EXPECT_EQ(picture.text, "");
    ASSERT_FALSE(picture.picture.empty());
    // rfind from position 0 is a prefix test: the picture lies inside the work folder.
    EXPECT_EQ(picture.picture.rfind(workFolder(), 0), 0u);
    std::vector<unsigned char> bytes = tabulink::test::readFileBytes(picture.picture);
    ASSERT_GE(bytes.size(), 8u);
    // Bytes 1 to 3 of the PNG signature; the first byte is skipped.
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
}

TEST_F(XlsxReaderTest, A1904WorkbookCountsDatesFrom1904) {
    ASSERT_EQ(open("date1904.xlsx"), 0);
    // Serials in this workbook count from 1904, so the same numbers show dates four years later
    // than under the default system.
    EXPECT_EQ(readAll(),
              (Rows{{"2024-03-01 06:30"}, {"1904-01-01"}, {"Friday 31 December 1999 23:59:59"}}));
}

TEST_F(XlsxReaderTest, AnEmptyCellLeavesTheOutputsAlone) {
    ASSERT_EQ(open("missing-rows.xlsx"), 0);
    int32_t first, end;
    ASSERT_TRUE(reader.ReadRow(0, first, end));
    // Marker values that must survive the call.
    std::string type = "t", text = "x", raw = "r", picture = "p";
    EXPECT_EQ(reader.GetCell(0, 3, type, text, raw, picture), 0);
    // The joined markers are unchanged only if GetCell wrote none of its four outputs.
    EXPECT_EQ(type + text + raw + picture, "txrp");
}

TEST_F(XlsxReaderTest, CloseRemovesTheWorkFolderAndEndsReading) {
    int32_t first, end;
    // Before any Open there is no sheet, and ReadRow refuses.
    EXPECT_FALSE(reader.ReadRow(0, first, end));  // before any open
    ASSERT_EQ(open("openpyxl-basic.xlsx"), 0);
    EXPECT_TRUE(fs::exists(workFolder()));
    // Close succeeds and removes the unpacked folder.
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_FALSE(fs::exists(workFolder()));
    EXPECT_FALSE(reader.ReadRow(0, first, end));
    // A second Close with nothing open still returns 0.
    EXPECT_EQ(reader.Close(), 0);
}

TEST_F(XlsxReaderTest, AnEmptyWorkFolderIsRefused) {
    // It would put the package at the root of the file system.
    EXPECT_EQ(reader.Open(fixturePath("xlsx/openpyxl-basic.xlsx").string(), ""), kXlsxUnpackFailed);
}

// The second Open must clear everything the first one unpacked, images included, and read its own
// sheet.
TEST_F(XlsxReaderTest, OpenReplacesWhatTheLastOpenLeft) {
    ASSERT_EQ(open("libreoffice.xlsx"), 0);
    ASSERT_EQ(open("missing-rows.xlsx"), 0);
    // The first workbook's picture is gone from the work folder.
    EXPECT_FALSE(fs::exists(fs::path(workFolder()) / "xl/media/image1.png"));
    EXPECT_EQ(readAll()[0], (std::vector<std::string>{"one"}));
}

// The global reader takes the same work folder as the fixture's reader and is closed before the
// case ends.
TEST_F(XlsxReaderTest, TheProcessHasOneReader) {
    ASSERT_EQ(gXlsxReader.Open(fixturePath("xlsx/missing-rows.xlsx").string(), workFolder()), 0);
    EXPECT_EQ(gXlsxReader.RowCount(), 6);
    EXPECT_EQ(gXlsxReader.Close(), 0);
}

// Column letters count in base 26 with A as 1: AB is 1*26+2 = 28, ABC is 1*676+2*26+3 = 731, XFD
// is 24*676+6*26+4 = 16384. No digits give row 0; a column past XFD or a row past 1048576 gives -1
// for that part, and for both when the column is out of range.
TEST(ParseCellRef, SplitsColumnLettersFromTheRow) {
    const struct {
        const char* ref;
        int32_t row, column;
    } cases[] = {
        {"A1", 1, 1},          {"Z9", 9, 26},        {"AA1", 1, 27},         {"AB12", 12, 28},
        {"XFD1048576", 1048576, 16384},              {"", 0, 0},             {"ABC", 0, 731},
        {"a1", 0, 0},          // lower case ends the letters; "a1" is no integer
        {"XFE1", -1, -1},      {"A1048577", -1, 1},  {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAA1", -1, -1},
        {"B99999999999999999999", -1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        // Seeded with 7, so each case proves ParseCellRef writes both outputs.
        int32_t row = 7, column = 7;
        ParseCellRef(c.ref, row, column);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, c.column);
    }
}

// Targets resolve against the base folder, a leading "/" starts from the package root, and ".."
// may climb only as far as that root; URLs, drive letters, backslashes, an empty target and one
// naming a folder are refused.
TEST(ResolvePartName, StaysInsideThePackage) {
    const struct {
        const char* base;
        const char* target;
        const char* part;  // nullptr: refused
    } cases[] = {
        {"xl/", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"", "xl/workbook.xml", "xl/workbook.xml"},
        {"xl/drawings/", "../media/image1.png", "xl/media/image1.png"},
        {"xl/", "./styles.xml", "xl/styles.xml"},
        {"xl/", "../../secret.xml", nullptr},
        {"", "../workbook.xml", nullptr},
        {"xl/", "/../etc/passwd", nullptr},
        {"xl/", "http://example.invalid/a.xml", nullptr},
        {"xl/", "file:///etc/passwd", nullptr},
        {"xl/", "C:secret.xml", nullptr},
        {"xl/", "C:\\secret.xml", nullptr},
        {"xl/", "worksheets\\sheet1.xml", nullptr},
        {"xl/", "", nullptr},
        {"xl/", "worksheets/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.target);
        std::optional<std::string> part = ResolvePartName(c.base, c.target);
        if (c.part) {
            ASSERT_TRUE(part.has_value());
            EXPECT_EQ(*part, c.part);
        } else {
            // The message streams only when the check fails, that is when part holds a value, so
            // the dereference never reaches an empty optional.
            EXPECT_FALSE(part.has_value()) << *part;
        }
    }
}

// Unpacking alone, with its own temporary home and no reader.
class XlsxPackageTest : public tabulink::test::TempHomeTest {};

// -1 means the archive was refused and 0 that it unpacked.
TEST_F(XlsxPackageTest, UnpackingStopsAtTheSizeAndEntryCaps) {
    const struct {
        const char* fixture;
        UnzipLimits limits;
        int expected;
    } cases[] = {
        // 24 MiB of zeros packed about 1000 to 1: past the ratio, or past a cap
        {"zip-bomb.xlsx", {10000, 512u << 20, 100, 1u << 20}, -1},
        {"zip-bomb.xlsx", {10000, 8u << 20, 2000, 1u << 20}, -1},
        {"zip-bomb.xlsx", {10000, 32u << 20, 2000, 1u << 20}, 0},
        {"zip-bomb.xlsx", {10000, 32u << 20, 100, 32u << 20}, 0},  // at most 32 MiB may pack any way
        {"many-entries.xlsx", {256, 512u << 20}, -1},  // 309 entries past a cap of 256
        {"many-entries.xlsx", {309, 512u << 20}, 0},   // exactly at the cap
        // 4 GiB declared for a few kilobytes: the header lies
        {"huge-declared-size.xlsx", {10000, 512u << 20, 100000000, 1u << 20}, -1},
        {"openpyxl-basic.xlsx", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string folder = (pf::Sandbox::tmp() / "unzip").string() + "/";
        // Each case starts without the folder, so nothing from the previous case counts toward its
        // limits.
        pf::FileManager::removeItem(folder);
        // symlink_status also catches a link left at the folder's path.
        ASSERT_FALSE(fs::exists(fs::symlink_status(folder)));
        EXPECT_EQ(UnzipToDirectory(fixturePath(std::string("xlsx/") + c.fixture).string(), folder, c.limits),
                  c.expected);
    }
}

// An entry that lies about itself is refused as soon as it shows: nothing of
// it is written past what it declared, and a bomb writes nothing at all.
TEST_F(XlsxPackageTest, UnpackingStopsAsSoonAsAnEntryLies) {
    const std::string folder = (pf::Sandbox::tmp() / "unzip").string() + "/";
    const struct {
        const char* fixture;
        const char* entry;
        std::uintmax_t mostWritten;
    } cases[] = {
        {"grown-entry.xlsx", "xl/worksheets/sheet1.xml", 100},
        {"zip-bomb.xlsx", "xl/media/zeros.bin", 0},
        {"altered-entry.xlsx", "xl/worksheets/sheet1.xml", 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        pf::FileManager::removeItem(folder);
        // Default limits; each of these archives must still be refused.
        EXPECT_EQ(UnzipToDirectory(fixturePath(std::string("xlsx/") + c.fixture).string(), folder), -1);
        const fs::path written = fs::path(folder) / c.entry;
        // The lying entry was begun, so its file exists.
        ASSERT_TRUE(fs::exists(written));
        // The file holds at most what its entry declared; the bomb's entry holds nothing.
        EXPECT_LE(fs::file_size(written), c.mostWritten);
    }
}

// A row without cells, or with cells that hold no value, is no row: such a
// sheet is empty.
TEST_F(XlsxReaderTest, RowsWithoutValuesAreNoRows) {
    ASSERT_EQ(open("empty-rows.xlsx"), 0);
    // Every row of this sheet lacks cells or values, so none counts.
    EXPECT_EQ(reader.RowCount(), 0);
}

// Open clears the work folder first and Close removes it: both through links
// as links, so nothing outside the work folder is ever touched.
TEST_F(XlsxReaderTest, ClearingTheWorkFolderNeverFollowsSymbolicLinks) {
    // A folder outside the work folder, with files at two depths, that no clearing may touch.
    fs::path outside = pf::Sandbox::home() / "outside";
    fs::create_directories(outside / "inner");
    std::ofstream(outside / "keep.txt") << "keep";
    std::ofstream(outside / "inner" / "keep.txt") << "keep";
    auto outsideIntact = [&] {
        EXPECT_TRUE(fs::exists(outside / "keep.txt"));
        EXPECT_TRUE(fs::exists(outside / "inner" / "keep.txt"));
        EXPECT_FALSE(fs::exists(outside / "[Content_Types].xml"));
    };

    // A stale tree holding links to the outside.
    fs::path tree = fs::path(workFolder()).parent_path();
    fs::create_directories(tree / "a" / "b");
    std::ofstream(tree / "a" / "b" / "file.txt") << "x";
    // A link to a folder, a link to a file and a link to nothing, left as if from an earlier
    // unpack.
    fs::create_directory_symlink(outside, tree / "a" / "link-to-folder");
    fs::create_symlink(outside / "keep.txt", tree / "link-to-file");
    fs::create_symlink(tree / "missing", tree / "dangling");
    // Open must clear the stale tree before unpacking.
    ASSERT_EQ(open("missing-rows.xlsx"), 0);
    // symlink_status checks the links themselves, so a link removed while its target stays still
    // passes.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "a")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "link-to-file")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "dangling")));
    EXPECT_EQ(reader.Close(), 0);
    // Close removes the whole work folder, links included.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    outsideIntact();

    // A link standing in place of the work folder is removed, not its target:
    // by Open, which then unpacks into a folder of its own ...
    fs::create_directory_symlink(outside, tree);
    ASSERT_EQ(open("missing-rows.xlsx"), 0);
    // The path is a real folder again, not the link, after Open unpacked into it.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tree)));
    outsideIntact();
    // ... and by Close.
    fs::remove_all(tree);
    fs::create_directory_symlink(outside, tree);
    // Close removes only the link.
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    outsideIntact();

    // Nothing there is no failure.
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(open("missing-rows.xlsx"), 0);
}

// A stored number shows as the General format shows it, whether the cell
// has that format or none; most stored texts already are that text.
TEST_F(XlsxReaderTest, NumbersShowAsTheGeneralFormatShowsThem) {
    // GeneralNumberText is the reference each cell is compared to; the list mixes plain numbers,
    // padded and signed ones, many digits, exponents, and texts that are no numbers.
    const char* const values[] = {
        "45352", "-12.6", "12.60", "0", "-0", "-0.0", "0.5", "007", "00.5", "+5", "1e3", "1E-3", "1200", "-7",
        "0.001", "0.000000001", "0.0000000001", "0.0000000012", "-0.000000001", "123456789012345",
        "1234567890123456", "12345678901234567890", "100000000000000000000", "1000000000000000000000",
        "99999999999999.9", "9999999999999.99", "0.123456789012345", "0.1234567890123456", "1.000000000000001",
        "1.0000000000000001", "-9.0000000000000001", "0.10000000000000001",
        "9007199254740993", "12.", ".5", "-.5", "5e", "-", "1.2.3", " 5", "5 ", "0x1A", "inf", "nan", "١٢"};
    std::string sheet;
    int32_t row = 0;
    for (const char* value : values) {
        ++row;
        const std::string r = std::to_string(row);
        // A style past the styles is none; a cell without one has the first, General.
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" s=\"9\"><v>" + value + "</v></c><c r=\"B" + r +
                 "\"><v>" + value + "</v></c></row>";
    }
    // One style only, General at index 0.
    ASSERT_EQ(openWritten(sheet, "", R"(<cellXfs><xf numFmtId="0"/></cellXfs>)"), 0);
    // Every row counts, even those whose stored text is no number, since each cell holds a value.
    ASSERT_EQ(reader.RowCount(), row);
    row = 0;
    for (const char* value : values) {
        SCOPED_TRACE(value);
        int32_t first, end;
        ASSERT_TRUE(reader.ReadRow(row, first, end));
        const std::string shown = GeneralNumberText(value);
        // Both cells show the same text, but only column B, in the General style, gives its stored
        // value as raw.
        const Cell none = cell(row, 0), general = cell(row, 1);
        EXPECT_EQ(none.text, shown);
        EXPECT_EQ(none.raw, "");
        EXPECT_EQ(general.text, shown);
        EXPECT_EQ(general.raw, value);
        ++row;
    }
}

// A number in a Text-format ("@", built-in format 49) cell shows its General
// text, as spreadsheet programs show it; a text there stays as written.
TEST_F(XlsxReaderTest, NumbersInTextFormatCellsShowTheirGeneralText) {
    // Style 1 is the Text format: the two numbers show 1e-05 as "0.00001" and 99999999999.99001 as
    // "99999999999.99", while the inline and shared texts stay as stored.
    ASSERT_EQ(openWritten(R"(<row r="1"><c r="A1" s="1"><v>1e-05</v></c><c r="B1" s="1" t="n"><v>99999999999.99001</v></c>)"
                          R"(<c r="C1" s="1"><v>61412345678</v></c><c r="D1" s="1" t="inlineStr"><is><t>1e-05</t></is></c>)"
                          R"(<c r="E1" s="1" t="s"><v>0</v></c></row>)",
                          "<si><t>007</t></si>", R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="49"/></cellXfs>)"),
              0);
    EXPECT_EQ(readAll(), (Rows{{"0.00001", "99999999999.99", "61412345678", "1e-05", "007"}}));
}

// Formatted values are rendered once per value and style: the same value
// under another format, a format that cannot render the value, and more
// values than are kept all still show what the renderer makes of them.
TEST_F(XlsxReaderTest, FormattedValuesShowWhatTheirFormatMakesOfThem) {
    // Styles 1 to 4 map to formats 2, 14, custom 164 and 21; formats below gives the same codes in
    // that order, since column c uses style c+1.
    const std::string styles = R"(<numFmts><numFmt numFmtId="164" formatCode="&quot;unterminated"/></numFmts>)"
                               R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="2"/><xf numFmtId="14"/>)"
                               R"(<xf numFmtId="164"/><xf numFmtId="21"/></cellXfs>)";
    // The format codes handed to RenderNumberFormat, as the reference for what each column must
    // show.
    const char* const formats[] = {"0.00", "mm-dd-yy", "\"unterminated", "h:mm:ss"};
    constexpr int kRows = 4500;  // more values than the reader keeps
    auto stored = [](int row, int column) {
        switch (column) {
            case 0: return std::to_string(row) + ".25";         // every value new
            case 1: return std::to_string(40000 + row % 300);   // a few hundred days
            case 2: return std::to_string(40000 + row % 300);   // the same days, never rendered
            default: return "0." + std::to_string(row % 7 + 1);  // a few times of day
        }
    };
    std::string sheet;
    for (int r = 1; r <= kRows; ++r) {
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        // Cells carry no position, so each takes the next column.
        for (int c = 0; c < 4; ++c)
            sheet += "<c s=\"" + std::to_string(c + 1) + "\"><v>" + stored(r, c) + "</v></c>";
        sheet += "</row>";
    }
    ASSERT_EQ(openWritten(sheet, "", styles), 0);
    ASSERT_EQ(reader.RowCount(), kRows);
    for (int r = 1; r <= kRows; ++r) {
        int32_t first, end;
        ASSERT_TRUE(reader.ReadRow(r - 1, first, end));
        ASSERT_EQ(end, 4);
        for (int c = 0; c < 4; ++c) {
            const std::string value = stored(r, c);
            std::string shown;
            int32_t category = kNumberFormatText;
            // When the format cannot render the value, the cell must show the stored text and give
            // no raw value.
            const bool rendered = RenderNumberFormat(formats[c], value, shown, category);
            const Cell got = cell(r - 1, c);
            // The first mismatch is reported and ends the case instead of repeating over 18000
            // cells.
            if (got.text != (rendered ? shown : value) || got.raw != (rendered ? value : "")) {
                ADD_FAILURE() << "row " << r << ", column " << c << ": " << value << " showed as " << got.text;
                return;
            }
        }
    }
}

// Which cell a row shows in a column, and how a cell's type reads its value.
TEST_F(XlsxReaderTest, EachColumnShowsItsFirstCellWithText) {
    // Each case is the inside of row 1 and the texts readAll must give for it, with shared string
    // 0 reading "zero".
    const struct {
        const char* name;
        const char* cells;
        std::vector<std::string> shown;
    } cases[] = {
        {"an empty cell leaves its column to the next", R"(<c r="A1" t="s"/><c r="A1" t="s"><v>0</v></c>)",
         {"zero"}},
        {"an empty boolean likewise", R"(<c r="A1" t="b"/><c r="A1" t="b"><v>0</v></c>)", {"FALSE"}},
        {"an empty value likewise", R"(<c r="A1"><v></v></c><c r="A1"><v>5</v></c>)", {"5"}},
        {"the first of two wins", R"(<c r="A1"><v>1</v></c><c r="A1"><v>2</v></c>)", {"1"}},
        {"out of order", R"(<c r="C1"><v>3</v></c><c r="A1"><v>1</v></c><c r="C1"><v>4</v></c><c r="B1"><v>2</v></c>)",
         {"1", "2", "3"}},
        {"a shared string past the table shows its index", R"(<c r="A1" t="s"><v>9</v></c>)", {"9"}},
        {"an inline string in a number cell without a value",
         R"(<c r="A1" t="n"><is><t>inline</t></is></c><c r="B1"><v/><is><r><t>ru</t></r><r><t>ns</t></r></is></c>)",
         {"inline", "runs"}},
        {"a number cell's value wins over its inline string", R"(<c r="A1"><is><t>inline</t></is><v>1</v></c>)",
         {"1"}},
        {"other types show their value", R"(<c r="A1" t="str"><v>text</v></c><c r="B1" t="e"><v>#N/A</v></c>)",
         {"text", "#N/A"}},
        {"the first value counts", R"(<c r="A1"><v></v><v>8</v></c><c r="B1"><v>6</v></c>)", {"", "6"}},
        {"a date keeps its text", R"(<c r="A1" t="d"><v>2024-03-01</v></c><c r="B1" t="d"><v>soon</v></c>)",
         {"2024-03-01", "soon"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh workbook per case, so no case sees another's cells.
        ASSERT_EQ(openWritten(std::string("<row r=\"1\">") + c.cells + "</row>", "<si><t>zero</t></si>"), 0);
        EXPECT_EQ(readAll(), (Rows{c.shown}));
    }
}

// Rows are found in the order the sheet lists them: one listed after a
// higher one is passed over, and so is the second of one number; a row
// without a number follows the one listed before it, and one with a number
// out of range is no row.
TEST_F(XlsxReaderTest, RowsAreFoundInTheOrderListed) {
    // Numbered 1, 3, 2, 3, none, 4.
    ASSERT_EQ(openWritten(R"(<row r="1"><c><v>1</v></c></row><row r="3"><c><v>3</v></c></row>)"
                          R"(<row r="2"><c><v>2</v></c></row><row><c><v>3 again</v></c></row>)"
                          R"(<row r="0"><c><v>0</v></c></row><row><c><v>4</v></c></row>)"),
              0);
    // The unnumbered row after row 2 takes 3, a second 3 that is passed over; row 0 is out of
    // range and leaves the count alone, so the last row takes 4.
    EXPECT_EQ(reader.RowCount(), 4);
    // Row index 1 reads as missing because the row numbered 2 came after 3, and index 2 keeps the
    // first row numbered 3.
    EXPECT_EQ(readAll(), (Rows{{"1"}, {"<missing>"}, {"3"}, {"4"}}));
}

}  // namespace
