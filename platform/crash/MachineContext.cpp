#include "platform/crash/MachineContext.h"

#include <ucontext.h>

namespace pf::crash {

void registersFromSignalContext(const void* ucontext, X86_64Registers& out) {
    const auto& g = static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs;
    auto value = [&](int index) { return static_cast<std::uint64_t>(g[index]); };
    out.values[0] = value(REG_RAX);
    out.values[1] = value(REG_RDX);
    out.values[2] = value(REG_RCX);
    out.values[3] = value(REG_RBX);
    out.values[4] = value(REG_RSI);
    out.values[5] = value(REG_RDI);
    out.values[6] = value(REG_RBP);
    out.values[7] = value(REG_RSP);
    out.values[8] = value(REG_R8);
    out.values[9] = value(REG_R9);
    out.values[10] = value(REG_R10);
    out.values[11] = value(REG_R11);
    out.values[12] = value(REG_R12);
    out.values[13] = value(REG_R13);
    out.values[14] = value(REG_R14);
    out.values[15] = value(REG_R15);
    out.values[16] = value(REG_RIP);
    out.values[17] = value(REG_EFL);
}

// Built with frame pointers (see CMakeLists.txt), so this function's frame
// holds the caller's saved frame pointer and the return address.
__attribute__((noinline)) int captureCallingThread(int (*body)(const X86_64Registers&, void*), void* context) {
    X86_64Registers registers;
    ucontext_t here;
    // getcontext saves the general registers with no allocation; its one
    // system call reads the signal mask.
    ::getcontext(&here);
    registersFromSignalContext(&here, registers);
    auto* frame = static_cast<std::uint64_t*>(__builtin_frame_address(0));
    registers.values[X86_64Registers::kRbp] = frame[0];
    registers.values[X86_64Registers::kRip] = reinterpret_cast<std::uint64_t>(__builtin_return_address(0));
    registers.values[X86_64Registers::kRsp] = reinterpret_cast<std::uint64_t>(frame + 2);
    registers.values[X86_64Registers::kRflags] = 0;
    const int answer = body(registers, context);
    // Keeps this frame (and so the caller's) alive until body has returned.
    asm volatile("" ::: "memory");
    return answer;
}

}  // namespace pf::crash
