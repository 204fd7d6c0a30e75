#pragma once

#include <cstdint>

namespace pf::crash {

// The general registers of an x86-64 thread, indexed by their DWARF numbers:
// rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, r8 to r15, then rip (16); rflags
// follows as index 17.
struct X86_64Registers {
    static constexpr int kCount = 18;
    static constexpr int kRbp = 6;
    static constexpr int kRsp = 7;
    static constexpr int kRip = 16;
    static constexpr int kRflags = 17;
    std::uint64_t values[kCount] = {};
};

// The registers a signal handler's third argument (a ucontext_t) holds: where
// the thread was when the signal came. Async-signal-safe.
void registersFromSignalContext(const void* ucontext, X86_64Registers& out);

// Captures the calling thread as its caller sees it at the call: the
// caller's frame pointer, stack pointer and program counter (the return
// address into it), the other general registers as they are, rflags 0. Then
// calls `body` with them and `context` and returns its answer, so the frames
// that `body` walks are still there. Async-signal-safe.
int captureCallingThread(int (*body)(const X86_64Registers& registers, void* context), void* context);

}  // namespace pf::crash
