// A program that enables the crash reporter on a home and then crashes in
// the way its first argument names, for the crash reporter's tests:
//
//   tlcrash_child HOME MODE [OUT]
//
// The crashing code runs through three marker functions, outer, middle and
// inner, whose names the tests look for among the report's frames; a second
// thread that crashes too does so in tlcrash_marker_second.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <thread>

#include "crashreporter/TLCrashReporter.h"
#include "crashreporter/TLCrashReporterError.h"
#include "platform/crash/SignalStack.h"
#include "platform/crash/ThreadList.h"
#include "platform/crash/ThreadSuspender.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"

namespace {

const char* gMode = "";
const char* gOut = nullptr;
volatile int gZero = 0;
volatile int* volatile gNull = nullptr;
volatile bool gStop = false;

void writeOut(const char* text) {
    if (!gOut) return;
    const int fd = ::open(gOut, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, text, std::strlen(text)) < 0) {
    }
    ::close(fd);
}

}  // namespace

extern "C" {

__attribute__((noinline)) int tlcrash_marker_recurse(int depth) {
    volatile char pad[192];
    pad[0] = static_cast<char>(depth);
    if (gStop) return pad[0];
    return tlcrash_marker_recurse(depth + 1) + pad[0];
}

// Goes `depth` frames deep, then waits there (for good: nothing sets gStop).
__attribute__((noinline)) int tlcrash_marker_park(int depth, std::atomic<int>* parked) {
    volatile char pad[32];
    pad[0] = static_cast<char>(depth);
    if (depth == 0) {
        parked->fetch_add(1);
        while (!gStop) ::pause();
        return pad[0];
    }
    return tlcrash_marker_park(depth - 1, parked) + pad[0];
}

// The writer's rename, which puts a finished report in place: in the
// "writer-fault" mode the writer faults there instead, its report whole.
int rename(const char* from, const char* to) noexcept {
    const std::size_t length = std::strlen(from);
    if (std::strcmp(gMode, "writer-fault") == 0 && length > 8 && std::strcmp(from + length - 8, ".partial") == 0)
        *gNull = 1;
    return static_cast<int>(::syscall(SYS_rename, from, to));
}

int (*volatile gNullFunction)(int) = nullptr;

__attribute__((noinline)) int tlcrash_marker_inner(int salt) {
    const std::string mode = gMode;
    if (mode == "segv" || mode == "previous-handler" || mode == "stack-use" || mode == "silent-thread" ||
        mode == "stack-use-forked" || mode == "dlclose" || mode == "unwritable" || mode == "full" ||
        mode == "writer-fault" || mode == "deep-threads")
        *gNull = salt;
    else if (mode == "abort")
        std::abort();
    else if (mode == "trap" || mode == "two-threads" || mode == "fault-while-writing")
        __builtin_trap();
    else if (mode == "divide")
        return salt / gZero;
    else if (mode.rfind("overflow", 0) == 0)
        return tlcrash_marker_recurse(salt);
    else if (mode == "null-call")
        return gNullFunction(salt) + 1;  // not a tail call: the return address stays on the stack
    else if (mode == "exception")
        throw std::runtime_error("the marker's reason");
    else if (mode == "huge-exception")
        throw std::runtime_error(std::string(300 * 1024, 'x'));
    return salt;
}

__attribute__((noinline)) int tlcrash_marker_middle(int salt) { return tlcrash_marker_inner(salt + 1) + 1; }

__attribute__((noinline)) int tlcrash_marker_outer(int salt) { return tlcrash_marker_middle(salt + 1) + 1; }

// The other thread's crash, where two threads crash.
__attribute__((noinline)) int tlcrash_marker_second(int salt) {
    *gNull = salt;
    return salt + 1;
}

}  // extern "C"

namespace {

// Runs after the report is written, still on the signal stack: how deep
// did the handler go?
void reportStackUse(siginfo_t*, void*, void*) {
    const pf::crash::SignalStack* stack = pf::crash::SignalStack::currentThreadStack();
    if (!stack) return;
    char text[64];
    std::snprintf(text, sizeof text, "%zu %zu\n", stack->bytesUsed(), stack->size());
    writeOut(text);
}

void onPreviousSegv(int, siginfo_t*, void*) {
    writeOut("previous handler\n");
    ::_exit(42);
}

// Waits until thread `tid` is inside system call `number`, as the kernel
// shows it (at once where it shows no system calls).
void waitForSystemCall(pid_t tid, long number) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    for (;;) {
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (!file) return;
        long current = -1;
        const int read = std::fscanf(file, "%ld", &current);
        std::fclose(file);
        if (read == 1 && current == number) return;
        sched_yield();
    }
}

// Gives up the capabilities that let the superuser write into any folder:
// a folder's permissions then hold for this process, whoever runs it.
bool dropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective = data[1].effective = 0;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Two threads meet here, then both crash at once.
pthread_barrier_t gBarrier;

// Ends this process the way `status` says the forked child ended.
[[noreturn]] void endLike(int status) {
    if (WIFSIGNALED(status)) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(WTERMSIG(status), &fallback, nullptr);
        ::raise(WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tlcrash_child HOME MODE [OUT]\n");
        return 2;
    }
    gMode = argv[2];
    if (argc > 3) gOut = argv[3];
    const std::string mode = gMode;
    if (!pf::Sandbox::setHome(argv[1])) return 3;

    if (mode == "previous-handler") {
        struct sigaction action {};
        action.sa_sigaction = onPreviousSegv;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        ::sigaction(SIGSEGV, &action, nullptr);
    }

    // Workers of the thread layer started before the reporter is enabled:
    // each takes a signal stack before its next task.
    if (mode == "overflow-worker-before") {
        pf::detachNewThread([] {}, "early");
        pf::waitForDetachedWork(60);
    }
    if (mode == "overflow-queue-before") {
        pf::ConcurrentQueue::global().async([] {});
        pf::ConcurrentQueue::global().waitUntilIdle(60);
    }

    // A thread that other code started waits in poll() across the enable
    // and the start of a thread of the thread layer: nothing interrupts it,
    // so it returns for the byte it waits for.
    int waitPipe[2] = {-1, -1};
    std::atomic<pid_t> waiterThread{0};
    std::atomic<int> waited{-2};
    std::thread waiter;
    if (mode == "wait-across-enable") {
        if (::pipe(waitPipe) != 0) return 5;
        waiter = std::thread([&] {
            waiterThread = pf::crash::currentThreadId();
            pollfd wanted{waitPipe[0], POLLIN, 0};
            const int ready = ::poll(&wanted, 1, -1);
            waited = ready < 0 ? -errno : ready;
        });
        while (waiterThread == 0) sched_yield();
        waitForSystemCall(waiterThread, SYS_poll);
    }

    if (mode == "unwritable" && ::geteuid() == 0 && !dropCapabilities()) return 5;

    if (mode == "symbolicate") {
        TLCrashReporter naming("naming.app", "1",
                               TLCrashReporterConfig(TLCrashReporterConfig::SignalHandlerTypeBSD,
                                                     TLCrashReporterConfig::SymbolicationStrategySymbolTable));
        pf::Error refused;
        const bool enabled = naming.enableCrashReporter(&refused);
        std::printf("%d %ld %s\n", enabled ? 1 : 0, refused.code, refused.localizedDescription.c_str());
        std::printf("%d\n", TLCrashReporter::sharedReporter().enableCrashReporter() ? 1 : 0);
        return 0;
    }

    TLCrashReporter& reporter = TLCrashReporter::sharedReporter();
    if (mode == "stack-use" || mode == "stack-use-forked") {
        TLCrashReporterCallbacks callbacks;
        callbacks.handleSignal = reportStackUse;
        reporter.setCrashCallbacks(callbacks);
    }
    pf::Error error;
    if (!reporter.enableCrashReporter(&error)) {
        std::fprintf(stderr, "enable failed: %s\n", error.localizedDescription.c_str());
        return 4;
    }

    if (mode == "enable-twice") {
        TLCrashReporter other("another.app", "1", TLCrashReporterConfig());
        pf::Error second;
        const bool enabled = other.enableCrashReporter(&second);
        std::printf("%d %ld %s\n", enabled ? 1 : 0, second.code, second.localizedDescription.c_str());
        return 0;
    }
    if (mode == "callbacks-after-enable") {
        try {
            reporter.setCrashCallbacks(TLCrashReporterCallbacks());
        } catch (const TLCrashReporterException& e) {
            std::printf("%s\n", e.what());
            return 0;
        }
        return 1;
    }
    if (mode == "exit") return 0;
    if (mode == "wait-across-enable") {
        static std::atomic<bool> ran{false};
        pf::detachNewThread([] { ran = true; }, "another");
        pf::waitForDetachedWork(60);
        if (!ran || ::write(waitPipe[1], "x", 1) != 1) return 6;
        waiter.join();
        std::printf("poll %s\n", waited == 1 ? "woken by the byte" : waited == -EINTR ? "interrupted" : "failed");
        return 0;
    }

    if (mode == "overflow") {
        // On a thread of the thread layer, which gives it a signal stack.
        pf::detachNewThread([] { tlcrash_marker_outer(1); }, "overflow");
        for (;;) ::pause();
    }
    if (mode == "overflow-worker-before") {
        pf::detachNewThread([] { tlcrash_marker_outer(1); }, "overflow");
        for (;;) ::pause();
    }
    if (mode == "overflow-queue-before") {
        pf::ConcurrentQueue::global().async([] { tlcrash_marker_outer(1); });
        for (;;) ::pause();
    }
    if (mode == "full") {
        // The report's file is one where every write fails for want of room.
        const std::string partial = reporter.crashReportPath() + ".partial";
        if (::symlink("/dev/full", partial.c_str()) != 0) return 5;
    }
    if (mode == "deep-threads") {
        // More frames than a report holds: 60 threads parked 600 frames deep.
        static std::atomic<int> parked{0};
        constexpr int kThreads = 60;
        for (int i = 0; i < kThreads; ++i) std::thread([] { tlcrash_marker_park(600, &parked); }).detach();
        while (parked < kThreads) sched_yield();
    }
    if (mode == "stack-use-forked") {
        // A forked child has no writer thread: its crashed thread writes the
        // report on its own signal stack.
        const pid_t child = ::fork();
        if (child == 0) return tlcrash_marker_outer(1);
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) return 5;
        endLike(status);
    }
    if (mode == "two-threads") {
        // Both crash at once: one traps, the other writes through null.
        ::pthread_barrier_init(&gBarrier, nullptr, 2);
        std::thread second([] {
            ::pthread_barrier_wait(&gBarrier);
            tlcrash_marker_second(1);
        });
        ::pthread_barrier_wait(&gBarrier);
        tlcrash_marker_outer(1);
        second.join();
    }
    if (mode == "fault-while-writing") {
        // The second thread crashes once the first crash's report has begun:
        // as it does not answer the writer's request for its registers, the
        // writer waits for it, and it sees the report's file meanwhile.
        static const std::string partial = reporter.crashReportPath() + ".partial";
        static std::atomic<bool> ready{false};
        std::thread([] {
            sigset_t handover;
            sigemptyset(&handover);
            sigaddset(&handover, pf::crash::ThreadSuspender::handoverSignal());
            ::pthread_sigmask(SIG_BLOCK, &handover, nullptr);
            ready = true;
            while (::access(partial.c_str(), F_OK) != 0) sched_yield();
            tlcrash_marker_second(1);
        }).detach();
        while (!ready) sched_yield();
    }
    if (mode == "dlopen-thread") {
        // A library loaded after enable, on a plain thread, crashes.
        std::thread([] {
            void* library = ::dlopen(TLCRASH_PLUGIN, RTLD_NOW);
            if (!library) ::_exit(6);
            auto fault = reinterpret_cast<int (*)(volatile int*, int)>(::dlsym(library, "tlcrash_plugin_fault"));
            if (!fault) ::_exit(7);
            fault(gNull, 1);
        }).join();
    }
    if (mode == "dlclose") {
        // A library the reporter had seen, unloaded before the crash.
        void* library = ::dlopen(TLCRASH_PLUGIN, RTLD_NOW);
        if (!library) return 6;
        static std::atomic<bool> started{false};
        pf::detachNewThread([] { started = true; }, "looks");  // its start brings the image list up to date
        while (!started) sched_yield();
        pf::waitForDetachedWork(10);
        ::dlclose(library);
    }
    if (mode == "silent-thread") {
        // A thread that blocks every signal cannot hand its registers over.
        static std::atomic<bool> ready{false};
        pf::detachNewThread([] {
            sigset_t all;
            sigfillset(&all);
            ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
            ready = true;
            for (;;) ::pause();
        }, "silent");
        while (!ready) sched_yield();
    }
    return tlcrash_marker_outer(1);
}
