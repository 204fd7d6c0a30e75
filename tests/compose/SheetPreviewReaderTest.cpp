/*
 * Tests how spreadsheets and CSV files are read for the quick-look preview. Three workbook writers
 * must give the same cells, CSV quirks and unreadable files must end as each case states, and
 * columns past the shown ones are counted. The preview only shows sheets once
 * registerComposeScreens installs the reader. The fixture clears the preview's sheet reader and
 * the Excel screen setter after each case, since registration changes them for the whole process,
 * and it writes case files into a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compose/ComposeScreens.h"
#include "compose/SheetPreviewReader.h"
#include "compose/VTSMSExcelScreens.h"
#include "core/sheets/SheetReader.h"
#include "platform/quicklook/PreviewController.h"
#include "tests/compose/ComposeTestSupport.h"
#include "tests/support/TestSupport.h"

using pf::quicklook::PreviewController;
using pf::quicklook::SheetContents;
using Rows = std::vector<std::vector<std::string>>;

namespace {

class SheetPreviewTest : public tabulink::test::ComposeTest {
protected:
    void TearDown() override {
        PreviewController::setSheetReader({});
        VTSMSExcelScreens::setSMSExcelViewController({});
        ComposeTest::TearDown();
    }

    // Writes the bytes unchanged in binary mode, so line endings such as \r\n reach the reader
    // exactly as given.
    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    tabulink::test::TempDir dir;
};

// Shows the files it is given in the preview.
class Viewer : public pf::ui::ViewController, public pf::quicklook::PreviewControllerDataSource {
public:
    // Acts as the preview's data source; at() throws on an index past the end of files.
    int numberOfPreviewItemsInPreviewController(PreviewController&) override { return static_cast<int>(files.size()); }
    std::filesystem::path previewController_previewItemAtIndex(PreviewController&, int index) override {
        return files.at(static_cast<std::size_t>(index));
    }
    std::vector<std::filesystem::path> files;
};

}  // namespace

// The same two-block sheet from three writers reads the same, cell by cell:
// texts, numbers as the sheet shows them, empty cells, a row left out.
TEST_F(SheetPreviewTest, WorkbooksReadAsTheirCells) {
    // Row 0 has one cell, row 8 none and row 14 two, so trailing empty cells are not padded out;
    // numbers come back as the sheet displays them, such as 42 and 1234567.25.
    for (const char* fixture : {"import/group-xlwt.xls", "import/group-libreoffice.xls", "import/group-openpyxl.xlsx"}) {
        SCOPED_TRACE(fixture);
        SheetContents contents;
        std::string error;
        ASSERT_TRUE(readSheetForPreview(tabulink::test::fixturePath(fixture), 200, contents, error)) << error;
        EXPECT_EQ(contents.rowCount, 15);
        ASSERT_EQ(contents.rows.size(), 15u);
        EXPECT_EQ(contents.rows[0], (std::vector<std::string>{"Define"}));
        EXPECT_EQ(contents.rows[1], (std::vector<std::string>{"", "Company", "Caf\xc3\xa9 Zo\xc3\xab"}));
        EXPECT_EQ(contents.rows[2], (std::vector<std::string>{"", "Code", "42"}));
        EXPECT_EQ(contents.rows[6], (std::vector<std::string>{"Jos\xc3\xa9", "+61 412 345 678", "12.6", "OK"}));
        EXPECT_TRUE(contents.rows[8].empty());
        EXPECT_EQ(contents.rows[9], (std::vector<std::string>{"Bob", "", "3"}));
        EXPECT_EQ(contents.rows[10], (std::vector<std::string>{"Zo\xc3\xab", "5551234", "1234567.25", "Failed"}));
        EXPECT_EQ(contents.rows[14], (std::vector<std::string>{"Carl", "555 0001"}));
    }
}

TEST_F(SheetPreviewTest, CsvFilesAndWhatCannotBeRead) {
    struct Case {
        const char* name;
        std::string bytes;
        int maxRows;
        bool ok;
        Rows rows;          // when read
        int rowCount;       // when read
        const char* error;  // when not
    };
    // maxRows caps the rows returned but not rowCount: LIST.CSV has five lines and gives two rows
    // with a count of 5. The single line of commas in empty.csv counts as no rows at all, and a
    // non-UTF-8 byte comes back as the two-byte sequence the expectation lists.
    const Case cases[] = {
        {"list.csv", "Name,Mobile,Note\r\nAnn,+1 555 0100,\"a, b\"\r\n\r\nBob\r\n", 200, true,
         {{"Name", "Mobile", "Note"}, {"Ann", "+1 555 0100", "a, b"}, {}, {"Bob"}}, 4, ""},
        {"LIST.CSV", "a\nb\nc\nd\ne\n", 2, true, {{"a"}, {"b"}}, 5, ""},
        {"cp1252.csv", "Caf\xe9\n", 200, true, {{"Caf\xc3\xa9"}}, 1, ""},
        {"empty.csv", "\n,,\n", 200, true, {}, 0, ""},
        {"open-quote.csv", "a,b\n\"never closed,c\n", 200, false, {}, 0, "cell A2 opens a quote that the file never closes"},
        // A quote after some of a cell's text is a character of it.
        {"inner-quote.csv", "a,b\nc,5\" screen,d\n", 200, true, {{"a", "b"}, {"c", "5\" screen", "d"}}, 2, ""},
        {"after-quote.csv", "a,b\nc,\"5\" screen,d\n", 200, false, {}, 0, "cell B2 has more text after its closing quote"},
        {"text.xls", "not a workbook", 200, false, {}, 0, "it cannot be opened as an Excel 97-2003 workbook"},
        {"text.xlsx", "not a workbook", 200, false, {}, 0, "it cannot be opened as an Excel workbook"},
        {"missing.csv", "", 200, false, {}, 0, "it cannot be opened as a CSV file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // missing.csv is never written, so reading it fails when the file is opened.
        const std::filesystem::path path = std::string(c.name) == "missing.csv" ? dir.path() / c.name
                                                                                 : write(c.name, c.bytes);
        // The thread's own choice of file type outlives the read.
        sheetSetFileType(kSheetFileTypeXlsx);
        SheetContents contents;
        std::string error;
        EXPECT_EQ(readSheetForPreview(path, c.maxRows, contents, error), c.ok) << error;
        EXPECT_EQ(sheetGetFileType(), kSheetFileTypeXlsx);
        // Nothing is left open, whichever way the read ended.
        char type[8] = {};
        char buffer[64] = {};
        EXPECT_EQ(sheetGetCell(0, 0, type, buffer, sizeof buffer), kSheetNotOpen);
        if (c.ok) {
            EXPECT_EQ(contents.rows, c.rows);
            EXPECT_EQ(contents.rowCount, c.rowCount);
        } else {
            // Only a fragment of the message has to appear, so the wording around the cell name or
            // file kind can change.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

// Only the columns the preview shows are read; the rest are counted.
TEST_F(SheetPreviewTest, ColumnsPastThoseShownAreCounted) {
    // Sets 30 numbered columns against a 2-column header. Because index kMaxColumnsShown - 1 holds
    // "26" and the next index is empty, 26 columns are read and 30 - 26 = 4 are reported as more,
    // while the row still has 30 entries.
    std::string wide;
    for (int c = 1; c <= 30; ++c) wide += (c > 1 ? "," : "") + std::to_string(c);
    const auto path = write("wide.csv", "a,b\n" + wide + "\n");
    SheetContents contents;
    std::string error;
    ASSERT_TRUE(readSheetForPreview(path, 200, contents, error)) << error;
    ASSERT_EQ(contents.rows.size(), 2u);
    EXPECT_EQ(contents.rows[0].size(), 2u);
    ASSERT_EQ(contents.rows[1].size(), 30u);
    EXPECT_EQ(contents.rows[1][PreviewController::kMaxColumnsShown - 1], "26");
    EXPECT_EQ(contents.rows[1][PreviewController::kMaxColumnsShown], "");
    const std::string text = PreviewController::sheetText(contents);
    EXPECT_NE(text.find("(4 more columns)"), std::string::npos) << text;
}

// The program registers the reader as it starts: a spreadsheet's preview
// shows its cells.
TEST_F(SheetPreviewTest, AtStartASpreadsheetsPreviewShowsItsCells) {
    const auto path = write("list.csv", "Name,Mobile\nAnn,+1 555 0100\nBob,555 0101\n");
    auto viewer = std::make_shared<Viewer>();
    viewer->files = {path};
    showInNavigation(viewer);
    spin(1);

    PreviewController::setSheetReader({});  // as the platform starts, whatever ran before
    // Before registration the default reader gives the generic no-preview text; this preview is
    // dismissed so the second one can be presented.
    auto before = std::make_shared<PreviewController>();
    before->setDataSource(viewer);
    viewer->presentViewController(before, false);
    spin(1);
    EXPECT_EQ(before->previewText(), "No preview for this kind of file");
    before->userDone();
    spin(1);

    // registerComposeScreens installs the sheet reader. The table pads each column to its widest
    // cell, so Name and Mobile line up with the rows below them.
    registerComposeScreens();
    auto preview = std::make_shared<PreviewController>();
    preview->setDataSource(viewer);
    viewer->presentViewController(preview, false);
    spin(1);
    EXPECT_EQ(preview->previewText(),
              "Sheet, 3 rows\n"
              "  | A    | B\n"
              "1 | Name | Mobile\n"
              "2 | Ann  | +1 555 0100\n"
              "3 | Bob  | 555 0101");
    // The same text must also appear on screen, not just in the controller's state.
    EXPECT_TRUE(shows(screen(), "2 | Ann")) << screen();
}
