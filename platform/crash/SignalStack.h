#pragma once

#include <cstddef>
#include <memory>

namespace pf::crash {

// An alternate signal stack: a mapping with an inaccessible guard page below
// it, so a handler that overruns it faults at once instead of writing over
// whatever lies beneath. Signal handlers installed with SA_ONSTACK run on it,
// so a thread whose own stack has overflowed can still be reported.
//
// Each thread needs its own, and only the thread itself can install one.
// installForThisThread() gives the calling thread one for the rest of its
// life; the thread layer calls it for every thread it starts once the crash
// reporter asks it to. For the threads that other code starts (a library's
// own), equipOtherThreads() lends one: each such thread is sent a signal
// whose handler maps a stack and installs it.
//
// Thread safety: a stack belongs to the thread that installed it;
// equipOtherThreads() from any thread (calls are serialised).
class SignalStack {
public:
    // Big enough for the crash report writer with room to spare: a report
    // written on it uses less than a quarter (measured by the crash tests).
    static constexpr std::size_t kDefaultSize = 256 * 1024;

    // Maps a stack of `size` bytes (rounded up to whole pages) plus its guard
    // page; null, with errno set, when the mapping fails.
    static std::unique_ptr<SignalStack> create(std::size_t size = kDefaultSize);
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

    // Makes it the calling thread's alternate signal stack; false, with errno
    // set, when the kernel refuses.
    bool install();

    // Gives the calling thread a stack of its own, kept until the thread
    // ends (then switched off and unmapped). True when the thread has one.
    static bool installForThisThread(std::size_t size = kDefaultSize);
    // The stack installForThisThread gave the calling thread, or null.
    // Async-signal-safe.
    static const SignalStack* currentThreadStack();

    // Lends a stack of the default size to every other thread of the process
    // that has none and has not been asked before: each is sent
    // lendingSignal(), whose handler (on that thread) maps the stack and
    // installs it. A thread that blocks the signal is asked once and left
    // without. The stacks lent to threads that have ended since the last
    // call are unmapped. At most kMaxKnownThreads threads are kept track of;
    // beyond that, no more are lent. False, with errno set, when the
    // handler cannot be installed.
    static bool equipOtherThreads();
    // The real-time signal that asks a thread to take a stack.
    static int lendingSignal();
    static constexpr std::size_t kMaxKnownThreads = 256;

    void* base() const { return base_; }
    std::size_t size() const { return size_; }
    // How deep it has ever been used: the bytes from its top down to the
    // lowest one that is no longer zero. Async-signal-safe.
    std::size_t bytesUsed() const;

private:
    SignalStack(void* mapping, std::size_t mappingSize, void* base, std::size_t size);

    void* mapping_;            // guard page and stack
    std::size_t mappingSize_;
    void* base_;               // the usable stack, above the guard page
    std::size_t size_;
    bool installed_ = false;   // on the thread that owns it
};

}  // namespace pf::crash
