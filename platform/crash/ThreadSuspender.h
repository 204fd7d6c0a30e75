#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/crash/MachineContext.h"

namespace pf::crash {

// One thread of the process while a report is written: whether it handed
// over its registers, and what they were where it stopped.
struct SuspendedThread {
    pid_t tid = 0;
    // Not asked: the writer knows its registers already (a crashed thread
    // waiting in its handler) or it is the writer itself.
    bool leaveAlone = false;
    bool answered = false;
    X86_64Registers registers;
};

// Stops the other threads of the process so their stacks hold still while a
// crash report walks them, and lets them go again.
//
// Linux has no call that suspends another thread and reads its registers.
// So each thread in turn is sent a signal of its own (tgkill); its handler
// hands over the registers it was interrupted with, then waits until
// resume(). A thread that does not answer within the bound (it blocks the
// signal, or is stopped) is left as it is, without registers.
//
// Thread safety: install() once, from any thread, before any suspension.
// suspend() and resume() are async-signal-safe and come in pairs from one
// thread at a time (the crash reporter's writer).
class ThreadSuspender {
public:
    // Installs the hand-over signal's handler (on the alternate stack when
    // the thread has one). False, with errno set, when sigaction fails.
    static bool install();
    // The real-time signal that asks a thread for its registers.
    static int handoverSignal();

    // Asks every thread of `threads` except `self` and those to be left
    // alone for its registers, one after the other, waiting at most
    // `answerMilliseconds` for each; fills in `answered` and `registers`.
    // The answering threads stay stopped.
    static void suspend(SuspendedThread* threads, std::size_t count, pid_t self, long answerMilliseconds);
    // Lets every thread stopped by suspend() go on.
    static void resume();
};

}  // namespace pf::crash
