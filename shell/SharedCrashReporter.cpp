/*
 * Forwards each call to the process-wide TLCrashReporter. Purging and enabling assert the main
 * thread. A report's bytes are decoded into a TLCrashReport and then formatted as the iOS-style
 * text log.
 */
#include "shell/SharedCrashReporter.h"

#include <cassert>

#include "crashreporter/TLCrashReport.h"
#include "crashreporter/TLCrashReportTextFormatter.h"
#include "crashreporter/TLCrashReporter.h"
#include "platform/foundation/Threads.h"

bool SharedCrashReporter::hasPendingCrashReport() { return TLCrashReporter::sharedReporter().hasPendingCrashReport(); }

std::optional<pf::Data> SharedCrashReporter::loadPendingCrashReportDataAndReturnError(pf::Error& error) {
    return TLCrashReporter::sharedReporter().loadPendingCrashReportData(&error);
}

bool SharedCrashReporter::purgePendingCrashReport() {
    assert(pf::isMainThread());
    return TLCrashReporter::sharedReporter().purgePendingCrashReport();
}

bool SharedCrashReporter::enableCrashReporterAndReturnError(pf::Error& error) {
    assert(pf::isMainThread());
    return TLCrashReporter::sharedReporter().enableCrashReporter(&error);
}

std::optional<std::string> SharedCrashReporter::crashLogForReportData(const pf::Data& data, pf::Error& error) {
    std::optional<TLCrashReport> report = TLCrashReport::create(data, &error);
    // Decoding failed, with `error` set by create; nothing is formatted.
    if (!report) return std::nullopt;
    return TLCrashReportTextFormatter::stringValueForCrashReport(*report, TLCrashReportTextFormatter::TextFormatiOS);
}
