// The stack walker on made-up memory: call-frame tables and stacks built by
// hand in this process's memory, walked frame by frame.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crashreporter/TLCrashDwarfExpression.h"
#include "crashreporter/TLCrashDwarfFrame.h"
#include "crashreporter/TLCrashFrameCursor.h"
#include "crashreporter/TLCrashFrameError.h"
#include "crashreporter/TLCrashImage.h"
#include "crashreporter/TLCrashImageList.h"
#include "crashreporter/TLCrashMemoryReader.h"
#include "platform/crash/MachineContext.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kRip = 16, kRsp = 7, kRbp = 6, kRbx = 3;

void uleb(Bytes& out, std::uint64_t v) {
    do {
        std::uint8_t b = v & 0x7f;
        v >>= 7;
        if (v) b |= 0x80;
        out.push_back(b);
    } while (v);
}

void sleb(Bytes& out, std::int64_t v) {
    for (;;) {
        std::uint8_t b = v & 0x7f;
        v >>= 7;
        const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
        if (!done) b |= 0x80;
        out.push_back(b);
        if (done) break;
    }
}

void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One function's entry: its range inside the image's code and its
// instructions.
struct Function {
    std::uint64_t start, end;  // offsets into the code area
    Bytes instructions;
};

// A made-up ELF image in this process's memory: the ELF header, a loaded
// segment over everything, a PT_GNU_EH_FRAME that leads to .eh_frame_hdr
// (with the sorted index of the FDEs when `withIndex`), the .eh_frame built
// from the functions given, and a code area (never run: only its addresses
// matter).
class FakeImage {
public:
    static constexpr std::size_t kSize = 0x4000;
    static constexpr std::size_t kHeaderOffset = sizeof(Elf64_Ehdr) + 2 * sizeof(Elf64_Phdr);
    static constexpr std::size_t kEhFrameOffset = 0x100;
    static constexpr std::size_t kCodeOffset = 0x2000;

    // `augmentation` and `augmentationData` are the CIE's ("zR" and the
    // FDE encoding by default); `initial` its initial instructions.
    FakeImage(const std::vector<Function>& functions, std::string augmentation = "zR",
              Bytes augmentationData = {0x1b}, Bytes initial = {0x0c, 7, 8, 0x90, 1}, bool withIndex = false)
        : memory_(new std::uint8_t[kSize + 64]()) {
        base_ = (reinterpret_cast<std::uint64_t>(memory_.get()) + 63) & ~std::uint64_t{63};
        std::uint8_t* image = reinterpret_cast<std::uint8_t*>(base_);

        Elf64_Ehdr header{};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_DYN;
        header.e_machine = EM_X86_64;
        header.e_phoff = sizeof(Elf64_Ehdr);
        header.e_phentsize = sizeof(Elf64_Phdr);
        header.e_phnum = 2;
        std::memcpy(image, &header, sizeof header);
        Elf64_Phdr phdrs[2]{};
        phdrs[0].p_type = PT_LOAD;
        phdrs[0].p_flags = PF_R | PF_X;
        phdrs[0].p_memsz = phdrs[0].p_filesz = kSize;
        phdrs[1].p_type = PT_GNU_EH_FRAME;
        phdrs[1].p_vaddr = kHeaderOffset;
        phdrs[1].p_memsz = 8;
        std::memcpy(image + sizeof header, phdrs, sizeof phdrs);
        // .eh_frame_hdr: version 1, a pc-relative 4-byte pointer to .eh_frame;
        // the index (a 4-byte count, then pairs of 4-byte offsets from the
        // header) is filled in below.
        Bytes hdr{1, 0x1b, static_cast<std::uint8_t>(withIndex ? 0x03 : 0xff),
                  static_cast<std::uint8_t>(withIndex ? 0x3b : 0xff)};
        put32(hdr, static_cast<std::uint32_t>(kEhFrameOffset - (kHeaderOffset + 4)));
        if (withIndex) put32(hdr, static_cast<std::uint32_t>(functions.size()));
        std::memcpy(image + kHeaderOffset, hdr.data(), hdr.size());
        indexAt_ = kHeaderOffset + hdr.size();

        // The CIE.
        Bytes cie;
        put32(cie, 0);  // the length, filled in below
        put32(cie, 0);  // CIE id
        cie.push_back(1);
        for (char c : augmentation) cie.push_back(static_cast<std::uint8_t>(c));
        cie.push_back(0);
        uleb(cie, 1);   // code alignment
        sleb(cie, -8);  // data alignment
        cie.push_back(16);  // return address: rip
        if (!augmentation.empty() && augmentation[0] == 'z') {
            uleb(cie, augmentationData.size());
            cie.insert(cie.end(), augmentationData.begin(), augmentationData.end());
        }
        cie.insert(cie.end(), initial.begin(), initial.end());
        while (cie.size() % 4) cie.push_back(0);
        const std::uint32_t cieLength = static_cast<std::uint32_t>(cie.size() - 4);
        std::memcpy(cie.data(), &cieLength, 4);

        Bytes frame = cie;
        Bytes index;
        for (const Function& f : functions) {
            const std::size_t at = kEhFrameOffset + frame.size();
            put32(index, static_cast<std::uint32_t>(kCodeOffset + f.start - kHeaderOffset));
            put32(index, static_cast<std::uint32_t>(at - kHeaderOffset));
            Bytes fde;
            put32(fde, 0);
            put32(fde, static_cast<std::uint32_t>(at + 4 - kEhFrameOffset));  // back to the CIE
            const std::uint64_t field = base_ + at + 8;
            put32(fde, static_cast<std::uint32_t>(code(f.start) - field));  // pc-relative start
            put32(fde, static_cast<std::uint32_t>(f.end - f.start));
            if (!augmentation.empty() && augmentation[0] == 'z') uleb(fde, 0);
            fde.insert(fde.end(), f.instructions.begin(), f.instructions.end());
            while (fde.size() % 4) fde.push_back(0);
            const std::uint32_t length = static_cast<std::uint32_t>(fde.size() - 4);
            std::memcpy(fde.data(), &length, 4);
            frame.insert(frame.end(), fde.begin(), fde.end());
        }
        put32(frame, 0);  // the terminator
        std::memcpy(image + kEhFrameOffset, frame.data(), frame.size());
        if (withIndex) {
            if (indexAt_ + index.size() > kEhFrameOffset) std::abort();  // too many functions for the room
            std::memcpy(image + indexAt_, index.data(), index.size());
        }

        std::unique_ptr<TLCrashImage> parsed;
        parseResult_ = TLCrashImage::parse(base_, base_, "", &parsed);
        if (parsed) images_.append(std::move(parsed));
    }

    std::uint64_t code(std::uint64_t offset) const { return base_ + kCodeOffset + offset; }
    std::uint64_t ehFrame() const { return base_ + kEhFrameOffset; }
    // The index's entry `i`: the function's offset, then the FDE's.
    std::uint8_t* indexEntry(std::size_t i) { return reinterpret_cast<std::uint8_t*>(base_) + indexAt_ + 8 * i; }
    const TLCrashImageList& images() const { return images_; }
    int parseResult() const { return parseResult_; }

private:
    std::unique_ptr<std::uint8_t[]> memory_;
    std::uint64_t base_ = 0;
    std::size_t indexAt_ = 0;
    int parseResult_ = -1;
    TLCrashImageList images_;
};

struct Walk {
    std::vector<std::uint64_t> pcs;
    int end = TLCrashFrameSuccess;
    TLCrashThreadState last;
};

Walk walkStack(const TLCrashImageList* images, const TLCrashThreadState& start, int limit = 20) {
    Walk w;
    if (images) images->setReading(true);
    TLCrashFrameCursor cursor(images, start);
    for (int i = 0; i < limit; ++i) {
        const int result = cursor.next();
        if (result != TLCrashFrameSuccess) {
            w.end = result;
            break;
        }
        w.pcs.push_back(cursor.current().get(cursor.current().pcRegister()));
        w.last = cursor.current();
    }
    if (images) images->setReading(false);
    return w;
}

std::uint64_t addressOf(const std::uint64_t* p) { return reinterpret_cast<std::uint64_t>(p); }

TLCrashThreadState x86(std::uint64_t rip, std::uint64_t rsp, std::uint64_t rbp) {
    TLCrashThreadState state(TLCrashCpu::X86_64);
    state.set(kRip, rip);
    state.set(kRsp, rsp);
    state.set(kRbp, rbp);
    state.set(kRbx, 0xb0b);
    return state;
}

// A function with a frame: push rbp at 0, mov rbp, rsp at 1; from 4 on the
// CFA is rbp + 16 and rbp is saved below the return address.
Bytes framedFunction() { return {0x41, 0x0e, 16, 0x86, 2, 0x43, 0x0d, 6}; }

TEST(StackWalk, CallFrameRulesLeadFromFrameToFrame) {
    std::uint64_t stack[8] = {};
    FakeImage image({{0x000, 0x100, {}}, {0x100, 0x150, framedFunction()}, {0x150, 0x200, {}}});
    ASSERT_EQ(image.parseResult(), tlcrash::kSuccess);
    // Frame 0 is a leaf at 0x10 whose return address is on top of the stack;
    // it returns to the very end of the framed function (its call was the
    // last instruction), whose frame record lies at stack[4].
    stack[0] = image.code(0x150);
    stack[4] = 0;       // the caller's saved rbp
    stack[5] = 0x1000;  // below the lowest pc: the end
    // Looked up at the return address itself, the pc would fall into the
    // next function, whose rules would read a return address from stack[1].
    stack[1] = image.code(0x20);
    const Walk w = walkStack(&image.images(), x86(image.code(0x10), addressOf(&stack[0]), addressOf(&stack[4])));
    EXPECT_EQ(w.pcs, (std::vector<std::uint64_t>{image.code(0x10), image.code(0x150)}));
    EXPECT_EQ(w.end, TLCrashFrameNoFrames);
    // rbx is callee-preserved and no rule touched it.
    EXPECT_TRUE(w.last.available(kRbx));
    EXPECT_EQ(w.last.get(kRsp), addressOf(&stack[1]));
}

TEST(StackWalk, RulesOfEveryKind) {
    std::uint64_t stack[8] = {};
    const struct {
        const char* name;
        Bytes instructions;
        int reg;                 // checked in the caller's frame
        std::uint64_t expected;  // what it holds there (0: unknown)
    } cases[] = {
        // CFA = rsp + 8 through an expression (DW_OP_breg7 8).
        {"CFA expression", {0x0f, 2, 0x77, 8}, kRsp, addressOf(&stack[1])},
        // rbp saved where DW_OP_breg7 16 points.
        {"register expression", {0x10, 6, 2, 0x77, 16}, kRbp, 0xfeed},
        // rbx is CFA - 16 itself.
        {"value offset", {0x14, 3, 2}, kRbx, addressOf(&stack[1]) - 16},
        // rbx's caller value is lost.
        {"undefined", {0x07, 3}, kRbx, 0},
        // rbx's caller value is in rbp.
        {"register", {0x09, 3, 6}, kRbx, 0x5a5a},
        // What a call pushed is skipped; the rules after it still count.
        {"GNU_args_size", {0x2e, 16, 0x14, 3, 2}, kRbx, addressOf(&stack[1]) - 16},
        // A rule with a signed factored offset: rbx at CFA + 8 (stack[2]).
        {"offset_extended_sf", {0x11, 3, 0x7f}, kRbx, 0xfeed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeImage image({{0x000, 0x100, c.instructions}});
        stack[0] = image.code(0x80);
        stack[2] = 0xfeed;
        TLCrashThreadState start = x86(image.code(0x10), addressOf(&stack[0]), 0x5a5a);
        const Walk w = walkStack(&image.images(), start, 2);
        ASSERT_EQ(w.pcs.size(), 2u);
        EXPECT_EQ(w.pcs[1], image.code(0x80));
        if (c.expected == 0) {
            EXPECT_FALSE(w.last.available(c.reg));
        }
        else EXPECT_EQ(w.last.get(c.reg), c.expected);
    }
}

TEST(StackWalk, RememberedRulesStayInForce) {
    // Rules set before DW_CFA_remember_state still hold after it: the CFA
    // offset changes at 0x20, the return address rule (from the CIE) stays.
    const Bytes instructions{0x50, 0x0e, 16, 0x0a, 0x50, 0x0e, 8};
    std::uint64_t stack[4] = {};
    FakeImage image({{0x000, 0x100, instructions}});
    stack[0] = image.code(0x90);
    const Walk w = walkStack(&image.images(), x86(image.code(0xa8), addressOf(&stack[0]), 0), 2);
    EXPECT_EQ(w.pcs, (std::vector<std::uint64_t>{image.code(0xa8), image.code(0x90)}));
}

TEST(StackWalk, CallFrameProgramLimitsAndFaults) {
    std::uint64_t stack[4] = {};
    Bytes sevenRemembers(7, 0x0a);
    const struct {
        const char* name;
        Bytes instructions;
        int expected;
    } cases[] = {
        {"six remembered rule sets are fine", Bytes(6, 0x0a), TLCrashFrameSuccess},
        {"a seventh is too many", sevenRemembers, TLCrashFrameNotSupported},
        {"restore_state with nothing remembered", {0x0b}, TLCrashFrameInvalidArgument},
        {"an unknown instruction", {0x3f}, TLCrashFrameNotSupported},
        {"an instruction cut short", {0x04, 1}, TLCrashFrameInvalidArgument},
        {"the CFA through a register that is not known", {0x0c, 3 + 14, 0}, TLCrashFrameInvalidRegister},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeImage image({{0x000, 0x100, c.instructions}});
        stack[0] = image.code(0x80);
        TLCrashMemoryReader reader;
        TLCrashDwarfSection section;
        section.address = image.ehFrame();
        section.size = UINT64_MAX;
        TLCrashDwarfFde fde;
        ASSERT_EQ(TLCrashDwarfFindFde(reader, section, image.code(0x10), &fde), TLCrashFrameSuccess);
        TLCrashThreadState caller;
        EXPECT_EQ(TLCrashDwarfUnwind(reader, section, fde, image.code(0x10),
                                     x86(image.code(0x10), addressOf(&stack[0]), 0), &caller),
                  c.expected);
    }
}

TEST(StackWalk, AugmentationLettersItDoesNotKnowAreSkipped) {
    std::uint64_t stack[4] = {};
    // 'X' is no letter of ours: its byte of data is passed over by length.
    FakeImage image({{0x000, 0x100, {}}}, "zRX", {0x1b, 0xaa});
    stack[0] = image.code(0x80);
    const Walk w = walkStack(&image.images(), x86(image.code(0x10), addressOf(&stack[0]), 0), 2);
    EXPECT_EQ(w.pcs, (std::vector<std::uint64_t>{image.code(0x10), image.code(0x80)}));
}

TEST(StackWalk, NoEntryForThePcMeansNoCallFrameRules) {
    FakeImage image({{0x000, 0x100, {}}});
    TLCrashMemoryReader reader;
    TLCrashDwarfSection section;
    section.address = image.ehFrame();
    section.size = UINT64_MAX;
    TLCrashDwarfFde fde;
    EXPECT_EQ(TLCrashDwarfFindFde(reader, section, image.code(0x100), &fde), TLCrashFrameNotSupported);
    EXPECT_EQ(TLCrashDwarfFindFde(reader, section, image.code(0xff), &fde), TLCrashFrameSuccess);
}

// The section of `image`'s .eh_frame as the walker searches it, with the
// index its header holds (or without it).
TLCrashDwarfSection ehFrameOf(const TLCrashImage& image, bool useIndex) {
    TLCrashDwarfSection section;
    section.address = image.ehFrame().address;
    section.size = image.ehFrame().size;
    if (useIndex) {
        section.tableAddress = image.ehFrameIndex().address;
        section.tableCount = image.ehFrameIndex().count;
        section.tableBase = image.ehFrameIndex().base;
    }
    return section;
}

TEST(StackWalk, TheIndexFindsWhatTheWalkThroughTheSectionFinds) {
    // Four functions with a gap between the second and the third.
    const std::vector<Function> functions{
        {0x000, 0x040, {}}, {0x040, 0x100, framedFunction()}, {0x180, 0x200, {}}, {0x200, 0x280, {}}};
    FakeImage indexed(functions, "zR", {0x1b}, {0x0c, 7, 8, 0x90, 1}, true);
    ASSERT_EQ(indexed.parseResult(), tlcrash::kSuccess);
    indexed.images().setReading(true);
    const TLCrashImage* image = indexed.images().find(indexed.code(0));
    indexed.images().setReading(false);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->ehFrameIndex().count, 4u);

    const struct {
        const char* name;
        std::uint64_t pc;
        int result;
        std::uint64_t start, end;  // offsets of the FDE found
    } cases[] = {
        {"before the first", indexed.code(0) - 1, TLCrashFrameNotSupported, 0, 0},
        {"the first's first byte", indexed.code(0), TLCrashFrameSuccess, 0x000, 0x040},
        {"the first's last byte", indexed.code(0x3f), TLCrashFrameSuccess, 0x000, 0x040},
        {"the second's first byte", indexed.code(0x40), TLCrashFrameSuccess, 0x040, 0x100},
        {"the second's last byte", indexed.code(0xff), TLCrashFrameSuccess, 0x040, 0x100},
        {"in the gap", indexed.code(0x100), TLCrashFrameNotSupported, 0, 0},
        {"the gap's end", indexed.code(0x17f), TLCrashFrameNotSupported, 0, 0},
        {"the third", indexed.code(0x180), TLCrashFrameSuccess, 0x180, 0x200},
        {"the last's last byte", indexed.code(0x27f), TLCrashFrameSuccess, 0x200, 0x280},
        {"past the last", indexed.code(0x280), TLCrashFrameNotSupported, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool useIndex : {true, false}) {
            SCOPED_TRACE(useIndex ? "through the index" : "walking the section");
            TLCrashMemoryReader reader;
            TLCrashDwarfFde fde;
            ASSERT_EQ(TLCrashDwarfFindFde(reader, ehFrameOf(*image, useIndex), c.pc, &fde), c.result);
            if (c.result != TLCrashFrameSuccess) continue;
            EXPECT_EQ(fde.pcStart, indexed.code(c.start));
            EXPECT_EQ(fde.pcEnd, indexed.code(c.end));
        }
    }

    // An entry that leads outside .eh_frame is refused, not followed.
    const std::uint32_t outside = 0x7fff0000;
    std::memcpy(indexed.indexEntry(2) + 4, &outside, 4);
    TLCrashMemoryReader reader;
    TLCrashDwarfFde fde;
    EXPECT_EQ(TLCrashDwarfFindFde(reader, ehFrameOf(*image, true), indexed.code(0x1a0), &fde),
              TLCrashFrameInvalidArgument);
    // An index without the usual form of entries is not used.
    FakeImage plain(functions);
    plain.images().setReading(true);
    EXPECT_EQ(plain.images().find(plain.code(0))->ehFrameIndex().count, 0u);
    plain.images().setReading(false);
}

TEST(StackWalk, AFaultOutsideEveryImageStepsBackThroughTheReturnAddressOnTop) {
    // The caller is in the framed function, past its prologue: its frame
    // record lies at stack[4], and its call left the return address on top
    // of the stack before the jump to a pc in no image.
    std::uint64_t stack[8] = {};
    FakeImage image({{0x000, 0x100, framedFunction()}});
    const struct {
        const char* name;
        std::uint64_t pc;
        std::uint64_t onTop;          // the word on top of the stack
        std::uint64_t recordReturn;   // the return address in the caller's frame record
        std::vector<std::uint64_t> pcs;
    } cases[] = {
        // 0x1000 lies below the lowest pc: the walk ends after the caller.
        {"a call through a null pointer", 0, image.code(0x80), 0x1000, {0, image.code(0x80)}},
        {"a call through a stale pointer", 0x7777000, image.code(0x80), 0x1000, {0x7777000, image.code(0x80)}},
        // A word that leads into no code is no return address: the frame
        // pointer chain takes over, from the caller's record.
        {"a word that is no return address", 0, 0x1234567, 0x500000, {0, 0x500000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stack[0] = c.onTop;
        stack[4] = 0;  // the caller's caller has no frame pointer
        stack[5] = c.recordReturn;
        const Walk w = walkStack(&image.images(), x86(c.pc, addressOf(&stack[0]), addressOf(&stack[4])));
        EXPECT_EQ(w.pcs, c.pcs);
        EXPECT_EQ(w.end, TLCrashFrameNoFrames);
    }
    // The caller's frame is the caller's: its stack pointer above the
    // return address, its frame pointer kept.
    stack[0] = image.code(0x80);
    stack[5] = 0x1000;
    const Walk two = walkStack(&image.images(), x86(0, addressOf(&stack[0]), addressOf(&stack[4])), 2);
    ASSERT_EQ(two.pcs.size(), 2u);
    EXPECT_EQ(two.last.get(kRsp), addressOf(&stack[1]));
    EXPECT_EQ(two.last.get(kRbp), addressOf(&stack[4]));
    EXPECT_TRUE(two.last.available(kRbx));
}

TEST(StackWalk, DebugFrameHoldsTheFilesAddresses) {
    // A .debug_frame: CIE id all ones, FDEs point to their CIE by offset and
    // hold absolute (unrelocated) addresses.
    Bytes section;
    put32(section, 0);
    put32(section, 0xffffffff);
    section.push_back(3);  // version
    section.push_back(0);  // no augmentation
    uleb(section, 1);
    sleb(section, -8);
    uleb(section, 16);
    section.insert(section.end(), {0x0c, 7, 8, 0x90, 1});
    while (section.size() % 4) section.push_back(0);
    const std::uint32_t cieLength = static_cast<std::uint32_t>(section.size() - 4);
    std::memcpy(section.data(), &cieLength, 4);
    const std::size_t fdeAt = section.size();
    put32(section, 4 + 8 + 8);
    put32(section, 0);  // the CIE at offset 0
    for (std::uint64_t v : {std::uint64_t{0x1000}, std::uint64_t{0x80}})
        for (int i = 0; i < 8; ++i) section.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    (void)fdeAt;

    TLCrashMemoryReader reader;
    TLCrashDwarfSection frame;
    frame.address = reinterpret_cast<std::uint64_t>(section.data());
    frame.size = section.size();
    frame.isDebugFrame = true;
    frame.addressBias = 0x7f0000000000;
    TLCrashDwarfFde fde;
    ASSERT_EQ(TLCrashDwarfFindFde(reader, frame, 0x7f0000001010, &fde), TLCrashFrameSuccess);
    EXPECT_EQ(fde.pcStart, 0x7f0000001000u);
    EXPECT_EQ(fde.pcEnd, 0x7f0000001080u);
    EXPECT_EQ(TLCrashDwarfFindFde(reader, frame, 0x1010, &fde), TLCrashFrameNotSupported);
}

TEST(StackWalk, TheFramePointerChainAndWhereItEnds) {
    // Frame records of [saved frame pointer, return address], as the words
    // of a made-up stack; the walk has no call-frame tables.
    std::uint64_t stack[16] = {};
    const std::uint64_t pcs[] = {0x400100, 0x400200, 0x400300};
    const struct {
        const char* name;
        std::uint64_t secondSavedFp;  // what the second record leads to
        std::uint64_t secondReturn;
        std::size_t frames;
        int end;
    } cases[] = {
        {"a frame pointer of 0 ends the chain", 0, pcs[2], 3, TLCrashFrameNoFrames},
        {"a return address below the lowest pc ends it", addressOf(&stack[12]), 0x4000, 2, TLCrashFrameNoFrames},
        {"a frame pointer going back is a corrupted frame", addressOf(&stack[0]), pcs[2], 3,
         TLCrashFrameCorrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stack[4] = addressOf(&stack[8]);  // first record
        stack[5] = pcs[1];
        stack[8] = c.secondSavedFp;       // second record
        stack[9] = c.secondReturn;
        stack[12] = 0;
        stack[13] = 0x400400;
        TLCrashImageList none;
        const Walk w = walkStack(&none, x86(pcs[0], addressOf(&stack[2]), addressOf(&stack[4])));
        EXPECT_EQ(w.pcs.size(), c.frames);
        EXPECT_EQ(w.end, c.end);
        for (std::size_t i = 0; i < w.pcs.size() && i < 3; ++i) EXPECT_EQ(w.pcs[i], pcs[i]);
    }
}

TEST(StackWalk, ArmFramePointerChainsOnMadeUpThreads) {
    // ARM64: 8-byte records at fp; 32-bit ARM: 4-byte records at r7.
    std::uint64_t stack64[8] = {};
    stack64[2] = addressOf(&stack64[4]);
    stack64[3] = 0x100008000;
    stack64[4] = 0;
    stack64[5] = 0x100009000;
    TLCrashThreadState arm64(TLCrashCpu::ARM64);
    arm64.set(0, 0x100007000);
    arm64.set(1, addressOf(&stack64[2]));
    arm64.set(2, addressOf(&stack64[0]));
    const Walk w64 = walkStack(nullptr, arm64);
    EXPECT_EQ(w64.pcs, (std::vector<std::uint64_t>{0x100007000, 0x100008000, 0x100009000}));
    EXPECT_EQ(w64.end, TLCrashFrameNoFrames);

    // 32-bit frame pointers need records in the low 4 GiB.
    void* low = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (low == MAP_FAILED) GTEST_SKIP() << "no memory below 4 GiB to be had";
    auto* stack32 = static_cast<std::uint32_t*>(low);
    const auto address32 = [&](int i) { return reinterpret_cast<std::uint64_t>(&stack32[i]); };
    stack32[2] = static_cast<std::uint32_t>(address32(4));
    stack32[3] = 0x8000;
    stack32[4] = 0;
    stack32[5] = 0x9000;
    TLCrashThreadState arm32(TLCrashCpu::ARM32);
    arm32.set(0, 0x7000);
    arm32.set(1, address32(2));
    const Walk w32 = walkStack(nullptr, arm32);
    EXPECT_EQ(w32.pcs, (std::vector<std::uint64_t>{0x7000, 0x8000, 0x9000}));
    EXPECT_EQ(w32.end, TLCrashFrameNoFrames);
    ::munmap(low, 4096);
}

TEST(StackWalk, Leb128) {
    const struct {
        Bytes bytes;
        bool isSigned;
        int result;
        std::uint64_t value;
        std::size_t consumed;
    } cases[] = {
        {{0x02}, false, tlcrash::kSuccess, 2, 1},
        {{0xe5, 0x8e, 0x26}, false, tlcrash::kSuccess, 624485, 3},
        {{0x7f}, true, tlcrash::kSuccess, static_cast<std::uint64_t>(-1), 1},
        {{0x80, 0x7f}, true, tlcrash::kSuccess, static_cast<std::uint64_t>(-128), 2},
        {{0x3f}, true, tlcrash::kSuccess, 63, 1},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, false, tlcrash::kSuccess, UINT64_MAX, 10},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, false, tlcrash::kNotSupported, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        TLCrashMemoryReader reader;
        std::uint64_t value = 0;
        std::size_t consumed = 0;
        const auto address = reinterpret_cast<std::uint64_t>(c.bytes.data());
        int result;
        if (c.isSigned) {
            std::int64_t v = 0;
            result = reader.readSleb128(address, &v, &consumed);
            value = static_cast<std::uint64_t>(v);
        } else {
            result = reader.readUleb128(address, &value, &consumed);
        }
        EXPECT_EQ(result, c.result);
        if (c.result == tlcrash::kSuccess) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(consumed, c.consumed);
        }
    }
    TLCrashMemoryReader reader;
    std::uint64_t value = 0;
    EXPECT_EQ(reader.readUleb128(0, &value, nullptr), tlcrash::kInvalidArgument);  // unreadable
}

TEST(StackWalk, PointerEncodings) {
    alignas(8) std::uint8_t bytes[16] = {0xf0, 0xff, 0xff, 0xff, 0x34, 0x12, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0};
    const auto at = reinterpret_cast<std::uint64_t>(bytes);
    TLCrashPointerBases bases;
    bases.data = 0x5000;
    bases.hasData = true;
    const struct {
        const char* name;
        std::uint64_t address;
        std::uint8_t encoding;
        int result;
        std::uint64_t value;
        std::size_t consumed;
    } cases[] = {
        {"absolute pointer", at + 8, 0x00, tlcrash::kSuccess, 0x10, 8},
        {"4-byte unsigned", at, 0x03, tlcrash::kSuccess, 0xfffffff0, 4},
        {"4-byte signed, pc-relative", at, 0x1b, tlcrash::kSuccess, at - 16, 4},
        {"2-byte unsigned, data-relative", at + 4, 0x32, tlcrash::kSuccess, 0x5000 + 0x1234, 2},
        {"ULEB128", at + 8, 0x01, tlcrash::kSuccess, 0x10, 1},
        {"8-byte signed", at + 8, 0x0c, tlcrash::kSuccess, 0x10, 8},
        {"aligned", at + 5, 0x50, tlcrash::kSuccess, 0x10, 11},
        {"the indirect bit is ignored", at, 0x9b, tlcrash::kSuccess, at - 16, 4},
        {"omitted", at, 0xff, tlcrash::kNotFound, 0, 0},
        {"text-relative without a text base", at, 0x23, tlcrash::kNotSupported, 0, 0},
        {"function-relative without a function", at, 0x43, tlcrash::kNotSupported, 0, 0},
        {"an unknown format", at, 0x0d, tlcrash::kNotSupported, 0, 0},
        {"an unknown application", at, 0x63, tlcrash::kNotSupported, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLCrashMemoryReader reader;
        std::uint64_t value = 0;
        std::size_t consumed = 0;
        EXPECT_EQ(reader.readEncodedPointer(c.address, c.encoding, bases, 8, &value, &consumed), c.result);
        if (c.result == tlcrash::kSuccess) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(consumed, c.consumed);
        }
    }
}

TEST(StackWalk, ExpressionMachine) {
    std::uint64_t word = 0x1122334455667788;
    const std::uint64_t wordAt = reinterpret_cast<std::uint64_t>(&word);
    Bytes derefWord{0x0e};
    for (int i = 0; i < 8; ++i) derefWord.push_back(static_cast<std::uint8_t>(wordAt >> (8 * i)));
    Bytes derefSize = derefWord;
    derefWord.push_back(0x06);
    derefSize.insert(derefSize.end(), {0x94, 2});
    Bytes overflow(101, 0x30);
    const struct {
        const char* name;
        Bytes ops;
        unsigned wordSize;
        int result;
        std::uint64_t value;
    } cases[] = {
        {"literals and plus", {0x35, 0x37, 0x22}, 8, TLCrashFrameSuccess, 12},
        {"breg7 - 8", {0x77, 0x78}, 8, TLCrashFrameSuccess, 0xff8},
        {"const1s -1", {0x09, 0xff}, 8, TLCrashFrameSuccess, UINT64_MAX},
        {"const2u", {0x0a, 0x34, 0x12}, 8, TLCrashFrameSuccess, 0x1234},
        {"constu", {0x10, 0xe5, 0x8e, 0x26}, 8, TLCrashFrameSuccess, 624485},
        {"over and minus", {0x39, 0x32, 0x14, 0x1c, 0x22}, 8, TLCrashFrameSuccess, 9 + (2 - 9)},
        {"swap and minus", {0x39, 0x32, 0x16, 0x1c}, 8, TLCrashFrameSuccess, static_cast<std::uint64_t>(2 - 9)},
        {"rot", {0x31, 0x32, 0x33, 0x17, 0x13, 0x13}, 8, TLCrashFrameSuccess, 3},
        {"pick 2", {0x31, 0x32, 0x33, 0x15, 2}, 8, TLCrashFrameSuccess, 1},
        {"signed division", {0x09, 0xf8, 0x32, 0x1b}, 8, TLCrashFrameSuccess, static_cast<std::uint64_t>(-4)},
        {"shifts", {0x31, 0x34, 0x24, 0x32, 0x25}, 8, TLCrashFrameSuccess, 4},
        {"comparison", {0x09, 0xff, 0x31, 0x2d}, 8, TLCrashFrameSuccess, 1},
        {"a branch taken", {0x31, 0x28, 1, 0, 0x3f, 0x35}, 8, TLCrashFrameSuccess, 5},
        {"a branch not taken", {0x30, 0x28, 1, 0, 0x3f}, 8, TLCrashFrameSuccess, 15},
        {"skip", {0x2f, 1, 0, 0x3f, 0x35}, 8, TLCrashFrameSuccess, 5},
        {"nop", {0x96, 0x33}, 8, TLCrashFrameSuccess, 3},
        {"deref", derefWord, 8, TLCrashFrameSuccess, 0x1122334455667788},
        {"deref_size 2", derefSize, 8, TLCrashFrameSuccess, 0x7788},
        {"32-bit values wrap at 32 bits", {0x30, 0x31, 0x1c}, 4, TLCrashFrameSuccess, 0xffffffff},
        {"a full stack", overflow, 8, TLCrashFrameInternal, 0},
        {"popping an empty stack", {0x13}, 8, TLCrashFrameInvalidArgument, 0},
        {"nothing left at the end", {}, 8, TLCrashFrameInvalidArgument, 0},
        {"an operation it does not know", {0x03, 0, 0, 0, 0, 0, 0, 0, 0}, 8, TLCrashFrameNotSupported, 0},
        {"division by zero", {0x31, 0x30, 0x1b}, 8, TLCrashFrameInvalidArgument, 0},
        {"a branch out of the expression", {0x2f, 0x10, 0}, 8, TLCrashFrameInvalidArgument, 0},
        {"a loop", {0x2f, 0xfd, 0xff}, 8, TLCrashFrameInvalidArgument, 0},
        {"a register the state does not know", {0x80 + 17 - 0x10, 0}, 8, TLCrashFrameInvalidRegister, 0},
        {"deref of an unmapped address", {0x30, 0x06}, 8, TLCrashFrameInvalidArgument, 0},
    };
    TLCrashThreadState state(TLCrashCpu::X86_64);
    state.set(kRsp, 0x1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLCrashMemoryReader reader;
        std::uint64_t result = 0;
        EXPECT_EQ(TLCrashEvaluateDwarfExpression(reader, state, reinterpret_cast<std::uint64_t>(c.ops.data()),
                                                 c.ops.size(), nullptr, c.wordSize, &result),
                  c.result);
        if (c.result == TLCrashFrameSuccess) {
            EXPECT_EQ(result, c.value);
        }
    }
    // A register rule's expression starts with the CFA on the stack.
    const Bytes plus8{0x23, 8};
    TLCrashMemoryReader reader;
    const std::uint64_t cfa = 0x7000;
    std::uint64_t result = 0;
    EXPECT_EQ(TLCrashEvaluateDwarfExpression(reader, state, reinterpret_cast<std::uint64_t>(plus8.data()), plus8.size(),
                                             &cfa, 8, &result),
              TLCrashFrameSuccess);
    EXPECT_EQ(result, 0x7008u);
}

TEST(StackWalk, WalksItsOwnStack) {
    // The real thing: this thread's frames, through the tables of this
    // program's own images.
    TLCrashImageList images;
    images.refresh();
    struct Result {
        const TLCrashImageList* images;
        std::vector<std::uint64_t> pcs;
    } result{&images, {}};
    pf::crash::captureCallingThread(
        [](const pf::crash::X86_64Registers& registers, void* context) {
            auto* r = static_cast<Result*>(context);
            r->pcs = walkStack(r->images, TLCrashThreadState::fromRegisters(registers), 64).pcs;
            return 0;
        },
        &result);
    // Down through the test framework to main: more than a handful.
    EXPECT_GT(result.pcs.size(), 5u);
    images.setReading(true);
    for (std::uint64_t pc : result.pcs) EXPECT_TRUE(images.find(pc - 1)) << std::hex << pc;
    images.setReading(false);
}

}  // namespace
