// The recipient row editor: its sections, the keyboard each column brings
// up, what an edit of the mobile, e-mail, Cc and Bcc columns sets on the
// row, Done and Cancel for new and existing rows, and deleting.
#include "compose/VTSMSExcelRecipientViewController.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compose/VTEditSMSBodyViewController.h"
#include "core/model/VTGroupRecipient.h"
#include "platform/ui/TextView.h"
#include "tests/compose/ComposeTestSupport.h"

namespace {

using Texts = std::vector<std::string>;

// The spreadsheet message screen's part: notes each call and pops the
// editor where that screen does.
class RowHost : public pf::ui::ViewController, public VTSMSExcelRecipientViewControllerDelegate {
public:
    // Add and update only record the call and never pop, so after an add the editor must leave by
    // itself, as the new-row test expects, and after an update it stays on screen.
    void vtSMSExcelRecipientViewController_addContact(VTSMSExcelRecipientViewController&,
                                                      const std::shared_ptr<VTGroupRecipient>& contact) override {
        calls.push_back("add");
        rows.push_back(contact);
    }
    void vtSMSExcelRecipientViewController_updateContact(VTSMSExcelRecipientViewController&,
                                                         const std::shared_ptr<VTGroupRecipient>& contact) override {
        calls.push_back("update");
        rows.push_back(contact);
    }
    void vtSMSExcelRecipientViewController_deleteContact(VTSMSExcelRecipientViewController&,
                                                         const std::shared_ptr<VTGroupRecipient>& contact) override {
        calls.push_back("delete");
        rows.push_back(contact);
        // Pops as the screen does, so the delete test can expect the host on top afterwards.
        navigationController()->popViewController(false);
    }
    void vtSMSExcelRecipientViewControllerDidCancel(VTSMSExcelRecipientViewController&) override {
        calls.push_back("cancel");
        // Cancel of a new row reaches this; Cancel of an existing row does not, since that test
        // expects no calls at all.
        navigationController()->popViewController(false);
    }
    // Names in call order; tests compare the whole list, so one extra call fails them.
    std::vector<std::string> calls;
    // The contact passed each time, kept so tests can check it is the very row handed in.
    std::vector<std::shared_ptr<VTGroupRecipient>> rows;
};

// Sections of the editor: one per named column.
enum Section { kName = 0, kMobile, kEmail, kCc, kBcc, kCell };

// Seven headings, one per field value. Index 1 is blank, so it gets no section: sections 0 to 5
// map to columns 0, 2, 3, 4, 5, 6, which is why kCell is section 5 but column 6, and why a kMobile
// edit lands in fieldValues[2].
const Texts kHeaders = {"Name", "  ", "Mobile", "EmailAddress", "Cc", "Bcc", "Cell"};

// Every call builds a fresh, equal row, so a test can change one and compare it with another.
// fieldValues follows kHeaders; mobile repeats the Mobile column, mobiles holds the Cell value and
// email the address, with Cc and Bcc empty.
std::shared_ptr<VTGroupRecipient> annsRow() {
    auto row = std::make_shared<VTGroupRecipient>();
    row->contactId = 7;
    row->selected = true;
    row->fieldValues = {"Ann", "hidden", "555 0100", "ann@x.com", "", "", "777"};
    row->mobile = "555 0100";
    row->mobiles = {"777"};
    row->email = "ann@x.com";
    return row;
}

class RecipientEditorTest : public tabulink::test::ComposeTest {
protected:
    // The editor pushed over the host; a null row makes a new one.
    std::shared_ptr<VTSMSExcelRecipientViewController> open(std::shared_ptr<VTGroupRecipient> row) {
        // Each open makes a new host, so calls and rows start empty even when one test opens the
        // editor several times.
        host = std::make_shared<RowHost>();
        showInNavigation(host);
        auto editor = VTSMSExcelRecipientViewController::create();
        // An existing row is edited in place; without one the editor is told to build a new row,
        // which it then exposes through contact().
        if (row)
            editor->setContact(row);
        else
            editor->setIsNewContact(true);
        editor->setColumnHeaders(kHeaders);
        // Names Cell as a mobile column too, so that section gets the phone keyboard and its edits
        // set mobile, as the keyboard and field tests expect.
        editor->setMobileColumnHeader("Cell");
        editor->setDelegate(host);
        // The title a caller shows: the row's mobile, or a fixed one for a new row.
        editor->setNavTitle(row ? row->mobile : "New Recipient");
        nav->pushViewController(editor, false);
        editor->view()->setFrame(host->view()->frame());
        spin();
        return editor;
    }

    // Edits the cell of `section` in the body editor: the text it offers
    // is replaced by `typed`.
    void editCell(int section, const std::string& typed) {
        // Opens the body editor on row 0 of the section; clear empties it first so the cell ends
        // as exactly `typed`, and an empty `typed` leaves it blank. Done in the body editor
        // returns to the row editor.
        act("tap-row " + std::to_string(section) + " 0");
        act("clear");
        if (!typed.empty()) act("type \"" + typed + "\"");
        act("tap \"Done\"");
    }

    std::shared_ptr<RowHost> host;
};

TEST_F(RecipientEditorTest, EachNamedColumnIsASectionAndCellsAreEditableOnlyInEditMode) {
    auto editor = open(annsRow());
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Back] 555 0100 [Edit]")) << s;
    EXPECT_TRUE(shows(s, "-- Name --\n  [0.0] Ann\n  -- Mobile --\n  [1.0] 555 0100\n  -- EmailAddress --\n"
                         "  [2.0] ann@x.com\n  -- Cc --\n  [3.0] \n  -- Bcc --\n  [4.0] \n  -- Cell --\n  [5.0] 777")) << s;
    EXPECT_FALSE(shows(s, "hidden")) << s;  // its heading is blank
    EXPECT_FALSE(shows(s, "Delete Recipient")) << s;
    // Section to column, skipping the blank column 1.
    EXPECT_EQ(editor->columnIndexes(), (std::vector<int>{0, 2, 3, 4, 5, 6}));

    // Outside edit mode a tap opens nothing.
    act("tap-row \"Ann\"");
    EXPECT_EQ(nav->topViewController(), editor);

    act("tap \"Edit\"");
    s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [Cancel] 555 0100 [Done]")) << s;
    EXPECT_TRUE(shows(s, "[0.0] Ann >")) << s;
    EXPECT_TRUE(shows(s, "[Delete Recipient]")) << s;
    act("tap-row \"Ann\"");
    // Each cell is edited in the message body editor, shown here without its tag button and
    // character count.
    auto cellEditor = std::dynamic_pointer_cast<VTEditSMSBodyViewController>(nav->topViewController());
    ASSERT_NE(cellEditor, nullptr);
    s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [Cancel] Name [Done]")) << s;
    EXPECT_TRUE(shows(s, "Text: \"Ann\" (keyboard)")) << s;
    EXPECT_FALSE(shows(s, "[Add A Tag]")) << s;
    EXPECT_TRUE(cellEditor->charCountLabel()->isHidden());
    act("tap \"Cancel\"");
    EXPECT_EQ(nav->topViewController(), editor);
}

TEST_F(RecipientEditorTest, TheKeyboardSuitsTheColumn) {
    const struct {
        int section;
        pf::ui::KeyboardType keyboard;
    } cases[] = {
        {kName, pf::ui::KeyboardType::Default},
        {kMobile, pf::ui::KeyboardType::NumbersAndPunctuation},
        {kCell, pf::ui::KeyboardType::NumbersAndPunctuation},  // the configured mobile heading
        {kEmail, pf::ui::KeyboardType::EmailAddress},
        {kCc, pf::ui::KeyboardType::Default},
    };
    open(annsRow());
    act("tap \"Edit\"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        act("tap-row " + std::to_string(c.section) + " 0");
        auto cellEditor = std::dynamic_pointer_cast<VTEditSMSBodyViewController>(nav->topViewController());
        ASSERT_NE(cellEditor, nullptr);
        // Cc gets the default keyboard even though it holds addresses; only the EmailAddress
        // column gets the address keyboard.
        EXPECT_EQ(cellEditor->messageBodyTextView()->inputTraits().keyboardType, c.keyboard);
        // Cancel closes the body editor without changing the cell, so the next tap finds the row
        // editor again.
        act("tap \"Cancel\"");
    }
}

TEST_F(RecipientEditorTest, EditingAColumnAlsoSetsTheRowsMatchingFields) {
    struct Case {
        const char* name;
        int section;
        const char* typed;
        std::function<void(const VTGroupRecipient&)> check;
    };
    const Case cases[] = {
        {"two numbers are one mobile text", kMobile, "555 1234, 555 999",
         [](const VTGroupRecipient& r) {
             // The mobile field takes the whole text without splitting it, and mobiles keeps the
             // Cell column's value.
             EXPECT_EQ(r.mobile, "555 1234, 555 999");
             EXPECT_EQ(r.mobiles, Texts{"777"});
         }},
        {"the configured heading", kCell, "888", [](const VTGroupRecipient& r) { EXPECT_EQ(r.mobile, "888"); }},
        {"blanks are no number", kMobile, "   ",
         [](const VTGroupRecipient& r) {
             // Whitespace alone gives no mobile, yet the cell keeps the spaces as typed.
             EXPECT_EQ(r.mobile, "");
             EXPECT_EQ(r.fieldValues[2], "   ");
         }},
        {"first address and the others", kEmail, "a@x.com, b@y.com c@z.com",
         [](const VTGroupRecipient& r) {
             // Addresses split at commas and spaces: the first goes to email, the rest to emails
             // in order.
             EXPECT_EQ(r.email, "a@x.com");
             EXPECT_EQ(r.emails, (Texts{"b@y.com", "c@z.com"}));
         }},
        {"no usable address", kEmail, " , ",
         [](const VTGroupRecipient& r) {
             // Only separators: both fields end empty.
             EXPECT_EQ(r.email, "");
             EXPECT_TRUE(r.emails.empty());
         }},
        {"Cc", kCc, "c1@x.com, c2@x.com",
         [](const VTGroupRecipient& r) { EXPECT_EQ(r.emailsCc, (Texts{"c1@x.com", "c2@x.com"})); }},
        {"Bcc", kBcc, "d@x.com", [](const VTGroupRecipient& r) { EXPECT_EQ(r.emailsBcc, Texts{"d@x.com"}); }},
        {"another column", kName, "Bob",
         [](const VTGroupRecipient& r) {
             // A column that is neither a mobile nor an address changes only its own cell.
             EXPECT_EQ(r.fieldValues[0], "Bob");
             EXPECT_EQ(r.mobile, "555 0100");
             EXPECT_EQ(r.email, "ann@x.com");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh row and a fresh host per case, so each case sees exactly one update.
        auto row = annsRow();
        auto editor = open(row);
        act("tap \"Edit\"");
        editCell(c.section, c.typed);
        // Already modified before Done: the row changes while it is being edited.
        EXPECT_TRUE(editor->isModified());
        act("tap \"Done\"");
        c.check(*row);
        EXPECT_EQ(host->calls, Texts{"update"});
        ASSERT_EQ(host->rows.size(), 1u);
        EXPECT_EQ(host->rows[0], row);  // changed in place
        // After Done the editor leaves edit mode but stays open.
        EXPECT_TRUE(shows(screen(), "[Edit]"));
        EXPECT_FALSE(editor->isEditMode());
    }
}

TEST_F(RecipientEditorTest, TypingTheSameTextAgainChangesNothing) {
    auto editor = open(annsRow());
    act("tap \"Edit\"");
    // The same mobile the row already holds, so nothing counts as changed and Done calls no one.
    editCell(kMobile, "555 0100");
    EXPECT_FALSE(editor->isModified());
    act("tap \"Done\"");
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(RecipientEditorTest, CancelRestoresEveryChangedCellAndField) {
    auto row = annsRow();
    auto editor = open(row);
    act("tap \"Edit\"");
    editCell(kMobile, "999");
    editCell(kCc, "c@x.com");
    // The row changes as each cell is edited, before Done or Cancel.
    EXPECT_EQ(row->mobile, "999");
    act("tap \"Cancel\"");
    // A fresh row gives the values everything must return to.
    const auto original = annsRow();
    EXPECT_EQ(row->fieldValues, original->fieldValues);
    EXPECT_EQ(row->mobile, "555 0100");
    EXPECT_TRUE(row->emailsCc.empty());
    // Cancel on an existing row calls no delegate method and keeps the editor open.
    EXPECT_TRUE(host->calls.empty());
    EXPECT_FALSE(editor->isEditMode());
    EXPECT_TRUE(shows(screen(), "Navigation: [< Back] 555 0100 [Edit]"));
}

TEST_F(RecipientEditorTest, ANewRowIsAddedOnlyWhenSomethingWasTyped) {
    // Left empty: Done adds nothing and closes the editor.
    auto editor = open(nullptr);
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [Cancel] New Recipient [Done]")) << s;
    // A new row opens already editable, with empty cells and no delete button.
    EXPECT_TRUE(shows(s, "[0.0]  >")) << s;
    EXPECT_FALSE(shows(s, "Delete Recipient")) << s;
    ASSERT_NE(editor->contact(), nullptr);
    // One empty value per heading, the blank one included.
    EXPECT_EQ(editor->contact()->fieldValues, Texts(kHeaders.size(), ""));
    // Nothing typed: no add, and the editor closes on its own.
    act("tap \"Done\"");
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(nav->topViewController(), host);

    // Cancel: the delegate closes it.
    open(nullptr);
    act("tap \"Cancel\"");
    EXPECT_EQ(host->calls, Texts{"cancel"});
    EXPECT_EQ(nav->topViewController(), host);

    // Typed into: added, then closed.
    editor = open(nullptr);
    editCell(kName, "Zed");
    editCell(kMobile, "555 3000");
    act("tap \"Done\"");
    EXPECT_EQ(host->calls, Texts{"add"});
    ASSERT_EQ(host->rows.size(), 1u);
    // The mobile typed in section 1 lands in column 2, behind the blank heading.
    EXPECT_EQ(host->rows[0]->fieldValues, (Texts{"Zed", "", "555 3000", "", "", "", ""}));
    EXPECT_EQ(host->rows[0]->mobile, "555 3000");
    EXPECT_EQ(nav->topViewController(), host);
}

TEST_F(RecipientEditorTest, TheRowIsDeletedOnlyOnceConfirmed) {
    auto row = annsRow();
    open(row);
    act("tap \"Edit\"");
    act("tap \"Delete Recipient\"");
    // Delete asks first, through an action sheet.
    EXPECT_TRUE(shows(screen(), "Action sheet\n  [Delete Recipient] [Cancel]"));
    // Declining calls no one.
    act("alert \"Cancel\"");
    EXPECT_TRUE(host->calls.empty());

    act("tap \"Delete Recipient\"");
    act("alert \"Delete Recipient\"");
    EXPECT_EQ(host->calls, Texts{"delete"});
    ASSERT_EQ(host->rows.size(), 1u);
    EXPECT_EQ(host->rows[0], row);
    // Back at the host because the delete handler pops.
    EXPECT_EQ(nav->topViewController(), host);
}

}  // namespace
