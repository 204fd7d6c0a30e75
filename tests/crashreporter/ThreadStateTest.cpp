// The register models of the three processors, on made-up thread states.
#include <gtest/gtest.h>

#include <string>

#include "crashreporter/TLCrashThreadState.h"

namespace {

// For each processor, checks the register count, the register size in bytes, the indexes of pc, fp
// and sp, and sample names. x86-64 keeps its pc at index 16, while both ARM models put pc, fp and
// sp at 0–2 and start the general registers at index 3. On ARM32, r7 sits at index 1, so r0–r6
// occupy 3–9 and r8 follows at 10.
TEST(ThreadState, NamesAndCounts) {
    const struct {
        TLCrashCpu cpu;
        int count;
        unsigned size;
        int pc, fp, sp;
        std::vector<std::pair<int, const char*>> names;
    } cases[] = {
        {TLCrashCpu::X86_64, 18, 8, 16, 6, 7, {{0, "rax"}, {1, "rdx"}, {3, "rbx"}, {15, "r15"}, {16, "rip"}, {17, "rflags"}}},
        {TLCrashCpu::ARM64, 34, 8, 0, 1, 2, {{0, "pc"}, {1, "fp"}, {2, "sp"}, {3, "x0"}, {31, "x28"}, {32, "lr"}, {33, "cpsr"}}},
        {TLCrashCpu::ARM32, 17, 4, 0, 1, 2, {{1, "r7"}, {3, "r0"}, {9, "r6"}, {10, "r8"}, {14, "r12"}, {15, "lr"}, {16, "cpsr"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cpu));
        TLCrashThreadState state(c.cpu);
        EXPECT_EQ(state.registerCount(), c.count);
        EXPECT_EQ(state.registerSize(), c.size);
        EXPECT_EQ(state.pcRegister(), c.pc);
        EXPECT_EQ(state.fpRegister(), c.fp);
        EXPECT_EQ(state.spRegister(), c.sp);
        for (const auto& [reg, name] : c.names) EXPECT_STREQ(state.registerName(reg), name);
    }
}

// The mapping must hold in both directions. On x86-64, rflags (index 17) maps to DWARF 49, while
// DWARF 17 maps to no register. On ARM64, x0 at index 3 is DWARF 0 and fp at index 1 is DWARF 29.
// Numbers with no register give -1.
TEST(ThreadState, DwarfNumbersBothWays) {
    const struct {
        TLCrashCpu cpu;
        std::vector<std::pair<int, int>> pairs;  // register, DWARF number
        std::vector<int> unmapped;               // DWARF numbers without a register
    } cases[] = {
        {TLCrashCpu::X86_64, {{0, 0}, {6, 6}, {7, 7}, {16, 16}, {17, 49}}, {17, 48, 99}},
        {TLCrashCpu::ARM64, {{3, 0}, {31, 28}, {1, 29}, {32, 30}, {2, 31}}, {32, 33, 64}},
        {TLCrashCpu::ARM32, {{3, 0}, {9, 6}, {1, 7}, {10, 8}, {14, 12}, {2, 13}, {15, 14}, {0, 15}}, {16, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cpu));
        TLCrashThreadState state(c.cpu);
        for (const auto& [reg, dwarf] : c.pairs) {
            SCOPED_TRACE(reg);
            EXPECT_EQ(state.dwarfNumber(reg), dwarf);
            EXPECT_EQ(state.registerForDwarf(static_cast<std::uint64_t>(dwarf)), reg);
        }
        for (int dwarf : c.unmapped) EXPECT_EQ(state.registerForDwarf(static_cast<std::uint64_t>(dwarf)), -1) << dwarf;
    }
}

TEST(ThreadState, OnlyCalleePreservedRegistersSurviveACall) {
    const struct {
        TLCrashCpu cpu;
        std::vector<std::string> kept;
    } cases[] = {
        {TLCrashCpu::X86_64, {"rbx", "rbp", "r12", "r13", "r14", "r15"}},
        {TLCrashCpu::ARM64, {"fp", "x19", "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27", "x28"}},
        {TLCrashCpu::ARM32, {"r7", "r4", "r5", "r6", "r8", "r10", "r11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cpu));
        TLCrashThreadState state(c.cpu);
        // Bit 32 is set in every value, so a register that keeps only 32 bits shows it. On ARM32,
        // index 7 then reads back 7, not 0x100000007.
        for (int reg = 0; reg < state.registerCount(); ++reg) state.set(reg, 0x100000000ull + static_cast<unsigned>(reg));
        state.clearAllButCalleePreserved();
        std::vector<std::string> kept;
        for (int reg = 0; reg < state.registerCount(); ++reg) {
            if (state.available(reg)) {
                kept.push_back(state.registerName(reg));
                // 32-bit registers keep 32 bits.
                EXPECT_EQ(state.get(reg), c.cpu == TLCrashCpu::ARM32 ? static_cast<unsigned>(reg)
                                                                     : 0x100000000ull + static_cast<unsigned>(reg));
            } else {
                // A cleared register reads as 0 and reports itself unavailable.
                EXPECT_EQ(state.get(reg), 0u);
            }
        }
        std::vector<std::string> expected = c.kept;
        // Both lists are sorted because registers are visited in index order, which differs from
        // the order in the expected list.
        std::sort(expected.begin(), expected.end());
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, expected);
    }
}

// ARM32 has registers 0–16, so 17 and -1 are both out of range and must end the process. The empty
// pattern accepts any death message.
TEST(ThreadState, ARegisterOutsideTheModelIsAProgrammingError) {
    TLCrashThreadState arm32(TLCrashCpu::ARM32);
    EXPECT_DEATH(arm32.get(17), "");
    EXPECT_DEATH(arm32.set(-1, 0), "");
}

}  // namespace
