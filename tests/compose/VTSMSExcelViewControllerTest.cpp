// The spreadsheet message screen: the import under its overlay, the sections
// of each block, ticking rows one by one, as a range and all, editing the
// body, defined values and rows, "Save to", and what a failure shows.
#include "compose/VTSMSExcelViewController.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compose/ComposeScreens.h"
#include "compose/VTChooseFileViewController.h"
#include "compose/VTEditSMSBodyViewController.h"
#include "compose/VTSMSExcelScreens.h"
#include "compose/VTSMSExcelRecipientViewController.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/model/VTLabelValue.h"
#include "platform/foundation/Device.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "shell/ui/NTNotifyHUD.h"
#include "tests/compose/ExcelScreenTestSupport.h"

namespace {

using Texts = std::vector<std::string>;
using tabulink::test::ExcelScreenTest;

// Ann (id 1) to Fay (6) in the first block, Gus (7) to Ida (9) in the second.
const char* const kTwoBlocks =
    "Define\n"
    ",Event,Party\n"
    "Message,Hi {Name} come to {Event}\n"
    "To\n"
    "Name,Mobile,City\n"
    "Ann,555-0101,Oslo\n"
    "Bob,555-0102,\n"
    "Cy,555-0103,Rome\n"
    "Di,555-0104,\n"
    "Ed,555-0105,\n"
    "Fay,555-0106,\n"
    "Message,Second block\n"
    "To\n"
    "Name,Mobile\n"
    "Gus,777-0001\n"
    "Hal,777-0002\n"
    "Ida,777-0003\n";

// Section titles from 0 to getSections() - 1, in table order.
Texts titles(VTSMSExcelViewController& screen) {
    Texts out;
    for (int s = 0; s < screen.getSections(); ++s) out.push_back(screen.getSectionTitle(s));
    return out;
}

// The ids of the ticked rows, in order.
std::vector<std::int64_t> ticked(const VTSMSExcelViewController& screen) {
    // Walks every block and row in order, so the ids come out in sheet order across blocks.
    std::vector<std::int64_t> ids;
    for (const auto& block : screen.groupMessages()->getGroupMessages())
        for (const auto& row : block->contacts)
            if (row->selected) ids.push_back(row->contactId);
    return ids;
}

// Each block gets Message and Recipients sections, plus Attachments on 15.0 but not on 6.1. The
// defined values section comes first. The same sheet is opened under each system version.
TEST_F(ExcelScreenTest, EachBlockHasItsSectionsAttachmentsFromSystemSevenOn) {
    const struct {
        const char* version;
        Texts titles;
    } cases[] = {
        {"15.0", {"Event", "Message", "Attachments", "Recipients (6)", "Message", "Attachments", "Recipients (3)"}},
        {"6.1", {"Event", "Message", "Recipients (6)", "Message", "Recipients (3)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        pf::Device::shared().setSystemVersion(c.version);
        auto screen = open(writeSheet("two.csv", kTwoBlocks));
        EXPECT_EQ(titles(*screen), c.titles);
        // One past the last section yields an empty title and zero rows instead of failing.
        EXPECT_EQ(screen->getSectionTitle(static_cast<int>(c.titles.size())), "");
        EXPECT_EQ(screen->getRowsInSection(0), 1);
        EXPECT_EQ(screen->getRowsInSection(static_cast<int>(c.titles.size())), 0);
        // Each recipient section ends in its "Add Recipient" row.
        const int firstRecipients = c.titles[2] == "Attachments" ? 3 : 2;
        // Six recipients plus the trailing "Add Recipient" row.
        EXPECT_EQ(screen->getRowsInSection(firstRecipients), 7);

        VTSMSExcelViewController::SectionType type{};
        int row = -1;
        // Row 6 of the first recipients section is the "Add Recipient" row. It still maps to block
        // 0 with the recipients type and row 6.
        auto block = screen->getGroupMessageAtRow(6, firstRecipients, type, row);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block, screen->groupMessages()->getGroupMessages()[0]);
        EXPECT_EQ(type, VTSMSExcelViewController::kSectionRecipients);
        EXPECT_EQ(row, 6);
        // An out-of-range section gives null.
        EXPECT_EQ(screen->getGroupMessageAtRow(0, 99, type, row), nullptr);
    }
}

TEST_F(ExcelScreenTest, ImportShowsTheRowsAndTheirCount) {
    auto screen = open(writeSheet("two.csv", kTwoBlocks));
    // Import ticks every row of both blocks: 6 + 3.
    EXPECT_EQ(screen->selectedCount(), 9);
    std::string s = dump();
    EXPECT_TRUE(shows(s, "Group SMS")) << s;
    EXPECT_TRUE(shows(s, "9/9")) << s;
    EXPECT_TRUE(shows(s, "-- Event --\n  [0.0] Party")) << s;
    EXPECT_TRUE(shows(s, "[1.0] Hi {Name} come to {Event}")) << s;
    EXPECT_TRUE(shows(s, "[2.0] Add Attachment")) << s;
    EXPECT_TRUE(shows(s, "[3.0] 555-0101 | Name : Ann\n    City : Oslo")) << s;
    // The mean of non-empty cells per row sets the recipient rows' height.
    EXPECT_EQ(screen->groupMessages()->getGroupMessages()[0]->averageUnEmptyFields, 2);
    // Ann's recipient row is 70 high. The "Add Recipient" row {3, 6} and the message row {0, 0}
    // keep 58.
    EXPECT_DOUBLE_EQ(screen->heightForRow(*screen->myTableView(), {3, 0}), 70);
    EXPECT_DOUBLE_EQ(screen->heightForRow(*screen->myTableView(), {3, 6}), 58);
    EXPECT_DOUBLE_EQ(screen->heightForRow(*screen->myTableView(), {0, 0}), 58);
}

// A block with a heading row and no recipients still gets its sections. Its recipients section
// holds only the "Add Recipient" row, and the counter reads 0/0.
TEST_F(ExcelScreenTest, ABlockWithoutRowsOffersOnlyAddRecipient) {
    auto screen = open(writeSheet("empty.csv", "Message,Hello\nTo\nName,Mobile\n"));
    ASSERT_EQ(screen->groupMessages()->getGroupMessages().size(), 1u);
    EXPECT_EQ(titles(*screen), (Texts{"Message", "Attachments", "Recipients (0)"}));
    EXPECT_EQ(screen->getRowsInSection(2), 1);
    std::string s = dump();
    EXPECT_TRUE(shows(s, "[2.0] Add Recipient")) << s;
    EXPECT_TRUE(shows(s, "0/0")) << s;
}

// With the mobile header set to "Cell", both "Mobile" and "Cell" columns are left out, but
// "mobile" in another case is shown. Cells are trimmed, empty or blank cells are dropped, and
// headings beyond the row's cells are skipped.
TEST_F(ExcelScreenTest, TheDetailTextLeavesOutOnlyTheMobileColumn) {
    auto screen = VTSMSExcelViewController::create();
    screen->setMobileColumnHeader("Cell");
    VTGroupMessage block;
    block.columnHeaders = {"Name", "Mobile", "mobile", "Cell", "Note"};
    const struct {
        const char* name;
        Texts cells;
        std::string expected;
    } cases[] = {
        {"cells are trimmed; a heading that differs in case is shown", {" Ann ", "555", "x", "777", ""},
         "Name : Ann\nmobile : x"},
        {"only the mobile columns hold text", {"", "555", " ", "777", "\t"}, ""},
        {"a row with fewer cells than headings", {"Bob"}, "Name : Bob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTGroupRecipient row;
        row.fieldValues = c.cells;
        EXPECT_EQ(screen->getContactAttribute(row, block), c.expected);
    }
}

// An unreadable ".xls" leaves the screen with no sections and a HUD message. After spin(5) the
// screen has popped back to the host.
TEST_F(ExcelScreenTest, AFileThatCannotBeReadIsToldAndTheScreenLeaves) {
    const std::string path = writeSheet("broken.xls", "this is no workbook");
    auto screen = open(path);
    EXPECT_EQ(nav->topViewController(), screen);
    ASSERT_NE(screen->notifyHUD(), nullptr);
    EXPECT_FALSE(screen->notifyHUD()->text().empty());
    EXPECT_EQ(screen->getSections(), 0);
    spin(5);
    EXPECT_EQ(nav->topViewController(), host);
}

// Select All clears a fully ticked sheet and ticks an empty one. At zero ticked, Send, Preview and
// Save are disabled. Tapping the unchecked image in section 3, row 1 ticks Bob (id 2) and enables
// them again.
TEST_F(ExcelScreenTest, SelectAllTicksEveryRowOrClearsThemAll) {
    auto screen = open(writeSheet("two.csv", kTwoBlocks));
    screen->toolbarSelectAllAction();
    spin();
    EXPECT_EQ(screen->selectedCount(), 0);
    EXPECT_TRUE(ticked(*screen).empty());
    std::string s = dump();
    EXPECT_TRUE(shows(s, "0/9")) << s;
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    EXPECT_FALSE(screen->previewButton()->isEnabled());
    EXPECT_FALSE(screen->saveButton()->isEnabled());

    act("tap \"vt_uncheckedImage.png\" row 3 1");
    EXPECT_EQ(ticked(*screen), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(shows(dump(), "1/9"));
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    EXPECT_TRUE(screen->saveButton()->isEnabled());

    screen->toolbarSelectAllAction();
    EXPECT_EQ(screen->selectedCount(), 9);
    EXPECT_EQ(ticked(*screen).size(), 9u);
    screen->toolbarSelectAllAction();
    EXPECT_EQ(screen->selectedCount(), 0);
}

// In range mode, a first tap ticks its row and becomes the pending end (Ed is section 0, row 4).
// The second tap applies the first end's new state to every row between the two, across blocks,
// then clears the pending end to -1.
TEST_F(ExcelScreenTest, ARangeTicksOrClearsEveryRowBetweenItsEndsAcrossBlocks) {
    auto screen = open(writeSheet("two.csv", kTwoBlocks));
    screen->toolbarSelectAllAction();  // clears all
    screen->toolbarSelectSingleAction();
    EXPECT_TRUE(screen->isRangeSelection());
    EXPECT_EQ(screen->selectionModeButton()->title(), "Range");

    screen->selectContact(5);  // Ed: the first end, ticked
    EXPECT_EQ(ticked(*screen), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(screen->rangeFirstSection(), 0);
    EXPECT_EQ(screen->rangeFirstRow(), 4);
    screen->selectContact(2);  // back to Bob
    EXPECT_EQ(ticked(*screen), (std::vector<std::int64_t>{2, 3, 4, 5}));
    EXPECT_EQ(screen->rangeFirstSection(), -1);
    EXPECT_EQ(screen->selectedCount(), 4);

    // A first end that its tap cleared clears the range, here into block 2.
    screen->selectContact(5);
    screen->selectContact(8);
    EXPECT_EQ(ticked(*screen), (std::vector<std::int64_t>{2, 3, 4}));

    // Fay is ticked as the new first end, so the range through Hal ticks ids 6, 7 and 8.
    screen->selectContact(6);  // Fay, ticked
    screen->selectContact(8);  // through Hal in the second block
    EXPECT_EQ(ticked(*screen), (std::vector<std::int64_t>{2, 3, 4, 6, 7, 8}));
    EXPECT_EQ(screen->selectedCount(), 6);
    EXPECT_TRUE(shows(dump(), "6/9"));

    // An id that is gone changes nothing.
    screen->selectContact(99);
    EXPECT_EQ(screen->selectedCount(), 6);
}

// Ann is ticked as a pending end. Switching to single mode and back drops that end (-1) but keeps
// Ann's tick, so the tap on Cy starts a new range instead of ticking Ann through Cy.
TEST_F(ExcelScreenTest, LeavingRangeModeDropsThePendingEnd) {
    auto screen = open(writeSheet("two.csv", kTwoBlocks));
    screen->toolbarSelectAllAction();
    screen->toolbarSelectSingleAction();
    screen->selectContact(1);  // pending end
    screen->toolbarSelectSingleAction();
    EXPECT_EQ(screen->selectionModeButton()->title(), "Single");
    screen->toolbarSelectSingleAction();
    EXPECT_EQ(screen->rangeFirstSection(), -1);
    screen->selectContact(3);  // a new first end, not a range from Ann
    EXPECT_EQ(ticked(*screen), (std::vector<std::int64_t>{1, 3}));
}

// The body editor offers the defined labels, then the column headings, as tags. "Done" with
// unchanged text keeps the message. Editing "Party" changes only defines[0]'s value, and "Cancel"
// keeps it; the second block's body is untouched.
TEST_F(ExcelScreenTest, EditingTheBodyAndADefinedValue) {
    auto screen = open(writeSheet("two.csv", kTwoBlocks));
    auto block = screen->groupMessages()->getGroupMessages()[0];

    act("tap-row 1 0");
    auto editor = std::dynamic_pointer_cast<VTEditSMSBodyViewController>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->navTitle(), std::optional<std::string>("Message Body"));
    EXPECT_EQ(editor->tags(), (Texts{"Event", "Name", "Mobile", "City"}));
    EXPECT_TRUE(editor->allowTemplate());
    editor->doneAction();  // the same text
    spin(1);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(block->message, "Hi {Name} come to {Event}");

    act("tap-row 1 0");
    act("clear");
    act("type \"Hello {Name}\"");
    act("tap \"Done\"");
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(block->message, "Hello {Name}");
    EXPECT_TRUE(shows(dump(), "[1.0] Hello {Name}"));

    act("tap-row \"Party\"");
    editor = std::dynamic_pointer_cast<VTEditSMSBodyViewController>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->navTitle(), std::optional<std::string>("Event"));
    EXPECT_FALSE(editor->allowAddTag());
    EXPECT_FALSE(editor->allowCharCount());
    act("clear");
    act("type \"Picnic\"");
    act("tap \"Done\"");
    EXPECT_EQ(block->defines[0]->label, "Event");
    EXPECT_EQ(block->defines[0]->value, "Picnic");
    EXPECT_EQ(block->message, "Hello {Name}");
    EXPECT_EQ(screen->groupMessages()->getGroupMessages()[1]->message, "Second block");

    act("tap-row \"Picnic\"");
    act("tap \"Cancel\"");
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(block->defines[0]->value, "Picnic");
}

// Unticking Ida leaves 8 of 9. A recipient added to block 0 gets id 10, one past the highest, and
// is appended and ticked, giving 9 ticked and "Recipients (7)". Deleting the ticked Ann then drops
// both counts by one.
TEST_F(ExcelScreenTest, AddingARowTicksItAndDeletingATickedRowCountsItOut) {
    auto screen = open(writeSheet("two.csv", kTwoBlocks));
    screen->selectContact(9);  // Ida unticked: 8 of 9
    act("tap-row \"Add Recipient\" ");
    auto editor = std::dynamic_pointer_cast<VTSMSExcelRecipientViewController>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isNewContact());
    EXPECT_EQ(editor->navTitle(), std::optional<std::string>("New Recipient"));
    EXPECT_EQ(editor->columnHeaders(), (Texts{"Name", "Mobile", "City"}));

    auto added = std::make_shared<VTGroupRecipient>();
    added->mobile = "555-0199";
    added->fieldValues = {"Joy", "555-0199", ""};
    screen->vtSMSExcelRecipientViewController_addContact(*editor, added);
    EXPECT_EQ(added->contactId, 10);
    EXPECT_TRUE(added->selected);
    EXPECT_EQ(screen->groupMessages()->getGroupMessages()[0]->contacts.back(), added);
    EXPECT_EQ(screen->selectedCount(), 9);
    EXPECT_EQ(screen->getSectionTitle(3), "Recipients (7)");

    // Ann's row in the editor, then deleted.
    nav->popToViewController(screen.get(), false);
    spin();
    act("tap-row \"Ann\"");
    editor = std::dynamic_pointer_cast<VTSMSExcelRecipientViewController>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->navTitle(), std::optional<std::string>("555-0101"));
    screen->vtSMSExcelRecipientViewController_deleteContact(*editor, editor->contact());
    spin(1);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(screen->selectedCount(), 8);
    EXPECT_EQ(screen->groupMessages()->getContactWithId(1), nullptr);
    EXPECT_EQ(screen->getSectionTitle(3), "Recipients (6)");
}

// Saving shows the progress HUD until it finishes with code 0 and a success message. Reading the
// file back gives both blocks, the edited body, the defined value, the headings and all nine
// recipients.
TEST_F(ExcelScreenTest, SaveToWritesAWorkbookTheImporterReadsBack) {
    auto screen = open(writeSheet("two.csv", kTwoBlocks));
    screen->groupMessages()->getGroupMessages()[0]->message = "Changed {Name}";
    const std::string target = (dir.path() / "copy.xls").string();
    screen->saveToFilePath(target);
    EXPECT_NE(screen->HUD(), nullptr);
    ASSERT_TRUE(runUntil([&] { return !screen->HUD(); }));
    EXPECT_EQ(screen->saveResultCode(), 0);
    ASSERT_NE(screen->notifyHUD(), nullptr);
    EXPECT_EQ(screen->notifyHUD()->text(), "copy.xls was saved successfully.");

    VTGroupMessages back;
    pf::Error error;
    ASSERT_EQ(back.importGroupMessages(target, error), 0) << error.localizedDescription;
    ASSERT_EQ(back.getGroupMessages().size(), 2u);
    EXPECT_EQ(back.getGroupMessages()[0]->message, "Changed {Name}");
    EXPECT_EQ(back.getGroupMessages()[0]->defines[0]->value, "Party");
    EXPECT_EQ(back.getGroupMessages()[0]->columnHeaders, (Texts{"Name", "Mobile", "City"}));
    EXPECT_EQ(back.getTotalContacts(), 9);
    EXPECT_EQ(back.getGroupMessages()[1]->contacts[2]->mobile, "777-0003");
}

// A target inside a folder that does not exist gives a non-zero code and the failure message, and
// no file is written.
TEST_F(ExcelScreenTest, ASaveThatFailsIsTold) {
    auto screen = open(writeSheet("two.csv", kTwoBlocks));
    const std::string target = (dir.path() / "no such folder" / "copy.xls").string();
    screen->saveToFilePath(target);
    ASSERT_TRUE(runUntil([&] { return !screen->HUD(); }));
    EXPECT_NE(screen->saveResultCode(), 0);
    ASSERT_NE(screen->notifyHUD(), nullptr);
    EXPECT_EQ(screen->notifyHUD()->text(), "copy.xls could not be saved.");
    EXPECT_FALSE(std::filesystem::exists(target));
}

// "Save" opens a file chooser that may create files. Cancelling returns without starting a save.
// Choosing a path records it as the saved path, runs the save, and returns to this screen with the
// success message.
TEST_F(ExcelScreenTest, SaveToAsksTheFileChooserForAName) {
    auto screen = open(writeSheet("two.csv", kTwoBlocks));
    act("tap \"Save\"");
    auto chooser = std::dynamic_pointer_cast<VTChooseFileViewController>(nav->topViewController());
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->allowCreate());
    EXPECT_EQ(chooser->navTitle(), std::optional<std::string>("Save to"));
    screen->vtChooseFileViewControllerDidCancel(*chooser);
    spin(1);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(screen->HUD(), nullptr);

    act("tap \"Save\"");
    chooser = std::dynamic_pointer_cast<VTChooseFileViewController>(nav->topViewController());
    ASSERT_NE(chooser, nullptr);
    const std::string target = (dir.path() / "named.xls").string();
    screen->vtChooseFileViewController_chooseFilePath(*chooser, target);
    EXPECT_EQ(screen->savedFilePath(), target);
    ASSERT_TRUE(runUntil([&] { return !screen->HUD(); }));
    spin(1);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_TRUE(std::filesystem::exists(target));
    ASSERT_NE(screen->notifyHUD(), nullptr);
    EXPECT_EQ(screen->notifyHUD()->text(), "named.xls was saved successfully.");
}

// Once registerComposeScreens has run, the Files tab's factory builds this screen with the given
// path, header and title. An empty header falls back to "Mobile". The factory is set to an empty
// value once both screens are made.
TEST_F(ExcelScreenTest, TheFilesTabOpensThisScreenForASpreadsheet) {
    registerComposeScreens();
    auto made = VTSMSExcelScreens::makeSMSExcelViewController("/x/two.csv", "Cell", "Group SMS");
    auto screen = std::dynamic_pointer_cast<VTSMSExcelViewController>(made);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->importFilePath(), "/x/two.csv");
    EXPECT_EQ(screen->mobileColumnHeader(), "Cell");
    EXPECT_EQ(screen->navTitle(), std::optional<std::string>("Group SMS"));
    auto plain = std::dynamic_pointer_cast<VTSMSExcelViewController>(
        VTSMSExcelScreens::makeSMSExcelViewController("/x/two.csv", "", "Group SMS"));
    VTSMSExcelScreens::setSMSExcelViewController({});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->mobileColumnHeader(), "Mobile");
}

}  // namespace
