#include "platform/ui/TerminationSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/ui/Application.h"
#include "platform/ui/TerminalModes.h"

namespace pf::ui {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// What the handlers read: plain values set before they are installed.
std::atomic<int> gReceived{0};
std::atomic<int> gPipeWrite{-1};
std::atomic<pid_t> gMainThread{0};
std::atomic<bool> gInterruptHandled{false};  // an interrupt handler is set

struct State {
    pf::UniqueFd pipeRead;
    pf::UniqueFd pipeWrite;
    std::shared_ptr<pf::FdSource> source;
    TerminationSignals::EndProcess endProcess;
    std::function<void()> onInterrupt;
    struct sigaction previous[kSignalCount] = {};
    bool handled[kSignalCount] = {};  // our handler is in place for kSignals[i]
    bool ending = false;              // end() has begun
};

State& state() {
    static State s;
    return s;
}

pid_t currentThread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Async-signal-safe calls only.
void onSignal(int signal) {
    const int savedErrno = errno;
    if (signal != SIGINT || !gInterruptHandled.load()) gReceived.store(signal);
    const pid_t mainThread = gMainThread.load();
    if (mainThread != 0 && currentThread() != mainThread) {
        // The main thread may sit in a blocking read that only a signal of
        // its own interrupts; its handler then notes the signal.
        ::syscall(SYS_tgkill, ::getpid(), mainThread, signal);
    } else if (const int fd = gPipeWrite.load(); fd >= 0) {
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// The end a signal would have given the process.
void endAsTheSignalWould(int signal) {
    std::fflush(nullptr);
    TerminalModes::restoreAndEndBy(signal);
    ::_exit(128 + signal);  // not reached: the default action ends the process
}

void drainPipe(pf::FdSource&, short) {
    char bytes[16];
    int ending = 0;
    int interrupts = 0;
    ssize_t n;
    while ((n = ::read(state().pipeRead.get(), bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            const int signal = static_cast<unsigned char>(bytes[i]);
            if (signal == SIGINT && state().onInterrupt) ++interrupts;
            else if (ending == 0) ending = signal;
        }
    }
    if (ending != 0) {
        TerminationSignals::end(ending);
        return;
    }
    // The handler may run the loop, where the pipe is read again.
    for (; interrupts > 0 && state().onInterrupt; --interrupts) {
        auto onInterrupt = state().onInterrupt;
        onInterrupt();
    }
}

}  // namespace

bool TerminationSignals::install(EndProcess endProcess) {
    assert(pf::isMainThread());
    State& s = state();
    if (s.source) return true;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    s.pipeRead.reset(fds[0]);
    s.pipeWrite.reset(fds[1]);
    s.endProcess = std::move(endProcess);
    s.ending = false;
    gReceived.store(0);
    gPipeWrite.store(s.pipeWrite.get());
    gMainThread.store(currentThread());
    s.source = pf::RunLoop::main().addFdSource(s.pipeRead.get(), POLLIN, drainPipe, {pf::kCommonRunLoopModes});

    struct sigaction action {};
    action.sa_handler = onSignal;
    // No SA_RESTART: a blocking read of the main thread ends as interrupted.
    action.sa_flags = 0;
    ::sigemptyset(&action.sa_mask);
    for (int signal : kSignals) ::sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], nullptr, &s.previous[i]) != 0) {
            const int error = errno;
            uninstall();
            errno = error;
            return false;
        }
        // An ignored SIGHUP (nohup) stays ignored.
        if (s.previous[i].sa_handler == SIG_IGN) continue;
        if (::sigaction(kSignals[i], &action, nullptr) != 0) {
            const int error = errno;
            uninstall();
            errno = error;
            return false;
        }
        s.handled[i] = true;
    }
    return true;
}

void TerminationSignals::uninstall() {
    assert(pf::isMainThread());
    State& s = state();
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (s.handled[i]) ::sigaction(kSignals[i], &s.previous[i], nullptr);
        s.handled[i] = false;
    }
    gPipeWrite.store(-1);
    gMainThread.store(0);
    if (s.source) s.source->remove();
    s.source.reset();
    s.pipeRead.reset();
    s.pipeWrite.reset();
    s.endProcess = nullptr;
    s.onInterrupt = nullptr;
    gInterruptHandled.store(false);
    s.ending = false;
    gReceived.store(0);
}

int TerminationSignals::received() { return gReceived.load(); }

void TerminationSignals::setInterruptHandler(std::function<void()> onInterrupt) {
    assert(pf::isMainThread());
    State& s = state();
    s.onInterrupt = std::move(onInterrupt);
    gInterruptHandled.store(static_cast<bool>(s.onInterrupt));
}

void TerminationSignals::end(int signal) {
    assert(pf::isMainThread());
    State& s = state();
    // The application's work may run the loop, where the same or another
    // signal would call again.
    if (s.ending) return;
    s.ending = true;
    Application::shared().terminate();
    if (s.endProcess) s.endProcess(signal);
    else endAsTheSignalWould(signal);
}

}  // namespace pf::ui
