// The file chooser as a user drives it: the list of the documents folder,
// searching it, create mode's names and the overwrite question, ticking,
// mailing, deleting and opening files in another program, and the WiFi
// button.
#include "compose/VTChooseFileViewController.h"

#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/search/VTSearchIndex.h"
#include "core/search/VTSearchResult.h"
#include "core/util/VTContactsUtil.h"
#include "core/util/VTFileObject.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/photos/Image.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/DocumentInteractionController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "shell/ShellPlugIns.h"
#include "tests/compose/ComposeTestSupport.h"
#include "tests/platform/photos/PhotoFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Takes what the chooser hands over.
class Receiver : public VTChooseFileViewControllerDelegate {
public:
    // Each path is appended in the order it arrives, so a test can compare the whole sequence of
    // hand-overs with one expected vector.
    void vtChooseFileViewController_chooseFilePath(VTChooseFileViewController&, const std::string& path) override {
        chosen.push_back(path);
    }
    // Counts cancel callbacks; create mode's Cancel button is expected to raise this to exactly
    // one.
    void vtChooseFileViewControllerDidCancel(VTChooseFileViewController&) override { ++cancels; }
    std::vector<std::string> chosen;
    int cancels = 0;
};

// Records the hook's calls.
class HookedChooser : public VTChooseFileViewController {
public:
    // Replaces the hook without calling the base version. The tap test still expects the Receiver
    // to get the path, which shows that the chooser reaches its delegate even when this hook is
    // overridden.
    void processChooseFilePath(const std::string& path) override { hooked.push_back(path); }
    std::vector<std::string> hooked;
};

class FileChooserTest : public tabulink::test::ComposeTest {
protected:
    // Documents is emptied and the shared document-interaction and plug-in registries are reset
    // before each test. This keeps files, hand-overs and a WiFi factory from one test out of the
    // next. Each test also gets a fresh Receiver.
    void SetUp() override {
        ComposeTest::SetUp();
        emptyDocuments();
        pf::ui::DocumentInteractionController::reset();
        ShellPlugIns::reset();
        receiver = std::make_shared<Receiver>();
    }
    // Repeats the cleanup after the base teardown, so the documents folder is left empty for
    // whatever runs next.
    void TearDown() override {
        ComposeTest::TearDown();
        emptyDocuments();
        pf::ui::DocumentInteractionController::reset();
        ShellPlugIns::reset();
    }

    static fs::path documents() { return pf::Sandbox::documents(); }
    // Errors go into ec instead of being thrown, so a folder that is missing or cannot be read
    // just leaves nothing to remove.
    static void emptyDocuments() {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(documents(), ec)) fs::remove_all(entry.path(), ec);
    }
    // A file of `bytes` bytes, modified `age` seconds before a fixed day.
    static void makeFile(const std::string& name, std::size_t bytes = 10, double age = 0) {
        // The file's contents are `bytes` copies of 'x', which lets the mail test check attachment
        // data byte for byte.
        const fs::path p = documents() / name;
        tabulink::test::writeFileBytes(p, std::string(bytes, 'x'));
        // An age of 100 gives a time 100 seconds before an age of 0. A negative age, as used for
        // d.xls, puts the file after all the others, so it sorts as the newest.
        const double when = 1'600'000'000 - age;
        // Access and modification times are both set to the same whole second; the result of
        // utimes is not checked.
        struct timeval times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
        times[0].tv_usec = times[1].tv_usec = 0;
        ::utimes(p.c_str(), times);
    }
    // The chooser's documents path and the name are joined by plain concatenation with no
    // separator added; every expected path in these tests is built this way.
    static std::string path(const std::string& name) { return VTContactsUtil::documentFilePath() + name; }

    // Passing in an existing chooser lets a test set endings or a sort type before it first
    // appears. Mode, delegate and title are set before the push, and spin lets the first load of
    // the list finish before the test looks at it.
    std::shared_ptr<VTChooseFileViewController> open(bool create, bool multiSelect = false,
                                                     std::shared_ptr<VTChooseFileViewController> chooser = nullptr) {
        if (!chooser) chooser = std::make_shared<VTChooseFileViewController>();
        chooser->setAllowCreate(create);
        chooser->setAllowMultiSelect(multiSelect);
        chooser->setDelegate(receiver);
        chooser->setNavTitle("Files");
        // A plain controller is the navigation root, so the chooser is pushed over something and
        // has a screen to pop back to.
        showInNavigation(std::make_shared<pf::ui::ViewController>());
        nav->pushViewController(chooser, false);
        spin();
        return chooser;
    }

    // Tapping and clearing first means an earlier query's text is never extended. The wait needs
    // both a result and the index's query equal to `text`, so a result left over from the previous
    // query is not accepted. Detached work is then drained before the screen is read.
    void search(const std::shared_ptr<VTChooseFileViewController>& chooser, const std::string& text) {
        act("tap \"Search\"");
        act("clear");
        act("type \"" + text + "\"");
        EXPECT_TRUE(runUntil([&] {
            return chooser->searchResult() != nullptr && chooser->index()->queryString() == text;
        }));
        EXPECT_TRUE(pf::waitForDetachedWork(30));
        spin();
    }

    // Types a name in create mode and taps Done.
    void giveName(const std::string& name) {
        // The field is cleared before typing, so each case starts from an empty name whatever the
        // last case left behind.
        act("tap \"Input file name\"");
        act("clear");
        act("type \"" + name + "\"");
        act("tap \"Done\"");
    }

    std::shared_ptr<Receiver> receiver;
};

}  // namespace

// --- The list ----------------------------------------------------------------------

TEST_F(FileChooserTest, TheListHoldsTheFilesOfItsEndingsWithSizeAndDate) {
    // The three files with matching endings differ in size and age: b is 100 s older than A, c is
    // 50 s older, and A is the newest. The hidden file, the folder ending in .xls and the .txt
    // file are expected to stay out of the list.
    makeFile("b.xls", 2048, 100);
    makeFile("A.xls", 10, 0);
    makeFile("c.csv", 5000, 50);
    makeFile(".hidden.xls");
    fs::create_directories(documents() / "folder.xls");
    makeFile("notes.txt");

    auto chooser = std::make_shared<VTChooseFileViewController>();
    // Endings have to be set before the chooser appears, which is why it is built here and handed
    // to open().
    chooser->setFileExtensions({"xls", "csv"});
    open(false, false, chooser);
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& f : chooser->files()) out.push_back(f->fileName);
        return out;
    };
    // By default the files are listed by name.
    EXPECT_EQ(names(), (std::vector<std::string>{"A.xls", "b.xls", "c.csv"}));

    // The expected date uses medium date and medium time styles, applied to b.xls's time 100
    // seconds before the fixed time.
    const std::string date = pf::DateFormatter::withStyles(pf::DateFormatter::Style::Medium,
                                                           pf::DateFormatter::Style::Medium)
                                 .stringFromDate(pf::Date{1'600'000'000 - 100});
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [Refresh] Files [WiFi]")) << s;
    EXPECT_TRUE(shows(s, "-- File Sharing --")) << s;
    // 2048 bytes shows as 2 KB. The row is 0.1 because b.xls sorts second.
    EXPECT_TRUE(shows(s, "[0.1] b.xls | 2 KB | " + date + "\n")) << s;
    EXPECT_TRUE(shows(s, "[0.2] c.csv | 4 KB | ")) << s;  // 5000 bytes: 4 whole kilobytes
    EXPECT_FALSE(shows(s, "vt_uncheckedImage")) << s;      // no tick boxes without multi-select
    EXPECT_FALSE(shows(s, "Photo Library")) << s;

    // By date, newest first; a new file shows after Refresh.
    nav->popViewController(false);
    spin();
    chooser = std::make_shared<VTChooseFileViewController>();
    chooser->setFileExtensions({"xls", "csv"});
    // Sort type 1 with ages A 0, c 50 and b 100 gives A, c, b, which is newest first.
    chooser->setFileSortType(1);
    open(false, false, chooser);
    EXPECT_EQ(names(), (std::vector<std::string>{"A.xls", "c.csv", "b.xls"}));
    // An age of -10 makes d.xls ten seconds newer than A.xls. It appears only after Refresh, and
    // then at the top, row 0.0.
    makeFile("d.xls", 1, -10);
    act("tap \"Refresh\"");
    EXPECT_EQ(names(), (std::vector<std::string>{"d.xls", "A.xls", "c.csv", "b.xls"}));
    EXPECT_TRUE(shows(screen(), "[0.0] d.xls"));
}

TEST_F(FileChooserTest, ATapChoosesTheFileThroughTheHookThenTheDelegate) {
    makeFile("a.xls");
    makeFile("b.xls");
    // Expecting an entry in both `hooked` and `chosen` checks that the hook runs and that the
    // delegate is told as well.
    auto chooser = std::make_shared<HookedChooser>();
    open(false, false, chooser);
    act("tap-row \"b.xls\"");
    EXPECT_EQ(chooser->hooked, (std::vector<std::string>{path("b.xls")}));
    EXPECT_EQ(receiver->chosen, (std::vector<std::string>{path("b.xls")}));
    EXPECT_EQ(nav->topViewController(), chooser);  // it never leaves by itself
}

TEST_F(FileChooserTest, SearchingListsTheHitsAndTheirTicksAndCancelBringsTheListBack) {
    makeFile("harbour trip.xls");
    makeFile("Orchard.xls");
    makeFile("dinner.xls");
    // Multi-select is on so that the search hit carries a tick box the test can tap.
    auto chooser = open(false, true);

    // "arb" occurs only in "harbour trip": "Orchard" holds "ar" but not "arb", and "dinner" holds
    // neither.
    search(chooser, "arb");
    std::string s = screen();
    EXPECT_TRUE(shows(s, "harbour trip.xls")) << s;
    EXPECT_FALSE(shows(s, "Orchard")) << s;
    EXPECT_FALSE(shows(s, "dinner")) << s;
    auto& table = *chooser->myTableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 1);
    // The hit's word is marked in the name.
    auto cell = table.cellForRow({0, 0});
    ASSERT_NE(cell, nullptr);
    // Gathers the text of every attributed run in the cell's labels. Exactly one run, "arb", means
    // only the matched part of the name is marked.
    std::vector<std::string> marked;
    for (const auto& v : cell->contentView()->subviews())
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(v))
            for (const auto& run : label->attributedText().runs)
                marked.push_back(pf::substringUtf16(label->text(), run.location, run.length));
    EXPECT_EQ(marked, (std::vector<std::string>{"arb"}));

    // Ticking a hit ticks its file; a tap on it chooses it.
    act("tap \"vt_uncheckedImage\" row \"harbour trip.xls\"");
    EXPECT_EQ(chooser->selectedCount(), 1);
    // The hit's tick shows up on the matching entry in files(), which is found by name through
    // getIndexWithFileName.
    EXPECT_TRUE(chooser->files()[static_cast<std::size_t>(chooser->getIndexWithFileName("harbour trip.xls"))]->selected);
    act("tap-row \"harbour trip.xls\"");
    EXPECT_EQ(receiver->chosen, (std::vector<std::string>{path("harbour trip.xls")}));

    // The search stays when the list is read again.
    chooser->viewWillAppear(false);
    EXPECT_TRUE(runUntil([&] { return chooser->searchResult() != nullptr; }));
    spin();
    EXPECT_EQ(table.numberOfRowsInSection(0), 1);

    // A query with no hits leaves the table with zero rows.
    search(chooser, "zebra");
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    // Cancel empties the search field and brings back all three files. The tick set while
    // searching is still counted afterwards.
    act("tap \"Cancel\"");
    s = screen();
    EXPECT_TRUE(shows(s, "Field \"Search\": \"\"\n")) << s;
    EXPECT_EQ(table.numberOfRowsInSection(0), 3);
    EXPECT_EQ(chooser->selectedCount(), 1);
}

// --- Create mode -------------------------------------------------------------------

TEST_F(FileChooserTest, ANewNameGetsTheDefaultEndingUnlessItHasIt) {
    // Trimmed names get the default .xls ending unless they already end in it. Other endings are
    // kept and not replaced, so "list.csv" becomes "list.csv.xls", and spaces at both ends are
    // dropped.
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {
        {"Report", "Report.xls"},
        {"report.XLS", "report.XLS"},  // the ending is found without regard to case
        {"list.csv", "list.csv.xls"},
        {"  spaced name ", "spaced name.xls"},
        {"a.b", "a.b.xls"},
        {"..x", "..x.xls"},  // dots are no problem where no folder is named
    };
    // Create mode swaps the Refresh and WiFi buttons for Cancel and Done and adds a "File name"
    // section.
    auto chooser = open(true);
    EXPECT_TRUE(shows(screen(), "Navigation: [Cancel] Files [Done]"));
    EXPECT_TRUE(shows(screen(), "-- File name --"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // `chosen` is cleared for each case so each check sees only that case's hand-over. The
        // alert stack must stay empty because none of these names exists yet.
        receiver->chosen.clear();
        giveName(c.typed);
        EXPECT_EQ(receiver->chosen, (std::vector<std::string>{path(c.saved)}));
        EXPECT_EQ(pf::ui::AlertStack::shared().top(), nullptr);
    }

    // Without a default ending the name stays as typed.
    chooser->setDefaultFileExtension("");
    receiver->chosen.clear();
    giveName("plain");
    EXPECT_EQ(receiver->chosen, (std::vector<std::string>{path("plain")}));

    // An empty name does nothing, without a word.
    receiver->chosen.clear();
    // A name made only of spaces trims to nothing: there is no hand-over and no notice HUD.
    giveName("   ");
    EXPECT_TRUE(receiver->chosen.empty());
    EXPECT_EQ(chooser->notifyHUD(), nullptr);

    // Cancel in create mode reaches the delegate exactly once.
    act("tap \"Cancel\"");
    EXPECT_EQ(receiver->cancels, 1);
}

TEST_F(FileChooserTest, ANameThatWouldLeaveTheDocumentsFolderIsRefused) {
    // Any name holding "/" gets the same refusal, including ones that begin with "../"; a name
    // with an embedded NUL gets it too. "." and ".." count as no name, and ".param" and
    // ".database" are refused as reserved.
    const struct {
        std::string typed;
        const char* says;
    } cases[] = {
        {"../x", "A file name cannot hold \"/\"."},
        {"/x", "A file name cannot hold \"/\"."},
        {"a/b", "A file name cannot hold \"/\"."},
        {"../../Library/Preferences/Tabulink.plist", "A file name cannot hold \"/\"."},
        {std::string("a\0b", 3), "A file name cannot hold \"/\"."},
        {".", "Please give the file a name."},
        {"..", "Please give the file a name."},
        {".param", "The name .param is kept for the app's own files."},
        {".database", "The name .database is kept for the app's own files."},
    };
    // Every case must give the same message with and without a default ending, so a name such as
    // ".param" is judged as typed, not after ".xls" is added. A fresh chooser is opened for each
    // of the two modes.
    for (const bool withEnding : {true, false}) {
        auto chooser = std::make_shared<VTChooseFileViewController>();
        if (!withEnding) chooser->setDefaultFileExtension("");
        open(true, false, chooser);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed + (withEnding ? " with ending" : " without"));
            // The text is set on the field directly instead of typed, so the NUL byte in the fifth
            // case reaches the chooser unchanged.
            chooser->fileNameTextField()->setText(c.typed);
            act("tap \"Done\"");
            EXPECT_TRUE(receiver->chosen.empty());
            // Each refused name has to bring up a notice HUD; that HUD is where the expected
            // message is read from.
            ASSERT_NE(chooser->notifyHUD(), nullptr);
            EXPECT_TRUE(shows(screen(), c.says)) << screen();
            spin(5);  // the notice goes
        }
    }
}

TEST_F(FileChooserTest, ATakenNameIsReplacedOnlyAfterTheQuestionWhichNamesTheFileThere) {
    // Two files exist, one of them with an upper-case name, and a folder named folder.xls takes a
    // third name.
    makeFile("Report.xls");
    makeFile("SHOUT.xls");
    fs::create_directories(documents() / "folder.xls");
    auto chooser = open(true);

    // No leaves everything as it was.
    giveName("Report");
    std::string s = screen();
    // The question names the file with its .xls ending, not the bare name that was typed.
    EXPECT_TRUE(shows(s, "Alert\n  The file Report.xls already exists in File Sharing, do you want to "
                         "overwrite it?\n  [No] [Yes]"))
        << s;
    act("alert \"No\"");
    EXPECT_TRUE(receiver->chosen.empty());
    EXPECT_EQ(nav->topViewController(), chooser);

    // The field still holds "Report", so Done asks the same question again, and this time Yes
    // hands over the full path.
    act("tap \"Done\"");
    act("alert \"Yes\"");
    EXPECT_EQ(receiver->chosen, (std::vector<std::string>{path("Report.xls")}));

    // Taken without regard to case, as the free-name rule counts it: the
    // question and the answer are about the file that is there.
    receiver->chosen.clear();
    // "shout" becomes "shout.xls" and matches SHOUT.xls. Both the question and the path that is
    // handed over use the existing file's capitals.
    giveName("shout");
    EXPECT_TRUE(shows(screen(), "The file SHOUT.xls already exists"));
    act("alert \"Yes\"");
    EXPECT_EQ(receiver->chosen, (std::vector<std::string>{path("SHOUT.xls")}));

    // A folder cannot be replaced.
    receiver->chosen.clear();
    // A folder with the name gets a notice instead of the overwrite question, and nothing is
    // handed over.
    giveName("folder");
    EXPECT_EQ(pf::ui::AlertStack::shared().top(), nullptr);
    EXPECT_TRUE(shows(screen(), "folder.xls is a folder in File Sharing; please choose another name."));
    EXPECT_TRUE(receiver->chosen.empty());

    // The question is asked exactly for the names the free-name rule would
    // move on from.
    for (const char* typed : {"Report", "report", "REPORT.XLS", "Shout", "fresh", "Report 2"}) {
        SCOPED_TRACE(typed);
        // Lets the notice from the round before go away before the next name is tried.
        spin(5);
        receiver->chosen.clear();
        std::string name = typed;
        if (!pf::lowercase(name).ends_with(".xls")) name += ".xls";
        const bool taken = VTContactsUtil::unusedFileNameInSharingFolder(name) != name;
        giveName(typed);
        const bool asked = pf::ui::AlertStack::shared().top() != nullptr;
        EXPECT_EQ(asked, taken);
        // Answering No keeps the chooser up for the next name. A free name is handed over at once,
        // so `chosen` stays empty exactly when the name is taken.
        if (asked) act("alert \"No\"");
        EXPECT_EQ(receiver->chosen.empty(), taken);
    }
}

// In create mode the existing files are listed in section 1, under the name field. A tap copies
// the file's name into the field without choosing it. Done then asks the overwrite question
// because that file exists.
TEST_F(FileChooserTest, InCreateModeATapOnAFileTakesItsName) {
    makeFile("older list.xls");
    auto chooser = open(true);
    EXPECT_TRUE(shows(screen(), "[1.0] older list.xls"));
    act("tap-row \"older list.xls\"");
    EXPECT_EQ(chooser->fileNameTextField()->text(), "older list.xls");
    EXPECT_TRUE(receiver->chosen.empty());
    act("tap \"Done\"");
    act("alert \"Yes\"");
    EXPECT_EQ(receiver->chosen, (std::vector<std::string>{path("older list.xls")}));
}

// --- Ticks and the toolbar ---------------------------------------------------------

TEST_F(FileChooserTest, TicksCountInTheTitleAndEnableOpenInForExactlyOne) {
    // Five 10-byte files. The row shows 10 bytes as 0 KB because sizes are whole kilobytes, as
    // 5000 bytes showed 4 KB above.
    for (const char* name : {"1.xls", "2.xls", "3.xls", "4.xls", "5.xls"}) makeFile(name);
    auto chooser = open(false, true);
    std::string s = screen();
    EXPECT_TRUE(shows(s, "[0.0] 1.xls | 0 KB | ")) << s;
    // Multi-select shows every tick box off, and there is no toolbar until a file is ticked.
    EXPECT_TRUE(shows(s, "[Tick: off]")) << s;
    EXPECT_FALSE(shows(s, "Toolbar:")) << s;

    act("tap \"vt_uncheckedImage\" row \"2.xls\"");
    s = screen();
    // The title gains ticked/total: one of five files gives "1/5".
    EXPECT_TRUE(shows(s, "Files / 1/5")) << s;
    EXPECT_TRUE(shows(s, "Toolbar: [Mail] [Open In] [Delete]")) << s;
    // Open In is enabled when exactly one file is ticked.
    EXPECT_TRUE(chooser->barButtonOpenIn()->isEnabled());

    act("tap \"vt_uncheckedImage\" row \"4.xls\"");
    s = screen();
    EXPECT_TRUE(shows(s, "Files / 2/5")) << s;
    // With two files ticked, Open In is shown disabled.
    EXPECT_TRUE(shows(s, "[Open In] (disabled)")) << s;
    EXPECT_EQ(chooser->getSelectedCount(), 2);

    // The ticks outlast a reload of the list; a file gone takes its tick along.
    fs::remove(documents() / "4.xls");
    act("tap \"Refresh\"");
    EXPECT_EQ(chooser->selectedCount(), 1);
    EXPECT_TRUE(shows(screen(), "Files / 1/4"));

    // Unticking the last file removes the toolbar and the count from the title.
    act("tap \"vt_checkedImage\" row \"2.xls\"");
    s = screen();
    EXPECT_FALSE(shows(s, "Toolbar:")) << s;
    EXPECT_FALSE(shows(s, "/4")) << s;
    EXPECT_EQ(chooser->selectedCount(), 0);
}

TEST_F(FileChooserTest, TickedFilesAreDeletedAfterTheQuestion) {
    // Two of the three files are ticked. The delete icon brings up an action sheet whose button
    // gives the number of ticked files.
    for (const char* name : {"keep.xls", "old1.xls", "old2.xls"}) makeFile(name);
    auto chooser = open(false, true);
    act("tap \"vt_uncheckedImage\" row \"old1.xls\"");
    act("tap \"vt_uncheckedImage\" row \"old2.xls\"");
    act("tap \"vt_deleteContactsIcon\"");
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Action sheet\n  [Delete 2 Files] [Cancel]")) << s;
    // Cancel on the sheet deletes nothing and leaves both ticks in place.
    act("alert \"Cancel\"");
    EXPECT_TRUE(fs::exists(documents() / "old1.xls"));
    EXPECT_EQ(chooser->selectedCount(), 2);

    act("tap \"vt_deleteContactsIcon\"");
    // Confirming removes both files and reloads the list with keep.xls at 0.0. It also clears the
    // ticks, hides the toolbar and puts the navigation bar back as it was.
    act("alert \"Delete 2 Files\"");
    EXPECT_FALSE(fs::exists(documents() / "old1.xls"));
    EXPECT_FALSE(fs::exists(documents() / "old2.xls"));
    EXPECT_TRUE(fs::exists(documents() / "keep.xls"));
    s = screen();
    EXPECT_TRUE(shows(s, "[0.0] keep.xls")) << s;
    EXPECT_FALSE(shows(s, "old1")) << s;
    EXPECT_FALSE(shows(s, "Toolbar:")) << s;
    EXPECT_TRUE(shows(s, "Navigation: [Refresh] Files [WiFi]")) << s;
    EXPECT_EQ(chooser->selectedCount(), 0);
}

TEST_F(FileChooserTest, AFileThatCannotBeDeletedIsNamedAndStaysListed) {
    makeFile("stuck.xls");
    makeFile("gone.xls");
    auto chooser = open(false, true);
    act("tap \"vt_uncheckedImage\" row \"stuck.xls\"");
    act("tap \"vt_uncheckedImage\" row \"gone.xls\"");
    // The folder takes no changes.
    fs::permissions(documents(), fs::perms::owner_write, fs::perm_options::remove);
    // If the process can still write, for example when running as root, the failure cannot be
    // provoked here. The right is restored and the test is skipped.
    if (::access(documents().c_str(), W_OK) == 0) {
        fs::permissions(documents(), fs::perms::owner_write, fs::perm_options::add);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    act("tap \"vt_deleteContactsIcon\"");
    act("alert \"Delete 2 Files\"");
    // The right is restored at once after the attempt, so TearDown can empty the folder again.
    fs::permissions(documents(), fs::perms::owner_write, fs::perm_options::add);
    const std::string s = screen();
    // The files were ticked stuck first and gone second, but the message lists gone.xls first,
    // which is list order. Both ticks remain.
    EXPECT_TRUE(shows(s, "Could not delete gone.xls, stuck.xls.")) << s;
    EXPECT_TRUE(shows(s, "stuck.xls")) << s;
    EXPECT_EQ(chooser->selectedCount(), 2);
}

TEST_F(FileChooserTest, TickedFilesAreMailedWithTheirContents) {
    // Sizes of 3, 5 and 7 bytes tell the attachments apart. b.xls is never ticked.
    makeFile("a.csv", 3);
    makeFile("b.xls", 5);
    makeFile("c.xls", 7);
    auto chooser = std::make_shared<VTChooseFileViewController>();
    chooser->setFileExtensions({"xls", "csv"});
    open(false, true, chooser);
    act("tap \"vt_uncheckedImage\" row \"c.xls\"");
    // c.xls is ticked before a.csv, yet a.csv is the first attachment, so attachments follow list
    // order rather than tick order.
    act("tap \"vt_uncheckedImage\" row \"a.csv\"");
    act("tap \"vt_emailIcon\"");
    auto mail = std::dynamic_pointer_cast<pf::messageui::MailComposeViewController>(window->topPresentedController());
    ASSERT_NE(mail, nullptr);
    const auto message = mail->message();
    EXPECT_EQ(message.subject, "Files from Tabulink");
    EXPECT_EQ(message.body, "");
    ASSERT_EQ(message.attachments.size(), 2u);
    EXPECT_EQ(message.attachments[0].fileName, "a.csv");
    // The .csv file is attached with the same MIME type as the spreadsheet files.
    EXPECT_EQ(message.attachments[0].mimeType, "application/vnd.ms-excel");
    EXPECT_EQ(message.attachments[0].data.bytes, std::vector<std::uint8_t>(3, 'x'));
    EXPECT_EQ(message.attachments[1].fileName, "c.xls");
    EXPECT_EQ(message.attachments[1].data.bytes.size(), 7u);
    // Cancelling the composer dismisses it, leaving the navigation controller on top.
    act("cancel");
    EXPECT_EQ(window->topPresentedController(), nav);

    // A ticked file that went away meanwhile: the user is told, no mail.
    fs::remove(documents() / "c.xls");
    act("tap \"vt_emailIcon\"");
    EXPECT_EQ(window->topPresentedController(), nav);
    EXPECT_TRUE(shows(screen(), "The file c.xls could not be read"));

    // Without a mail account the user is told too.
    spin(5);
    pf::Device::shared().setCanSendMail(false);
    act("tap \"vt_emailIcon\"");
    EXPECT_EQ(window->topPresentedController(), nav);
    EXPECT_TRUE(shows(screen(), "Your iPhone is not configured to send emails."));
}

TEST_F(FileChooserTest, OpenInOffersTheProgramsThatTakeTheFileOrSaysThereAreNone) {
    // SetUp reset the registry of other programs, so at first none can take the file and an alert
    // says so.
    makeFile("a.xls");
    makeFile("b.xls");
    open(false, true);
    act("tap \"vt_uncheckedImage\" row \"a.xls\"");
    act("tap \"vt_previewIcon\"");
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Alert\n  Not found other applications.\n  [OK]")) << s;
    act("alert \"OK\"");

    // Sheets takes xls and csv files and Words takes doc files. Only Sheets accepts a.xls, so the
    // sheet offers Sheets and Cancel.
    act("other-program \"Sheets\" xls csv");
    act("other-program \"Words\" doc");
    act("tap \"vt_previewIcon\"");
    s = screen();
    EXPECT_TRUE(shows(s, "Action sheet: Open in\n  [Sheets] [Cancel]")) << s;
    act("alert \"Sheets\"");
    // Choosing Sheets records exactly one hand-over, carrying the program's name and the file's
    // full path.
    const auto& handed = pf::ui::DocumentInteractionController::handOvers();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].application, "Sheets");
    EXPECT_EQ(handed[0].path, path("a.xls"));

    // Two ticked files: the button does nothing.
    act("tap \"vt_uncheckedImage\" row \"b.xls\"");
    // With two files ticked, the driver's tap on the disabled button fails and no alert comes up.
    EXPECT_FALSE(pf::ui::Driver().execute("tap \"vt_previewIcon\"").ok);
    EXPECT_EQ(pf::ui::AlertStack::shared().top(), nullptr);
}

// --- WiFi --------------------------------------------------------------------------

TEST_F(FileChooserTest, WiFiOpensTheUploadScreenWithTheChoosersEndings) {
    // These three endings should reach the upload factory unchanged and in the same order.
    auto chooser = std::make_shared<VTChooseFileViewController>();
    chooser->setFileExtensions({"xls", "csv", "xlsx"});
    open(false, false, chooser);
    // Until the upload screen is built, its stand-in says so.
    act("tap \"WiFi\"");
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Back] WiFi")) << s;
    EXPECT_TRUE(shows(s, "This part of Tabulink is not available yet.")) << s;
    act("back");

    std::vector<std::string> accepted;
    // The factory receives the chooser's title and endings. "WiFi upload" on screen shows that the
    // title passed in was "WiFi".
    ShellPlugIns::setWiFiUploadFileViewController([&](const std::string& title, const std::vector<std::string>& ends) {
        accepted = ends;
        auto screen = std::make_shared<pf::ui::ViewController>();
        screen->setTitle(title + " upload");
        return screen;
    });
    act("tap \"WiFi\"");
    EXPECT_EQ(accepted, (std::vector<std::string>{"xls", "csv", "xlsx"}));
    EXPECT_TRUE(shows(screen(), "WiFi upload"));
}

// --- Photos ------------------------------------------------------------------------

TEST_F(FileChooserTest, APhotoPickedFromTheLibraryIsSavedUnderAFreeName) {
    // Library access is granted and a 40×30 JPEG is placed under a "Trips" folder in the library's
    // default folder.
    pf::photos::PhotoLibrary::setAuthorizationStatus(pf::photos::AuthorizationStatus::Authorized);
    const fs::path photos = pf::photos::PhotoLibrary::defaultFolder();
    tabulink::test::photos::writeJpegPhoto(photos / "Trips" / "beach.jpg", 40, 30);
    auto chooser = std::make_shared<VTChooseFileViewController>();
    chooser->setAllowPickupPhotos(true);
    chooser->setFileExtensions({"jpg"});
    open(false, false, chooser);
    std::string s = screen();
    // Allowing photos adds an "Other Files" section whose only row, 1.0, opens the library.
    EXPECT_TRUE(shows(s, "-- Other Files --\n  [1.0] Photo Library >")) << s;

    // On a phone the picker comes up over the screen; Cancel closes it.
    act("tap-row \"Photo Library\"");
    EXPECT_NE(std::dynamic_pointer_cast<pf::ui::ImagePickerController>(window->topPresentedController()), nullptr);
    act("tap \"Cancel\"");
    EXPECT_EQ(window->topPresentedController(), nav);

    act("tap-row \"Photo Library\"");
    // The picked photo is saved in Documents as image.jpg with its pixel size kept. It is listed
    // at 0.0, and a notice announces it.
    act("pick-photo \"Trips/beach.jpg\"");
    EXPECT_EQ(window->topPresentedController(), nav);
    s = screen();
    EXPECT_TRUE(shows(s, "image.jpg was saved in File Sharing successfully.")) << s;
    EXPECT_TRUE(shows(s, "[0.0] image.jpg")) << s;
    auto saved = pf::photos::Image::imageWithContentsOfFile(documents() / "image.jpg");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->pixelWidth(), 40);
    EXPECT_EQ(saved->pixelHeight(), 30);

    // On a tablet it comes in a popover from the top left; the next photo
    // takes the next free name and the popover closes.
    spin(5);
    // On a tablet the picker appears in a popover instead of being presented, so the navigation
    // controller stays the top presented controller.
    pf::Device::shared().setIdiom(pf::Device::Idiom::Tablet);
    act("tap-row \"Photo Library\"");
    ASSERT_NE(chooser->popoverController(), nullptr);
    EXPECT_TRUE(chooser->popoverController()->isPopoverVisible());
    EXPECT_EQ(window->topPresentedController(), nav);
    act("pick-photo \"Trips/beach.jpg\"");
    EXPECT_FALSE(chooser->popoverController()->isPopoverVisible());
    // image.jpg now exists, so the second photo gets the next free name, "image (2).jpg".
    EXPECT_TRUE(fs::exists(documents() / "image (2).jpg"));
    EXPECT_TRUE(shows(screen(), "image (2).jpg was saved in File Sharing successfully."));
    // Library access and the photo folder are put back, so later tests start without them.
    pf::photos::PhotoLibrary::setAuthorizationStatus(pf::photos::AuthorizationStatus::NotDetermined);
    fs::remove_all(photos);
}
