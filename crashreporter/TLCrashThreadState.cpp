/*
 * Holds one thread's registers for one CPU kind as a value array plus a bitmask of which values
 * are set, each index checked against that CPU's register count. Indices follow the reporter's own
 * numbering: x86-64 follows the platform register struct, while ARM puts pc, fp and sp at 0, 1 and
 * 2 ahead of the general registers. The class maps this numbering to and from DWARF register
 * numbers, names each register, and can clear every register that is not callee-preserved.
 */
#include "crashreporter/TLCrashThreadState.h"

#include <cstdlib>

namespace {

using Regs = pf::crash::X86_64Registers;

// The order must match pf::crash::X86_64Registers, because fromRegisters copies values by index;
// it is also DWARF order, which dwarfNumber relies on to pass indices through unchanged.
constexpr const char* kX86_64Names[] = {"rax", "rdx", "rcx", "rbx", "rsi", "rdi", "rbp", "rsp", "r8",
                                        "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rip", "rflags"};

// Thirty-four names, matching registerCount for ARM64: x0 to x28 occupy 3 to 31, lr is 32 and cpsr
// 33.
constexpr const char* kArm64Names[] = {"pc",  "fp",  "sp",  "x0",  "x1",  "x2",  "x3",  "x4",  "x5",
                                       "x6",  "x7",  "x8",  "x9",  "x10", "x11", "x12", "x13", "x14",
                                       "x15", "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
                                       "x24", "x25", "x26", "x27", "x28", "lr",  "cpsr"};

// r7 sits at 1 as the frame pointer, so the general registers skip it; lr is 15 and cpsr 16,
// giving 17 names.
constexpr const char* kArm32Names[] = {"pc", "r7", "sp", "r0", "r1", "r2",  "r3",  "r4", "r5",
                                       "r6", "r8", "r9", "r10", "r11", "r12", "lr", "cpsr"};

// ARM64: x0 to x28 are registers 3 to 31.
constexpr int kArm64X0 = 3;
constexpr int kArm64Lr = 32;
// 32-bit ARM: r0 to r6 are 3 to 9, r8 to r12 are 10 to 14.
constexpr int kArm32R0 = 3;
constexpr int kArm32R8 = 10;
constexpr int kArm32Lr = 15;

// One mask bit per index; the ARM counts, 34 and 17, fit the 64-bit mask.
std::uint64_t bit(int reg) { return std::uint64_t{1} << reg; }

}  // namespace

TLCrashThreadState::TLCrashThreadState(TLCrashCpu cpu) : cpu_(cpu) {}

TLCrashThreadState TLCrashThreadState::fromRegisters(const pf::crash::X86_64Registers& registers) {
    TLCrashThreadState state(TLCrashCpu::X86_64);
    // Every copied register is marked available, whatever its value.
    for (int i = 0; i < Regs::kCount; ++i) state.set(i, registers.values[i]);
    return state;
}

// Only the x86-64 layout is read from a signal context here.
TLCrashThreadState TLCrashThreadState::fromSignalContext(const void* ucontext) {
    pf::crash::X86_64Registers registers;
    pf::crash::registersFromSignalContext(ucontext, registers);
    return fromRegisters(registers);
}

unsigned TLCrashThreadState::registerSize() const { return cpu_ == TLCrashCpu::ARM32 ? 4 : 8; }

int TLCrashThreadState::registerCount() const {
    switch (cpu_) {
    case TLCrashCpu::X86_64: return Regs::kCount;
    case TLCrashCpu::ARM64: return 34;
    case TLCrashCpu::ARM32: return 17;
    }
    return 0;
}

void TLCrashThreadState::check(int reg) const {
    // An index outside 0 to registerCount()-1, such as 17 on ARM32 or 34 on ARM64, ends the
    // process through abort.
    if (reg < 0 || reg >= registerCount()) std::abort();
}

const char* TLCrashThreadState::registerName(int reg) const {
    check(reg);
    switch (cpu_) {
    case TLCrashCpu::X86_64: return kX86_64Names[reg];
    case TLCrashCpu::ARM64: return kArm64Names[reg];
    case TLCrashCpu::ARM32: return kArm32Names[reg];
    }
    return "";
}

std::uint64_t TLCrashThreadState::get(int reg) const {
    check(reg);
    return values_[reg];
}

void TLCrashThreadState::set(int reg, std::uint64_t value) {
    check(reg);
    // ARM32 registers are 32 bits wide, so the upper half is dropped: 0x100000005 is stored as 5.
    if (cpu_ == TLCrashCpu::ARM32) value &= 0xffffffffu;
    values_[reg] = value;
    valid_ |= bit(reg);
}

bool TLCrashThreadState::available(int reg) const {
    check(reg);
    return (valid_ & bit(reg)) != 0;
}

void TLCrashThreadState::clear(int reg) {
    check(reg);
    // The value is zeroed too, so get() returns 0 for a cleared register.
    valid_ &= ~bit(reg);
    values_[reg] = 0;
}

void TLCrashThreadState::clearAll() {
    for (int reg = 0; reg < registerCount(); ++reg) clear(reg);
}

bool TLCrashThreadState::isCalleePreserved(int reg) const {
    check(reg);
    switch (cpu_) {
    case TLCrashCpu::X86_64:
        // rbx, rbp, r12 to r15.
        return reg == 3 || reg == 6 || (reg >= 12 && reg <= 15);
    case TLCrashCpu::ARM64:
        // x19 to x28 and fp.
        return reg == 1 || (reg >= kArm64X0 + 19 && reg <= kArm64X0 + 28);
    case TLCrashCpu::ARM32:
        // r4, r5, r6, r7, r8, r10, r11.
        return reg == kArm32R0 + 4 || reg == kArm32R0 + 5 || reg == kArm32R0 + 6 || reg == 1 || reg == kArm32R8 ||
               reg == kArm32R8 + 2 || reg == kArm32R8 + 3;
    }
    return false;
}

void TLCrashThreadState::clearAllButCalleePreserved() {
    for (int reg = 0; reg < registerCount(); ++reg)
        if (!isCalleePreserved(reg)) clear(reg);
}

// Both ARM layouts put pc, fp and sp at 0, 1 and 2.
int TLCrashThreadState::pcRegister() const { return cpu_ == TLCrashCpu::X86_64 ? Regs::kRip : 0; }
int TLCrashThreadState::fpRegister() const { return cpu_ == TLCrashCpu::X86_64 ? Regs::kRbp : 1; }
int TLCrashThreadState::spRegister() const { return cpu_ == TLCrashCpu::X86_64 ? Regs::kRsp : 2; }

int TLCrashThreadState::dwarfNumber(int reg) const {
    check(reg);
    switch (cpu_) {
    // x86-64 indices already are DWARF numbers, rip included as 16; only rflags differs, as DWARF
    // 49.
    case TLCrashCpu::X86_64: return reg == Regs::kRflags ? 49 : reg;
    case TLCrashCpu::ARM64:
        // x19 at index 22 gives DWARF 19; cpsr has no DWARF number, so it falls to -1.
        if (reg >= kArm64X0 && reg <= kArm64X0 + 28) return reg - kArm64X0;
        if (reg == 1) return 29;
        if (reg == kArm64Lr) return 30;
        if (reg == 2) return 31;
        return -1;
    case TLCrashCpu::ARM32:
        if (reg >= kArm32R0 && reg <= kArm32R0 + 6) return reg - kArm32R0;
        if (reg == 1) return 7;
        // r10 at index 12 gives 8 + 2 = 10.
        if (reg >= kArm32R8 && reg <= kArm32R8 + 4) return 8 + (reg - kArm32R8);
        if (reg == 2) return 13;
        if (reg == kArm32Lr) return 14;
        if (reg == 0) return 15;
        return -1;
    }
    return -1;
}

// Inverse of dwarfNumber; the argument is unsigned, so there is no negative case, and any number
// without a register gives -1.
int TLCrashThreadState::registerForDwarf(std::uint64_t dwarf) const {
    switch (cpu_) {
    case TLCrashCpu::X86_64:
        if (dwarf <= 16) return static_cast<int>(dwarf);
        if (dwarf == 49) return Regs::kRflags;
        return -1;
    case TLCrashCpu::ARM64:
        // DWARF 19 gives index 22, x19.
        if (dwarf <= 28) return kArm64X0 + static_cast<int>(dwarf);
        if (dwarf == 29) return 1;
        if (dwarf == 30) return kArm64Lr;
        if (dwarf == 31) return 2;
        return -1;
    case TLCrashCpu::ARM32:
        if (dwarf <= 6) return kArm32R0 + static_cast<int>(dwarf);
        if (dwarf == 7) return 1;
        // Reached only for 8 to 12, because the branches above took 0 to 7: DWARF 10 gives index
        // 12, r10.
        if (dwarf <= 12) return kArm32R8 + static_cast<int>(dwarf - 8);
        if (dwarf == 13) return 2;
        if (dwarf == 14) return kArm32Lr;
        if (dwarf == 15) return 0;
        return -1;
    }
    return -1;
}
