#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "crashreporter/TLCrashReporterConfig.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// What the program may add to a crash: a function called on the crashed
// thread, inside the signal handler, once the report has been written.
struct TLCrashReporterCallbacks {
    std::uint16_t version = 0;  // must be 0
    void* context = nullptr;
    void (*handleSignal)(siginfo_t* info, void* ucontext, void* context) = nullptr;
};

// The in-process crash reporter. Once enabled, a fatal signal (SIGABRT,
// SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP) or an uncaught C++ exception
// writes a report file of the process's threads, stacks and images; the
// next start finds it pending, reads it and purges it.
//
// The report lives in the caches folder of the home:
//   Library/Caches/org.tabulink.crashreporter.data/<identifier>/live_report.tlcrash
// with "/" in the identifier replaced by "_". A report is at most 256 KiB:
// when a process's threads have more frames than that holds, the other
// threads' frames are cut, never the signal, the crashed thread or the
// images. A report whose writing fails is not kept at all (the one before
// stays), and the crash says so in one line on standard error. A report the
// writer finished but could not put in place (its thread died first) is
// kept when the next process looks for one.
//
// The first crash is the one reported, whole. A thread kept for it (started
// at enable, every signal blocked) writes the report on a stack of its own
// while the crashed thread waits in its handler; a thread that crashes
// meanwhile waits too, and is listed where it faulted. Only a fault of the
// writing thread itself ends the process at once. In a forked child, which
// has no such thread, the crashed thread writes its own report.
//
// Enabling installs process-wide handlers and works once per process,
// whichever instance asks. The handlers pass every signal on to the action
// that was installed before, so an earlier handler (a sanitizer's) still runs.
//
// Thread safety: sharedReporter() from any thread; an instance from one
// thread at a time.
class TLCrashReporter {
public:
    // The file's name inside the reporter's folder.
    static constexpr const char* kReportFileName = "live_report.tlcrash";
    // The largest report written.
    static constexpr std::uint64_t kReportSizeLimit = 256 * 1024;

    // The process's reporter, made on first use with the default
    // configuration and the bundle's identifier and version; never destroyed.
    static TLCrashReporter& sharedReporter();

    // With the bundle's identifier and version. Without an identifier the
    // process name stands in (logged); without either it throws
    // TLCrashReporterException. Without a version, "" (logged).
    TLCrashReporter();
    explicit TLCrashReporter(const TLCrashReporterConfig& configuration);
    TLCrashReporter(std::string applicationIdentifier, std::string applicationVersion,
                    const TLCrashReporterConfig& configuration);
    TLCrashReporter(const TLCrashReporter&) = delete;
    TLCrashReporter& operator=(const TLCrashReporter&) = delete;

    const TLCrashReporterConfig& configuration() const { return config_; }
    const std::string& applicationIdentifier() const { return applicationIdentifier_; }
    const std::string& applicationVersion() const { return applicationVersion_; }

    std::string crashReportDirectory() const { return crashReportDirectory_; }
    std::string queuedCrashReportDirectory() const;
    std::string crashReportPath() const;

    // A report of an earlier crash waits. Before this process enables a
    // reporter, a report whose writer died before putting it in place is
    // put in place first when it decodes (else removed).
    bool hasPendingCrashReport() const;
    // Its bytes; nullopt with the file error when it cannot be read, or
    // with TLCrashReporterErrorCrashReportInvalid, unread, when it is larger
    // than any report the writer writes.
    std::optional<pf::Data> loadPendingCrashReportData(pf::Error* error = nullptr) const;
    // Deletes it; false with the file error when there is none or it stays.
    bool purgePendingCrashReport(pf::Error* error = nullptr) const;

    // Prepares the report folder and the crash-time writer, starts the
    // writer thread and installs the handlers; gives the calling thread a
    // signal stack and has the thread layer give one to each of its threads
    // (no thread is interrupted for it: one already running takes its
    // stack before its next task). A folder the report cannot be written
    // into is logged as a warning (the reporter is enabled all the same). A
    // report left half put in place is dealt with as hasPendingCrashReport()
    // does. Once per process: a second call, on any instance, fails with
    // TLCrashReporterErrorResourceBusy (and a failed enable is not tried
    // again). A configuration that asks for symbolication at crash time is
    // refused (TLCrashReporterErrorUnknown) without spending the process's
    // one enable. On this instance a second time is a programming error
    // (TLCrashReporterException).
    bool enableCrashReporter(pf::Error* error = nullptr);

    // A report of the running process, as a crash would write it, without
    // crashing: of the calling thread, or of thread `thread` (the caller is
    // then left out). nullopt with an error when it cannot be made.
    std::optional<pf::Data> generateLiveReport(pf::Error* error = nullptr);
    std::optional<pf::Data> generateLiveReportWithThread(pid_t thread, pf::Error* error = nullptr);

    // Before enable only (TLCrashReporterException after); the version must
    // be 0.
    void setCrashCallbacks(const TLCrashReporterCallbacks& callbacks);

    // The crash-time strategy of a configured one: only the symbol-table and
    // class-metadata bits pass.
    static std::uint32_t mapToAsyncSymbolicationStrategy(std::uint64_t strategy);

private:
    void setIdentity(std::string applicationIdentifier, std::string applicationVersion);
    bool populateCrashReportDirectory(pf::Error* error) const;

    TLCrashReporterConfig config_;
    bool enabled_ = false;
    std::string applicationIdentifier_;
    std::string applicationVersion_;
    std::string crashReportDirectory_;
};
