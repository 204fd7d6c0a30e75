#pragma once

#include <cstdint>

class TLCrashMemoryReader;
class TLCrashThreadState;

// Evaluates a DWARF expression of `length` bytes at `address` (in the reader's
// memory) against the registers of `state`, with `initial` pushed first when
// given (a register rule's expression starts with the CFA on the stack), and
// gives the value on top of the stack at the end.
//
// Understands DW_OP_deref, the constants, stack, arithmetic, logic,
// comparison and branch operations (0x08 to 0x4f), DW_OP_breg0 to
// DW_OP_breg31, DW_OP_bregx, DW_OP_deref_size, DW_OP_xderef_size and
// DW_OP_nop; values are `wordSize` bytes wide (4 or 8). A stack of 100
// values: pushing onto a full one gives TLCrashFrameInternal, popping an
// empty one TLCrashFrameInvalidArgument; another operation gives
// TLCrashFrameNotSupported; a register the state does not know,
// TLCrashFrameInvalidRegister. A branch outside the expression, a division by
// zero or more operations than any real expression needs (a loop) give
// TLCrashFrameInvalidArgument. Async-signal-safe.
int TLCrashEvaluateDwarfExpression(TLCrashMemoryReader& reader, const TLCrashThreadState& state,
                                   std::uint64_t address, std::uint64_t length, const std::uint64_t* initial,
                                   unsigned wordSize, std::uint64_t* result);
