// The launch sequence: its order, the first start, the one-time interval
// raise, the class-wide settings it hands on, and the three tabs.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/app/AppTest.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTMessageTemplates.h"
#include "core/sheets/XlsWriter.h"
#include "core/util/CommonUtilObject.h"
#include "core/util/MyTranslationHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "shell/AppGlobals.h"
#include "shell/RowsenderAppDelegate.h"
#include "shell/SettingViewController.h"
#include "shell/ShellPlugIns.h"
#include "shell/ui/RotationNavigationController.h"

namespace fs = std::filesystem;
using tabulink::test::AppTest;
using tabulink::test::FakeCrashReporter;

namespace {

const char* const kCrashQuestion =
    "The app was crashed due to an exception last time. Could you send the crash report to us? You could disable "
    "crash reporting on the settings page.";

// Adds to AppTest a few helpers for the launch tests; launch, quit, documents, storedParam,
// storeParams, topAlert, act and spin are called here without qualification, and each test starts
// a fresh launch of the delegate through launch().
class LaunchTest : public AppTest {
protected:
    // Must run before launch(), because the delegate asks the crash reporter during the launch;
    // the returned pointer lets the test set pending, reportData, crashLog or enables beforehand
    // and read calls afterwards.
    std::shared_ptr<FakeCrashReporter> installReporter() {
        auto reporter = std::make_shared<FakeCrashReporter>();
        ShellPlugIns::setCrashReporter(reporter);
        return reporter;
    }
    // Marks either one-time step as already done, so a test can launch without the first-start
    // copy and migration, or without the interval raise changing the stored intervals it sets up.
    static void markStartsDone(bool firstStart, bool intervalRaise) {
        if (firstStart) markFirstStartDone();
        if (intervalRaise) pf::UserDefaults::standard().setString("Yes", RowsenderAppDelegate::kIntervalRaiseKey);
    }
    // Sorted so the result can be compared with a sorted sampleFileNames() whatever order the
    // directory yields; names with a leading dot, such as the .param folder, are skipped.
    std::vector<std::string> documentNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(documents()))
            if (entry.path().filename().string()[0] != '.') names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The defaults file as another process would read it.
    pf::Value defaultsOnDisk() const {
        // A missing or unreadable defaults file gives a null Value, so a test's isDictionary
        // assertion fails instead of reading stale values from memory.
        std::optional<pf::Value> onDisk = pf::PropertyList::readFile(pf::UserDefaults::standard().path());
        if (!onDisk) return pf::Value();
        return std::move(*onDisk);
    }
};

TEST_F(LaunchTest, FirstStartCopiesTheSamplesMigratesTheTemplatesAndSetsTheMarkers) {
    // Four legacy rows, one of them NULL; the expectations below show that the marker pairs in the
    // third row come out as double quotes and that the spaces around the fourth row are trimmed.
    makeLegacyTemplateDatabase({"Hello {Name}", std::nullopt, "Say &@''hi&@''", "  Third  "});
    // Templates already present before the launch are counted so that only the migrated ones,
    // appended after them, are checked.
    const std::size_t before = VTMessageTemplates::shared().getAllTemplates().size();
    launch();

    for (const std::string& name : RowsenderAppDelegate::sampleFileNames()) {
        SCOPED_TRACE(name);
        const auto shipped = tabulink::test::readFileBytes(tabulink::test::resourcesPath() / name);
        // Guards against a missing resource, where two empty reads would compare equal and the
        // copy check would pass without checking anything.
        ASSERT_FALSE(shipped.empty());
        EXPECT_EQ(tabulink::test::readFileBytes(documents() / name), shipped);
    }

    // Every body of the old database, in its order, under #1, #2, ...; the
    // NULL row is passed over and takes no number.
    const auto& templates = VTMessageTemplates::shared().getAllTemplates();
    // Four rows minus the NULL one gives three new templates.
    ASSERT_EQ(templates.size(), before + 3);
    const struct {
        const char* subject;
        const char* content;
    } expected[] = {{"#1", "Hello {Name}"}, {"#2", "Say \"hi\""}, {"#3", "Third"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].subject);
        EXPECT_EQ(templates[before + i]->templateSubject, expected[i].subject);
        EXPECT_EQ(templates[before + i]->templateContent, expected[i].content);
    }
    // The migrated templates leave the store with no unsaved change pending.
    EXPECT_FALSE(VTMessageTemplates::shared().isModified());

    // The markers are on disk already, not only in memory.
    const pf::Value onDisk = defaultsOnDisk();
    ASSERT_TRUE(onDisk.isDictionary());
    EXPECT_EQ(onDisk[RowsenderAppDelegate::kFirstInstalledKey].stringValue(), "Yes");
    EXPECT_EQ(onDisk[RowsenderAppDelegate::kIntervalRaiseKey].stringValue(), "Yes");
    // The first start writes 50 as the recipient limit into the stored parameters; an unusable
    // value read later falls back to 100 instead, as ClassWideSettingsComeFromTheParameters shows.
    EXPECT_EQ(storedParam("SMS_MaxCountPerMessage"), "50");
}

// A second launch must not put back a sample the user deleted, overwrite one the user changed, or
// migrate the legacy database again.
TEST_F(LaunchTest, ASecondStartCopiesAndMigratesNothing) {
    makeLegacyTemplateDatabase({"Only once"});
    launch();
    quit();
    const std::size_t count = VTMessageTemplates::shared().getAllTemplates().size();
    fs::remove(documents() / "sample.csv");
    tabulink::test::writeFileBytes(documents() / "sample.xlsx", "changed by the user");

    launch();
    EXPECT_FALSE(fs::exists(documents() / "sample.csv"));
    // 19 is the length of "changed by the user", so the user's bytes are still there.
    EXPECT_EQ(tabulink::test::readFileBytes(documents() / "sample.xlsx").size(), 19u);
    EXPECT_EQ(VTMessageTemplates::shared().getAllTemplates().size(), count);
}

// The first start runs again after a lost marker: the samples that are there
// stay, and no legacy template is added a second time.
TEST_F(LaunchTest, TheFirstStartStepsRunTwiceAddNothingTwice) {
    makeLegacyTemplateDatabase({"Once only", "And this"});
    launch();
    quit();
    const std::size_t count = VTMessageTemplates::shared().getAllTemplates().size();
    pf::UserDefaults::standard().removeObjectForKey(RowsenderAppDelegate::kFirstInstalledKey);
    // Writes the removal out, so the next launch finds the first-start marker missing and runs the
    // first-start steps again.
    pf::UserDefaults::standard().synchronize();

    launch();
    // The migration finds its templates already present and adds none, so the count taken after
    // the first run is unchanged.
    EXPECT_EQ(VTMessageTemplates::shared().getAllTemplates().size(), count);
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey(RowsenderAppDelegate::kFirstInstalledKey), "Yes");
}

// A sample that could not be copied keeps the first start open, and the user
// is told; the next start copies what is missing and only then sets the mark.
TEST_F(LaunchTest, TheFirstStartMarkWaitsForTheSamples) {
    // A temporary resources folder made of links to the shipped samples, so that one entry can be
    // swapped without touching the real resources.
    tabulink::test::TempDir bundle;
    for (const std::string& name : RowsenderAppDelegate::sampleFileNames())
        fs::create_symlink(tabulink::test::resourcesPath() / name, bundle.path() / name);
    // A sample whose reading fails part-way (an input/output error): its
    // copy fails.
    fs::remove(bundle.path() / "sample.csv");
    fs::create_symlink("/proc/self/mem", bundle.path() / "sample.csv");
    // Declared before the resources path changes, so its member captures the shipped path first;
    // the destructor restores it even when an ASSERT returns early, and later tests see the real
    // resources.
    struct RestoreBundle {
        fs::path shipped = pf::Bundle::main().resourcesPath();
        ~RestoreBundle() { pf::Bundle::main().setResourcesPath(shipped); }
    } restore;
    pf::Bundle::main().setResourcesPath(bundle.path());

    launch();
    EXPECT_FALSE(fs::exists(documents() / "sample.csv"));
    // One failing copy does not stop the others: sample.xlsx still arrives.
    EXPECT_TRUE(fs::exists(documents() / "sample.xlsx"));
    // The marker is absent from the file on disk, so the next launch runs the first start again.
    EXPECT_TRUE(defaultsOnDisk()[RowsenderAppDelegate::kFirstInstalledKey].isNull());
    auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Warning");
    // rfind with position 0 checks that the message starts with this text.
    EXPECT_EQ(alert->message().rfind("Tabulink could not write to its home folder:\n", 0), 0u) << alert->message();
    EXPECT_NE(alert->message().find("sample.csv"), std::string::npos) << alert->message();
    quit();

    fs::remove(bundle.path() / "sample.csv");
    // Points the entry back at the real sample, so the second launch can copy it.
    fs::create_symlink(tabulink::test::resourcesPath() / "sample.csv", bundle.path() / "sample.csv");
    launch();
    EXPECT_TRUE(fs::exists(documents() / "sample.csv"));
    // Only once every sample is present is the marker written, and no warning remains.
    EXPECT_EQ(defaultsOnDisk()[RowsenderAppDelegate::kFirstInstalledKey].stringValue(), "Yes");
    EXPECT_FALSE(topAlert());
}

// Parameters that cannot be written would be lost at the next start: the
// user is told, and the program runs on the values in memory.
TEST_F(LaunchTest, ParametersThatCannotBeWrittenAreToldToTheUser) {
    // Both one-time steps are marked done, so only the parameter write is under test.
    markStartsDone(true, true);
    // A plain file named .param sits where the parameters folder must be created, so writing
    // globalparams.plist under it fails.
    tabulink::test::writeFileBytes(documents() / ".param", "in the way");
    launch();
    auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert());
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("globalparams.plist"), std::string::npos) << alert->message();
    // The launch still reaches its window despite the failed write.
    EXPECT_TRUE(pf::ui::Application::shared().keyWindow());
    // The in-memory default of 50 is in use even though nothing could be stored.
    EXPECT_EQ(VTGroupMessages::getMaxRecipientsPerMessage(), 50);
}

// A stored file that could not be read is moved aside: the user is told on
// the screen which one and where it is now, not only in the log; so is one
// set aside after the launch, when its store is first used.
TEST_F(LaunchTest, StoredFilesSetAsideAreShownToTheUser) {
    markStartsDone(true, true);
    const fs::path params = documents() / ".param" / "globalparams.plist";
    fs::create_directories(params.parent_path());
    // A truncated plist that cannot be parsed.
    tabulink::test::writeFileBytes(params, "<plist><dict><key>broken");
    launch();
    auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Warning");
    // The unreadable file keeps its name with ".unreadable" appended, in the same folder.
    const std::string aside = (documents() / ".param" / "globalparams.plist.unreadable").string();
    EXPECT_TRUE(fs::exists(aside));
    EXPECT_EQ(alert->message(), "The global parameters in " + params.string() +
                                    " could not be read. The file was moved to " + aside +
                                    ", and Tabulink started without it.");
    // Dismisses the alert; the next check shows that no second alert for the same file was queued.
    act("alert \"OK\"");
    EXPECT_FALSE(topAlert());

    // A store first used later: told as it happens, once.
    const fs::path templates = pf::Sandbox::library() / "later.plist";
    tabulink::test::writeFileBytes(templates, "<plist><array><dict><key>x</key><integer>1</integer></dict>");
    // The message below says the file was copied rather than moved; copyAside reports success by
    // returning true.
    ASSERT_TRUE(pf::StoredFile::copyAside(templates, "message templates", "one template cannot be read"));
    // The alert for a store set aside after the launch appears only once pending work has been
    // run.
    spin();
    alert = std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Some of the message templates in " + templates.string() +
                                    " could not be read. The whole file was copied to " + templates.string() +
                                    ".unreadable before a save could drop them.");
    act("alert \"OK\"");
    // After the dismissal and another spin, no repeat of the same warning has been queued.
    spin();
    EXPECT_FALSE(topAlert());
}

// The documents folder may be a link to a folder the user keeps elsewhere:
// the samples, the listing and the documents folder's own parameters all go
// where it leads, and nothing is refused.
TEST_F(LaunchTest, ADocumentsFolderThatIsALinkIsUsedThroughout) {
    tabulink::test::TempDir elsewhere;
    fs::remove_all(documents());
    // The documents folder itself becomes a link to a directory elsewhere.
    fs::create_directory_symlink(elsewhere.path(), documents());
    launch();
    EXPECT_FALSE(topAlert());
    EXPECT_TRUE(fs::exists(elsewhere.path() / "sample.csv"));
    EXPECT_TRUE(fs::exists(elsewhere.path() / ".param" / "globalparams.plist"));
    EXPECT_EQ(storedParam("SMS_MaxCountPerMessage"), "50");
    // The sharing-folder listing follows the link and finds the one csv sample.
    EXPECT_EQ(CommonUtilObject::filesInSharingFolder("csv", "fileName").size(), 1u);
    quit();

    // The parameters are read back from there at the next start.
    storeParams({{"SMS_MaxCountPerMessage", "7"}});
    launch();
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(VTGroupMessages::getMaxRecipientsPerMessage(), 7);
}

// The temporary files the workbook writer has beside `target` while it
// writes it (as a process killed then leaves them), by their names.
std::vector<std::string> workbookTemporaries(const fs::path& target) {
    // Lists the folder before and while the workbook writer has the target open, then returns the
    // names present only during the write; it assumes that nothing else changes the folder
    // meanwhile.
    const auto before = pf::FileManager::contentsOfDirectory(target.parent_path().string()).value_or(
        std::vector<std::string>{});
    // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in a function returning
    // void.
    EXPECT_EQ(xlsWriteOpen(target.string(), 1, 1), kXlsWriteOk);
    auto during = pf::FileManager::contentsOfDirectory(target.parent_path().string()).value_or(
        std::vector<std::string>{});
    EXPECT_EQ(xlsWriteCell(1, 0, "text", "x"), kXlsWriteOk);
    EXPECT_EQ(xlsWriteClose(), kXlsWriteOk);
    // The finished workbook is removed, so only the names taken from the listing are used as
    // leftovers.
    fs::remove(target);
    std::vector<std::string> made;
    for (const auto& name : during)
        if (std::find(before.begin(), before.end(), name) == before.end()) made.push_back(name);
    return made;
}

// A save cut short by the end of the process leaves a temporary file beside
// its target: the next start removes it, and nothing of the user's.
TEST_F(LaunchTest, WhatInterruptedSavesLeftIsRemovedAtTheNextStart) {
    markStartsDone(true, true);
    const fs::path library = pf::Sandbox::library();
    // Each leftover is a hidden name formed from its target's name plus a generated suffix, in the
    // library, preferences, message templates, parameters and documents folders.
    std::vector<fs::path> leftovers = {
        library / "MessageTemplates" / ".templates.plist.a1B2c3",
        library / ".Tabulink.crash.Q9w8E7",
        library / "Preferences" / ".Tabulink.plist.xYz123",
        documents() / ".param" / ".globalparams.plist.000aaa",
        documents() / ".list.csv.incoming-4242-0",
    };
    // A delivery report, and a sheet whose name takes all of a file name's
    // bytes, whose writing was cut short.
    fs::create_directories(documents());
    // The second target is 251 'n' characters plus ".xls", 255 bytes in all, so the writer's
    // temporary names for it cannot simply append to the full target name.
    for (const std::string& target : {std::string("club_result.xls"), std::string(251, 'n') + ".xls"}) {
        const auto made = workbookTemporaries(documents() / target);
        // The writer makes five temporary files for each target, the long one included.
        EXPECT_EQ(made.size(), 5u) << target;
        // The launch must recognise whatever names the writer really chooses, so these come from a
        // real write rather than being written by hand.
        for (const auto& name : made) leftovers.push_back(documents() / name);
    }
    // Near misses of the leftover patterns: a missing leading dot, a non-numeric or shorter
    // suffix, a different case or length in the writer's suffix, a different prefix, and the
    // finished workbook; each must survive.
    const fs::path kept[] = {
        documents() / ".notes.incoming",
        documents() / "list.csv.incoming-4242-0",
        documents() / ".list.csv.incoming-x-0",
        library / "MessageTemplates" / ".templates.plist.a1B2c",
        // Names like the workbook writer's that it never makes.
        documents() / "club_result.xls$dgtmp$ABCD1234",
        documents() / "club_result.xls$dgtmp$abc1234",
        documents() / "club_result.xls$dgtmp$abcd12345",
        documents() / "$xlstmp$abcd1234",
        documents() / "notes$tmp$.txt",
        documents() / "club_result.xls",
    };
    for (const auto& p : leftovers) {
        fs::create_directories(p.parent_path());
        tabulink::test::writeFileBytes(p, "half");
    }
    for (const auto& p : kept) {
        fs::create_directories(p.parent_path());
        tabulink::test::writeFileBytes(p, "the user's");
    }
    // The one-time steps were marked done, so only the leftover cleanup acts on these files.
    launch();
    for (const auto& p : leftovers) {
        SCOPED_TRACE(p.string());
        EXPECT_FALSE(fs::exists(p));
    }
    for (const auto& p : kept) {
        SCOPED_TRACE(p.string());
        EXPECT_TRUE(fs::exists(p));
    }
}

TEST_F(LaunchTest, TheFirstStartKeepsTheUsersOwnFilesWithASampleName) {
    // The user's own file already sits under a sample's name before the first start.
    tabulink::test::writeFileBytes(documents() / "sample.csv", "Name,Mobile\nMine,555\n");
    launch();
    // 21 is the length of the user's two lines, so the shipped sample did not replace them.
    EXPECT_EQ(tabulink::test::readFileBytes(documents() / "sample.csv").size(), 21u);
    std::vector<std::string> expected = RowsenderAppDelegate::sampleFileNames();
    std::sort(expected.begin(), expected.end());
    // Only the sample names are present; no renamed copy of either the user's file or the shipped
    // sample has been added beside it.
    EXPECT_EQ(documentNames(), expected);
}

// The crash reporter is asked after the parameters are loaded and the
// revised texts are in, and before anything of the first start or the
// window; the crash question comes in the revised wording.
TEST_F(LaunchTest, TheStepsRunInOrder) {
    // The translation workbook is exported, revised so that kCrashQuestion maps to new wording,
    // and exported again; then the revised texts are cleared and disabled in memory, so only the
    // launch can bring them back.
    MyTranslationHelper& helper = MyTranslationHelper::shared();
    const fs::path workbook = documents() / helper.defaultFileName();
    ASSERT_TRUE(helper.exportToFile(workbook.string()));
    ASSERT_TRUE(helper.updateTranslation("Revised: may we have the crash report?", kCrashQuestion));
    ASSERT_TRUE(helper.exportToFile(workbook.string()));
    helper.setTransalitonDictionary(std::nullopt);
    helper.setEnable(false);
    // Both parameters are needed: the first makes the launch load the revised workbook, and the
    // second lets the crash report be offered.
    storeParams({{"Revise_Translation", "Yes"}, {"APP_REPORT_CRASH", "Yes"}});

    auto reporter = installReporter();
    reporter->pending = true;
    reporter->reportData = pf::Data{{1, 2, 3}};
    reporter->crashLog = "Incident Identifier: 1";
    // A snapshot of five launch facts, taken whenever the reporter is called.
    struct State {
        bool params, revisedTexts, samples, firstStartMarker, window;
        bool operator==(const State&) const = default;
    };
    std::vector<State> seen;
    reporter->onCall = [&](const std::string& call) {
        // Snapshots are taken only at the first and last calls; the launch is expected to make
        // load, decode and purge between them.
        if (call != "hasPending" && call != "enable") return;
        seen.push_back({AppGlobals::params() != nullptr, MyTranslationHelper::shared().enable(),
                        fs::exists(documents() / "sample.xlsx"),
                        !pf::UserDefaults::standard().objectForKey(RowsenderAppDelegate::kFirstInstalledKey).isNull(),
                        pf::ui::Application::shared().keyWindow() != nullptr});
    };

    auto delegate = launch();
    EXPECT_EQ(reporter->calls, (std::vector<std::string>{"hasPending", "load", "decode", "purge", "enable"}));
    // At both calls the parameters and revised texts are ready, and nothing of the first start and
    // no window exists yet.
    const State before{true, true, false, false, false};
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], before);
    EXPECT_EQ(seen[1], before);

    auto alert = topAlert();
    ASSERT_TRUE(alert);
    // The crash question uses the revised wording loaded before the reporter was asked.
    EXPECT_EQ(alert->message(), "Revised: may we have the crash report?");
    EXPECT_TRUE(fs::exists(documents() / "sample.xlsx"));
    EXPECT_TRUE(pf::ui::Application::shared().keyWindow());
    // The launch clears any pending launch file name.
    EXPECT_FALSE(AppGlobals::pendingLaunchFileName());
}

TEST_F(LaunchTest, AMissingTranslationWorkbookLeavesTheShippedTexts) {
    // The revision is asked for, but there is no workbook in the documents folder to load it from.
    storeParams({{"Revise_Translation", "Yes"}});
    launch();
    // The shipped texts stay in use and the launch still reaches its window.
    EXPECT_FALSE(MyTranslationHelper::shared().enable());
    EXPECT_TRUE(pf::ui::Application::shared().keyWindow());
}

TEST_F(LaunchTest, APendingCrashReport) {
    struct Case {
        const char* name;
        const char* reportCrash;
        bool readable;
        bool decodable;
        bool logWritten;
        bool offered;
        std::vector<std::string> calls;
    };
    // Traced through the table: decode runs only when the report data could be read; the purge is
    // skipped only when the report is readable and decodable but crash reporting is off; the
    // question is asked only in the first case.
    const Case cases[] = {
        {"offered", "Yes", true, true, true, true, {"hasPending", "load", "decode", "purge", "enable"}},
        // Not offered: the report stays pending and is written again next time.
        {"not offered", "No", true, true, true, false, {"hasPending", "load", "decode", "enable"}},
        {"unreadable", "Yes", false, true, false, false, {"hasPending", "load", "purge", "enable"}},
        {"undecodable", "Yes", true, false, false, false, {"hasPending", "load", "decode", "purge", "enable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one process, so the crash log and the alert stack from the previous case
        // are cleared first.
        fs::remove(pf::Sandbox::library() / "Tabulink.crash");
        pf::ui::AlertStack::shared().reset();
        storeParams({{"APP_REPORT_CRASH", c.reportCrash}});
        auto reporter = installReporter();
        reporter->pending = true;
        // Any bytes serve here; the check only needs the report data to be present.
        if (c.readable) reporter->reportData = pf::Data{{0x74, 0x6c}};
        if (c.decodable) reporter->crashLog = "Exception Type: SIGSEGV\n";

        auto delegate = launch();
        EXPECT_EQ(reporter->calls, c.calls);
        const fs::path log = pf::Sandbox::library() / "Tabulink.crash";
        if (c.logWritten) {
            // 24 is the length of the crash log text set above, written as it is.
            EXPECT_EQ(tabulink::test::readFileBytes(log).size(), 24u);
            EXPECT_EQ(delegate->crashReportFilePath(), log.string());
        } else {
            EXPECT_FALSE(fs::exists(log));
        }
        auto alert = std::dynamic_pointer_cast<pf::ui::AlertView>(topAlert());
        if (c.offered) {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->tag(), RowsenderAppDelegate::kCrashReportAlertTag);
            EXPECT_EQ(alert->title(), "");
            EXPECT_EQ(alert->message(), kCrashQuestion);
            // Cancel is at index 0 and OK at index 1; the alert has no title.
            EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
            EXPECT_EQ(alert->buttonTitleAtIndex(1), "OK");
        } else {
            EXPECT_FALSE(alert);
        }
        quit();
    }
}

TEST_F(LaunchTest, ACrashReporterThatCannotBeEnabledLeavesTheLaunchGoingOn) {
    std::shared_ptr<FakeCrashReporter> reporter = installReporter();
    // Enabling fails; with no pending report the only calls are hasPending and enable.
    reporter->enables = false;

    auto delegate = launch();
    EXPECT_EQ(reporter->calls, (std::vector<std::string>{"hasPending", "enable"}));
    // The launch goes on to build its tab bar and shows no alert.
    EXPECT_TRUE(delegate->tabBarController());
    EXPECT_FALSE(topAlert());
}

TEST_F(LaunchTest, ClassWideSettingsComeFromTheParameters) {
    struct Case {
        const char* recipients;
        const char* send;
        const char* group;
        const char* email;
        const char* map;
        const char* method;
        int expectedRecipients;
        float expectedSend;
        float expectedGroup;
        bool expectedEmail;
    };
    // Traced through the table: 0, negative or non-numeric recipient counts give 100, and a
    // leading number such as "12abc" gives 12; non-positive, unparseable, infinite or NaN
    // intervals give 0.5; an overflowing or too large value gives 86400, a day in seconds; "Yes",
    // "yes" and "1" allow email addresses, while "No" does not.
    const Case cases[] = {
        {"7", "3", "15", "No", "google", "auto_save", 7, 3, 15, false},
        {"0", "0", "0", "Yes", "apple", "manual_save", 100, 0.5f, 0.5f, true},
        {"-5", "-1", "-2", "yes", "apple", "auto_save", 100, 0.5f, 0.5f, true},
        {"abc", "none", "x", "No", "google", "auto_save", 100, 0.5f, 0.5f, false},
        {"12abc", "2.5", "20.25", "1", "google", "auto_save", 12, 2.5f, 20.25f, true},
        // A file edited by hand: an interval is never infinite, not a number
        // or past a day, whatever the file says.
        {"5", "1e999", "-1e999", "No", "google", "auto_save", 5, 86400, 0.5f, false},
        {"5", "100000", "1e400", "No", "google", "auto_save", 5, 86400, 86400, false},
        {"5", "nan", "inf", "No", "google", "auto_save", 5, 0.5f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recipients) + " " + c.send + " " + c.group);
        // Both one-time steps are marked done on every case, so the raise cannot change the
        // intervals before they are checked.
        markStartsDone(true, true);
        storeParams({{"SMS_MaxCountPerMessage", c.recipients},
                     {"SMS_SEND_INTERVAL", c.send},
                     {"SMS_GROUP_INTERVAL", c.group},
                     {"Allow_EmailAddress", c.email},
                     {"MAP_URL_LINK", c.map},
                     {"Send_Method_JB", c.method}});
        launch();
        EXPECT_EQ(VTGroupMessages::getMaxRecipientsPerMessage(), c.expectedRecipients);
        EXPECT_FLOAT_EQ(VTGroupMessages::getMessageSendInterval(), c.expectedSend);
        EXPECT_FLOAT_EQ(VTGroupMessages::getMessageGroupInterval(), c.expectedGroup);
        EXPECT_EQ(VTGroupMessages::getAllowEmailAddress(), c.expectedEmail);
        EXPECT_EQ(VTGroupMessages::getDefaultMapURLType(), c.map);
        // The map link type and send method are taken from the parameters as they are written.
        EXPECT_EQ(VTGroupMessages::getDefaultSendMethod(), c.method);
        EXPECT_TRUE(VTGroupMessages::getSMSServiceSupported());
        // The launch also registers the factory for the service account screen, titled Accounts.
        auto chooser = VTGroupMessages::getChooseSMSServiceAccountViewControllerClass();
        ASSERT_TRUE(chooser);
        auto screen = chooser();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->title(), "Accounts");
        quit();
    }
}

TEST_F(LaunchTest, TheIntervalsAreRaisedOnceOnNewerSystems) {
    struct Case {
        const char* name;
        const char* system;
        const char* send;
        const char* group;
        bool raisedBefore;
        const char* storedSend;
        const char* storedGroup;
    };
    // Traced through the table: on 15.0 and 7.0 a send interval below 3 is raised to 3 and a group
    // interval below 15 to 15, while values at or above these are kept; a system of 6.1, or a
    // raise done before, keeps 1 and 10.
    const Case cases[] = {
        {"upgrade", "15.0", "1", "10", false, "3", "15"},
        {"fractions below", "7.0", "2.5", "14.5", false, "3", "15"},
        {"already higher", "15.0", "5", "20", false, "5", "20"},
        {"exactly at", "15.0", "3", "15", false, "3", "15"},
        {"done before", "15.0", "1", "10", true, "1", "10"},
        {"old system", "6.1", "1", "10", false, "1", "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own raisedBefore, not from the marker left by the previous
        // case.
        pf::UserDefaults::standard().removeObjectForKey(RowsenderAppDelegate::kIntervalRaiseKey);
        markStartsDone(true, c.raisedBefore);
        pf::Device::shared().setSystemVersion(c.system);
        storeParams({{"SMS_SEND_INTERVAL", c.send}, {"SMS_GROUP_INTERVAL", c.group}});
        launch();
        EXPECT_EQ(storedParam("SMS_SEND_INTERVAL"), c.storedSend);
        EXPECT_EQ(storedParam("SMS_GROUP_INTERVAL"), c.storedGroup);
        // The settings in use are the stored ones.
        EXPECT_FLOAT_EQ(VTGroupMessages::getMessageSendInterval(), std::stof(c.storedSend));
        EXPECT_FLOAT_EQ(VTGroupMessages::getMessageGroupInterval(), std::stof(c.storedGroup));
        // The marker is set in every case, the old system included.
        EXPECT_EQ(pf::UserDefaults::standard().stringForKey(RowsenderAppDelegate::kIntervalRaiseKey), "Yes");
        quit();
    }
}

TEST_F(LaunchTest, AfterAStartOnAnOldSystemTheRaiseNeverComes) {
    // The first start is done but the raise is not.
    markStartsDone(true, false);
    // On 6.1 the launch sets the raise marker without raising, so the later launch on 15.0 leaves
    // 1 and 10 alone.
    pf::Device::shared().setSystemVersion("6.1");
    storeParams({{"SMS_SEND_INTERVAL", "1"}, {"SMS_GROUP_INTERVAL", "10"}});
    launch();
    quit();
    pf::Device::shared().setSystemVersion("15.0");
    launch();
    EXPECT_EQ(storedParam("SMS_SEND_INTERVAL"), "1");
    EXPECT_EQ(storedParam("SMS_GROUP_INTERVAL"), "10");
}

TEST_F(LaunchTest, TheWindowHasFilesContactsAndSettingsTabs) {
    // A file name left over from before the launch, which the launch must clear.
    AppGlobals::setPendingLaunchFileName("left over.xls");
    auto delegate = launch();
    ASSERT_TRUE(delegate->window());
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    auto tabs = delegate->tabBarController();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(delegate->window()->rootViewController(), tabs);
    ASSERT_EQ(tabs->viewControllers().size(), 3u);
    const char* titles[] = {"Files", "Contacts", "Settings"};
    const char* images[] = {"tabbar_excel.png", "tabbar_contacts.png", "tabbar_setting.png"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(titles[i]);
        auto nav = std::dynamic_pointer_cast<RotationNavigationController>(tabs->viewControllers()[i]);
        ASSERT_TRUE(nav);
        EXPECT_EQ(nav->tabBarItem().title, titles[i]);
        EXPECT_EQ(nav->tabBarItem().image.name, images[i]);
    }
    // The settings tab's root screen, loaded from the nib named SettingBaseViewController.
    auto settings = std::dynamic_pointer_cast<SettingViewController>(
        std::static_pointer_cast<pf::ui::NavigationController>(tabs->viewControllers()[2])->viewControllers().front());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->nibName(), "SettingBaseViewController");
    // The Files tab is the one selected after the launch.
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_FALSE(AppGlobals::pendingLaunchFileName());
}

TEST_F(LaunchTest, BelowSystemSevenATabShowsItsSelectedPictureOnly) {
    pf::Device::shared().setSystemVersion("6.1");
    auto tabs = launch()->tabBarController();
    // Index 2 is the Settings tab.
    const auto& item = tabs->viewControllers()[2]->tabBarItem();
    // Below system 7 the item's image is the selected picture and no separate selected image is
    // set.
    EXPECT_EQ(item.image.name, "tabbar_setting_selected.png");
    EXPECT_TRUE(item.selectedImage.isNull());
}

TEST_F(LaunchTest, RegisteredScreensTakeThePlaceOfThePlaceholders) {
    auto files = std::make_shared<pf::ui::ViewController>();
    files->setTitle("My files");
    auto contacts = std::make_shared<pf::ui::ViewController>();
    // The registered factories return fixed instances, so pointer equality shows that the launch
    // used them in place of its own screens.
    ShellPlugIns::setImportExcelViewController([files] { return files; });
    ShellPlugIns::setSendSMSViewController([contacts] { return contacts; });
    auto tabs = launch()->tabBarController();
    // Returns the first screen of tab i's navigation stack.
    auto root = [&](int i) {
        return std::static_pointer_cast<pf::ui::NavigationController>(tabs->viewControllers()[i])
            ->viewControllers()
            .front();
    };
    EXPECT_EQ(root(0), files);
    EXPECT_EQ(root(1), contacts);
}

}  // namespace
