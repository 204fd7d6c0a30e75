#include "shell/UnavailableCrashReporter.h"

#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"

namespace {

pf::Error notAvailable() {
    return VTContactsUtil::errorWithLocalizedMessage(
        tr("Crash reporting is not available yet."), -1);
}

}  // namespace

std::optional<pf::Data> UnavailableCrashReporter::loadPendingCrashReportDataAndReturnError(pf::Error& error) {
    error = notAvailable();
    return std::nullopt;
}

bool UnavailableCrashReporter::enableCrashReporterAndReturnError(pf::Error&) {
    // Nothing to switch on, and so nothing to warn about at every start.
    return true;
}

std::optional<std::string> UnavailableCrashReporter::crashLogForReportData(const pf::Data&, pf::Error& error) {
    error = notAvailable();
    return std::nullopt;
}
