#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// What the launch needs of the crash reporter: whether an earlier crash left
// a report, its bytes and their readable crash log, discarding it, and
// switching capture on for this run. SharedCrashReporter is the process's
// own; tests put fakes in its place through ShellPlugIns.
//
// Thread safety: main thread only.
class ShellCrashReporter {
public:
    virtual ~ShellCrashReporter() = default;

    // A report file of an earlier crash waits in the reporter's folder.
    virtual bool hasPendingCrashReport() = 0;
    // The whole report file; nullopt, with `error` set, when it cannot be read.
    virtual std::optional<pf::Data> loadPendingCrashReportDataAndReturnError(pf::Error& error) = 0;
    // Deletes the report file.
    virtual bool purgePendingCrashReport() = 0;
    // Once per process: prepares the report folder and installs the handlers.
    // False, with `error` set, when that fails.
    virtual bool enableCrashReporterAndReturnError(pf::Error& error) = 0;
    // The readable crash log of a report file's bytes, in the phone system's
    // crash-log layout; nullopt, with `error` set, for bytes that are no
    // report.
    virtual std::optional<std::string> crashLogForReportData(const pf::Data& data, pf::Error& error) = 0;
};
