#pragma once

#include "shell/ShellCrashReporter.h"

// Stands in for the crash reporter until it is part of the program: it never
// holds a report, and enabling it does nothing and succeeds, so the start
// warns of nothing that is simply not built; the other calls fail with an
// error saying that crash reporting is not available yet.
//
// Thread safety: main thread only.
class UnavailableCrashReporter : public ShellCrashReporter {
public:
    bool hasPendingCrashReport() override { return false; }
    std::optional<pf::Data> loadPendingCrashReportDataAndReturnError(pf::Error& error) override;
    bool purgePendingCrashReport() override { return false; }
    bool enableCrashReporterAndReturnError(pf::Error& error) override;
    std::optional<std::string> crashLogForReportData(const pf::Data& data, pf::Error& error) override;
};
