#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/foundation/Error.h"

// The crash reporter's error domain and codes, never renumbered.
inline constexpr const char* kTLCrashReporterErrorDomain = "TLCrashReporterErrorDomain";
enum TLCrashReporterError : long {
    TLCrashReporterErrorUnknown = 0,          // a failure without a more specific code
    TLCrashReporterErrorOperatingSystem = 1,  // a system call failed (the underlying error says which)
    TLCrashReporterErrorCrashReportInvalid = 2,
    TLCrashReporterErrorResourceBusy = 3,     // a reporter has already been enabled in this process
};

// The user-information key of the error that caused another.
inline constexpr const char* kTLCrashUnderlyingErrorKey = "NSUnderlyingError";

// An error of the crash reporter's domain; `underlying`, when given, is kept
// under kTLCrashUnderlyingErrorKey.
pf::Error tlCrashError(long code, std::string description, const pf::Error* underlying = nullptr);
// Code 1 with the POSIX error `err` (an errno value) underneath.
pf::Error tlCrashPosixError(std::string description, int err);
// The error kept under kTLCrashUnderlyingErrorKey; nullopt when there is none.
std::optional<pf::Error> tlCrashUnderlyingError(const pf::Error& error);

// A programming error in the use of the crash reporter.
class TLCrashReporterException : public std::logic_error {
public:
    explicit TLCrashReporterException(const std::string& reason) : std::logic_error(reason) {}
    // The name such exceptions carry.
    static constexpr const char* kName = "TLCrashReporterException";
};
