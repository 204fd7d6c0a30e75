#include "platform/crash/ThreadSuspender.h"

#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/crash/ThreadList.h"

namespace pf::crash {
namespace {

// The thread writing a report, while it has threads stopped; 0 otherwise.
std::atomic<pid_t> gRequester{0};
// Raised by resume(): the stopped threads wait for it to change.
std::atomic<int> gRelease{0};
// The thread asked last, and the id of the thread that answered (0 until
// one has): a thread that answers too late cannot pass for the next one.
std::atomic<pid_t> gAskedThread{0};
std::atomic<int> gAnswered{0};
X86_64Registers gAnswer;  // published by gAnswered

// Longest a stopped thread waits for resume(): a writer never takes this
// long, so only a writer that died leaves a thread waiting this long.
constexpr long kLongestStopMilliseconds = 60'000;

int handoverSignalNumber() { return SIGRTMIN + 4; }

void futexWait(std::atomic<int>& word, int expected, long milliseconds) {
    timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

void futexWakeAll(std::atomic<int>& word) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 0x7fffffff, nullptr, nullptr, 0);
}

long monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

void onHandover(int, siginfo_t*, void* ucontext) {
    const int savedErrno = errno;
    // The generation before the requester: resume() clears the requester
    // first, so a thread that sees a requester also sees the release after.
    const int generation = gRelease.load(std::memory_order_acquire);
    if (gRequester.load(std::memory_order_acquire) == 0) {
        errno = savedErrno;
        return;  // a late signal from a suspension that is over
    }
    const pid_t me = currentThreadId();
    if (gAskedThread.load(std::memory_order_acquire) == me) {
        registersFromSignalContext(ucontext, gAnswer);
        gAnswered.store(me, std::memory_order_release);
        futexWakeAll(gAnswered);
    }
    const long start = monotonicMilliseconds();
    while (gRelease.load(std::memory_order_acquire) == generation) {
        const long waited = monotonicMilliseconds() - start;
        if (waited >= kLongestStopMilliseconds) break;
        futexWait(gRelease, generation, kLongestStopMilliseconds - waited);
    }
    errno = savedErrno;
}

}  // namespace

bool ThreadSuspender::install() {
    struct sigaction action {};
    action.sa_sigaction = onHandover;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    return ::sigaction(handoverSignalNumber(), &action, nullptr) == 0;
}

int ThreadSuspender::handoverSignal() { return handoverSignalNumber(); }

void ThreadSuspender::suspend(SuspendedThread* threads, std::size_t count, pid_t self, long answerMilliseconds) {
    gRequester.store(self, std::memory_order_release);
    for (std::size_t i = 0; i < count; ++i) {
        SuspendedThread& thread = threads[i];
        thread.answered = false;
        if (thread.tid == self || thread.leaveAlone) continue;
        gAnswered.store(0, std::memory_order_release);
        gAskedThread.store(thread.tid, std::memory_order_release);
        if (!signalThread(thread.tid, handoverSignalNumber())) continue;  // it has ended
        const long start = monotonicMilliseconds();
        while (gAnswered.load(std::memory_order_acquire) == 0) {
            const long waited = monotonicMilliseconds() - start;
            if (waited >= answerMilliseconds) break;
            futexWait(gAnswered, 0, answerMilliseconds - waited);
        }
        if (gAnswered.load(std::memory_order_acquire) == thread.tid) {
            thread.registers = gAnswer;
            thread.answered = true;
        }
    }
    // A thread that answers late finds another one asked and only waits.
    gAskedThread.store(0, std::memory_order_release);
}

void ThreadSuspender::resume() {
    gRequester.store(0, std::memory_order_release);
    gRelease.fetch_add(1, std::memory_order_acq_rel);
    futexWakeAll(gRelease);
}

}  // namespace pf::crash
