/*
 * Builds the crash reporter's errors: tlCrashPosixError wraps an errno value as a POSIX-domain
 * error nested under code 1 through tlCrashError, and tlCrashUnderlyingError reads the nested
 * error back.
 */
#include "crashreporter/TLCrashReporterError.h"

#include <cstring>

pf::Error tlCrashError(long code, std::string description, const pf::Error* underlying) {
    pf::Error error{kTLCrashReporterErrorDomain, code, std::move(description), {}};
    // A given underlying value that is not an error is dropped, not nested.
    if (underlying && underlying->isError()) pf::setUnderlyingError(error, kTLCrashUnderlyingErrorKey, *underlying);
    return error;
}

pf::Error tlCrashPosixError(std::string description, int err) {
    const pf::Error underlying{pf::kPOSIXErrorDomain, err, std::strerror(err), {}};
    return tlCrashError(TLCrashReporterErrorOperatingSystem, std::move(description), &underlying);
}

std::optional<pf::Error> tlCrashUnderlyingError(const pf::Error& error) {
    return pf::underlyingError(error, kTLCrashUnderlyingErrorKey);
}
