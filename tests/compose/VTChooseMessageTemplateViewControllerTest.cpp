// The template chooser and the template editor, driven as a user drives
// them: adding, editing, cancelling, selecting, deleting, mailing, searching
// and picking; and what reaches the store and its file.
#include "compose/VTChooseMessageTemplateViewController.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compose/ComposeNibs.h"
#include "compose/ComposeScreens.h"
#include "compose/VTEditAMessageTemplateViewController.h"
#include "core/model/VTMessageTemplate.h"
#include "core/model/VTMessageTemplates.h"
#include "core/search/VTSearchIndex.h"
#include "core/search/VTSearchResult.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/messageui/Outbox.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "tests/compose/ComposeTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/AppTest.h"

namespace fs = std::filesystem;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The store's templates as (subject, content), in order.
Pairs stored() {
    // Reads the shared in-memory store, so changes that have not been saved show here even when
    // onDisk() does not have them.
    Pairs out;
    for (const auto& t : VTMessageTemplates::shared().getAllTemplates())
        out.emplace_back(t->templateSubject, t->templateContent);
    return out;
}

// The templates file as a fresh store reads it.
Pairs onDisk() {
    // Comparing this with stored() shows whether the last change was written to the file.
    VTMessageTemplates reloaded;
    Pairs out;
    for (const auto& t : reloaded.getAllTemplates()) out.emplace_back(t->templateSubject, t->templateContent);
    return out;
}

// Takes what the chooser hands over.
class Picker : public pf::ui::ViewController, public VTChooseMessageTemplateViewControllerDelegate {
public:
    void vtChooseMessageTemplateViewController_chooseTemplate(
        VTChooseMessageTemplateViewController&, const std::shared_ptr<VTMessageTemplate>& chosen) override {
        // Each handed-over template is kept in order, so tests can compare pointers with the
        // store's own objects.
        picked.push_back(chosen);
    }
    std::vector<std::shared_ptr<VTMessageTemplate>> picked;
};

class TemplateChooserTest : public tabulink::test::ComposeTest {
protected:
    // The chooser as Settings opens it (no delegate), pushed over a plain
    // root screen.
    std::shared_ptr<VTChooseMessageTemplateViewController> open(
        std::weak_ptr<VTChooseMessageTemplateViewControllerDelegate> delegate = {}) {
        // A navigation controller is made only on the first call, so a second open() pushes onto
        // the same stack, on top of what is already there.
        if (!nav) showInNavigation(std::make_shared<pf::ui::ViewController>());
        // With the default empty weak_ptr, no delegate is set, which matches how Settings opens
        // the chooser.
        auto chooser = VTChooseMessageTemplateViewController::create();
        chooser->setNavTitle("Templates");
        chooser->setDelegate(delegate);
        nav->pushViewController(chooser, false);
        spin();
        return chooser;
    }

    // Types into the search field and waits for the result.
    void search(const std::shared_ptr<VTChooseMessageTemplateViewController>& chooser, const std::string& text) {
        act("tap \"Search\"");
        act("clear");
        act("type \"" + text + "\"");
        // Requiring the index's query to equal `text` keeps a result from an earlier query from
        // ending the wait.
        EXPECT_TRUE(runUntil([&] {
            return chooser->searchResult() != nullptr && chooser->index()->queryString() == text;
        }));
        EXPECT_TRUE(pf::waitForDetachedWork(30));
        spin();
    }

    // Adds a template through the screens: Edit is on.
    void addThroughEditor(const std::string& title, const std::string& content) {
        // Rows 0 0 and 1 0 are the editor's title and content rows. Each value is typed in its own
        // sub-editor and closed with Done, and an empty value skips its row. The last Done closes
        // the template editor.
        act("tap-row \"Add Template\"");
        if (!title.empty()) {
            act("tap-row 0 0");
            act("type \"" + title + "\"");
            act("tap \"Done\"");
        }
        if (!content.empty()) {
            act("tap-row 1 0");
            act("type \"" + content + "\"");
            act("tap \"Done\"");
        }
        act("tap \"Done\"");
    }
};

TEST_F(TemplateChooserTest, AnEmptyStoreShowsNoRowsAndInEditModeOnlyTheAddRow) {
    // With an empty store the list has no rows and the search field is shown.
    auto chooser = open();
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Back] Templates [Edit]")) << s;
    EXPECT_TRUE(shows(s, "Field \"Search\": \"\"")) << s;
    EXPECT_EQ(chooser->myTableView()->numberOfRowsInSection(0), 0);

    // Edit mode adds a single "Add Template" row, hides search, and puts Deselect All where Back
    // was.
    act("tap \"Edit\"");
    s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [Deselect All] Templates [Done]")) << s;
    EXPECT_TRUE(shows(s, "[0.0] Add Template\n")) << s;
    EXPECT_FALSE(shows(s, "Search")) << s;
    EXPECT_EQ(chooser->myTableView()->numberOfRowsInSection(0), 1);

    act("tap \"Done\"");
    EXPECT_TRUE(shows(screen(), "Navigation: [< Back] Templates [Edit]"));
    EXPECT_EQ(chooser->myTableView()->numberOfRowsInSection(0), 0);
}

TEST_F(TemplateChooserTest, NewTemplatesAreAddedTrimmedAndSavedButAnEmptyOneIsNot) {
    open();
    act("tap \"Edit\"");
    addThroughEditor("  Greeting ", "Hello {Name}\\n");
    // The spaces around the title are trimmed away. onDisk() matching stored() shows the add was
    // saved at once, and the first template gets id "1".
    EXPECT_EQ(stored(), (Pairs{{"Greeting", "Hello {Name}"}}));
    EXPECT_EQ(onDisk(), stored());
    EXPECT_EQ(VTMessageTemplates::shared().getAllTemplates().front()->templateId, "1");
    EXPECT_TRUE(shows(screen(), "[0.0] Greeting | Hello {Name} [Tick: off]"));

    // Title and content left empty: nothing is added.
    addThroughEditor("", "");
    // A title of one space trims to nothing, so neither call adds a template. With one template
    // stored, "Add Template" moves to row 0.1.
    addThroughEditor(" ", "");
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_TRUE(shows(screen(), "[0.1] Add Template"));

    // Cancel on a new template adds nothing either.
    act("tap-row \"Add Template\"");
    act("tap-row 0 0");
    act("type \"Dropped\"");
    act("tap \"Done\"");
    // Cancel on the editor drops the new template even after a title was typed in it.
    act("tap \"Cancel\"");
    EXPECT_EQ(stored().size(), 1u);

    // The next id follows the last one, also once the last was deleted.
    addThroughEditor("Second", "");
    // "Second" gets id "2", one past the only id stored.
    EXPECT_EQ(VTMessageTemplates::shared().getAllTemplates().back()->templateId, "2");
}

TEST_F(TemplateChooserTest, AnEditReachesTheStoreOnlyOnDone) {
    // The store is filled directly, without the screens, before the chooser opens.
    addTemplates({{"Greeting", "Hello"}, {"Farewell", "Bye"}});
    open();
    act("tap \"Edit\"");

    // Cancel after changing both values: the store's template is untouched,
    // in memory and on disk.
    act("tap-row \"Greeting\"");
    // Opening a stored template shows an editor titled "Edit Template" with Cancel and Done.
    EXPECT_TRUE(shows(screen(), "Navigation: [Cancel] Edit Template [Done]"));
    act("tap-row 0 0");
    act("clear");
    act("type \"Changed\"");
    act("tap \"Done\"");
    act("tap-row 1 0");
    act("type \" there\"");
    act("tap \"Done\"");
    // The editor's row already shows the changed title, even though nothing has reached the store
    // yet.
    EXPECT_TRUE(shows(screen(), "[0.0] Changed >"));
    act("tap \"Cancel\"");
    EXPECT_EQ(stored(), (Pairs{{"Greeting", "Hello"}, {"Farewell", "Bye"}}));
    // isModified staying false shows that the editor's changes never touched the store's template.
    EXPECT_FALSE(VTMessageTemplates::shared().isModified());
    EXPECT_TRUE(shows(screen(), "[0.0] Greeting | Hello"));

    // Done stores and saves the change.
    act("tap-row \"Farewell\"");
    act("tap-row 1 0");
    act("type \"!\"");
    act("tap \"Done\"");
    // The first Done closes the content editor. The second stores the change and saves it, as the
    // onDisk() check confirms.
    act("tap \"Done\"");
    EXPECT_EQ(stored(), (Pairs{{"Greeting", "Hello"}, {"Farewell", "Bye!"}}));
    EXPECT_EQ(onDisk(), stored());
    EXPECT_TRUE(shows(screen(), "[0.1] Farewell | Bye!"));

    // The body editor's Cancel leaves the value as it was.
    act("tap-row \"Farewell\"");
    act("tap-row 0 0");
    act("type \"xyz\"");
    // The body editor's Cancel discards "xyz", so the template editor's title row still reads
    // "Farewell".
    act("tap \"Cancel\"");
    EXPECT_TRUE(shows(screen(), "[0.0] Farewell >"));
    act("tap \"Cancel\"");
}

TEST_F(TemplateChooserTest, SelectedTemplatesAreDeletedAfterTheQuestion) {
    addTemplates({{"One", "1"}, {"Two", "2"}, {"Three", "3"}});
    auto chooser = open();
    act("tap \"Edit\"");
    // Tick boxes are tapped in edit mode. The title shows 2/3, and this toolbar has Mail and
    // Delete but no Open In.
    act("tap \"vt_uncheckedImage\" row \"One\"");
    act("tap \"vt_uncheckedImage\" row \"Three\"");
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Templates / 2/3")) << s;
    EXPECT_TRUE(shows(s, "Toolbar: [Mail] [Delete]")) << s;
    EXPECT_EQ(chooser->selectedCount(), 2);

    act("tap \"vt_deleteContactsIcon\"");
    s = screen();
    EXPECT_TRUE(shows(s, "Action sheet\n  [Delete 2 Templates] [Cancel]")) << s;
    act("alert \"Cancel\"");
    EXPECT_EQ(stored().size(), 3u);

    act("tap \"vt_deleteContactsIcon\"");
    // Confirming removes both templates and saves the change, leaving "Two" at 0.0 with "Add
    // Template" after it. The selection is cleared and the toolbar hidden.
    act("alert \"Delete 2 Templates\"");
    EXPECT_EQ(stored(), (Pairs{{"Two", "2"}}));
    EXPECT_EQ(onDisk(), stored());
    s = screen();
    EXPECT_TRUE(shows(s, "[0.0] Two | 2 [Tick: off]\n  [0.1] Add Template")) << s;
    EXPECT_FALSE(shows(s, "Toolbar:")) << s;
    EXPECT_EQ(chooser->selectedCount(), 0);
}

TEST_F(TemplateChooserTest, SelectAllTogglesAndTheCountAndToolbarFollow) {
    addTemplates({{"One", "1"}, {"Two", "2"}});
    auto chooser = open();
    act("tap \"Edit\"");
    act("tap \"vt_uncheckedImage\" row \"Two\"");
    EXPECT_TRUE(shows(screen(), "Navigation: [Select All] Templates / 1/2 [Done]"));

    // The left bar button's image shows the state: with only some templates selected, it selects
    // them all and the title reads 2/2.
    act("tap \"vt_checkedImageWhite\"");  // not all selected: selects all
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [Deselect All] Templates / 2/2 [Done]")) << s;
    EXPECT_TRUE(shows(s, "One | 1 [Tick: on]")) << s;
    EXPECT_TRUE(shows(s, "Two | 2 [Tick: on]")) << s;

    act("tap \"vt_uncheckedImageWhite\"");  // all selected: unselects all, the toolbar goes
    s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [Select All] Templates [Done]")) << s;
    EXPECT_FALSE(shows(s, "Toolbar:")) << s;
    EXPECT_TRUE(chooser->toolbar()->isHidden());
    EXPECT_EQ(chooser->selectedCount(), 0);
    // The selected flag is kept on the store's templates, and every one of them is cleared.
    for (const auto& t : VTMessageTemplates::shared().getAllTemplates()) EXPECT_FALSE(t->selected);
}

TEST_F(TemplateChooserTest, TheSelectionOutlivesTheScreen) {
    addTemplates({{"One", "1"}, {"Two", "2"}, {"Three", "3"}});
    open();
    act("tap \"Edit\"");
    act("tap \"vt_uncheckedImage\" row \"Two\"");
    act("tap \"Done\"");
    act("back");

    // A new chooser sees the earlier tick, because the selected flag lives on the store's
    // templates and not on the screen.
    auto again = open();
    EXPECT_EQ(again->selectedCount(), 1);
    act("tap \"Edit\"");
    const std::string s = screen();
    EXPECT_TRUE(shows(s, "Templates / 1/3")) << s;
    EXPECT_TRUE(shows(s, "Two | 2 [Tick: on]")) << s;
}

TEST_F(TemplateChooserTest, SearchShowsTheHitsHighlightedAndCancelBringsTheWholeListBack) {
    addTemplates({{"Harbour trip", "Boat at nine"}, {"Orchard", "Apples from the harbour"}, {"Dinner", "At eight"}});
    auto chooser = open();

    // "harb" matches the title "Harbour trip" and the content "Apples from the harbour"; "Dinner"
    // matches neither.
    search(chooser, "harb");
    std::string s = screen();
    EXPECT_FALSE(shows(s, "Navigation:")) << s;  // the bar makes room while the keyboard is up
    EXPECT_TRUE(shows(s, "Harbour trip | Boat at nine")) << s;
    EXPECT_TRUE(shows(s, "Orchard | Apples from the harbour")) << s;
    EXPECT_FALSE(shows(s, "Dinner")) << s;
    EXPECT_TRUE(shows(s, "[Cancel]")) << s;

    // Each matched text shows its word highlighted, as written.
    auto& table = *chooser->myTableView();
    std::vector<std::string> highlighted;
    // Collects the highlighted runs from every row. Sorting makes the check independent of row
    // order, and "Harb" beside "harb" shows each match keeps the case it was written in.
    for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
        auto cell = table.cellForRow({0, row});
        ASSERT_NE(cell, nullptr);
        for (const auto& v : cell->contentView()->subviews()) {
            auto label = std::dynamic_pointer_cast<pf::ui::Label>(v);
            if (!label) continue;
            for (const auto& run : label->attributedText().runs)
                highlighted.push_back(pf::substringUtf16(label->text(), run.location, run.length));
        }
    }
    std::sort(highlighted.begin(), highlighted.end());
    EXPECT_EQ(highlighted, (std::vector<std::string>{"Harb", "harb"}));

    search(chooser, "zebra");
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);

    // Cancel restores the navigation bar, empties the field and lists all three templates again.
    act("tap \"Cancel\"");
    s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Back] Templates [Edit]")) << s;
    EXPECT_TRUE(shows(s, "Field \"Search\": \"\"\n")) << s;
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);
}

TEST_F(TemplateChooserTest, ATapHandsTheTemplateToTheDelegateAndWithoutOneDoesNothing) {
    addTemplates({{"Greeting", "Hello"}, {"Farewell", "Bye"}});

    // As Settings opens it: nothing happens.
    auto settings = open();
    // With no delegate, a tap on a row changes nothing on screen.
    act("tap-row \"Farewell\"");
    EXPECT_TRUE(shows(screen(), "Navigation: [< Back] Templates [Edit]"));
    act("back");

    auto picker = std::make_shared<Picker>();
    auto chooser = open(picker);
    act("tap-row \"Farewell\"");
    ASSERT_EQ(picker->picked.size(), 1u);
    // The picker receives the store's own object for the second row, equal by pointer.
    EXPECT_EQ(picker->picked[0], VTMessageTemplates::shared().getAllTemplates()[1]);

    // While searching the hit's copy is handed over.
    search(chooser, "gree");
    act("tap-row \"Greeting\"");
    ASSERT_EQ(picker->picked.size(), 2u);
    // Only content and id are compared here, not pointer identity.
    EXPECT_EQ(picker->picked[1]->templateContent, "Hello");
    EXPECT_EQ(picker->picked[1]->templateId, "1");

    // In edit mode a tap edits instead.
    act("tap \"Cancel\"");
    act("tap \"Edit\"");
    // In edit mode the tap opens the editor, and nothing more is handed to the picker.
    act("tap-row \"Farewell\"");
    EXPECT_EQ(picker->picked.size(), 2u);
    EXPECT_TRUE(shows(screen(), "Edit Template"));
}

TEST_F(TemplateChooserTest, InEditModeAHitOpensItsOwnTemplate) {
    addTemplates({{"Greeting", "Hello"}, {"Farewell", "Bye"}});
    auto chooser = open();
    search(chooser, "bye");
    // Edit mode is switched on directly while the search results stay up.
    chooser->selectEditAction();
    spin();
    act("tap-row \"Farewell\"");
    auto editor = std::dynamic_pointer_cast<VTEditAMessageTemplateViewController>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    // The editor holds the store's template for the hit, with id "2" and title "Farewell".
    EXPECT_EQ(editor->messageTemplate()->templateId, "2");
    EXPECT_EQ(editor->messageTemplate()->templateSubject, "Farewell");
}

TEST_F(TemplateChooserTest, SelectedTemplatesAreMailedInListOrder) {
    // "Unmailed" is never ticked. The order of ticking differs from list order, but the body
    // follows list order.
    addTemplates({{"Greeting", "Hello"}, {"", "No title"}, {"Unmailed", "x"}, {"Farewell", ""}});
    open();
    act("tap \"Edit\"");
    act("tap \"vt_uncheckedImage\" row \"Farewell\"");
    act("tap \"vt_uncheckedImage\" row \"Greeting\"");
    act("tap \"vt_uncheckedImage\" row \"No title\"");
    act("tap \"vt_emailIcon\"");
    auto mail = std::dynamic_pointer_cast<pf::messageui::MailComposeViewController>(window->topPresentedController());
    ASSERT_NE(mail, nullptr);
    const auto message = mail->message();
    EXPECT_EQ(message.subject, "Templates from Tabulink");
    // Each template adds a "Subject:" part only if its subject is not empty and a "Content:" part
    // only if its content is not empty, then one blank line. Farewell, with empty content, gives
    // "Subject: \nFarewell\n\n".
    EXPECT_EQ(message.body,
              "Subject: \nGreeting\nContent: \nHello\n\n"
              "Content: \nNo title\n\n"
              "Subject: \nFarewell\n\n");
    // Sending closes the composer and writes a file at writtenFilePath.
    act("send");
    EXPECT_EQ(window->topPresentedController(), nav);
    EXPECT_TRUE(fs::exists(mail->writtenFilePath()));

    // Without a mail account the user is told, and nothing is presented.
    pf::Device::shared().setCanSendMail(false);
    act("tap \"vt_emailIcon\"");
    EXPECT_EQ(window->topPresentedController(), nav);
    EXPECT_TRUE(shows(screen(), "Your iPhone is not configured to send emails."));
}

TEST_F(TemplateChooserTest, AFailedSaveIsShownToTheUser) {
    addTemplates({{"Greeting", "Hello"}});
    open();
    act("tap \"Edit\"");

    // The store's folder becomes unusable: a file stands where it was.
    const fs::path folder = tabulink::test::composeHome() / "Library" / "MessageTemplates";
    const fs::path moved = tabulink::test::composeHome() / "Library" / "moved-away";
    fs::rename(folder, moved);
    tabulink::test::writeFileBytes(folder, "not a folder");

    addThroughEditor("Second", "");
    std::string s = screen();
    EXPECT_TRUE(shows(s, "The templates could not be saved.")) << s;
    EXPECT_TRUE(shows(s, "[0.1] Second")) << s;  // kept in the store, saved at its next save

    act("tap \"vt_uncheckedImage\" row \"Greeting\"");
    act("tap \"vt_deleteContactsIcon\"");
    // The button reads "Templates" even for a count of one. The save after the delete fails again
    // and says so.
    act("alert \"Delete 1 Templates\"");
    EXPECT_TRUE(shows(screen(), "The templates could not be saved."));

    // Once the folder is back, a save succeeds. The file holds only "Second", so both the delete
    // and the earlier add reached it.
    fs::remove(folder);
    fs::rename(moved, folder);
    EXPECT_TRUE(VTMessageTemplates::shared().save());
    EXPECT_EQ(onDisk(), (Pairs{{"Second", ""}}));
}

// --- The Settings tab's row -----------------------------------------------------------

class SettingsTemplatesTest : public tabulink::test::AppTest {
protected:
    void SetUp() override {
        // The store stays in the test program's own home, whatever home the
        // program launches in.
        tabulink::test::emptyTemplateStore();
        AppTest::SetUp();
        // Compose nibs and screens are registered after the base SetUp has run.
        registerComposeNibs();
        registerComposeScreens();
    }
    void TearDown() override {
        AppTest::TearDown();
        // The template store is emptied again after the base teardown.
        tabulink::test::emptyTemplateStore();
    }
};

TEST_F(SettingsTemplatesTest, TheTemplatesRowOpensTheChooser) {
    // The template is added to the shared store before launch, so the chooser opened from Settings
    // lists it at 0.0.
    VTMessageTemplates::shared().addTemplateWithSubject("Greeting", "Hello");
    launchToSettings();
    act("tap-row \"Templates\"");
    std::string s = act("dump");
    EXPECT_TRUE(s.find("Navigation: [< Settings] Templates [Edit]") != std::string::npos) << s;
    EXPECT_TRUE(s.find("[0.0] Greeting | Hello") != std::string::npos) << s;
    EXPECT_TRUE(s.find("Field \"Search\"") != std::string::npos) << s;
    act("tap-row \"Greeting\"");  // no delegate: stays
    act("back");
    s = act("dump");
    // Back returns to the Settings tab, which the tab bar marks as the current one.
    EXPECT_TRUE(s.find("Tabs: Files Contacts *Settings*") != std::string::npos) << s;
}

}  // namespace
