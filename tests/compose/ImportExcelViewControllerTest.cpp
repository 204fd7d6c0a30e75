// The Files tab in the running program: its list of spreadsheets, the tab
// bar giving way to the toolbar, a tap opening the spreadsheet screen, the
// launch file, and what it does with a send that was left unfinished:
// the question (resume, discard, later), the files checked first, never two
// resumes at once, and a batch that fails again asked about again.
#include "compose/ImportExcelViewController.h"

#include <sys/time.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compose/ComposeNibs.h"
#include "compose/ComposeScreens.h"
#include "compose/VTSMSExcelScreens.h"
#include "compose/VTSMSSendGroupViewController.h"
#include "compose/VTSMSSendIndividualViewController.h"
#include "core/model/VTGroupAttachment.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileURL.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "shell/AppGlobals.h"
#include "shell/RowsenderAppDelegate.h"
#include "shell/ui/POProgressHUD.h"
#include "tests/compose/SendTestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::RowSpec;
using tabulink::test::ScriptedAccount;

namespace {

// How an interrupted batch was being sent.
enum class Road { Account, ComposerPerRow, ComposerCommon };

struct Opened {
    std::string path;
    std::string mobileHeader;
    std::string title;
};

class FilesTabTest : public tabulink::test::SendScreenTest {
protected:
    void SetUp() override {
        SendScreenTest::SetUp();
        registerComposeNibs();
        registerComposeScreens();
        pf::ui::DocumentInteractionController::reset();
        // The spreadsheet screen's stand-in: it says what it was opened with.
        VTSMSExcelScreens::setSMSExcelViewController(
            [opened = opened](const std::string& path, const std::string& header, const std::string& title) {
                opened->push_back({path, header, title});
                auto screen = std::make_shared<VTBaseViewController>();
                screen->setNavTitle(title);
                return std::static_pointer_cast<pf::ui::ViewController>(screen);
            });
    }
    void TearDown() override {
        SendScreenTest::TearDown();
        VTSMSExcelScreens::setSMSExcelViewController({});
        pf::ui::DocumentInteractionController::reset();
    }

    // A later start of the program, on the Files tab; its root screen.
    std::shared_ptr<ImportExcelViewController> start() {
        markFirstStartDone();
        delegate = launch();
        filesNav = std::static_pointer_cast<pf::ui::NavigationController>(
            delegate->tabBarController()->viewControllers()[0]);
        auto root = std::dynamic_pointer_cast<ImportExcelViewController>(filesNav->viewControllers().front());
        EXPECT_NE(root, nullptr);
        return root;
    }
    void restart() {
        filesNav.reset();
        delegate.reset();
        quit();
    }

    static void makeFile(const std::string& name, double age = 0) {
        const fs::path p = pf::Sandbox::documents() / name;
        tabulink::test::writeFileBytes(p, "x");
        struct timeval times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(1'600'000'000 - age);
        times[0].tv_usec = times[1].tv_usec = 0;
        ::utimes(p.c_str(), times);
    }

    // Leaves in the home what a send of `rows` rows that ended before its
    // time leaves: the batch, its position `at`, and OK results for the
    // first `results` rows (-1: as the run leaves them, every row before the
    // position through an account, none through the composer). The source
    // "list.xls" is made unless told not.
    void leaveBatch(int rows, int at, Road road, int results = -1, bool withSource = true,
                    std::vector<std::shared_ptr<VTGroupAttachment>> attachments = {}, bool picturesInSheet = false,
                    bool toContacts = false) {
        std::vector<RowSpec> specs;
        for (int i = 0; i < rows; ++i) specs.emplace_back(pf::format("+1555100%04d", i + 1));
        auto list = makeList({specs});
        // A sheet's pictures belong to its block; a send to contacts keeps
        // its own.
        if (picturesInSheet) list->groupMessages.front()->attachments = std::move(attachments);
        auto screen = std::make_shared<VTSMSSendIndividualViewController>();
        fill(*screen, list);
        switch (road) {
        case Road::Account:
            screen->setSmsBody("Hi");
            screen->setSmsServiceAccount(std::make_shared<ScriptedAccount>());
            break;
        case Road::ComposerPerRow: {
            std::vector<std::string> bodies;
            for (int i = 0; i < rows; ++i) bodies.push_back(pf::format("Hi %d", i + 1));
            screen->setSmsBodies(bodies);
            break;
        }
        case Road::ComposerCommon:
            screen->setSmsBody("Hi");
            break;
        }
        screen->setSmsAttachments(std::move(attachments));
        screen->setSourceIsFile(!toContacts);
        ASSERT_TRUE(screen->saveData());
        if (results < 0) results = road == Road::Account ? at : 0;
        for (int r = 0; r < results; ++r) screen->recordResult(r, 1, "", "", "Test");
        screen->advanceTo(at);
        if (withSource) makeFile("list.xls");
    }

    // Lets the look for the unfinished send run until its question is up.
    bool untilQuestion() {
        return pf::RunLoop::main().runUntil([] { return topAlert() != nullptr; }, 30);
    }
    std::shared_ptr<pf::ui::ViewController> top() const { return filesNav->topViewController(); }
    std::string screen() { return act("dump"); }
    static bool shows(const std::string& s, const std::string& text) { return s.find(text) != std::string::npos; }
    // The progress overlays over the Files tab.
    int overlays() const {
        int n = 0;
        for (const auto& v : filesNav->view()->subviews())
            if (std::dynamic_pointer_cast<POProgressHUD>(v)) ++n;
        return n;
    }

    std::shared_ptr<std::vector<Opened>> opened = std::make_shared<std::vector<Opened>>();
    std::shared_ptr<RowsenderAppDelegate> delegate;
    std::shared_ptr<pf::ui::NavigationController> filesNav;
};

}  // namespace

// --- The list ----------------------------------------------------------------------

TEST_F(FilesTabTest, TheTabListsTheSpreadsheetsNewestFirstAndNothingElse) {
    makeFile("old.xls", 300);
    makeFile("middle.csv", 200);
    makeFile("new.xlsx", 100);
    makeFile("notes.txt", 0);
    auto files = start();
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Tabs: *Files* Contacts Settings")) << s;
    EXPECT_TRUE(shows(s, "Navigation: [Refresh] Files [WiFi]")) << s;
    EXPECT_TRUE(shows(s, "[0.0] new.xlsx")) << s;
    EXPECT_TRUE(shows(s, "[0.1] middle.csv")) << s;
    EXPECT_TRUE(shows(s, "[0.2] old.xls")) << s;
    EXPECT_FALSE(shows(s, "notes.txt")) << s;
    EXPECT_FALSE(shows(s, "not available yet")) << s;
    // Nothing was left unsent: no overlay, no question.
    EXPECT_FALSE(shows(s, "Find unsent messages")) << s;
    spin(5);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(files->tabBarItem().image.name, "tabbar_excel.png");
    EXPECT_EQ(files->tabBarItem().selectedImage.name, "tabbar_excel_selected.png");
}

TEST_F(FilesTabTest, TickedFilesPutTheToolbarInTheTabBarsPlace) {
    makeFile("a.xls");
    makeFile("b.xls");
    start();
    act("tap \"vt_uncheckedImage\" row \"a.xls\"");
    std::string s = screen();
    EXPECT_FALSE(shows(s, "Tabs:")) << s;
    EXPECT_TRUE(shows(s, "Toolbar: [Mail] [Open In] [Delete]")) << s;
    act("tap \"vt_checkedImage\" row \"a.xls\"");
    s = screen();
    EXPECT_TRUE(shows(s, "Tabs: *Files* Contacts Settings")) << s;
    EXPECT_FALSE(shows(s, "Toolbar:")) << s;
}

TEST_F(FilesTabTest, ATapOpensTheSpreadsheetScreenWithTheMobileHeading) {
    storeParams({{"SMS_COLUMN_TITLE_MOBILE", "Handy"}});
    makeFile("list one.xls");
    auto files = start();
    act("tap-row \"list one.xls\"");
    ASSERT_EQ(opened->size(), 1u);
    EXPECT_EQ((*opened)[0].path, (pf::Sandbox::documents() / "list one.xls").string());
    EXPECT_EQ((*opened)[0].mobileHeader, "Handy");
    EXPECT_EQ((*opened)[0].title, "Group SMS");
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Files] Group SMS")) << s;
    EXPECT_FALSE(shows(s, "Tabs:")) << s;  // hidden for the pushed screen
    act("back");
    EXPECT_TRUE(shows(screen(), "Tabs: *Files* Contacts Settings"));

    // Until the spreadsheet screen is part of the program, its stand-in says so.
    VTSMSExcelScreens::setSMSExcelViewController({});
    act("tap-row \"list one.xls\"");
    s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Files] Group SMS")) << s;
    EXPECT_TRUE(shows(s, "This part of Tabulink is not available yet.")) << s;
}

TEST_F(FilesTabTest, AFileHandedOverAsTheProgramStartsIsListed) {
    // Handed over before the first screen has even loaded.
    const fs::path offered = home() / "offered.xls";
    tabulink::test::writeFileBytes(offered, "x");
    markFirstStartDone();
    delegate = std::make_shared<RowsenderAppDelegate>();
    pf::ui::Application::shared().launch(delegate);
    EXPECT_TRUE(pf::ui::Application::shared().openURLFromOtherProgram(pf::fileURLWithPath(offered)));
    spin();
    const std::string s = screen();
    EXPECT_TRUE(shows(s, "[0.0] offered.xls")) << s;
    EXPECT_TRUE(shows(s, "Tabs: *Files* Contacts Settings")) << s;
}

// --- The launch file ---------------------------------------------------------------

TEST_F(FilesTabTest, ALaunchFileOpensOnceHalfASecondAfterTheTabAppears) {
    makeFile("b.csv");
    auto files = start();
    // The launch leaves the slot empty.
    EXPECT_FALSE(AppGlobals::pendingLaunchFileName());
    AppGlobals::setPendingLaunchFileName("b.csv");
    files->viewDidAppear(false);
    files->viewDidAppear(false);  // again before the half second: still one opening
    spin(0.4);
    EXPECT_TRUE(opened->empty());
    spin(0.2);
    ASSERT_EQ(opened->size(), 1u);
    EXPECT_EQ((*opened)[0].path, (pf::Sandbox::documents() / "b.csv").string());
    EXPECT_FALSE(AppGlobals::pendingLaunchFileName());
    spin(2);
    EXPECT_EQ(opened->size(), 1u);

    // A slot that names no file in the documents folder opens nothing.
    act("back");
    AppGlobals::setPendingLaunchFileName("../Library/Preferences/Tabulink.plist");
    files->viewDidAppear(false);
    spin(1);
    EXPECT_EQ(opened->size(), 1u);
    EXPECT_TRUE(shows(screen(), "A file name cannot hold \"/\"."));
    EXPECT_FALSE(AppGlobals::pendingLaunchFileName());
}

// --- An unfinished send ------------------------------------------------------------

TEST_F(FilesTabTest, AnInterruptedRunIsOfferedAndResumesWhereItStopped) {
    leaveBatch(10, 3, Road::Account);
    start();
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Find unsent messages")) << s;
    ASSERT_TRUE(untilQuestion());
    s = screen();
    EXPECT_TRUE(shows(s, "Alert: Unsent messages\n  Sending list.xls stopped after 3 of 10 messages. "
                         "Resume it, or discard the rest?\n  [Later] [Discard] [Resume]"))
        << s;
    act("alert \"Resume\"");
    auto sending = std::dynamic_pointer_cast<VTSMSSendIndividualViewController>(top());
    ASSERT_NE(sending, nullptr);
    EXPECT_EQ(sending->progressNo(), 3);
    EXPECT_EQ(sending->smsPhonenumbers().size(), 10u);
    EXPECT_EQ(sending->smsBody(), "Hi");
    ASSERT_NE(sending->smsServiceAccount(), nullptr);
    EXPECT_EQ(sending->sourceFilePath(), (pf::Sandbox::documents() / "list.xls").string());
    s = screen();
    EXPECT_TRUE(shows(s, "4/10")) << s;
    EXPECT_TRUE(shows(s, "Sending")) << s;
    EXPECT_FALSE(shows(s, "Tabs:")) << s;
    // An account run asks its own question first; No ends it for good,
    // with the report of what it sent.
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->tag(), VTSMSSendIndividualViewController::kConfirmAlertTag);
    act("alert \"No\"");
    spin(5);
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
    EXPECT_EQ(top(), filesNav->viewControllers().front());
    EXPECT_TRUE(shows(screen(), "The delivery report list_result.xls has been generated.")) << screen();
    act("alert \"OK\"");
    EXPECT_EQ(topAlert(), nullptr);
}

TEST_F(FilesTabTest, EachRoadResumesOnTheScreenItWasSentFrom) {
    const struct {
        const char* name;
        Road road;
        bool individual;
    } cases[] = {
        {"account, one body", Road::Account, true},
        {"composer, a body per row", Road::ComposerPerRow, true},
        {"composer, one body", Road::ComposerCommon, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        leaveBatch(4, 1, c.road);
        start();
        ASSERT_TRUE(untilQuestion());
        act("alert \"Resume\"");
        auto shown = top();
        if (c.individual) {
            auto individual = std::dynamic_pointer_cast<VTSMSSendIndividualViewController>(shown);
            ASSERT_NE(individual, nullptr);
            EXPECT_EQ(individual->smsBodies().has_value(), c.road == Road::ComposerPerRow);
        } else {
            auto group = std::dynamic_pointer_cast<VTSMSSendGroupViewController>(shown);
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->smsBody(), "Hi");
        }
        EXPECT_EQ(std::dynamic_pointer_cast<VTSMSSendViewController>(shown)->progressNo(), 1);
        restart();
        std::string report;
        EXPECT_TRUE(VTSMSSendViewController::discardUnsentMessages(&report, nullptr));
        fs::remove(pf::Sandbox::documents() / "list.xls");
    }
}

TEST_F(FilesTabTest, LaterKeepsTheBatchAndWhileOneLookIsUnderWayAnotherStartsNone) {
    leaveBatch(4, 2, Road::Account);
    auto files = start();
    EXPECT_TRUE(files->resumeUnderWay());
    // The user goes to another tab and back while the overlay looks.
    act("tab Settings");
    act("tab Files");
    EXPECT_EQ(overlays(), 1);
    ASSERT_TRUE(untilQuestion());
    EXPECT_EQ(pf::ui::AlertStack::shared().panels().size(), 1u);
    act("alert \"Later\"");
    EXPECT_FALSE(files->resumeUnderWay());
    EXPECT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    EXPECT_EQ(filesNav->viewControllers().size(), 1u);

    // The next appearance asks again; a resume pushes one send screen.
    act("tab Settings");
    act("tab Files");
    ASSERT_TRUE(untilQuestion());
    act("alert \"Resume\"");
    spin(5);
    EXPECT_EQ(filesNav->viewControllers().size(), 2u);
    EXPECT_EQ(pf::ui::AlertStack::shared().panels().size(), 1u);  // the account's own question
    EXPECT_EQ(topAlert()->tag(), VTSMSSendIndividualViewController::kConfirmAlertTag);
}

TEST_F(FilesTabTest, WhileASendScreenIsUpOnAnotherTabItsBatchIsNotOffered) {
    leaveBatch(4, 2, Road::Account);
    auto files = start();
    auto contactsNav = std::dynamic_pointer_cast<pf::ui::NavigationController>(
        delegate->tabBarController()->viewControllers()[1]);
    ASSERT_NE(contactsNav, nullptr);
    // A send starts on the Contacts tab while the overlay still looks: the
    // look ends without a question.
    auto sending = std::make_shared<VTSMSSendIndividualViewController>();
    contactsNav->pushViewController(sending, false);
    spin(5);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_FALSE(files->resumeUnderWay());

    // Coming back to the Files tab while it is up starts no look.
    act("tab Settings");
    act("tab Files");
    EXPECT_EQ(overlays(), 0);
    EXPECT_FALSE(files->resumeUnderWay());

    // Once it has gone, a batch it left is offered again.
    contactsNav->popToRootViewController(false);
    act("tab Settings");
    act("tab Files");
    ASSERT_TRUE(untilQuestion());
    EXPECT_EQ(topAlert()->tag(), ImportExcelViewController::kResumeAlertTag);
}

TEST_F(FilesTabTest, DiscardWritesTheReportOfWhatWasSentAndForgetsTheBatch) {
    leaveBatch(3, 2, Road::Account, 2);
    auto files = start();
    ASSERT_TRUE(untilQuestion());
    act("alert \"Discard\"");
    std::string s = screen();
    EXPECT_TRUE(shows(s, "The delivery report list_result.xls has been generated.")) << s;
    // Where to find it, too.
    EXPECT_TRUE(shows(s, "Saved as " + (pf::Sandbox::documents() / "list_result.xls").string())) << s;
    act("alert \"OK\"");
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
    EXPECT_EQ(filesNav->viewControllers().size(), 1u);
    EXPECT_TRUE(shows(screen(), "list_result.xls"));  // the list shows the report
    auto report = readWithXlrd(pf::Sandbox::documents() / "list_result.xls");
    ASSERT_EQ(report.exitCode, 0);
    ASSERT_GE(report.cells.size(), 6u);
    EXPECT_EQ(report.cells[3][2], "OK");
    EXPECT_EQ(report.cells[4][2], "OK");
    EXPECT_EQ(report.cells[5][2], "Unsent");

    // Nothing asked at the next appearance.
    act("tab Settings");
    act("tab Files");
    spin(5);
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_FALSE(files->resumeUnderWay());

    // A batch without results goes without a report.
    restart();
    leaveBatch(3, 1, Road::ComposerCommon);
    start();
    ASSERT_TRUE(untilQuestion());
    act("alert \"Discard\"");
    EXPECT_TRUE(shows(screen(), "The unsent messages were discarded."));
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
    EXPECT_FALSE(fs::exists(pf::Sandbox::documents() / "list_result (2).xls"));
}

TEST_F(FilesTabTest, ASendStoppedAfterItsLastMessageIsFinishedNotResumed) {
    // Every row had its turn; only the report is left to write.
    leaveBatch(3, 3, Road::Account);
    start();
    ASSERT_TRUE(untilQuestion());
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Alert: Unfinished send\n  Sending list.xls stopped after its last message (3 of 3): nothing "
                         "is left to send.\n  [Later] [Finish]"))
        << s;
    act("alert \"Finish\"");
    EXPECT_TRUE(shows(screen(), "The delivery report list_result.xls has been generated."));
    act("alert \"OK\"");
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());

    // Through the composer there is no report: the send is only finished.
    restart();
    leaveBatch(3, 3, Road::ComposerCommon);
    start();
    ASSERT_TRUE(untilQuestion());
    EXPECT_TRUE(shows(screen(), "[Later] [Finish]"));
    act("alert \"Finish\"");
    EXPECT_TRUE(shows(screen(), "The send is finished."));
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

TEST_F(FilesTabTest, AMissingSourceOrPictureIsNamedAndTheBatchCanOnlyBeKeptOrDiscarded) {
    leaveBatch(3, 1, Road::Account, -1, /*withSource=*/false);
    start();
    ASSERT_TRUE(untilQuestion());
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Alert: Unsent messages\n  Sending list.xls stopped after 1 of 3 messages and "
                         "cannot be resumed: list.xls is missing.\n  [Later] [Discard]"))
        << s;
    act("alert \"Later\"");
    EXPECT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    EXPECT_EQ(filesNav->viewControllers().size(), 1u);

    // The source is back, but a picture of the batch is gone.
    restart();
    EXPECT_TRUE(VTSMSSendViewController::discardUnsentMessages(nullptr, nullptr));
    auto picture = std::make_shared<VTGroupAttachment>();
    picture->type = VTGroupAttachment::kTypePicture;
    picture->filePath = (pf::Sandbox::library() / "vt_excel_attachment_1.jpg").string();
    auto place = std::make_shared<VTGroupAttachment>();
    place->type = VTGroupAttachment::kTypeMapLocation;  // no file to check
    leaveBatch(3, 1, Road::ComposerPerRow, 0, true, {picture, place});
    start();
    ASSERT_TRUE(untilQuestion());
    s = screen();
    EXPECT_TRUE(shows(s, "cannot be resumed: picture 1 of the message is missing.\n  [Later] [Discard]")) << s;
    act("alert \"Discard\"");
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());

    // With the picture there, Resume is offered.
    restart();
    tabulink::test::writeFileBytes(picture->filePath, "jpeg");
    leaveBatch(3, 1, Road::ComposerPerRow, 0, true, {picture, place});
    start();
    ASSERT_TRUE(untilQuestion());
    EXPECT_EQ(topAlert()->tag(), ImportExcelViewController::kResumeAlertTag);
}

TEST_F(FilesTabTest, ABatchThatFailsAgainIsAskedAboutAgainNotPushedAgain) {
    leaveBatch(3, 1, Road::ComposerPerRow);
    pf::Device::shared().setCanSendText(false);
    start();
    ASSERT_TRUE(untilQuestion());
    act("alert \"Resume\"");
    ASSERT_NE(std::dynamic_pointer_cast<VTSMSSendIndividualViewController>(top()), nullptr);
    // The send screen cannot send, says so and leaves, keeping the batch; the
    // tab that appears again asks instead of pushing it again.
    ASSERT_TRUE(untilQuestion());
    EXPECT_EQ(topAlert()->tag(), ImportExcelViewController::kResumeAlertTag);
    EXPECT_EQ(filesNav->viewControllers().size(), 1u);
    EXPECT_TRUE(VTSMSSendViewController::hasUnsentMessages());
    act("alert \"Later\"");
    spin(5);
    EXPECT_EQ(filesNav->viewControllers().size(), 1u);
    EXPECT_EQ(topAlert(), nullptr);
}

// A picture is judged by its bytes; one that is gone or cannot be read
// stops the resume, named with why. Through an account, which sends text
// alone, the pictures are not the send's concern.
TEST_F(FilesTabTest, APictureReplacedOrGoneSinceTheSendBeganIsNamed) {
    const fs::path picture = pf::Sandbox::library() / "vt_excel_attachment_1.jpg";
    const struct {
        const char* name;
        Road road;
        bool inSheet;  // a sheet's picture, else a send to contacts' own
        std::function<void()> change;
        const char* says;
        int tag;
    } cases[] = {
        {"a sheet's picture replaced", Road::ComposerCommon, true,
         [&] { tabulink::test::writeFileBytes(picture, "another jpeg"); },
         "Picture 1 of the message changed since this send began. Resume sends the rest of its list as it was when "
         "the send began; Discard ends it and writes the report of what it sent. Its pictures go as they are now.",
         ImportExcelViewController::kChangedFilesAlertTag},
        {"a contacts send's picture replaced", Road::ComposerCommon, false,
         [&] { tabulink::test::writeFileBytes(picture, "another jpeg"); },
         "Picture 1 of the message changed since this send began.", ImportExcelViewController::kChangedFilesAlertTag},
        {"a sheet's picture gone", Road::ComposerCommon, true, [&] { fs::remove(picture); },
         "cannot be resumed: picture 1 of the message is missing.", ImportExcelViewController::kMissingFilesAlertTag},
        {"a folder in a picture's place", Road::ComposerCommon, true,
         [&] {
             fs::remove(picture);
             fs::create_directory(picture);
         },
         "cannot be resumed: a folder is in the place of picture 1 of the message.",
         ImportExcelViewController::kMissingFilesAlertTag},
        // The composer would send the messages without it.
        {"a picture that cannot be read", Road::ComposerCommon, false,
         [&] { fs::permissions(picture, fs::perms::none); },
         "cannot be resumed: picture 1 of the message cannot be read (Permission denied).",
         ImportExcelViewController::kMissingFilesAlertTag},
        {"a picture touched, and written again with the same bytes", Road::ComposerCommon, true,
         [&] {
             fs::last_write_time(picture, fs::file_time_type::clock::now() + std::chrono::hours(1));
             tabulink::test::writeFileBytes(picture, "jpeg");
         },
         "Resume it, or discard the rest?", ImportExcelViewController::kResumeAlertTag},
        {"a contacts send's picture gone, sent through an account", Road::Account, false, [&] { fs::remove(picture); },
         "Resume it, or discard the rest?", ImportExcelViewController::kResumeAlertTag},
        {"nothing changed", Road::ComposerCommon, true, [] {}, "Resume it, or discard the rest?",
         ImportExcelViewController::kResumeAlertTag},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(picture);
        tabulink::test::writeFileBytes(picture, "jpeg");
        auto attachment = std::make_shared<VTGroupAttachment>();
        attachment->type = VTGroupAttachment::kTypePicture;
        attachment->filePath = picture.string();
        leaveBatch(3, 1, c.road, -1, true, {attachment}, c.inSheet);
        c.change();
        {
            // Held to the permission bits while the files are looked at,
            // also as the superuser.
            tabulink::test::PermissionsObeyed obeyed;
            ASSERT_TRUE(obeyed.ok());
            start();
            ASSERT_TRUE(untilQuestion());
        }
        EXPECT_EQ(topAlert()->tag(), c.tag);
        EXPECT_TRUE(shows(screen(), c.says)) << screen();
        const bool resumable = c.tag != ImportExcelViewController::kMissingFilesAlertTag;
        EXPECT_EQ(shows(screen(), "[Resume]"), resumable) << screen();
        act("alert \"Discard\"");
        EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
        restart();
    }
}

TEST_F(FilesTabTest, ASendToContactsIsNamedAsSuchNotAfterAWorkbookThatDoesNotExist) {
    leaveBatch(4, 2, Road::Account, -1, /*withSource=*/false, {}, false, /*toContacts=*/true);
    start();
    ASSERT_TRUE(untilQuestion());
    EXPECT_TRUE(shows(screen(), "The send to contacts stopped after 2 of 4 messages. Resume it, or discard the rest?"))
        << screen();
    EXPECT_FALSE(shows(screen(), "list.xls")) << screen();
}

TEST_F(FilesTabTest, TheQuestionWaitsForAnAlertAlreadyOnScreen) {
    leaveBatch(3, 3, Road::Account);
    // Such as why the report of the run that just ended could not be written.
    std::make_shared<pf::ui::AlertView>("", "The delivery report list_result.xls could not be written: why.",
                                        std::weak_ptr<pf::ui::AlertViewDelegate>(), "OK")
        ->show();
    start();
    spin(10);
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->message(), "The delivery report list_result.xls could not be written: why.");
    act("alert \"OK\"");
    ASSERT_TRUE(untilQuestion());
    EXPECT_TRUE(shows(screen(), "nothing is left to send.")) << screen();
}

TEST_F(FilesTabTest, ASendWhoseReportCannotBeWrittenCanStillBeGivenUp) {
    leaveBatch(3, 3, Road::Account);
    start();
    ASSERT_TRUE(untilQuestion());
    // The documents folder has gone: no report can be written there.
    fs::remove_all(pf::Sandbox::documents());
    act("alert \"Finish\"");
    std::string s = screen();
    EXPECT_TRUE(shows(s, "The delivery report list_result.xls could not be written: No such file or directory.")) << s;
    EXPECT_FALSE(shows(s, "(error")) << s;
    EXPECT_TRUE(shows(s, "[Keep It] [Discard Without Report]")) << s;
    act("alert \"Keep It\"");
    EXPECT_TRUE(VTSMSSendViewController::hasUnsentMessages());

    // Asked again, the user gives it up.
    act("tab Settings");
    act("tab Files");
    ASSERT_TRUE(untilQuestion());
    act("alert \"Finish\"");
    act("alert \"Discard Without Report\"");
    EXPECT_TRUE(shows(screen(), "The send was discarded without its report.")) << screen();
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
    act("tab Settings");
    act("tab Files");
    spin(5);
    EXPECT_EQ(topAlert(), nullptr);
}

