/*
 * Maps alternate signal stacks with a PROT_NONE guard page below the usable part and hands them to
 * sigaltstack. Each thread's stack is owned by a thread_local unique_ptr, so it is destroyed at
 * thread exit. A separate raw pointer lets a signal handler find the stack without touching the
 * unique_ptr. The destructor switches the kernel's alternate stack off only while it still points
 * here and is not in use, then unmaps. bytesUsed relies on anonymous mappings starting zeroed.
 */
#include "platform/crash/SignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace pf::crash {
namespace {

thread_local std::unique_ptr<SignalStack> tThreadStack;
// A plain pointer, so currentThreadStack reads only a thread_local pointer from a signal handler.
thread_local const SignalStack* tThreadStackView = nullptr;

std::size_t pageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    // Falls back to 4096 when sysconf gives no page size.
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

std::unique_ptr<SignalStack> SignalStack::create(std::size_t size) {
    const std::size_t page = pageSize();
    const auto least = static_cast<std::size_t>(MINSIGSTKSZ);
    if (size < least) size = least;
    // Rounds up to whole pages. With a size of 10000 and a 4096-byte page, this gives 12288, and
    // the mapping is 16384 bytes with the guard page included.
    size = (size + page - 1) / page * page;
    const std::size_t mappingSize = size + page;
    // MAP_NORESERVE reserves no swap up front; pages are backed only once they are touched.
    void* mapping = ::mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                           -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    if (::mprotect(mapping, page, PROT_NONE) != 0) {
        // munmap may overwrite errno, and create's callers read errno after a null result.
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
    if (tThreadStackView == this) tThreadStackView = nullptr;
    if (installed_) {
        // Switched off before the memory goes: a signal arriving later must
        // not run on an unmapped stack. Only when it is still ours.
        stack_t current{};
        // sigaltstack cannot change the stack while the thread is running on it, and another stack
        // installed since then is left alone.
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
    // A thread that already has a stack keeps it, and the size given to a later call is not used.
    if (tThreadStack) return true;
    std::unique_ptr<SignalStack> stack = create(size);
    if (!stack || !stack->install()) return false;
    tThreadStack = std::move(stack);
    tThreadStackView = tThreadStack.get();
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
