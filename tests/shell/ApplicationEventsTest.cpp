// What the delegate does while the program runs: files handed over by
// another program, going to the background, and the crash-report mail.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/app/AppTest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileURL.h"
#include "platform/foundation/Sandbox.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/messageui/Outbox.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "shell/RowsenderAppDelegate.h"
#include "shell/ShellPlugIns.h"
#include "shell/TabulinkSite.h"

namespace fs = std::filesystem;
using tabulink::test::AppTest;
using tabulink::test::FakeCrashReporter;
using tabulink::test::readFileBytes;
using tabulink::test::writeFileBytes;

namespace {

// Reads the whole file into a string, byte for byte.
std::string text(const fs::path& path) {
    auto bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A file URL as another program hands it over.
std::string fileURL(const fs::path& path) { return pf::fileURLWithPath(path); }

// The Files tab's root, counting how often it is about to appear.
class CountingFilesScreen : public pf::ui::ViewController {
public:
    // Calls the base first, then counts, so a test can tell whether a hand-over made this screen
    // appear once more.
    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        ++appearances;
    }
    int appearances = 0;
};

// Every test starts with the first-start flow marked done and the app launched, with a counting
// screen standing in as the Files tab's root. inbox, under home, is where files handed over by
// another program are written.
class ApplicationEventsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        filesScreen = std::make_shared<CountingFilesScreen>();
        // Set before launch(), which builds the tabs. The lambda returns the same screen every
        // time, so its counter is the one the tests read.
        ShellPlugIns::setImportExcelViewController([screen = filesScreen] { return screen; });
        markFirstStartDone();
        delegate = launch();
        tabs = delegate->tabBarController();
        inbox = home() / "Inbox";
        fs::create_directories(inbox);
    }
    void TearDown() override {
        // The fixture's references are dropped, tabs first and then the delegate, before the app
        // itself is torn down.
        tabs.reset();
        delegate.reset();
        AppTest::TearDown();
    }

    // Returns whether the app accepted the URL at once. spin() then runs the app so that the copy,
    // any alert and any reload have happened before the test looks at files or screens.
    bool handOver(const std::string& url) {
        bool taken = pf::ui::Application::shared().openURLFromOtherProgram(url);
        spin();
        return taken;
    }
    // Writes a file into the inbox as another program would leave it, with its date set five years
    // back.
    fs::path handedOverFile(const std::string& name, const std::string& contents) {
        fs::path p = inbox / name;
        writeFileBytes(p, contents);
        // Made long ago, so the copy's own date shows.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 5));
        return p;
    }
    // Lists the names of everything directly in the documents folder, hidden names such as .param
    // included. The names are sorted so that comparisons do not depend on the order the directory
    // returns them.
    std::vector<std::string> documentEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(documents())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Gives the top alert only when it carries the overwrite tag; any other alert, or no alert,
    // gives null.
    std::shared_ptr<pf::ui::AlertView> overwriteQuestion() const {
        auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert());
        return alert && alert->tag() == RowsenderAppDelegate::kOverwriteAlertTag ? alert : nullptr;
    }

    std::shared_ptr<CountingFilesScreen> filesScreen;
    std::shared_ptr<RowsenderAppDelegate> delegate;
    std::shared_ptr<pf::ui::TabBarController> tabs;
    fs::path inbox;
};

TEST_F(ApplicationEventsTest, ANewFileLandsWithTheCurrentDateAndTheFilesTabShowsIt) {
    // Tab 2 is selected first, so the switch back to tab 0 after the hand-over can be seen.
    tabs->setSelectedIndex(2);
    spin();
    const fs::path source = handedOverFile("my list.csv", "Name,Mobile\nAnn,555\n");

    EXPECT_TRUE(handOver(fileURL(source)));
    const fs::path copy = documents() / "my list.csv";
    EXPECT_EQ(text(copy), "Name,Mobile\nAnn,555\n");
    EXPECT_FALSE(fs::exists(source));
    // The source has left the inbox, and the delegate records its path as the file it imported.
    EXPECT_EQ(delegate->importedFilePath(), source.string());
    // Dated by the system's clock, which other programs read, not by the
    // program's own (virtual here, and far from the present).
    writeFileBytes(home() / "reference", "made now");
    // Both dates come from file attributes, so the copy is compared with a file written just now
    // on the same disk, within 600 seconds.
    auto attributes = pf::FileManager::attributes(copy);
    auto reference = pf::FileManager::attributes(home() / "reference");
    ASSERT_TRUE(attributes && reference);
    EXPECT_NEAR(attributes->modificationDate.secondsSince1970, reference->modificationDate.secondsSince1970, 600);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_FALSE(topAlert());
}

TEST_F(ApplicationEventsTest, WhileTheFilesTabShowsItReadsTheFolderAgain) {
    // Tab 0 is showing right after launch, so the Files root is already on screen; the hand-over
    // must make it appear exactly once more.
    ASSERT_EQ(tabs->selectedIndex(), 0);
    const int before = filesScreen->appearances;
    EXPECT_TRUE(handOver(fileURL(handedOverFile("list.xls", "xls"))));
    EXPECT_EQ(filesScreen->appearances, before + 1);
    EXPECT_TRUE(fs::exists(documents() / "list.xls"));
}

TEST_F(ApplicationEventsTest, URLsThatNameNoFileAreRefused) {
    const auto before = documentEntries();
    // Other schemes, a file URL with a host, paths that name folders, a relative path and the
    // empty string: none of them names a file. Each one is refused with no alert, nothing lands in
    // documents, and no import is recorded.
    const char* urls[] = {
        "http://example.com/list.xls", "mailto:someone@example.com", "file://server/share/list.xls",
        "file:///",                   "file:///tmp/",               "file:relative/list.xls",
        "",
    };
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(handOver(url));
        EXPECT_FALSE(topAlert());
    }
    EXPECT_EQ(documentEntries(), before);
    EXPECT_EQ(delegate->importedFilePath(), "");
}

TEST_F(ApplicationEventsTest, AnExistingNameIsReplacedOnlyAfterYes) {
    struct Case {
        const char* answer;
        const char* documentsHolds;
        bool handedOverStays;
    };
    // No keeps the user's file and leaves the handed-over one in the inbox. Yes replaces the
    // user's file and moves the source out. Either way, documents holds only .param and list.csv
    // afterwards, so no extra copy is left behind.
    const Case cases[] = {{"No", "the user's own", true}, {"Yes", "handed over", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        writeFileBytes(documents() / "list.csv", "the user's own");
        const fs::path source = handedOverFile("list.csv", "handed over");

        EXPECT_TRUE(handOver(fileURL(source)));
        auto question = overwriteQuestion();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->title(), "");
        EXPECT_EQ(question->message(), "The file list.csv already exists in File Sharing, do you want to overwrite it?");
        EXPECT_EQ(question->buttonTitleAtIndex(0), "No");
        EXPECT_EQ(question->buttonTitleAtIndex(1), "Yes");
        // Nothing moves before the answer.
        EXPECT_EQ(text(documents() / "list.csv"), "the user's own");

        act(std::string("alert \"") + c.answer + "\"");
        // The answer decides what the documents folder holds, and also whether the source is still
        // in the inbox.
        EXPECT_EQ(text(documents() / "list.csv"), c.documentsHolds);
        EXPECT_EQ(fs::exists(source), c.handedOverStays);
        EXPECT_EQ(documentEntries(), (std::vector<std::string>{".param", "list.csv"}));
    }
}

// A copy that fails leaves the user's file as it was, whatever the cause,
// and no half-made copy behind.
TEST_F(ApplicationEventsTest, AFailedReplacementKeepsTheUsersFile) {
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // makes the situation; answers the URL
        bool sourceGoesBeforeTheAnswer;
        const char* usersFile;  // relative to the documents folder
    };
    // There are three ways for the copy to fail after Yes: the source disappears while the
    // question is up, reading the source fails, or a folder already has the target name.
    const Case cases[] = {
        {"the handed-over file went away",
         [&] {
             writeFileBytes(documents() / "list.csv", "the user's own");
             return fileURL(handedOverFile("list.csv", "handed over"));
         },
         true, "list.csv"},
        // Reading this file fails part-way with an input/output error.
        {"reading fails",
         [&] {
             writeFileBytes(documents() / "mem", "the user's own");
             return std::string("file:///proc/self/mem");
         },
         false, "mem"},
        {"a folder has the name",
         [&] {
             fs::create_directories(documents() / "list.csv");
             writeFileBytes(documents() / "list.csv" / "inside", "the user's own");
             return fileURL(handedOverFile("list.csv", "handed over"));
         },
         false, "list.csv/inside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // prepare creates the user's file first, so the listing taken next already counts it.
        const std::string url = c.prepare();
        const auto before = documentEntries();
        EXPECT_TRUE(handOver(url));
        ASSERT_TRUE(overwriteQuestion());
        // Removed after the question is shown and before Yes, so the copy finds nothing to take.
        if (c.sourceGoesBeforeTheAnswer) fs::remove(inbox / "list.csv");
        act("alert \"Yes\"");
        // The user is told the file was not taken in.
        auto failure = std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert());
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->message().find("could not be copied into File Sharing"), std::string::npos);
        act("alert \"OK\"");

        // Compared with the listing taken after prepare ran. The user's file or folder is still
        // counted, and any half-written copy would show up as an extra name.
        EXPECT_EQ(documentEntries(), before);
        EXPECT_EQ(text(documents() / c.usersFile), "the user's own");
        // Nothing was taken in, so the handed-over file stays.
        if (!c.sourceGoesBeforeTheAnswer && std::string(c.usersFile) != "mem") {
            EXPECT_TRUE(fs::exists(inbox / "list.csv"));
        }
        // Each case removes what it made, so the next case's listing does not carry it over.
        fs::remove_all(documents() / "list.csv");
        fs::remove_all(documents() / "mem");
        fs::remove_all(inbox / "list.csv");
    }
}

// A file that cannot be taken in leaves nothing behind, and the user is told
// why.
TEST_F(ApplicationEventsTest, AFailedCopyOfANewFileLeavesNothingBehind) {
    // A folder and a named pipe in the inbox, with names that end like spreadsheet files. mkfifo
    // must succeed, or the pipe case would test nothing.
    fs::create_directories(inbox / "folder.xls");
    ASSERT_EQ(::mkfifo((inbox / "pipe.csv").c_str(), 0600), 0);
    const struct {
        std::string url;
        const char* message;
    } cases[] = {
        {"file:///proc/self/mem", "The file mem could not be copied into File Sharing: "},
        {fileURL(inbox / "folder.xls"), "The file folder.xls could not be copied into File Sharing: it is not a plain file"},
        {fileURL(inbox / "pipe.csv"), "The file pipe.csv could not be copied into File Sharing: it is not a plain file"},
        {fileURL(inbox / "gone.csv"), "The file gone.csv could not be copied into File Sharing: it is not there any more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_TRUE(handOver(c.url));
        auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert());
        ASSERT_TRUE(alert);
        // rfind at position 0 checks that the message starts with the expected text. For the /proc
        // case only the start is fixed, and the reason after the colon is left open.
        EXPECT_EQ(alert->message().rfind(c.message, 0), 0u) << alert->message();
        act("alert \"OK\"");
        // After each failure, documents holds only .param, so no partial copy stays.
        EXPECT_EQ(documentEntries(), (std::vector<std::string>{".param"}));
    }
    // The failed hand-over leaves the folder in the inbox.
    EXPECT_TRUE(fs::exists(inbox / "folder.xls"));
}

// The names of the program's own folders in the documents folder are never
// taken, whatever is handed over under them.
TEST_F(ApplicationEventsTest, ANameTheProgramKeepsForItselfIsRefused) {
    // The params file is read first, so it can be checked as untouched after both names are
    // refused.
    const std::string params = text(documents() / ".param" / "globalparams.plist");
    for (const char* name : {".param", ".database"}) {
        SCOPED_TRACE(name);
        const fs::path source = handedOverFile(name, "handed over");
        EXPECT_TRUE(handOver(fileURL(source)));
        auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert());
        ASSERT_TRUE(alert);
        // Refused outright: the alert is not the overwrite question, even though .param already
        // exists in documents.
        EXPECT_NE(alert->tag(), RowsenderAppDelegate::kOverwriteAlertTag);
        EXPECT_EQ(alert->message(), std::string("The file ") + name + " could not be copied into File Sharing: The name " +
                                        name + " is kept for the app's own files.");
        act("alert \"OK\"");
        // Nothing was taken in, so the handed-over file is still in the inbox.
        EXPECT_TRUE(fs::exists(source));
    }
    EXPECT_EQ(text(documents() / ".param" / "globalparams.plist"), params);
    EXPECT_FALSE(fs::exists(documents() / ".database"));
}

// A screen pushed over the Files list is the one the user sees: it is the
// one told to read the documents folder again.
TEST_F(ApplicationEventsTest, WhileTheFilesTabShowsAPushedScreenThatScreenReadsTheFolderAgain) {
    auto pushed = std::make_shared<CountingFilesScreen>();
    // The Files tab's navigation controller gets a second counting screen pushed over the root.
    // Only the screen on top may count the hand-over.
    auto nav = std::dynamic_pointer_cast<pf::ui::NavigationController>(tabs->viewControllers()[0]);
    ASSERT_TRUE(nav);
    nav->pushViewController(pushed, false);
    spin();
    const int rootBefore = filesScreen->appearances;
    const int pushedBefore = pushed->appearances;
    EXPECT_TRUE(handOver(fileURL(handedOverFile("list.xls", "xls"))));
    EXPECT_EQ(pushed->appearances, pushedBefore + 1);
    EXPECT_EQ(filesScreen->appearances, rootBefore);
}

TEST_F(ApplicationEventsTest, AFileHandedOverFromTheDocumentsFolderItselfStays) {
    // Handed over from the documents folder itself. Even after Yes, the file keeps the contents it
    // had.
    writeFileBytes(documents() / "list.csv", "the user's own");
    EXPECT_TRUE(handOver(fileURL(documents() / "list.csv")));
    ASSERT_TRUE(overwriteQuestion());
    act("alert \"Yes\"");
    EXPECT_EQ(text(documents() / "list.csv"), "the user's own");
}

TEST_F(ApplicationEventsTest, GoingToTheBackgroundSavesTheSelectedContactsUnlessTheyAreReloading) {
    for (bool updating : {false, true}) {
        SCOPED_TRACE(updating ? "reloading" : "idle");
        int saves = 0;
        // The hook takes two functions: one says whether the selection is reloading, the other
        // saves it and is counted here. Going to the background saves once when idle and not at
        // all while reloading. Coming back adds no further save.
        ShellPlugIns::setContactsSelection({[updating] { return updating; }, [&saves] { ++saves; }});
        pf::ui::Application::shared().enterBackground();
        pf::ui::Application::shared().enterForeground();
        EXPECT_EQ(saves, updating ? 0 : 1);
    }
}

// APP_REPORT_CRASH is set to Yes, and a reporter with a pending report, its data and a log is
// installed, all before launch. The launch must then put the crash-report offer on top, and each
// test answers that offer.
class CrashReportMailTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        storeParams({{"APP_REPORT_CRASH", "Yes"}});
        reporter = std::make_shared<FakeCrashReporter>();
        reporter->pending = true;
        reporter->reportData = pf::Data{{1}};
        reporter->crashLog = "Process: tabulink\n";
        ShellPlugIns::setCrashReporter(reporter);
        markFirstStartDone();
        delegate = launch();
        ASSERT_TRUE(topAlert());
        ASSERT_EQ(topAlert()->tag(), RowsenderAppDelegate::kCrashReportAlertTag);
    }
    void TearDown() override {
        delegate.reset();
        AppTest::TearDown();
    }
    std::shared_ptr<pf::messageui::MailComposeViewController> composer() const {
        return std::dynamic_pointer_cast<pf::messageui::MailComposeViewController>(
            delegate->tabBarController()->presentedViewController());
    }

    std::shared_ptr<FakeCrashReporter> reporter;
    std::shared_ptr<RowsenderAppDelegate> delegate;
};

TEST_F(CrashReportMailTest, WithoutANetworkOrAMailAccountTheUserIsTold) {
    struct Case {
        bool network;
        bool mail;
        const char* message;
    };
    const Case cases[] = {
        {false, true, "You have no internet connection."},
        {false, false, "You have no internet connection."},
        {true, false, "Your iPhone is not configured to send emails."},
    };
    // The offer is answered by calling the delegate directly with button 1, so the same alert
    // serves all three cases. Without a network, the network message is shown even when mail is
    // not set up either.
    auto offer = topAlert();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        setNetworkReachable(c.network);
        pf::Device::shared().setCanSendMail(c.mail);
        delegate->alertViewClickedButtonAtIndex(static_cast<pf::ui::AlertView&>(*offer), 1);
        spin();
        auto warning = std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert());
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->title(), "Warning");
        EXPECT_EQ(warning->message(), c.message);
        ASSERT_EQ(warning->numberOfButtons(), 1);
        EXPECT_EQ(warning->buttonTitleAtIndex(0), "I know");
        EXPECT_FALSE(composer());
        act("alert \"I know\"");
    }
}

TEST_F(CrashReportMailTest, OKMailsTheCrashLogToSupport) {
    setNetworkReachable(true);
    // OK on the offer opens a composer addressed to support. It has no copy recipients, an empty
    // body, and the reporter's log as its only plain-text attachment.
    act("alert \"OK\"");
    auto mail = composer();
    ASSERT_TRUE(mail);
    const auto message = mail->message();
    EXPECT_EQ(message.to, (std::vector<std::string>{TabulinkSite::kSupportEmail}));
    EXPECT_TRUE(message.cc.empty());
    EXPECT_EQ(message.subject, "Tabulink Crash Report");
    EXPECT_EQ(message.body, "");
    EXPECT_FALSE(message.bodyIsHTML);
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].fileName, "Tabulink.crash");
    EXPECT_EQ(message.attachments[0].mimeType, "text/plain");
    const std::string attached(message.attachments[0].data.bytes.begin(), message.attachments[0].data.bytes.end());
    EXPECT_EQ(attached, "Process: tabulink\n");

    act("send");
    spin(1);
    EXPECT_FALSE(composer());
    EXPECT_FALSE(topAlert());
    // After sending, the composer and the offer are both gone, and something has been written to
    // the outbox folder.
    EXPECT_FALSE(fs::is_empty(pf::messageui::Outbox::folder()));
}

TEST_F(CrashReportMailTest, CancelMailsNothing) {
    setNetworkReachable(true);
    // Cancel opens no composer and leaves no alert behind.
    act("alert \"Cancel\"");
    EXPECT_FALSE(composer());
    EXPECT_FALSE(topAlert());
}

}  // namespace
