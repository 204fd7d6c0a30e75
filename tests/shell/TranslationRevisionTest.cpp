// The translation revision screens, driven as a user drives them: the
// switch, the list with its search, the one-text editor, and the mail of the
// revisions.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/storage/ParamsObject.h"
#include "core/util/CommonUtilObject.h"
#include "core/util/MyTranslationHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "shell/AppGlobals.h"
#include "shell/EditATranslationViewController.h"
#include "shell/SettingReviseTranslationViewController.h"
#include "shell/TranslationListViewController.h"
#include "tests/support/app/AppTest.h"

namespace fs = std::filesystem;
using tabulink::test::AppTest;

namespace {

// Every test here shares this one helper, so the dictionary, the enable flag and the modified flag
// left by one step are what the next step sees.
MyTranslationHelper& helper() { return MyTranslationHelper::shared(); }

// Each test calls open() itself, so a test can prepare the dictionary, the stored params or the
// workbook before the page exists.
class TranslationRevisionTest : public AppTest {
protected:
    // The page as a settings row would push it (the Settings tab has none).
    void open() {
        // The Settings tab has no row for this page, so the page is pushed onto the navigation
        // that launchToSettings returns.
        nav = launchToSettings();
        page = std::make_shared<SettingReviseTranslationViewController>();
        nav->pushViewController(page, false);
        // Pushed without animation, the page is on screen once the loop has spun, before the first
        // act("dump") reads it.
        spin();
    }
    // The test's own references to the page and its navigation are dropped before AppTest's
    // teardown runs.
    void TearDown() override {
        page.reset();
        nav.reset();
        AppTest::TearDown();
    }

    // The workbook's name is the one the page names in its File Sharing message and in the mail
    // attachment.
    fs::path workbook() const { return documents() / "localizable-en.xls"; }
    // The whole file as a string, so a test can compare it byte for byte before and after an
    // action.
    std::string workbookBytes() const {
        auto bytes = tabulink::test::readFileBytes(workbook());
        return std::string(bytes.begin(), bytes.end());
    }
    // Null when no alert is up or the top one is not an AlertView.
    std::shared_ptr<pf::ui::AlertView> alert() const { return std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert()); }
    // The list is the root of a navigation controller that the page presents; null when nothing is
    // presented, when that is not a navigation controller, or when its stack is empty.
    std::shared_ptr<TranslationListViewController> list() const {
        auto presented = std::dynamic_pointer_cast<pf::ui::NavigationController>(page->presentedViewController());
        if (!presented || presented->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<TranslationListViewController>(presented->viewControllers().front());
    }
    // The revision the workbook on disk holds for `key`, as the next start
    // reads it.
    std::optional<std::string> revisionOnDisk(const std::string& key) {
        // importFromFile replaces the helper's dictionary, so the dictionary and the modified flag
        // are kept here and put back at the end; reading the disk then leaves the app as the test
        // left it.
        const auto held = helper().transalitonDictionary();
        const bool modified = helper().isModified();
        std::optional<std::string> found;
        // A failed import and a key missing from the file both leave the answer empty.
        if (helper().importFromFile(workbook().string())) {
            const auto read = helper().transalitonDictionary();
            if (auto it = read->find(key); it != read->end()) found = it->second;
        }
        helper().setTransalitonDictionary(held);
        helper().setModified(modified);
        return found;
    }

    std::shared_ptr<pf::ui::NavigationController> nav;
    std::shared_ptr<SettingReviseTranslationViewController> page;
};

// The switch sets both the stored param and the helper's enable flag, and only the first turn on
// writes a workbook.
TEST_F(TranslationRevisionTest, TheSwitchTurnsRevisionsOnAndMakesTheWorkbookOnce) {
    open();
    std::string screen = act("dump");
    EXPECT_NE(screen.find("Revise Translations"), std::string::npos) << screen;
    // When the switch is off, the page shows the off tip in parentheses, and there is no row to
    // contribute, because nothing has been revised yet.
    EXPECT_NE(screen.find("(" + page->tipMessageOff() + ")"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Contribute Translation revision"), std::string::npos) << screen;

    // Off: the list does not open.
    act("tap-row \"Edit Translations\"");
    // While the switch is off, tapping the row presents nothing, so the list never opens.
    EXPECT_FALSE(page->presentedViewController());

    act("switch \"Revise Translations\" on");
    EXPECT_EQ(storedParam("Revise_Translation"), "Yes");
    EXPECT_TRUE(helper().enable());
    ASSERT_TRUE(fs::exists(workbook()));
    screen = act("dump");
    EXPECT_NE(screen.find("The file localizable-en.xls is in File Sharing folder"), std::string::npos) << screen;

    act("switch \"Revise Translations\" off");
    EXPECT_EQ(storedParam("Revise_Translation"), "No");
    EXPECT_FALSE(helper().enable());
    EXPECT_TRUE(fs::exists(workbook()));  // the workbook stays

    // A workbook already there is neither read nor written.
    tabulink::test::writeFileBytes(workbook(), "the user's own file");
    act("switch \"Revise Translations\" on");
    EXPECT_EQ(workbookBytes(), "the user's own file");
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(storedParam("Revise_Translation"), "Yes");
}

TEST_F(TranslationRevisionTest, AWorkbookThatCannotBeMadeLeavesTheSwitchOff) {
    open();
    // A bundle without string tables has no texts to write.
    tabulink::test::TempDir emptyBundle;
    // The empty bundle is in place only for the one switch. It is put back before the asserts, so
    // a failing assert cannot leave the bundle pointing at a temporary folder.
    pf::Bundle::main().setResourcesPath(emptyBundle.path());
    act("switch \"Revise Translations\" on");
    pf::Bundle::main().setResourcesPath(tabulink::test::resourcesPath());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Warning");
    EXPECT_EQ(alert()->message(), "Unable to create file localizable-en.xls in File Sharing.");
    // After OK, the switch, the helper, the stored param and the screen are all back to off, and
    // no workbook is left behind.
    act("alert \"OK\"");
    EXPECT_FALSE(helper().enable());
    EXPECT_FALSE(fs::exists(workbook()));
    EXPECT_EQ(storedParam("Revise_Translation"), "No");
    EXPECT_NE(act("dump").find(page->tipMessageOff()), std::string::npos);
}

TEST_F(TranslationRevisionTest, ASwitchThatCouldNotBeSavedStaysAsStored) {
    open();
    // The workbook is there already: only the setting is written.
    tabulink::test::writeFileBytes(workbook(), "the user's own file");
    {
        // The cap is held only while the switch is turned on. The workbook already exists, so the
        // setting is the only write it can stop.
        tabulink::test::FileSizeCap full(16);
        ASSERT_TRUE(full.ok());
        act("switch \"Revise Translations\" on");
    }
    ASSERT_TRUE(alert());
    EXPECT_NE(alert()->message().find("The setting could not be saved: "), std::string::npos) << alert()->message();
    act("alert \"OK\"");
    EXPECT_FALSE(helper().enable());
    EXPECT_EQ(storedParam("Revise_Translation"), "No");
    // The params held in memory agree with the file; the failed save was not kept in memory alone.
    EXPECT_EQ(AppGlobals::params()->getAParam("Revise_Translation"), "No");
    EXPECT_NE(act("dump").find(page->tipMessageOff()), std::string::npos);
}

TEST_F(TranslationRevisionTest, EditsInTheListReachTheWorkbookOnceTheListGoes) {
    open();
    act("switch \"Revise Translations\" on");
    const std::string created = workbookBytes();
    act("tap-row \"Edit Translations\"");
    auto shown = list();
    ASSERT_TRUE(shown);
    // The list shows one row per key the helper knows.
    const std::size_t all = shown->keys().size();
    EXPECT_EQ(all, helper().getTranslationKeys().size());
    EXPECT_NE(act("dump").find("Edit Translations"), std::string::npos);

    // Searching: by key or by text; blanks alone change nothing; Cancel
    // brings the whole list back.
    act("tap \"Search\"");
    act("type \"Review\"");
    // "Review" matches exactly one key, so the table shrinks to one row and the search bar offers
    // Cancel.
    EXPECT_EQ(shown->searchedKeys(), std::vector<std::string>{"Write a Review"});
    EXPECT_EQ(shown->numberOfRowsInSection(*shown->tableView(), 0), 1);
    EXPECT_TRUE(shown->mySearchBar()->showsCancelButton());
    act("clear");
    act("type \"   \"");
    // A search of blanks alone shows the whole list again, just as an empty one does.
    EXPECT_EQ(shown->numberOfRowsInSection(*shown->tableView(), 0), static_cast<int>(all));
    act("type \"Review\"");
    // Cancel both empties the search text and brings back every row.
    act("tap \"Cancel\"");
    EXPECT_EQ(shown->mySearchBar()->text(), "");
    EXPECT_EQ(shown->numberOfRowsInSection(*shown->tableView(), 0), static_cast<int>(all));

    // One text edited: back in the list nothing is written yet.
    act("tap \"Search\"");
    act("type \"Review\"");
    act("tap-row \"Write a Review\"");
    std::string screen = act("dump");
    EXPECT_NE(screen.find("Write a Review"), std::string::npos) << screen;
    act("clear");
    act("type \"Rate us\"");
    // Going back from the editor puts the text in the helper and marks it modified, but the file
    // still holds the bytes of its creation.
    act("back");
    EXPECT_EQ(helper().localizedStringForKey("Write a Review"), "Rate us");
    EXPECT_TRUE(helper().isModified());
    EXPECT_EQ(workbookBytes(), created);
    EXPECT_NE(act("dump").find("Rate us"), std::string::npos);

    // Leaving the list writes the workbook, with the revision in it.
    act("tap \"Back\"");
    EXPECT_FALSE(page->presentedViewController());
    EXPECT_NE(workbookBytes(), created);
    EXPECT_FALSE(helper().isModified());
    EXPECT_EQ(revisionOnDisk("Write a Review"), "Rate us");
    // Now there is something to send.
    EXPECT_NE(act("dump").find("Contribute Translation revision"), std::string::npos);
}

TEST_F(TranslationRevisionTest, AnEditThatDropsAPlaceholderIsRefusedOnce) {
    open();
    act("switch \"Revise Translations\" on");
    act("tap-row \"Edit Translations\"");
    // The key holds a %@ placeholder, which each typed text below leaves out.
    const std::string key = "Your %@ is not configured to send emails.";
    const struct {
        const char* typed;
        bool alerted;
    } cases[] = {
        {"No mail on this device.", true},
        {"", false},  // refused as well, silently: the alert was shown once
    };
    act("tap \"Search\"");
    act("type \"not configured\"");
    act("tap-row \"" + key + "\"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Tapping the unnamed table's first row starts editing the text again on each pass.
        act("tap \"\" row 0 0");
        act("clear");
        // The empty case types nothing, so the cleared text is what editing ends with.
        if (*c.typed) act(std::string("type \"") + c.typed + "\"");
        // Editing ends when the text view lets the keyboard go.
        auto editor = std::dynamic_pointer_cast<EditATranslationViewController>(
            std::dynamic_pointer_cast<pf::ui::NavigationController>(page->presentedViewController())
                ->topViewController());
        ASSERT_TRUE(editor);
        // Ending editing is what checks the text, and spin() lets that check and any alert happen.
        editor->view()->endEditing(true);
        spin();
        if (c.alerted) {
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->title(), "Error");
            EXPECT_EQ(alert()->message(), "Missing argument(%d or %@). Your change has been discarded.");
            act("alert \"OK\"");
        } else {
            EXPECT_FALSE(topAlert());
        }
        // The key still maps to itself, so neither refused text was kept as a revision.
        EXPECT_EQ(helper().localizedStringForKey(key), key);
    }
    EXPECT_FALSE(helper().isModified());
}

// Revisions of an earlier session, in a workbook the start did not read
// (the switch was off then), are not written over when the list is left.
TEST_F(TranslationRevisionTest, RevisionsOfAnEarlierSessionSurviveANewEdit) {
    // The revision is exported and then dropped from the helper, so before the switch it exists
    // only in the workbook, as if it came from an earlier session.
    auto dictionary = MyTranslationHelper::Dictionary{{"Privacy Policy", "Our privacy"}};
    helper().setTransalitonDictionary(dictionary);
    ASSERT_TRUE(helper().exportToFile(workbook().string()));
    helper().setTransalitonDictionary(std::nullopt);

    open();
    act("switch \"Revise Translations\" on");
    act("tap-row \"Edit Translations\"");
    ASSERT_TRUE(list());
    // Opening the list reads the existing workbook, so the earlier revision is shown before any
    // new edit.
    EXPECT_EQ(helper().localizedStringForKey("Privacy Policy"), "Our privacy");
    act("tap \"Search\"");
    act("type \"Review\"");
    act("tap-row \"Write a Review\"");
    act("clear");
    act("type \"Rate us\"");
    act("back");
    act("tap \"Back\"");
    // Both revisions are in the file: the new edit was merged with what the workbook held, not
    // written over it.
    EXPECT_EQ(revisionOnDisk("Write a Review"), "Rate us");
    EXPECT_EQ(revisionOnDisk("Privacy Policy"), "Our privacy");
}

TEST_F(TranslationRevisionTest, TheRevisionsGoOutByMail) {
    // All is set before open(): revisions held, the switch stored on and the helper enabled, so
    // the page opens with the contribute row.
    helper().setTransalitonDictionary(MyTranslationHelper::Dictionary{{"Privacy Policy", "Our privacy"}});
    storeParams({{"Revise_Translation", "Yes"}});
    helper().setEnable(true);
    open();
    ASSERT_NE(act("dump").find("Contribute Translation revision"), std::string::npos);

    const struct {
        bool network;
        bool mail;
        const char* message;
    } refusals[] = {
        {false, true, "You have no internet connection."},
        {true, false, "Your iPhone is not configured to send emails."},
    };
    // Each refusal turns off one requirement (network, then mail) while the other stays on, and
    // each gives its own Warning.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.message);
        setNetworkReachable(c.network);
        pf::Device::shared().setCanSendMail(c.mail);
        act("tap-row \"Contribute Translation revision\"");
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), "Warning");
        EXPECT_EQ(alert()->message(), c.message);
        act("alert \"OK\"");
    }

    setNetworkReachable(true);
    pf::Device::shared().setCanSendMail(true);
    // With both allowed, the page presents the mail composer itself and shows no alert.
    act("tap-row \"Contribute Translation revision\"");
    auto mail = std::dynamic_pointer_cast<pf::messageui::MailComposeViewController>(page->presentedViewController());
    ASSERT_TRUE(mail);
    const auto message = mail->message();
    // The subject carries the app's name, the body is empty, and the workbook is the only
    // attachment.
    EXPECT_EQ(message.subject, "Translations for " + CommonUtilObject::appName());
    EXPECT_EQ(message.body, "");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].fileName, "localizable-en.xls");
    EXPECT_EQ(message.attachments[0].mimeType, "application/vnd.ms-excel");
    // Sending is answered by a confirmation alert.
    act("send");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Sending Email");
    EXPECT_EQ(alert()->message(), "Your email has been sent.");
}

// The ending is matched whatever its letter case (LIST.CSV gives text/csv). Any other ending,
// .xlsx included, and a path with no ending both fall back to application/zip.
TEST(TranslationMail, AttachmentTypesByEnding) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/t/localizable-fr.xls", "application/vnd.ms-excel"},
        {"/t/LIST.CSV", "text/csv"},
        {"/t/card.vcf", "text/vcard"},
        {"/t/book.xlsx", "application/zip"},
        {"/t/noext", "application/zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SettingReviseTranslationViewController::mimeTypeForAttachment(c.path), c.type);
    }
}

}  // namespace
