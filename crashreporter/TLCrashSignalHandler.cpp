/*
 * Keeps one process-wide chain of signal callbacks and one list of the actions saved when each
 * signal's handler was installed; the handler reads both lists without the registration lock.
 * Registering a signal gives the calling thread its alternate stack, appends
 * forwardToPreviousAction to the chain, and installs signalEntry only when that signal has no
 * saved action yet; a callback registered through registerHandlerForSignal is then prepended, so
 * it runs ahead of the forwarders. signalEntry walks the chain through chainStep, each callback
 * passing control on through callNext, and when nothing handles the signal it restores the default
 * action and raises the signal again.
 */
#include "crashreporter/TLCrashSignalHandler.h"

#include <cerrno>
#include <mutex>

#include "crashreporter/TLCrashAsyncList.h"
#include "crashreporter/TLCrashReporterError.h"
#include "platform/crash/SignalStack.h"

namespace {

struct CallbackEntry {
    TLCrashSignalCallback callback;
    void* context;
};

struct PreviousAction {
    int signal;
    struct sigaction action;
};

using CallbackList = TLCrashAsyncList<CallbackEntry>;
using PreviousActionList = TLCrashAsyncList<PreviousAction>;

// Never destroyed: a signal may still come while the process exits.
CallbackList& callbacks() {
    static auto* list = new CallbackList;
    return *list;
}

PreviousActionList& previousActions() {
    static auto* list = new PreviousActionList;
    return *list;
}

std::mutex& registrationLock() {
    // Serialises registration and reset; none of the handler-side functions here take it.
    static auto* lock = new std::mutex;
    return *lock;
}

// Runs the callback after `current` (the first when null).
bool chainStep(int signal, siginfo_t* info, void* ucontext, const void* current) {
    CallbackList& list = callbacks();
    // The reading flag stays set while the callback runs, including any nested chainStep it
    // reaches through callNext, and each return path clears it.
    list.setReading(true);
    const CallbackList::Node* node = list.next(static_cast<const CallbackList::Node*>(current));
    if (!node) {
        list.setReading(false);
        return false;
    }
    // `next` carries this node, so callNext from the callback resumes at the node after it; it is
    // passed only when such a node exists. With a chain [A, forwarder], A gets `next` and the
    // forwarder gets null.
    const TLCrashSignalHandlerNext next{chainStep, node};
    const bool more = list.next(node) != nullptr;
    const CallbackEntry entry = node->value;
    const bool handled = entry.callback(signal, info, ucontext, entry.context, more ? &next : nullptr);
    list.setReading(false);
    return handled;
}

// The installed handler of every registered signal.
void signalEntry(int signal, siginfo_t* info, void* ucontext) {
    // The interrupted code may read errno right after the handler returns, and the chain's system
    // calls can change it.
    const int savedErrno = errno;
    if (!chainStep(signal, info, ucontext, nullptr)) {
        // Nobody handled it: the default action takes it once the handler
        // returns. Raised again with this handler still in place, it would
        // come straight back here, for ever.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
    }
    errno = savedErrno;
}

// The last link of the chain: the action that was installed before ours.
bool forwardToPreviousAction(int signal, siginfo_t* info, void* ucontext, void*, const TLCrashSignalHandlerNext* next) {
    // Later callbacks get the signal first; the saved action is used only when none of them
    // handles it.
    if (next && TLCrashSignalHandler::callNext(next, signal, info, ucontext)) return true;

    PreviousActionList& list = previousActions();
    list.setReading(true);
    bool found = false;
    struct sigaction action {};
    // Takes the first saved action for this signal; the copy is made while the reading flag is set
    // and used after it is cleared.
    for (const PreviousActionList::Node* node = list.next(nullptr); node; node = list.next(node)) {
        if (node->value.signal == signal) {
            action = node->value.action;
            found = true;
            break;
        }
    }
    list.setReading(false);
    if (!found) return false;

    // An SA_SIGINFO action gets the full siginfo and context, and counts as handled once it
    // returns.
    if (action.sa_flags & SA_SIGINFO) {
        action.sa_sigaction(signal, info, ucontext);
        return true;
    }
    // Ignore counts as handled, so the thread resumes; default counts as not handled, so
    // signalEntry restores SIG_DFL and raises the signal again.
    if (action.sa_handler == SIG_IGN) return true;
    if (action.sa_handler == SIG_DFL) return false;
    action.sa_handler(signal);
    return true;
}

}  // namespace

TLCrashSignalHandler& TLCrashSignalHandler::sharedHandler() {
    static auto* handler = new TLCrashSignalHandler;
    return *handler;
}

bool TLCrashSignalHandler::registerHandlerWithSignal(int signal, pf::Error* error) {
    std::lock_guard<std::mutex> lock(registrationLock());

    // The alternate stack is set before anything is registered, so a failure here leaves the chain
    // and the saved actions untouched.
    if (!pf::crash::SignalStack::installForThisThread()) {
        if (error) *error = tlCrashPosixError("Could not initialize alternative signal stack", errno);
        return false;
    }

    // Appended on every call, before the installed check below, so it sits behind any callback
    // already prepended.
    callbacks().append(CallbackEntry{forwardToPreviousAction, nullptr});

    PreviousActionList& list = previousActions();
    bool installed = false;
    list.setReading(true);
    for (const PreviousActionList::Node* node = list.next(nullptr); node; node = list.next(node))
        if (node->value.signal == signal) installed = true;
    list.setReading(false);
    // Installing again would report signalEntry itself as the old action; the first saved action
    // is kept instead.
    if (installed) return true;

    struct sigaction action {};
    action.sa_sigaction = signalEntry;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK runs the handler on the alternate stack set above; SA_SIGINFO makes the kernel
    // call the three-argument sa_sigaction.
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    PreviousAction previous{signal, {}};
    if (::sigaction(signal, &action, &previous.action) != 0) {
        if (error) *error = tlCrashPosixError("Failed to register signal handler", errno);
        return false;
    }
    // Saved only after sigaction succeeded, so a failed install adds no entry to the saved-action
    // list.
    list.append(previous);
    return true;
}

bool TLCrashSignalHandler::registerHandlerForSignal(int signal, TLCrashSignalCallback callback, void* context,
                                                    pf::Error* error) {
    if (!registerHandlerWithSignal(signal, error)) return false;
    // Prepended, so the latest registration runs first, ahead of the forwarders appended by
    // registerHandlerWithSignal.
    callbacks().prepend(CallbackEntry{callback, context});
    return true;
}

void TLCrashSignalHandler::resetHandlers() {
    std::lock_guard<std::mutex> lock(registrationLock());
    // Removes entries one at a time until removeFirst finds none. With the chain empty, an
    // installed signalEntry finds no callback and falls to the default action.
    while (previousActions().removeFirst([](const PreviousAction&) { return true; })) {
    }
    while (callbacks().removeFirst([](const CallbackEntry&) { return true; })) {
    }
}

bool TLCrashSignalHandler::callNext(const TLCrashSignalHandlerNext* next, int signal, siginfo_t* info, void* ucontext) {
    if (!next) return false;
    // A null `next` means no callback remains, which is answered as not handled.
    return next->step(signal, info, ucontext, next->node);
}
