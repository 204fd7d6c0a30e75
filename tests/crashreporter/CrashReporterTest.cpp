// The reporter's files, its live reports, and the process and host facts it
// gathers. Enabling it (which installs handlers for the whole process) is
// left to the children of CrashChildTest.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "crashreporter/TLCrashHostInfo.h"
#include "crashreporter/TLCrashProcessInfo.h"
#include "crashreporter/TLCrashReport.h"
#include "crashreporter/TLCrashReporter.h"
#include "crashreporter/TLCrashReporterError.h"
#include "platform/crash/ThreadList.h"
#include "platform/foundation/Sandbox.h"
#include "tests/crashreporter/ReportBuilder.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class CrashReporterTest : public tabulink::test::TempHomeTest {};

TEST_F(CrashReporterTest, ItsFolderIsUnderTheCaches) {
    // The expected folder below shows each '/' in the identifier becoming '_', so
    // "com.example/odd/app" names one folder, "com.example_odd_app", instead of nested ones.
    TLCrashReporter reporter("com.example/odd/app", "2.1", TLCrashReporterConfig());
    const fs::path folder = pf::Sandbox::caches() / "org.tabulink.crashreporter.data" / "com.example_odd_app";
    EXPECT_EQ(reporter.crashReportDirectory(), folder.string());
    EXPECT_EQ(reporter.crashReportPath(), (folder / "live_report.tlcrash").string());
    EXPECT_EQ(reporter.queuedCrashReportDirectory(), (folder / "queued_reports").string());
    // Nothing is made on disk before enable.
    EXPECT_FALSE(fs::exists(folder));

    // A default-constructed reporter takes its identifier and version from the test bundle rather
    // than from arguments.
    TLCrashReporter fromBundle;
    EXPECT_EQ(fromBundle.applicationIdentifier(), "Tabulink");
    EXPECT_EQ(fromBundle.applicationVersion(), "3.3.10");
}

TEST_F(CrashReporterTest, APendingReportIsLoadedAndPurged) {
    TLCrashReporter reporter("app", "1", TLCrashReporterConfig());
    EXPECT_FALSE(reporter.hasPendingCrashReport());
    // With no report on disk, loading fails and fills the error instead of returning empty data.
    pf::Error error;
    EXPECT_FALSE(reporter.loadPendingCrashReportData(&error));
    EXPECT_TRUE(error.isError());
    // Purging nothing fails, with the file's error, and throws nothing.
    error = {};
    EXPECT_FALSE(reporter.purgePendingCrashReport(&error));
    EXPECT_TRUE(error.isError());

    fs::create_directories(reporter.crashReportDirectory());
    // The 12 bytes are not a whole report, yet they load below, so loading returns the file's raw
    // bytes without decoding them.
    tabulink::test::writeFileBytes(reporter.crashReportPath(), std::string("tlcrash\x01rest", 12));
    EXPECT_TRUE(reporter.hasPendingCrashReport());
    std::optional<pf::Data> data = reporter.loadPendingCrashReportData(&error);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes.size(), 12u);
    // Purging also works without an error pointer.
    EXPECT_TRUE(reporter.purgePendingCrashReport());
    EXPECT_FALSE(reporter.hasPendingCrashReport());
}

// The writer never writes more than its limit: a larger file is refused
// before it is read (a 50 MB one would cost seconds and memory to find
// undecodable).
TEST_F(CrashReporterTest, APendingFileLargerThanAnyReportIsRefusedUnread) {
    TLCrashReporter reporter("app", "1", TLCrashReporterConfig());
    fs::create_directories(reporter.crashReportDirectory());
    // The sizes are 50,000,000 and one byte past the limit (262144 + 1 = 262145, going by the
    // message checked below); both must be refused.
    for (const std::uintmax_t size : {std::uintmax_t{50'000'000}, std::uintmax_t{TLCrashReporter::kReportSizeLimit + 1}}) {
        SCOPED_TRACE(size);
        { std::ofstream(reporter.crashReportPath()).close(); }
        fs::resize_file(reporter.crashReportPath(), size);  // sparse: no byte of it is written
        // A refused file still counts as pending; only loading checks the size.
        EXPECT_TRUE(reporter.hasPendingCrashReport());
        pf::Error error;
        EXPECT_FALSE(reporter.loadPendingCrashReportData(&error));
        EXPECT_EQ(error.domain, kTLCrashReporterErrorDomain);
        EXPECT_EQ(error.code, TLCrashReporterErrorCrashReportInvalid);
        // The message carries both the file's size and the limit, so a refusal shows how far over
        // it was.
        EXPECT_NE(error.localizedDescription.find(std::to_string(size) + " bytes, more than a report ever holds (262144)"),
                  std::string::npos)
            << error.localizedDescription;
    }
    // At the limit it is read.
    fs::resize_file(reporter.crashReportPath(), TLCrashReporter::kReportSizeLimit);
    // The file is all zero bytes at exactly the limit and still loads, which shows the size check
    // is a strict "greater than".
    std::optional<pf::Data> data = reporter.loadPendingCrashReportData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes.size(), TLCrashReporter::kReportSizeLimit);
}

// A report whose writer died after writing it, before renaming it into
// place, is the latest crash's: kept as the pending report when it decodes,
// removed when it does not.
TEST_F(CrashReporterTest, AReportLeftBesideItsPlaceIsKeptWhenItDecodes) {
    TLCrashReporter reporter("app", "1", TLCrashReporterConfig());
    fs::create_directories(reporter.crashReportDirectory());
    // The partial file sits beside the live report under the same name plus ".partial", where the
    // writer leaves it before renaming.
    const std::string partial = reporter.crashReportPath() + ".partial";
    const pf::Data whole = tabulink::test::packReport(tabulink::test::typicalReport());
    const std::string wholeBytes(whole.bytes.begin(), whole.bytes.end());
    // Each case gives an optional older pending report, the bytes left in the partial file, and
    // whether those bytes should become the pending report.
    const struct {
        const char* name;
        std::optional<std::string> before;  // a pending report already there
        std::string left;
        bool kept;
    } cases[] = {
        {"a whole report", std::nullopt, wholeBytes, true},
        {"a whole report, newer than the pending one", std::string("tlcrash\x01older", 13), wholeBytes, true},
        {"a report cut short", std::nullopt, wholeBytes.substr(0, wholeBytes.size() / 2), false},
        {"nothing", std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A kept case renames the partial into place, so each case starts by removing the live
        // report that the previous case left.
        fs::remove(reporter.crashReportPath());
        if (c.before) tabulink::test::writeFileBytes(reporter.crashReportPath(), *c.before);
        tabulink::test::writeFileBytes(partial, c.left);
        // The check itself settles the partial file. In the second case the older report is
        // pending either way, but the load below must return the newer one. In the third case,
        // half the report fails to decode and is dropped, leaving nothing pending.
        EXPECT_EQ(reporter.hasPendingCrashReport(), c.kept || c.before.has_value());
        // In every case, kept or not, no partial file remains after the check.
        EXPECT_FALSE(fs::exists(partial));
        if (c.kept) {
            std::optional<pf::Data> data = reporter.loadPendingCrashReportData();
            ASSERT_TRUE(data);
            // Equality with the whole report shows that a decodable partial replaces an older
            // pending report rather than being discarded.
            EXPECT_EQ(*data, whole);
        }
    }
}

TEST(CrashReporter, OnlyTheTwoSymbolicationBitsPass) {
    const struct {
        std::uint64_t configured;
        std::uint32_t crashTime;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {0xff, 3}, {1ull << 40 | 1, 1}};
    // The configured value is reduced to its two lowest bits. For example, 4 gives 0, 0xff gives
    // 3, and 2^40 + 1 gives 1, so high bits never reach the 32-bit crash-time value.
    for (const auto& c : cases) EXPECT_EQ(TLCrashReporter::mapToAsyncSymbolicationStrategy(c.configured), c.crashTime);
}

// A thread that waits, in a function of its own, until told to go.
class ParkedThread {
public:
    // thread_ is declared last, so it starts only after the mutex, the condition variables, tid_
    // and go_ exist, because park() uses all of them at once.
    ParkedThread() : thread_([this] { park(); }) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers both a notify sent before this wait began and spurious wakeups; the
        // constructor returns only once tid() is valid.
        started_.wait(lock, [&] { return tid_ != 0; });
    }
    // go_ is set under the mutex before notifying, so park() cannot test it and then miss the
    // wakeup; join keeps the thread from outliving the members it uses.
    ~ParkedThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            go_ = true;
        }
        release_.notify_all();
        thread_.join();
    }
    pid_t tid() const { return tid_; }

private:
    void park() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The id is taken on the new thread itself, since it must name that thread rather than the
        // constructing one.
        tid_ = pf::crash::currentThreadId();
        started_.notify_all();
        // Waiting releases the mutex, so the destructor can take it; the thread stays inside
        // park() and so has a stack of its own to unwind.
        release_.wait(lock, [&] { return go_; });
    }

    std::mutex mutex_;
    std::condition_variable started_, release_;
    pid_t tid_ = 0;
    bool go_ = false;
    std::thread thread_;
};

// An absent input passes through as absent. Data that fails to decode records a test failure with
// the decoder's message and also yields nullopt, so callers' ASSERT_TRUE stops the test.
std::optional<TLCrashReport> decode(const std::optional<pf::Data>& data) {
    if (!data) return std::nullopt;
    pf::Error error;
    std::optional<TLCrashReport> report = TLCrashReport::create(*data, &error);
    EXPECT_TRUE(report) << error.localizedDescription;
    return report;
}

TEST_F(CrashReporterTest, ALiveReportOfTheCallingThread) {
#if TABULINK_TSAN_BUILD
    GTEST_SKIP() << "stopping threads with signals is not for ThreadSanitizer's runtime";
#endif
    // The parked thread guarantees at least two threads, one of them not the caller.
    ParkedThread other;
    TLCrashReporter reporter("live.test", "7", TLCrashReporterConfig());
    pf::Error error;
    // A live report of the calling thread is recorded as a SIGTRAP with code TRAP_TRACE, as the
    // checks below expect.
    std::optional<TLCrashReport> report = decode(reporter.generateLiveReport(&error));
    ASSERT_TRUE(report) << error.localizedDescription;
    EXPECT_EQ(report->signalInfo().name(), "SIGTRAP");
    EXPECT_EQ(report->signalInfo().code(), "TRAP_TRACE");
    EXPECT_EQ(report->applicationInfo().applicationIdentifier(), "live.test");
    EXPECT_EQ(report->systemInfo().operatingSystem(), TLCrashReportSystemInfo::OperatingSystemLinux);
    ASSERT_TRUE(report->hasProcessInfo());
    EXPECT_EQ(report->processInfo()->processID(), static_cast<std::uint64_t>(::getpid()));
    EXPECT_EQ(report->processInfo()->parentProcessID(), static_cast<std::uint64_t>(::getppid()));

    // The caller is the crashed thread, with registers and frames; the
    // parked one handed over its registers and has frames but no registers.
    int crashed = 0;
    for (const TLCrashReportThreadInfo& thread : report->threads()) {
        if (thread.crashed()) {
            ++crashed;
            // Only the crashed thread carries the full set of 18 registers; the others are
            // expected to have none.
            EXPECT_EQ(thread.registers().size(), 18u);
            EXPECT_GT(thread.stackFrames().size(), 3u);
        } else {
            EXPECT_TRUE(thread.registers().empty());
            EXPECT_FALSE(thread.stackFrames().empty());
        }
        // One is subtracted because a frame's instruction pointer is a return address that can
        // point just past the call, possibly beyond the end of its image; the address before it
        // lies inside the calling instruction.
        for (const TLCrashReportStackFrameInfo& frame : thread.stackFrames())
            EXPECT_TRUE(report->imageForAddress(frame.instructionPointer() - 1)) << std::hex
                                                                                  << frame.instructionPointer();
    }
    EXPECT_EQ(crashed, 1);
    EXPECT_GE(report->threads().size(), 2u);
    // The temporary file is gone.
    for (const auto& entry : fs::directory_iterator(pf::Sandbox::tmp()))
        EXPECT_EQ(entry.path().filename().string().rfind("live_crash_report.", 0), std::string::npos);
}

TEST_F(CrashReporterTest, ALiveReportOfAnotherThreadLeavesTheCallerOut) {
#if TABULINK_TSAN_BUILD
    GTEST_SKIP() << "stopping threads with signals is not for ThreadSanitizer's runtime";
#endif
    ParkedThread other;
    pid_t threads[64];
    // The count is taken while the parked thread exists, so it includes the parked thread and the
    // caller.
    const std::size_t before = pf::crash::listThreads(threads, 64);
    TLCrashReporter reporter("live.test", "7", TLCrashReporterConfig());
    // Naming another thread makes that thread the crashed one.
    std::optional<TLCrashReport> report = decode(reporter.generateLiveReportWithThread(other.tid()));
    ASSERT_TRUE(report);
    // One thread fewer than counted shows the calling thread is left out of the report.
    EXPECT_EQ(report->threads().size(), before - 1);
    int crashed = 0;
    for (const TLCrashReportThreadInfo& thread : report->threads()) {
        if (!thread.crashed()) continue;
        ++crashed;
        // Its registers are those it handed over.
        EXPECT_EQ(thread.registers().size(), 18u);
        EXPECT_FALSE(thread.stackFrames().empty());
    }
    EXPECT_EQ(crashed, 1);
}

TEST(ProcessInfo, ThisProcessAndOneThatDoesNotExist) {
    std::optional<TLCrashProcessInfo> self = TLCrashProcessInfo::currentProcessInfo();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->processID(), ::getpid());
    EXPECT_EQ(self->parentProcessID(), ::getppid());
    // The kernel's own record of this process's name is the reference for processName().
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(self->processName(), name);
    // The start time is in seconds since the epoch: above a fixed floor and not after now.
    EXPECT_GT(self->startTime().seconds, 1'500'000'000);
    EXPECT_LE(self->startTime().seconds, static_cast<std::int64_t>(::time(nullptr)));
    // A pid past the kernel's largest is no process.
    EXPECT_FALSE(TLCrashProcessInfo::create(0x7ffffff0));
    EXPECT_FALSE(TLCrashProcessInfo::create(-1));
}

TEST(HostInfo, TheKernelsVersion) {
    const struct {
        const char* release;
        TLCrashHostInfo::Version version;
    } cases[] = {
        {"13.0.0", {13, 0, 0}},
        {"6.1.0-18-amd64", {6, 1, 0}},
        {"13", {13, 0, 0}},        // logged: not the expected form
        {"5.x", {5, 0, 0}},
        {"", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        // Parsing reads up to three leading numbers separated by dots and ignores any suffix such
        // as "-18-amd64". Each missing or unparsable part becomes 0, so "13" gives 13.0.0, "5.x"
        // gives 5.0.0, and "" gives 0.0.0.
        EXPECT_EQ(TLCrashHostInfo::fromRelease(c.release).kernelVersion(), c.version);
    }
    std::optional<TLCrashHostInfo> running = TLCrashHostInfo::currentHostInfo();
    ASSERT_TRUE(running);
    // The running kernel's major version must be above 2, a check that a real release string was
    // read and parsed.
    EXPECT_GT(running->kernelVersion().major, 2u);
}

}  // namespace
