// A program that enables the crash reporter on a home and then crashes in
// the way its first argument names, for the crash reporter's tests:
//
//   tlcrash_child HOME MODE [OUT]
//
// The crashing code runs through three marker functions, outer, middle and
// inner, whose names the tests look for among the report's frames.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <stdexcept>
#include <string>

#include "crashreporter/TLCrashReporter.h"
#include "crashreporter/TLCrashReporterError.h"
#include "platform/crash/SignalStack.h"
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

__attribute__((noinline)) int tlcrash_marker_inner(int salt) {
    const std::string mode = gMode;
    if (mode == "segv" || mode == "previous-handler" || mode == "stack-use" || mode == "silent-thread")
        *gNull = salt;
    else if (mode == "abort")
        std::abort();
    else if (mode == "trap")
        __builtin_trap();
    else if (mode == "divide")
        return salt / gZero;
    else if (mode == "overflow")
        return tlcrash_marker_recurse(salt);
    else if (mode == "exception")
        throw std::runtime_error("the marker's reason");
    else if (mode == "huge-exception")
        throw std::runtime_error(std::string(300 * 1024, 'x'));
    return salt;
}

__attribute__((noinline)) int tlcrash_marker_middle(int salt) { return tlcrash_marker_inner(salt + 1) + 1; }

__attribute__((noinline)) int tlcrash_marker_outer(int salt) { return tlcrash_marker_middle(salt + 1) + 1; }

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

    TLCrashReporter& reporter = TLCrashReporter::sharedReporter();
    if (mode == "stack-use") {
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
