#include "platform/crash/SignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/crash/ThreadList.h"

namespace pf::crash {
namespace {

thread_local std::unique_ptr<SignalStack> tThreadStack;
thread_local const SignalStack* tThreadStackView = nullptr;

std::size_t pageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// What is known of one thread's signal stack.
enum class Kind : int {
    Free,    // the slot holds no thread
    Asked,   // sent the lending signal; takes a stack when it runs the handler
    Lent,    // runs on a stack the handler mapped (`mapping`), unmapped once the thread has ended
    Own,     // installed its own through installForThisThread
};

struct KnownThread {
    std::atomic<pid_t> tid{0};  // 0: free; set last when a slot is taken, cleared last when it is let go
    std::atomic<int> kind{static_cast<int>(Kind::Free)};
    void* mapping = nullptr;    // Lent only
    std::size_t mappingSize = 0;
};

KnownThread gKnown[SignalStack::kMaxKnownThreads];

std::mutex& equipLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

int lendingSignalNumber() { return SIGRTMIN + 5; }

// The slot of `tid`, or null.
KnownThread* findKnown(pid_t tid) {
    for (KnownThread& known : gKnown)
        if (known.tid.load(std::memory_order_acquire) == tid) return &known;
    return nullptr;
}

// Takes a free slot for `tid`; null when all are taken. Async-signal-safe.
KnownThread* takeSlot(pid_t tid, Kind kind) {
    for (KnownThread& known : gKnown) {
        pid_t free = 0;
        if (known.tid.load(std::memory_order_relaxed) != 0) continue;
        // A slot is claimed with a marker that no thread id equals.
        if (!known.tid.compare_exchange_strong(free, -1, std::memory_order_acq_rel)) continue;
        known.mapping = nullptr;
        known.mappingSize = 0;
        known.kind.store(static_cast<int>(kind), std::memory_order_relaxed);
        known.tid.store(tid, std::memory_order_release);
        return &known;
    }
    return nullptr;
}

void letGo(KnownThread& known) {
    if (known.kind.load(std::memory_order_acquire) == static_cast<int>(Kind::Lent) && known.mapping)
        ::munmap(known.mapping, known.mappingSize);
    known.mapping = nullptr;
    known.kind.store(static_cast<int>(Kind::Free), std::memory_order_relaxed);
    known.tid.store(0, std::memory_order_release);
}

// Maps a stack of `size` bytes above a guard page: the mapping's start, or
// null. Async-signal-safe (system calls only).
void* mapStack(std::size_t size, std::size_t page, std::size_t* mappingSize) {
    *mappingSize = size + page;
    void* mapping = ::mmap(nullptr, *mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                           -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    if (::mprotect(mapping, page, PROT_NONE) != 0) {
        ::munmap(mapping, *mappingSize);
        return nullptr;
    }
    return mapping;
}

std::atomic<std::size_t> gPageSize{0};  // read in the handler; set before any signal is sent

// The lending signal's handler: runs on the thread that was asked, on its
// own stack, as it has no other.
void onLend(int, siginfo_t*, void* ucontext) {
    const int savedErrno = errno;
    stack_t current{};
    const pid_t self = currentThreadId();
    KnownThread* known = findKnown(self);
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
        errno = savedErrno;
        return;  // it has one after all
    }
    if (!known) known = takeSlot(self, Kind::Asked);
    if (!known || known->kind.load(std::memory_order_acquire) != static_cast<int>(Kind::Asked)) {
        errno = savedErrno;
        return;
    }
    const std::size_t page = gPageSize.load(std::memory_order_acquire);
    const std::size_t size = (SignalStack::kDefaultSize + page - 1) / page * page;
    std::size_t mappingSize = 0;
    void* mapping = mapStack(size, page, &mappingSize);
    if (mapping) {
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(mapping) + page;
        stack.ss_size = size;
        // The return from the handler restores the signal stack that the
        // context holds, so that is where it goes (a sigaltstack() call here
        // would be undone); the call checks that the kernel takes it.
        if (::sigaltstack(&stack, nullptr) == 0) {
            static_cast<ucontext_t*>(ucontext)->uc_stack = stack;
            known->mapping = mapping;
            known->mappingSize = mappingSize;
            known->kind.store(static_cast<int>(Kind::Lent), std::memory_order_release);
        } else {
            ::munmap(mapping, mappingSize);
        }
    }
    errno = savedErrno;
}

}  // namespace

std::unique_ptr<SignalStack> SignalStack::create(std::size_t size) {
    const std::size_t page = pageSize();
    const auto least = static_cast<std::size_t>(MINSIGSTKSZ);
    if (size < least) size = least;
    size = (size + page - 1) / page * page;
    const std::size_t mappingSize = size + page;
    void* mapping = ::mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                           -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    if (::mprotect(mapping, page, PROT_NONE) != 0) {
        const int err = errno;
        ::munmap(mapping, mappingSize);
        errno = err;
        return nullptr;
    }
    return std::unique_ptr<SignalStack>(
        new SignalStack(mapping, mappingSize, static_cast<char*>(mapping) + page, size));
}

SignalStack::SignalStack(void* mapping, std::size_t mappingSize, void* base, std::size_t size)
    : mapping_(mapping), mappingSize_(mappingSize), base_(base), size_(size) {}

SignalStack::~SignalStack() {
    if (tThreadStackView == this) {
        tThreadStackView = nullptr;
        std::lock_guard<std::mutex> lock(equipLock());
        if (KnownThread* known = findKnown(currentThreadId())) letGo(*known);
    }
    if (installed_) {
        // Switched off before the memory goes: a signal arriving later must
        // not run on an unmapped stack. Only when it is still ours.
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == base_ && !(current.ss_flags & SS_ONSTACK)) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
    }
    ::munmap(mapping_, mappingSize_);
}

bool SignalStack::install() {
    stack_t stack{};
    stack.ss_sp = base_;
    stack.ss_size = size_;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0) return false;
    installed_ = true;
    return true;
}

bool SignalStack::installForThisThread(std::size_t size) {
    if (tThreadStack) return true;
    std::unique_ptr<SignalStack> stack = create(size);
    if (!stack || !stack->install()) return false;
    tThreadStack = std::move(stack);
    tThreadStackView = tThreadStack.get();
    std::lock_guard<std::mutex> lock(equipLock());
    const pid_t self = currentThreadId();
    // A stack lent before is no longer in use: this one replaced it.
    if (KnownThread* known = findKnown(self)) letGo(*known);
    takeSlot(self, Kind::Own);
    return true;
}

int SignalStack::lendingSignal() { return lendingSignalNumber(); }

bool SignalStack::equipOtherThreads() {
    std::lock_guard<std::mutex> lock(equipLock());
    static bool installed = false;
    if (!installed) {
        gPageSize.store(pageSize(), std::memory_order_release);
        struct sigaction action {};
        action.sa_sigaction = onLend;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        if (::sigaction(lendingSignalNumber(), &action, nullptr) != 0) return false;
        installed = true;
    }
    constexpr std::size_t kMaxThreads = 1024;
    pid_t threads[kMaxThreads];
    const std::size_t count = listThreads(threads, kMaxThreads);
    if (count == 0) return true;  // the list cannot be read: nothing is let go on a guess
    // Threads that ended since: their slots, and the stacks lent to them.
    // The handler only ever runs on a live thread, so none of these is in use.
    for (KnownThread& known : gKnown) {
        const pid_t tid = known.tid.load(std::memory_order_acquire);
        if (tid <= 0) continue;
        bool alive = false;
        for (std::size_t i = 0; i < count && !alive; ++i) alive = threads[i] == tid;
        if (!alive) letGo(known);
    }
    const pid_t self = currentThreadId();
    for (std::size_t i = 0; i < count; ++i) {
        if (threads[i] == self || findKnown(threads[i])) continue;
        // Asked once: a thread that blocks the signal would otherwise gather
        // one queued signal per call.
        if (!takeSlot(threads[i], Kind::Asked)) break;
        signalThread(threads[i], lendingSignalNumber());
    }
    return true;
}

const SignalStack* SignalStack::currentThreadStack() { return tThreadStackView; }

std::size_t SignalStack::bytesUsed() const {
    const auto* bytes = static_cast<const unsigned char*>(base_);
    std::size_t untouched = 0;
    while (untouched < size_ && bytes[untouched] == 0) ++untouched;
    return size_ - untouched;
}

}  // namespace pf::crash
