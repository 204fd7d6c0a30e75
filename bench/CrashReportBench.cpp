// Writing a crash report: how long a crashed process takes from its fault to
// the report on disk, and how many system calls that costs. Each iteration
// forks a child that enables the crash reporter and crashes; the child's
// crash callback (which runs once the report is written) hands the time back
// through a pipe. Two crashes:
//
//   idle  two threads (the crashed one and one that waits), shallow stacks:
//         goal under 50 ms
//   deep  a recursion of 10,000 frames, walked to its end for the outermost
//         frames a report keeps beside the innermost: goal under 200 ms
//
// Counters: `syscalls` and `process_vm_readv` are the system calls the
// child's threads made from just before the fault to the callback (kernel
// tracepoints through perf_event_open, per thread; -1 where the kernel does
// not let them be counted), `cpu_ms` the processor time the child spent
// meanwhile (all its threads: what the write costs, without the waits for a
// processor on a busy machine), `frames` the crashed thread's frames in the
// report. The time is the iteration's (manual) time.
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "crashreporter/TLCrashReport.h"
#include "crashreporter/TLCrashReporter.h"
#include "platform/crash/ThreadList.h"
#include "platform/foundation/FileManager.h"

namespace {

enum class Crash { Idle, Deep };

// What the child hands back.
struct Outcome {
    double seconds = -1;
    double cpuSeconds = -1;
    long long syscalls = -1;
    long long reads = -1;
};

// One counter per thread of the child for each of the two tracepoints.
constexpr int kMaxCounted = 16;
struct Counters {
    int syscallFds[kMaxCounted];
    int readFds[kMaxCounted];
    long long syscallBase[kMaxCounted];
    long long readBase[kMaxCounted];
    int count = 0;
};

// The child's state, read by its crash callback.
int gPipe = -1;
timespec gStart{}, gCpuStart{};
Counters gCounters;
volatile int* volatile gNull = nullptr;
std::atomic<bool> gParked{false};

long tracepointId(const char* event) {
    std::ifstream id(std::string("/sys/kernel/tracing/events/") + event + "/id");
    long value = -1;
    if (!(id >> value)) return -1;
    return value;
}

int openCounter(long id, pid_t thread) {
    if (id < 0) return -1;
    perf_event_attr attributes{};
    attributes.type = PERF_TYPE_TRACEPOINT;
    attributes.size = sizeof attributes;
    attributes.config = static_cast<std::uint64_t>(id);
    return static_cast<int>(::syscall(SYS_perf_event_open, &attributes, thread, -1, -1, 0));
}

long long readCounter(int fd) {
    long long value = 0;
    if (fd < 0 || ::read(fd, &value, sizeof value) != sizeof value) return -1;
    return value;
}

// Counters on every thread of the child, from now on.
void startCounting() {
    const long syscalls = tracepointId("raw_syscalls/sys_enter");
    const long reads = tracepointId("syscalls/sys_enter_process_vm_readv");
    pid_t threads[kMaxCounted];
    gCounters.count = static_cast<int>(pf::crash::listThreads(threads, kMaxCounted));
    for (int i = 0; i < gCounters.count; ++i) {
        gCounters.syscallFds[i] = openCounter(syscalls, threads[i]);
        gCounters.readFds[i] = openCounter(reads, threads[i]);
    }
    for (int i = 0; i < gCounters.count; ++i) {
        gCounters.syscallBase[i] = readCounter(gCounters.syscallFds[i]);
        gCounters.readBase[i] = readCounter(gCounters.readFds[i]);
    }
}

// The sum over the threads since startCounting(); -1 when one could not be
// counted.
long long counted(const int* fds, const long long* base) {
    long long total = 0;
    for (int i = 0; i < gCounters.count; ++i) {
        const long long now = readCounter(fds[i]);
        if (now < 0 || base[i] < 0) return -1;
        total += now - base[i];
    }
    return total;
}

// Runs in the crashed child, on the crashed thread, once the report is on disk.
void onWritten(siginfo_t*, void*, void*) {
    timespec end{}, cpuEnd{};
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
    Outcome outcome;
    outcome.seconds = static_cast<double>(end.tv_sec - gStart.tv_sec) + (end.tv_nsec - gStart.tv_nsec) / 1e9;
    outcome.cpuSeconds =
        static_cast<double>(cpuEnd.tv_sec - gCpuStart.tv_sec) + (cpuEnd.tv_nsec - gCpuStart.tv_nsec) / 1e9;
    outcome.syscalls = counted(gCounters.syscallFds, gCounters.syscallBase);
    outcome.reads = counted(gCounters.readFds, gCounters.readBase);
    if (::write(gPipe, &outcome, sizeof outcome) < 0) {
    }
}

__attribute__((noinline)) void fault() {
    startCounting();
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &gCpuStart);
    ::clock_gettime(CLOCK_MONOTONIC, &gStart);
    *gNull = 1;
}

__attribute__((noinline)) int recurse(int depth) {
    volatile char pad[96];
    pad[0] = static_cast<char>(depth);
    if (depth == 0) fault();
    else return recurse(depth - 1) + pad[0];
    return pad[0];
}

// The child: enables the reporter and crashes as `crash` says. Never returns.
[[noreturn]] void crashChild(Crash crash, int pipe) {
    gPipe = pipe;
    TLCrashReporter reporter("bench.crash", "1", TLCrashReporterConfig());
    TLCrashReporterCallbacks callbacks;
    callbacks.handleSignal = onWritten;
    reporter.setCrashCallbacks(callbacks);
    if (!reporter.enableCrashReporter()) ::_exit(3);
    if (crash == Crash::Idle) {
        std::thread([] {
            gParked = true;
            for (;;) ::pause();
        }).detach();
        while (!gParked) sched_yield();
        fault();
    } else {
        recurse(10'000);
    }
    ::_exit(4);
}

void BM_CrashReport(benchmark::State& state, Crash crash) {
    const std::string reportPath = TLCrashReporter("bench.crash", "1", TLCrashReporterConfig()).crashReportPath();
    Outcome last;
    double syscalls = 0, reads = 0, cpu = 0;
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            crashChild(crash, fds[1]);
        }
        ::close(fds[1]);
        Outcome outcome;
        const bool answered = ::read(fds[0], &outcome, sizeof outcome) == sizeof outcome;
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!answered || !WIFSIGNALED(status)) {
            state.SkipWithError("the child wrote no report");
            break;
        }
        state.SetIterationTime(outcome.seconds);
        syscalls += static_cast<double>(outcome.syscalls);
        reads += static_cast<double>(outcome.reads);
        cpu += outcome.cpuSeconds;
        last = outcome;
    }
    if (state.iterations() == 0 || last.seconds < 0) return;
    const double n = static_cast<double>(state.iterations());
    state.counters["syscalls"] = last.syscalls < 0 ? -1 : syscalls / n;
    state.counters["process_vm_readv"] = last.reads < 0 ? -1 : reads / n;
    state.counters["cpu_ms"] = cpu / n * 1000;

    // The last report, as the next start would read it.
    pf::Error error;
    std::optional<std::string> bytes = pf::FileManager::readFile(reportPath, &error);
    std::optional<TLCrashReport> report;
    if (bytes) report = TLCrashReport::create(pf::Data{std::vector<std::uint8_t>(bytes->begin(), bytes->end())}, &error);
    if (!report) {
        state.SkipWithError(("the report does not decode: " + error.localizedDescription).c_str());
        return;
    }
    for (const TLCrashReportThreadInfo& thread : report->threads())
        if (thread.crashed()) state.counters["frames"] = static_cast<double>(thread.stackFrames().size());
    state.counters["threads"] = static_cast<double>(report->threads().size());
}

BENCHMARK_CAPTURE(BM_CrashReport, idle, Crash::Idle)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CrashReport, deep, Crash::Deep)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
