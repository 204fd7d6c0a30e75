#pragma once

#include <cstdint>

#include "platform/crash/MachineContext.h"

// The processors whose registers a thread state can hold.
enum class TLCrashCpu : std::uint8_t {
    X86_64,  // this system's: registers numbered as DWARF numbers them, rax ... r15, rip, then rflags
    ARM64,   // pc, fp, sp, x0 to x28, lr, cpsr
    ARM32,   // pc, r7, sp, r0 to r6, r8 to r12, lr, cpsr
};

// The registers of one frame of one thread, and which of them are known. A
// plain record, copied by value, that the stack walker keeps two of on the
// stack of a signal handler; every member is async-signal-safe.
//
// Register numbers are those of the processor's model (the table in the
// source); a number outside the model is a programming error and ends the
// process.
class TLCrashThreadState {
public:
    static constexpr int kMaxRegisters = 34;
    // The stack grows towards lower addresses on every processor here.
    static constexpr int kStackGrowsDown = 2;
    static constexpr int kStackGrowsUp = 1;

    // No register known.
    explicit TLCrashThreadState(TLCrashCpu cpu = TLCrashCpu::X86_64);
    // An x86-64 thread with every register known.
    static TLCrashThreadState fromRegisters(const pf::crash::X86_64Registers& registers);
    // Where a signal interrupted the thread (a signal handler's ucontext_t).
    static TLCrashThreadState fromSignalContext(const void* ucontext);

    TLCrashCpu cpu() const { return cpu_; }
    int stackDirection() const { return stackDirection_; }
    // Bytes of a general register: 8, or 4 for 32-bit ARM.
    unsigned registerSize() const;
    int registerCount() const;
    const char* registerName(int reg) const;

    std::uint64_t get(int reg) const;
    void set(int reg, std::uint64_t value);  // also marks it known
    bool available(int reg) const;
    void clear(int reg);
    void clearAll();
    // Forgets every register a called function may change: what is left is
    // what survives a call.
    void clearAllButCalleePreserved();
    bool isCalleePreserved(int reg) const;

    // The model's program counter, frame pointer and stack pointer.
    int pcRegister() const;
    int fpRegister() const;
    int spRegister() const;

    // DWARF's number of a register and back; -1 when the table has none.
    int dwarfNumber(int reg) const;
    int registerForDwarf(std::uint64_t dwarf) const;

private:
    void check(int reg) const;

    TLCrashCpu cpu_;
    int stackDirection_ = kStackGrowsDown;
    std::uint64_t valid_ = 0;  // bit n: register n is known
    std::uint64_t values_[kMaxRegisters] = {};
};
