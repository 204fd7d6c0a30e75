/*
 * Sets up the application fixture. SetUp resets each process-wide singleton (device, application,
 * alert stack, plug-ins, global parameters, translations, network source) and registers the
 * interface files; TearDown quits, waits for background work and resets them again, so no case
 * sees another's state. Cases drive the program through launch, act and spin, and check the
 * results through the documents folder, the stored parameter file and the alert stack.
 * FakeCrashReporter records each call by name and answers from fields the case sets.
 */
#include "tests/support/app/AppTest.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "core/model/VTGroupMessages.h"
#include "core/storage/ParamsObject.h"
#include "core/util/MyTranslationHelper.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sysconfig/NetworkInterfaces.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "shell/AppGlobals.h"
#include "shell/RowsenderAppDelegate.h"
#include "shell/ShellNibs.h"
#include "shell/ShellPlugIns.h"
#include "shell/ui/ShellUiNibs.h"

namespace fs = std::filesystem;

namespace tabulink::test {

namespace {

// Translation is turned off, its dictionary cleared and marked unmodified, so no case inherits
// another's translated strings.
void resetTranslations() {
    MyTranslationHelper& helper = MyTranslationHelper::shared();
    helper.setEnable(false);
    helper.setTransalitonDictionary(std::nullopt);
    helper.setModified(false);
}

}  // namespace

void AppTest::SetUp() {
    // The base SetUp runs first so the sandbox home is in place before anything below writes under
    // it.
    TempHomeTest::SetUp();
    pf::Device::shared().reset();
    pf::Device::shared().setLanguage("en");
    pf::ui::Application::shared().reset();
    pf::ui::AlertStack::shared().reset();
    ShellPlugIns::reset();
    // The process's own crash reporter would install its handlers in the
    // test program; a case that needs one sets its own.
    ShellPlugIns::setCrashReporter(std::make_shared<FakeCrashReporter>());
    AppGlobals::setParams(nullptr);
    resetTranslations();
    // Every case starts with loopback only; a case calls setNetworkReachable(true) to get a
    // network.
    setNetworkReachable(false);
    registerShellUiNibs();
    registerShellNibs();
}

void AppTest::TearDown() {
    // Quitting first lets the delegate and its window go before background work is waited for.
    quit();
    EXPECT_TRUE(pf::waitForDetachedWork(60));
    // The run loop is then served for 30 seconds of virtual clock time, so timers and queued work
    // left by the quit run before the singletons are reset.
    spin(30);
    pf::ui::AlertStack::shared().reset();
    pf::ui::Application::shared().reset();
    ShellPlugIns::reset();
    AppGlobals::setParams(nullptr);
    resetTranslations();
    // An empty source removes the list that setNetworkReachable installed.
    pf::sysconfig::NetworkInterfaces::setSource({});
    pf::Device::shared().reset();
}

// The predicate never returns true, so runUntil always serves the full duration.
void AppTest::spin(double seconds) { pf::RunLoop::main().runUntil([] { return false; }, seconds); }

std::shared_ptr<RowsenderAppDelegate> AppTest::launch() {
    // The fixture holds the delegate so it lives until quit() releases it.
    delegate_ = std::make_shared<RowsenderAppDelegate>();
    pf::ui::Application::shared().launch(delegate_);
    spin();
    return delegate_;
}

void AppTest::markFirstStartDone() {
    pf::UserDefaults::standard().setString("Yes", RowsenderAppDelegate::kFirstInstalledKey);
}

std::shared_ptr<pf::ui::NavigationController> AppTest::launchToSettings() {
    markFirstStartDone();
    launch();
    act("tab Settings");
    // The cast is unchecked, so the tab bar must keep a navigation controller at index 2 for the
    // Settings tab.
    return std::static_pointer_cast<pf::ui::NavigationController>(delegate_->tabBarController()->viewControllers()[2]);
}

void AppTest::quit() {
    // Pending work runs against the current delegate first; alerts go before the delegate and the
    // application, and the last spin runs what those resets queued.
    spin();
    pf::ui::AlertStack::shared().reset();
    delegate_.reset();
    pf::ui::Application::shared().reset();
    AppGlobals::setParams(nullptr);
    spin();
}

std::string AppTest::act(const std::string& command) {
    // Each command gets a fresh driver.
    pf::ui::Driver driver;
    pf::ui::Driver::Result r = driver.execute(command);
    // A failed command marks the case failed but does not stop it, and its output is still
    // returned.
    EXPECT_TRUE(r.ok) << command << ": " << r.output;
    return r.output;
}

std::shared_ptr<pf::ui::AlertPanel> AppTest::topAlert() { return pf::ui::AlertStack::shared().top(); }

fs::path AppTest::documents() const { return pf::Sandbox::documents(); }

std::optional<std::string> AppTest::storedParam(const std::string& key) const {
    // Reads the file on disk, not the program's parameters in memory, so only what was written
    // shows.
    auto plist = pf::PropertyList::readFile(documents() / ".param" / "globalparams.plist");
    if (!plist || !plist->isDictionary()) return std::nullopt;
    const pf::Value& value = (*plist)[key];
    // A key missing from the dictionary gives a null value, reported as nullopt.
    if (value.isNull()) return std::nullopt;
    return value.stringValue();
}

void AppTest::storeParams(const std::vector<std::pair<std::string, std::string>>& values) {
    ParamsObject params;
    params.loadFromFile("globalparams.plist");
    for (const auto& [key, value] : values) params.setAParam(key, value);
}

void AppTest::makeLegacyTemplateDatabase(const std::vector<std::optional<std::string>>& bodies) {
    const fs::path folder = documents() / ".database";
    // The folder is made first; sqlite3_open creates the database file but not missing folders.
    fs::create_directories(folder);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "tabulink.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE smstemplates (templateid INTEGER PRIMARY KEY, template TEXT);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO smstemplates (template) VALUES (?);", -1, &insert, nullptr),
              SQLITE_OK);
    for (const auto& body : bodies) {
        // SQLITE_TRANSIENT has SQLite copy the text at binding; a nullopt body binds SQL NULL.
        if (body) sqlite3_bind_text(insert, 1, body->c_str(), -1, SQLITE_TRANSIENT);
        else sqlite3_bind_null(insert, 1);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // Reset lets the same statement run again with the next binding; templateid is assigned by
        // SQLite, 1, 2, ... in the order of `bodies`.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

void AppTest::setNetworkReachable(bool reachable) {
    pf::sysconfig::NetworkInterfaces::setSource([reachable] {
        std::vector<pf::sysconfig::InterfaceAddress> list;
        // Loopback is always listed, so "no network" still has one interface; reachable adds a
        // second, non-loopback one.
        list.push_back({"lo", true, "127.0.0.1", true, true});
        if (reachable) list.push_back({"eth0", true, "192.0.2.10", true, false});
        return list;
    });
}

// --- FakeCrashReporter ----------------------------------------------------------

void FakeCrashReporter::record(const std::string& call) {
    calls.push_back(call);
    // onCall runs after the call is appended, so it sees `calls` including this one.
    if (onCall) onCall(call);
}

bool FakeCrashReporter::hasPendingCrashReport() {
    record("hasPending");
    return pending;
}

std::optional<pf::Data> FakeCrashReporter::loadPendingCrashReportDataAndReturnError(pf::Error& error) {
    record("load");
    // The error is filled only when loading fails; a case sets reportData to make it succeed.
    if (!reportData) error = pf::Error{"TLCrashReporterErrorDomain", 1, "cannot read the report", {}};
    return reportData;
}

bool FakeCrashReporter::purgePendingCrashReport() {
    record("purge");
    // Purging clears pending, so a later hasPendingCrashReport answers false.
    pending = false;
    return true;
}

bool FakeCrashReporter::enableCrashReporterAndReturnError(pf::Error& error) {
    record("enable");
    if (!enables) error = pf::Error{"TLCrashReporterErrorDomain", 2, "cannot enable", {}};
    return enables;
}

std::optional<std::string> FakeCrashReporter::crashLogForReportData(const pf::Data& data, pf::Error& error) {
    record("decode");
    // Decoding succeeds only when both crashLog and reportData are set and `data` equals
    // reportData exactly.
    if (!crashLog || !reportData || data != *reportData) {
        error = pf::Error{"TLCrashReporterErrorDomain", 3, "not a report", {}};
        return std::nullopt;
    }
    return crashLog;
}

}  // namespace tabulink::test
