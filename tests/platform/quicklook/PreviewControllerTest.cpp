/*
 * Tests the file preview screen through a fake host screen that is both its data source and its
 * delegate. The host lists file paths, records each index it is asked for, and logs the will/did
 * dismiss calls. Each test writes files into a temporary folder, presents a PreviewController over
 * the host, lets the UI run with spin(), then checks previewText(), the described screen and the
 * host's records. Sheets are read through a static SheetReader hook: tests set it to a fake, and
 * TearDown clears it so no reader carries into a later test.
 */
#include <gtest/gtest.h>

#include "platform/ui/Driver.h"
#include "platform/ui/ScreenDescriber.h"
#include "platform/ui/Window.h"
#include "platform/quicklook/PreviewController.h"
#include "tests/platform/photos/PhotoFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTest.h"

using namespace pf::quicklook;
using namespace pf::ui;
using tabulink::test::UiTest;
using namespace tabulink::test::photos;

namespace {

// The screen that shows files, as the spreadsheet screen does.
class Viewer : public ViewController, public PreviewControllerDataSource, public PreviewControllerDelegate {
public:
    int numberOfPreviewItemsInPreviewController(PreviewController&) override { return static_cast<int>(files.size()); }
    // files.at() throws on an index out of range instead of reading past the list. The stepping
    // test also checks every recorded index after the list shrinks.
    std::filesystem::path previewController_previewItemAtIndex(PreviewController&, int index) override {
        // Every request is recorded so tests can see which items were fetched and when.
        asked.push_back(index);
        return files.at(static_cast<std::size_t>(index));
    }
    void previewControllerWillDismiss(PreviewController&) override { calls.push_back("will"); }
    void previewControllerDidDismiss(PreviewController&) override { calls.push_back("did"); }

    std::vector<std::filesystem::path> files;
    std::vector<int> asked;
    std::vector<std::string> calls;
};

// A reader that hands out a fixed sheet for "*.csv" files, or fails.
SheetReader fakeReader(SheetContents sheet, std::string failure = {}) {
    // The path is ignored. The fake gives a copy of the sheet cut to the first maxRows rows, or,
    // when failure is non-empty, that text as the error and false.
    return [sheet, failure](const std::filesystem::path&, int maxRows, SheetContents& out, std::string& error) {
        if (!failure.empty()) {
            error = failure;
            return false;
        }
        out = sheet;
        if (static_cast<int>(out.rows.size()) > maxRows) out.rows.resize(static_cast<std::size_t>(maxRows));
        return true;
    };
}

class PreviewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        viewer = std::make_shared<Viewer>();
        // show() puts the host in a window, which is kept to check later which controller is on
        // top.
        window = show(viewer);
    }
    void TearDown() override {
        PreviewController::setSheetReader({});
        UiTest::TearDown();
    }

    // Wires the preview to the host as data source and delegate, presents it animated, then spins
    // once so the presentation, and the first item's request with it, has happened before the
    // caller checks anything.
    std::shared_ptr<PreviewController> present() {
        auto preview = std::make_shared<PreviewController>();
        preview->setDataSource(viewer);
        preview->setDelegate(viewer);
        viewer->presentViewController(preview, true);
        spin(1);
        return preview;
    }

    // The whole screen as text, searched by tests for labels and table lines.
    static std::string screen() { return ScreenDescriber::describe(); }

    tabulink::test::TempDir dir;
    std::shared_ptr<Viewer> viewer;
    std::shared_ptr<Window> window;
};

}  // namespace

// One 640 by 480 photo: the preview shows its pixel size under a bar with Done and the file name.
TEST_F(PreviewTest, APhotoShowsItsSizeAndDoneClosesThePreview) {
    writeJpegPhoto(dir.path() / "photo.jpg", 640, 480);
    viewer->files = {dir.path() / "photo.jpg"};
    auto preview = present();
    EXPECT_EQ(preview->previewText(), "Image 640 x 480 px");
    const std::string text = screen();
    EXPECT_NE(text.find("[Done] photo.jpg"), std::string::npos) << text;
    EXPECT_NE(text.find("Image 640 x 480 px"), std::string::npos) << text;
    EXPECT_EQ(text.find("Toolbar"), std::string::npos) << text;  // one file: nothing to step through

    // Done is tapped through the driver as a user would. The delegate then hears will before did,
    // and the host is back on top.
    auto r = Driver().execute("tap \"Done\"");
    ASSERT_TRUE(r.ok) << r.output;
    spin(1);
    EXPECT_EQ(viewer->calls, (std::vector<std::string>{"will", "did"}));
    EXPECT_EQ(window->topPresentedController(), viewer);
    EXPECT_FALSE(preview->userDone());  // gone: nothing more to close
}

// Cells are padded to the widest value in their column: column A is 10 wide from "Line break" and
// B is 11 wide from "+1 555 0100". A short row ends after its last cell with no padding, a line
// break in a cell becomes a space, and columns are lettered A, B, C.
TEST_F(PreviewTest, ASheetShowsItsCellsAsATable) {
    SheetContents sheet;
    sheet.rows = {{"Name", "Mobile"}, {"Ann", "+1 555 0100"}, {"Bob"}, {"Line\nbreak", "", "third"}};
    sheet.rowCount = 4;
    PreviewController::setSheetReader(fakeReader(sheet));
    // The upper-case extension still sends the file to the sheet reader, whose fake ignores the
    // bytes.
    tabulink::test::photos::writeBytes(dir.path() / "list.CSV", "whatever the reader says");
    viewer->files = {dir.path() / "list.CSV"};
    auto preview = present();
    EXPECT_EQ(preview->previewText(),
              "Sheet, 4 rows\n"
              "  | A          | B           | C\n"
              "1 | Name       | Mobile\n"
              "2 | Ann        | +1 555 0100\n"
              "3 | Bob\n"
              "4 | Line break |             | third");
    EXPECT_NE(screen().find("2 | Ann"), std::string::npos) << screen();
}

// sheetText() is called directly on 300 rows of 30 columns with rowCount 1000. Rows stop at 200,
// leaving 1000 - 200 = 800 rows reported, so the count comes from rowCount. Columns stop at Z, the
// 26th, leaving 30 - 26 = 4. A 40-character cell is cut to 23 characters and an ellipsis.
TEST_F(PreviewTest, LargeSheetsAreCut) {
    SheetContents sheet;
    sheet.rowCount = 1000;
    for (int r = 0; r < 300; ++r) sheet.rows.push_back(std::vector<std::string>(30, "x"));
    sheet.rows[0][0] = std::string(40, 'w');
    sheet.rows[1][0] = "\u00e9t\u00e9 " + std::string(30, 'e');  // cut by characters, never inside one
    const std::string text = PreviewController::sheetText(sheet);
    EXPECT_EQ(text.find("\n201 |"), std::string::npos);
    EXPECT_NE(text.find("\n200 |"), std::string::npos);
    EXPECT_NE(text.find("(800 more rows)"), std::string::npos);
    EXPECT_NE(text.find("(4 more columns)"), std::string::npos);
    EXPECT_NE(text.find(" | Z"), std::string::npos);
    EXPECT_EQ(text.find(" | AA"), std::string::npos);
    EXPECT_NE(text.find(std::string(23, 'w') + "\u2026"), std::string::npos);
    // Each é counts as one character: "été " is four, plus 19 e's makes 23 before the ellipsis,
    // the same limit as the w's.
    EXPECT_NE(text.find("\u00e9t\u00e9 " + std::string(19, 'e') + "\u2026"), std::string::npos);
}

// Each file with no image or sheet to show gives a message that starts with the reason, and only
// that start is checked. notes.txt reports its 10 bytes, and with a failing reader the reader's
// own text is quoted.
TEST_F(PreviewTest, WhatCannotBeShownSaysWhy) {
    writeBytes(dir.path() / "notes.txt", "plain text");
    writeBytes(dir.path() / "broken.jpg", "\xFF\xD8\xFF broken");
    writeBytes(dir.path() / "book.xls", "not read");
    // A folder named like an image must be refused as not a file.
    std::filesystem::create_directory(dir.path() / "folder.png");
    const struct {
        const char* name;
        const char* says;
        bool reader;
        const char* failure;
    } cases[] = {
        {"missing.jpg", "The file cannot be opened: it does not exist", false, ""},
        {"folder.png", "The file cannot be opened: it is not a file", false, ""},
        {"notes.txt", "No preview for this kind of file (10 bytes)", false, ""},
        {"broken.jpg", "The file cannot be opened: broken.jpg: The JPEG image cannot be read", false, ""},
        {"book.xls", "No preview for this kind of file", false, ""},
        {"book.xls", "The sheet cannot be read: the workbook is damaged", true, "the workbook is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader is reset for each case, so the first five run with none at all.
        PreviewController::setSheetReader(c.reader ? fakeReader({}, c.failure) : SheetReader{});
        viewer->files = {dir.path() / c.name};
        auto preview = present();
        // rfind(says, 0) is 0 only when the text starts with the expected message.
        EXPECT_EQ(preview->previewText().rfind(c.says, 0), 0u) << preview->previewText();
        // Done is pressed in code and the UI spun, so the next case presents over the host again.
        ASSERT_TRUE(preview->userDone());
        spin(1);
    }
}

// Two photos: the toolbar shows Previous, the position 1 of 2 and Next.
TEST_F(PreviewTest, SeveralFilesAreSteppedThrough) {
    writeJpegPhoto(dir.path() / "a.jpg", 10, 20);
    writeJpegPhoto(dir.path() / "b.png", 30, 40);  // a JPEG under another name: the content decides
    viewer->files = {dir.path() / "a.jpg", dir.path() / "b.png"};
    auto preview = present();
    EXPECT_NE(screen().find("Toolbar: [Previous] (disabled) [1 of 2] (disabled) [Next]"), std::string::npos) << screen();
    ASSERT_TRUE(Driver().execute("tap \"Next\"").ok);
    EXPECT_EQ(preview->currentPreviewItemIndex(), 1);
    EXPECT_EQ(preview->previewText(), "Image 30 x 40 px");
    EXPECT_NE(screen().find("b.png"), std::string::npos) << screen();
    // On the last item Next does nothing and returns false. Previous goes back and the first
    // photo's text returns.
    EXPECT_FALSE(preview->userShowNext());
    EXPECT_TRUE(preview->userShowPrevious());
    EXPECT_EQ(preview->previewText(), "Image 10 x 20 px");

    preview->setCurrentPreviewItemIndex(5);  // kept within the items
    EXPECT_EQ(preview->currentPreviewItemIndex(), 1);
    // Once the list shrinks to one, reloadData() pulls the index back to 0, and the toolbar goes
    // since there is nothing to step through.
    viewer->files.pop_back();
    preview->reloadData();
    EXPECT_EQ(preview->currentPreviewItemIndex(), 0);
    EXPECT_EQ(preview->previewText(), "Image 10 x 20 px");
    EXPECT_EQ(screen().find("Toolbar"), std::string::npos) << screen();
    // No request went past the two items, neither after the jump to 5 nor after the reload.
    for (int i : viewer->asked) EXPECT_LT(static_cast<std::size_t>(i), 2u);
}

// The data source is asked only when the preview appears. An index set before presenting is kept,
// and files filled in afterwards are the ones shown.
TEST_F(PreviewTest, ItemsAreAskedForWhenThePreviewAppears) {
    writeJpegPhoto(dir.path() / "a.jpg", 10, 20);
    writeJpegPhoto(dir.path() / "b.jpg", 30, 40);
    auto preview = std::make_shared<PreviewController>();
    preview->setDataSource(viewer);
    preview->setCurrentPreviewItemIndex(1);  // opens on the second
    // Setting the data source and the index asks for nothing yet.
    EXPECT_TRUE(viewer->asked.empty());
    viewer->files = {dir.path() / "a.jpg", dir.path() / "b.jpg"};  // chosen after the data source was set
    viewer->presentViewController(preview, false);
    spin(1);
    EXPECT_EQ(preview->currentPreviewItemIndex(), 1);
    EXPECT_EQ(preview->previewText(), "Image 30 x 40 px");
}

// With no data source the preview still presents and says there is nothing to show, and Done
// closes it with no delegate to tell.
TEST_F(PreviewTest, NoDataSourceShowsNothing) {
    auto preview = std::make_shared<PreviewController>();
    viewer->presentViewController(preview, false);
    spin(1);
    EXPECT_EQ(preview->previewText(), "No file to preview");
    EXPECT_TRUE(preview->userDone());  // closes without a delegate too
    spin(1);
    EXPECT_EQ(window->topPresentedController(), viewer);
}
