#pragma once

#include <signal.h>

#include "platform/foundation/Error.h"

// Where a signal callback passes the signal on: the rest of the chain.
struct TLCrashSignalHandlerNext {
    bool (*step)(int signal, siginfo_t* info, void* ucontext, const void* node);
    const void* node;  // the callback that is running
};

// A callback of the chain; answers whether the signal was handled (then the
// thread goes on where it was). `next` is null for the last callback.
using TLCrashSignalCallback = bool (*)(int signal, siginfo_t* info, void* ucontext, void* context,
                                       const TLCrashSignalHandlerNext* next);

// The process's handler of the fatal signals the crash reporter asks for.
// One handler per signal runs every registered callback in a chain, the one
// registered last first; the chain ends with the action that was installed
// before ours, so a handler installed earlier (a sanitizer's, a runtime's)
// still runs. A signal that nothing handles gets the default action back and
// is raised again, so it ends the process as if no handler had been there.
//
// The handler runs on the thread's alternate signal stack, so a thread whose
// stack has overflowed is still reported. The chain and the saved actions
// are read without a lock inside the handler.
//
// Thread safety: registration from any thread (under one lock); the handler
// on whichever thread the signal comes to.
class TLCrashSignalHandler {
public:
    static TLCrashSignalHandler& sharedHandler();

    // Installs the handler for `signal` once (a second call for the same
    // signal leaves the first saved previous action as it is), and gives the
    // calling thread an alternate signal stack. False with an error in
    // "TLCrashReporterErrorDomain" (code 1, the POSIX error underneath) when
    // the stack or the action cannot be set.
    bool registerHandlerWithSignal(int signal, pf::Error* error);
    // registerHandlerWithSignal, then puts `callback` with `context` at the
    // front of the chain.
    bool registerHandlerForSignal(int signal, TLCrashSignalCallback callback, void* context, pf::Error* error);

    // Empties the chain and the saved actions; the installed actions stay.
    static void resetHandlers();

    // Runs the rest of the chain after the calling callback; not handled
    // when there is none. Async-signal-safe.
    static bool callNext(const TLCrashSignalHandlerNext* next, int signal, siginfo_t* info, void* ucontext);

private:
    TLCrashSignalHandler() = default;
};
