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
#include <pthread.h>
#include <signal.h>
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

int (*volatile gNullFunction)(int) = nullptr;

__attribute__((noinline)) int tlcrash_marker_inner(int salt) {
    const std::string mode = gMode;
    if (mode == "segv" || mode == "previous-handler" || mode == "stack-use" || mode == "silent-thread" ||
        mode == "stack-use-forked" || mode == "dlclose")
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

// Waits until the calling thread has an alternate signal stack: one lent to
// it by the crash reporter (it is no thread of the thread layer).
void waitForSignalStack() {
    for (;;) {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
        sched_yield();
    }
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

    // A thread that is no thread of the thread layer, started before the
    // reporter is enabled: the stack it is lent lets its overflow be reported.
    if (mode == "overflow-plain-before") {
        std::thread([] {
            waitForSignalStack();
            tlcrash_marker_outer(1);
        }).detach();
    }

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

    if (mode == "overflow") {
        // On a thread of the thread layer, which gives it a signal stack.
        pf::detachNewThread([] { tlcrash_marker_outer(1); }, "overflow");
        for (;;) ::pause();
    }
    if (mode == "overflow-plain-before") {
        for (;;) ::pause();
    }
    if (mode == "overflow-plain-after") {
        // Started after enable: the next thread the thread layer starts has
        // a stack lent to it.
        std::thread([] {
            waitForSignalStack();
            tlcrash_marker_outer(1);
        }).detach();
        pf::detachNewThread([] {}, "another");
        for (;;) ::pause();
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
