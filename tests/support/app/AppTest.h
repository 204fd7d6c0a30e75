#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/Driver.h"
#include "shell/ShellCrashReporter.h"
#include "tests/support/TestSupport.h"

class RowsenderAppDelegate;
namespace pf::ui {
class AlertPanel;
class NavigationController;
}

namespace tabulink::test {

// A fresh home, a virtual clock, a fresh application and alert stack, and
// the placeholders in place of the later parts (a FakeCrashReporter with no
// report for the crash reporter), for every case; the shell's
// interface files are registered as the program registers them. The device
// speaks English, is a phone on system version 15.0, and has no network
// until a case gives it one.
class AppTest : public TempHomeTest {
protected:
    static constexpr double kStart = 1'700'000'000;

    void SetUp() override;
    void TearDown() override;

    // Serves the main run loop for `seconds` of clock time.
    static void spin(double seconds = 0.001);

    // Starts the program's delegate as the program does, then lets the first
    // layout pass run.
    std::shared_ptr<RowsenderAppDelegate> launch();
    // Stores what the first start leaves behind, so that a launch() after
    // it is a later start: no samples, no first-start offers.
    static void markFirstStartDone();
    // A later start (markFirstStartDone, launch) on the Settings tab; the
    // tab's navigation stack.
    std::shared_ptr<pf::ui::NavigationController> launchToSettings();
    // Ends the running program, as quitting does: the delegate, its window
    // and its alerts go. Another launch() is then a restart.
    void quit();

    // One driver command on the key window; fails the case when it fails.
    std::string act(const std::string& command);
    // The alert on top, or null.
    static std::shared_ptr<pf::ui::AlertPanel> topAlert();

    std::filesystem::path documents() const;
    // A global parameter as the file holds it now (nullopt when absent).
    std::optional<std::string> storedParam(const std::string& key) const;
    // Sets parameters in the file before a launch (the file is made with its
    // defaults first when missing).
    void storeParams(const std::vector<std::pair<std::string, std::string>>& values);
    // Makes the legacy template database with these bodies (nullopt: NULL).
    void makeLegacyTemplateDatabase(const std::vector<std::optional<std::string>>& bodies);
    // Gives the device a network interface (reachable) or none.
    static void setNetworkReachable(bool reachable);

private:
    pf::ScopedVirtualClock clock_{kStart};
    std::shared_ptr<RowsenderAppDelegate> delegate_;
};

// A crash reporter whose answers a case sets, recording what it was asked.
class FakeCrashReporter : public ShellCrashReporter {
public:
    bool pending = false;
    std::optional<pf::Data> reportData;          // nullopt: loading fails
    std::optional<std::string> crashLog;         // nullopt: decoding fails
    bool enables = true;
    std::function<void(const std::string& call)> onCall;  // sees the program's state at each call
    std::vector<std::string> calls;

    bool hasPendingCrashReport() override;
    std::optional<pf::Data> loadPendingCrashReportDataAndReturnError(pf::Error& error) override;
    bool purgePendingCrashReport() override;
    bool enableCrashReporterAndReturnError(pf::Error& error) override;
    std::optional<std::string> crashLogForReportData(const pf::Data& data, pf::Error& error) override;

private:
    void record(const std::string& call);
};

}  // namespace tabulink::test
