/*
 * Runs a DWARF expression as a small stack machine whose fixed 100-word stack lives inside the
 * Machine object, so nothing is allocated. TLCrashEvaluateDwarfExpression checks the word size,
 * pushes the optional initial value and calls run. run reads one operation byte and its operands
 * at a time through the memory reader and returns the top of the stack. Register operations read
 * the given thread state, and dereferences read target memory in the reader's byte order.
 */
#include "crashreporter/TLCrashDwarfExpression.h"

#include "crashreporter/TLCrashFrameError.h"
#include "crashreporter/TLCrashMemoryReader.h"
#include "crashreporter/TLCrashThreadState.h"

namespace {

constexpr int kStackDepth = 100;
// Far more steps than any compiler's expression takes; a branch that loops
// stops here instead of hanging a crash report.
constexpr int kMaxSteps = 10'000;

// stack_[0, depth_) is live and stack_[depth_ - 1] is the top; mask_ is all ones for 8-byte words
// and the low 32 bits for 4-byte ones.
class Machine {
public:
    Machine(TLCrashMemoryReader& reader, const TLCrashThreadState& state, unsigned wordSize)
        : reader_(reader), state_(state), wordSize_(wordSize),
          mask_(wordSize == 4 ? 0xffffffffull : ~0ull) {}

    // Every value is cut to the word size on the way in, so with 4-byte words 0xffffffff + 1 is
    // stored as 0.
    int push(std::uint64_t v) {
        if (depth_ >= kStackDepth) return TLCrashFrameInternal;
        stack_[depth_++] = v & mask_;
        return TLCrashFrameSuccess;
    }
    int pop(std::uint64_t* v) {
        if (depth_ == 0) return TLCrashFrameInvalidArgument;
        *v = stack_[--depth_];
        return TLCrashFrameSuccess;
    }
    // Index 0 is the top and 1 the value under it; an index at or past the depth fails instead of
    // reading below the live part.
    int pick(unsigned index, std::uint64_t* v) const {
        if (index >= depth_) return TLCrashFrameInvalidArgument;
        *v = stack_[depth_ - 1 - index];
        return TLCrashFrameSuccess;
    }
    // Reads the word as two's complement of its own width: with 4-byte words 0xffffffff is -1, not
    // 4294967295.
    std::int64_t asSigned(std::uint64_t v) const {
        if (wordSize_ == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return static_cast<std::int64_t>(v);
    }

    int run(std::uint64_t start, std::uint64_t length, std::uint64_t* result);

private:
    // Maps the DWARF number to the state's own register index; an unmapped number or an
    // unavailable value gives TLCrashFrameInvalidRegister.
    int registerValue(std::uint64_t dwarf, std::uint64_t* value) const {
        const int reg = state_.registerForDwarf(dwarf);
        if (reg < 0 || !state_.available(reg)) return TLCrashFrameInvalidRegister;
        *value = state_.get(reg);
        return TLCrashFrameSuccess;
    }
    // Pops an address and pushes the `size` bytes stored there; size must be 1 up to the word
    // size, so deref_size 8 is refused with 4-byte words.
    int derefSized(std::uint64_t size) {
        std::uint64_t address = 0;
        if (int e = pop(&address)) return e;
        if (size == 0 || size > wordSize_) return TLCrashFrameInvalidArgument;
        std::uint8_t bytes[8] = {};
        if (reader_.read(address, bytes, static_cast<std::size_t>(size)) != tlcrash::kSuccess)
            return TLCrashFrameInvalidArgument;
        // The bytes are joined lowest address lowest, then passed through the reader's swap for
        // sizes 2, 4 and 8; sizes 3, 5, 6 and 7 keep the joined value.
        std::uint64_t raw = 0;
        for (std::uint64_t i = 0; i < size; ++i) raw |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        // Memory holds it in the target's order; only whole words are swapped.
        if (size == 8) raw = reader_.byteOrder().swap64(raw);
        else if (size == 4) raw = reader_.byteOrder().swap32(static_cast<std::uint32_t>(raw));
        else if (size == 2) raw = reader_.byteOrder().swap16(static_cast<std::uint16_t>(raw));
        return push(raw);
    }

    TLCrashMemoryReader& reader_;
    const TLCrashThreadState& state_;
    unsigned wordSize_;
    std::uint64_t mask_;
    unsigned depth_ = 0;
    std::uint64_t stack_[kStackDepth];
};

// Each pass reads an operation at `at`, reads its operands, which moves `at` past them, and
// applies it; any failure returns at once. The loop ends when `at` reaches end, which a jump may
// also land on.
int Machine::run(std::uint64_t start, std::uint64_t length, std::uint64_t* result) {
    const std::uint64_t end = start + length;
    if (end < start) return TLCrashFrameInvalidArgument;
    std::uint64_t at = start;
    int steps = 0;
    while (at < end) {
        if (++steps > kMaxSteps) return TLCrashFrameInvalidArgument;
        std::uint8_t op = 0;
        if (reader_.read8(at, &op) != tlcrash::kSuccess) return TLCrashFrameInvalidArgument;
        ++at;
        std::uint64_t a = 0, b = 0, c = 0;
        int e = TLCrashFrameSuccess;
        // Fixed-size operand at `at`, joined and swapped as in derefSized; `at` moves only when
        // the read succeeds.
        auto readUnsigned = [&](unsigned size, std::uint64_t* v) {
            std::uint8_t bytes[8] = {};
            if (reader_.read(at, bytes, size) != tlcrash::kSuccess) return false;
            std::uint64_t raw = 0;
            for (unsigned i = 0; i < size; ++i) raw |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
            if (size == 8) raw = reader_.byteOrder().swap64(raw);
            else if (size == 4) raw = reader_.byteOrder().swap32(static_cast<std::uint32_t>(raw));
            else if (size == 2) raw = reader_.byteOrder().swap16(static_cast<std::uint16_t>(raw));
            *v = raw;
            at += size;
            return true;
        };
        // Moves the operand's top bit to bit 63 and shifts back arithmetically: 0xff of size 1
        // becomes 0xffffffffffffffff, which push then cuts to the word size.
        auto signExtend = [](std::uint64_t v, unsigned size) {
            const unsigned shift = 64 - 8 * size;
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(v << shift) >> shift);
        };
        auto uleb = [&](std::uint64_t* v) {
            std::size_t n = 0;
            if (reader_.readUleb128(at, v, &n) != tlcrash::kSuccess) return false;
            at += n;
            return true;
        };
        auto sleb = [&](std::int64_t* v) {
            std::size_t n = 0;
            if (reader_.readSleb128(at, v, &n) != tlcrash::kSuccess) return false;
            at += n;
            return true;
        };
        // The top of the stack is the right operand: with 7 pushed and then 2, minus pushes 7 - 2
        // = 5.
        auto binary = [&](auto f) {
            if (int err = pop(&b)) return err;
            if (int err = pop(&a)) return err;
            return push(f(a, b));
        };

        if (op >= 0x30 && op <= 0x4f) {  // DW_OP_lit0 .. DW_OP_lit31
            e = push(op - 0x30u);
        } else if (op >= 0x70 && op <= 0x8f) {  // DW_OP_breg0 .. DW_OP_breg31
            std::int64_t offset = 0;
            if (!sleb(&offset)) return TLCrashFrameInvalidArgument;
            if ((e = registerValue(op - 0x70u, &a))) return e;
            e = push(a + static_cast<std::uint64_t>(offset));
        } else {
            switch (op) {
            case 0x06: e = derefSized(wordSize_); break;  // DW_OP_deref
            case 0x08: if (!readUnsigned(1, &a)) return TLCrashFrameInvalidArgument; e = push(a); break;
            case 0x09: if (!readUnsigned(1, &a)) return TLCrashFrameInvalidArgument; e = push(signExtend(a, 1)); break;
            case 0x0a: if (!readUnsigned(2, &a)) return TLCrashFrameInvalidArgument; e = push(a); break;
            case 0x0b: if (!readUnsigned(2, &a)) return TLCrashFrameInvalidArgument; e = push(signExtend(a, 2)); break;
            case 0x0c: if (!readUnsigned(4, &a)) return TLCrashFrameInvalidArgument; e = push(a); break;
            case 0x0d: if (!readUnsigned(4, &a)) return TLCrashFrameInvalidArgument; e = push(signExtend(a, 4)); break;
            case 0x0e: if (!readUnsigned(8, &a)) return TLCrashFrameInvalidArgument; e = push(a); break;
            case 0x0f: if (!readUnsigned(8, &a)) return TLCrashFrameInvalidArgument; e = push(a); break;
            case 0x10: if (!uleb(&a)) return TLCrashFrameInvalidArgument; e = push(a); break;  // DW_OP_constu
            case 0x11: {  // DW_OP_consts
                std::int64_t v = 0;
                if (!sleb(&v)) return TLCrashFrameInvalidArgument;
                e = push(static_cast<std::uint64_t>(v));
                break;
            }
            case 0x12: if ((e = pick(0, &a))) return e; e = push(a); break;  // dup
            case 0x13: e = pop(&a); break;                                   // drop
            case 0x14: if ((e = pick(1, &a))) return e; e = push(a); break;  // over
            case 0x15:                                                       // pick
                // The index is a single byte, and any index at or past the current depth fails in
                // pick.
                if (!readUnsigned(1, &c)) return TLCrashFrameInvalidArgument;
                if ((e = pick(static_cast<unsigned>(c), &a))) return e;
                e = push(a);
                break;
            case 0x16:  // swap
                if ((e = pop(&b)) || (e = pop(&a))) return e;
                if ((e = push(b))) return e;
                e = push(a);
                break;
            // With a, b, c pushed in that order (c on top), the pushes leave c, a, b, so b is the
            // new top and c sits third.
            case 0x17:  // rot: the top goes third
                if ((e = pop(&c)) || (e = pop(&b)) || (e = pop(&a))) return e;
                if ((e = push(c)) || (e = push(a))) return e;
                e = push(b);
                break;
            // The top value is discarded and the one under it is read as a word-sized address.
            case 0x18:  // xderef: an address and an address space, which is ignored
                if ((e = pop(&a))) return e;
                e = derefSized(wordSize_);
                break;
            case 0x19:  // abs
                if ((e = pop(&a))) return e;
                e = push(asSigned(a) < 0 ? static_cast<std::uint64_t>(-asSigned(a)) : a);
                break;
            case 0x1a: e = binary([](std::uint64_t x, std::uint64_t y) { return x & y; }); break;
            // Divides as signed words, truncating toward zero as C++ does, so -7 / 2 pushes -3; a
            // zero divisor ends the run.
            case 0x1b:  // div, signed
                if ((e = pop(&b)) || (e = pop(&a))) return e;
                if (b == 0) return TLCrashFrameInvalidArgument;
                if (asSigned(b) == -1) e = push(0 - a);  // also for the most negative value
                else e = push(static_cast<std::uint64_t>(asSigned(a) / asSigned(b)));
                break;
            case 0x1c: e = binary([](std::uint64_t x, std::uint64_t y) { return x - y; }); break;
            // Unlike div, mod works on the unsigned words: with 8-byte words -1 mod 10 is
            // 0xffffffffffffffff % 10 = 5.
            case 0x1d:  // mod
                if ((e = pop(&b)) || (e = pop(&a))) return e;
                if (b == 0) return TLCrashFrameInvalidArgument;
                e = push(a % b);
                break;
            case 0x1e: e = binary([](std::uint64_t x, std::uint64_t y) { return x * y; }); break;
            case 0x1f: if ((e = pop(&a))) return e; e = push(0 - a); break;  // neg
            case 0x20: if ((e = pop(&a))) return e; e = push(~a); break;     // not
            case 0x21: e = binary([](std::uint64_t x, std::uint64_t y) { return x | y; }); break;
            case 0x22: e = binary([](std::uint64_t x, std::uint64_t y) { return x + y; }); break;
            case 0x23:  // plus_uconst
                if (!uleb(&b)) return TLCrashFrameInvalidArgument;
                if ((e = pop(&a))) return e;
                e = push(a + b);
                break;
            // A count of 64 or more pushes 0, since C++ leaves such shifts undefined.
            case 0x24: e = binary([](std::uint64_t x, std::uint64_t y) { return y >= 64 ? 0 : x << y; }); break;
            // Shifts in zeros; with 4-byte words a count of 32 to 63 already leaves 0 because the
            // operand holds only 32 bits.
            case 0x25: e = binary([&](std::uint64_t x, std::uint64_t y) { return y >= 64 ? 0 : (x & mask_) >> y; }); break;
            case 0x26:  // shra
                // The value is sign-extended from its word width first, and a count of 63 or more
                // fills with the sign; with 4-byte words 0x80000000 shra 4 gives 0xf8000000 once
                // push masks it.
                e = binary([&](std::uint64_t x, std::uint64_t y) {
                    const std::int64_t s = asSigned(x);
                    return static_cast<std::uint64_t>(y >= 63 ? (s < 0 ? -1 : 0) : s >> y);
                });
                break;
            case 0x27: e = binary([](std::uint64_t x, std::uint64_t y) { return x ^ y; }); break;
            case 0x28:    // bra
            case 0x2f: {  // skip
                // The 2-byte signed offset counts from just after itself. A target equal to end
                // finishes the loop, and one outside [start, end] fails.
                if (!readUnsigned(2, &c)) return TLCrashFrameInvalidArgument;
                const auto offset = static_cast<std::int16_t>(static_cast<std::uint16_t>(c));
                bool jump = true;
                if (op == 0x28) {
                    if ((e = pop(&a))) return e;
                    jump = a != 0;
                }
                if (jump) {
                    const std::uint64_t target = at + static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
                    if (target < start || target > end) return TLCrashFrameInvalidArgument;
                    at = target;
                }
                break;
            }
            // Comparisons push 1 or 0; eq and ne compare the raw words, the other four compare
            // signed values.
            case 0x29: e = binary([](std::uint64_t x, std::uint64_t y) -> std::uint64_t { return x == y; }); break;
            case 0x2a: e = binary([&](std::uint64_t x, std::uint64_t y) -> std::uint64_t { return asSigned(x) >= asSigned(y); }); break;
            case 0x2b: e = binary([&](std::uint64_t x, std::uint64_t y) -> std::uint64_t { return asSigned(x) > asSigned(y); }); break;
            case 0x2c: e = binary([&](std::uint64_t x, std::uint64_t y) -> std::uint64_t { return asSigned(x) <= asSigned(y); }); break;
            case 0x2d: e = binary([&](std::uint64_t x, std::uint64_t y) -> std::uint64_t { return asSigned(x) < asSigned(y); }); break;
            case 0x2e: e = binary([](std::uint64_t x, std::uint64_t y) -> std::uint64_t { return x != y; }); break;
            // Both operands are LEB128, register first, unlike breg0 to breg31 whose register is
            // in the operation byte.
            case 0x92: {  // bregx
                std::uint64_t reg = 0;
                std::int64_t offset = 0;
                if (!uleb(&reg) || !sleb(&offset)) return TLCrashFrameInvalidArgument;
                if ((e = registerValue(reg, &a))) return e;
                e = push(a + static_cast<std::uint64_t>(offset));
                break;
            }
            case 0x94:  // deref_size
                if (!readUnsigned(1, &c)) return TLCrashFrameInvalidArgument;
                e = derefSized(c);
                break;
            case 0x95:  // xderef_size: the address space is ignored
                if (!readUnsigned(1, &c)) return TLCrashFrameInvalidArgument;
                if ((e = pop(&a))) return e;
                e = derefSized(c);
                break;
            case 0x96: break;  // nop
            // Every operation not listed, such as DW_OP_addr (0x03), stops the run with
            // TLCrashFrameNotSupported.
            default: return TLCrashFrameNotSupported;
            }
        }
        if (e != TLCrashFrameSuccess) return e;
    }
    // The result is the top value, and values below it are ignored; an expression that leaves the
    // stack empty fails with TLCrashFrameInvalidArgument.
    std::uint64_t top = 0;
    if (int e = pop(&top)) return e;
    *result = top;
    return TLCrashFrameSuccess;
}

}  // namespace

int TLCrashEvaluateDwarfExpression(TLCrashMemoryReader& reader, const TLCrashThreadState& state,
                                   std::uint64_t address, std::uint64_t length, const std::uint64_t* initial,
                                   unsigned wordSize, std::uint64_t* result) {
    // Other word sizes are refused before the machine is built, since mask_ and asSigned handle
    // only 4 and 8.
    if (wordSize != 4 && wordSize != 8) return TLCrashFrameInvalidArgument;
    Machine machine(reader, state, wordSize);
    // Register rules pass the CFA here; for the CFA's own expression `initial` is null and the
    // stack starts empty.
    if (initial)
        if (int e = machine.push(*initial)) return e;
    return machine.run(address, length, result);
}
