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
// life; once the crash reporter asks it to, the thread layer calls it on
// every thread it starts and, on one it started earlier, before that
// thread's next piece of work. No other thread is ever sent a signal for
// one: a signal handler that runs on a thread cuts short whatever wait that
// thread is in (a sleep, a poll), which is not the crash reporter's to do.
//
// Thread safety: a stack belongs to the thread that installed it.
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
