#pragma once

#include "shell/ShellCrashReporter.h"

// The process's crash reporter (TLCrashReporter::sharedReporter) as the
// launch uses it, with the report decoder and the text formatter turning a
// pending report into the readable crash log.
//
// Thread safety: main thread only.
class SharedCrashReporter : public ShellCrashReporter {
public:
    bool hasPendingCrashReport() override;
    std::optional<pf::Data> loadPendingCrashReportDataAndReturnError(pf::Error& error) override;
    bool purgePendingCrashReport() override;
    bool enableCrashReporterAndReturnError(pf::Error& error) override;
    std::optional<std::string> crashLogForReportData(const pf::Data& data, pf::Error& error) override;
};
