// The crash-time tools: guarded reads, the buffered file writer with its
// limit, the Protocol Buffers field encoder and the signal names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <protobuf-c/protobuf-c.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "crashreporter/TLCrashAsync.h"
#include "crashreporter/TLCrashAsyncFile.h"
#include "crashreporter/TLCrashFieldEncoder.h"
#include "crashreporter/TLCrashSignalNames.h"
#include "crashreporter/crash_report.pb-c.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace tlcrash;

// Codes 10 and -1 fall outside the table of known texts, so both get the same catch-all string;
// the list checks both ends of that range.
TEST(AsyncUtilities, ErrorTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "No error"},
                 {2, "Output file can not be opened (or written to)"},
                 {6, "Internal error"},
                 {9, "The input data is in an unknown or invalid format."},
                 {10, "Unhandled error code"},
                 {-1, "Unhandled error code"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(errorText(c.code), c.text);
    }
}

// Each case pairs a base with a signed offset, so the wrapping checks exercise the address
// addition before any memory is touched.
TEST(AsyncUtilities, GuardedReadsRefuseWrappingAddressesAndReportUnmappedOnes) {
    std::uint64_t value = 0x1122334455667788;
    const auto here = reinterpret_cast<std::uint64_t>(&value);
    // A page that is mapped, then taken away: nothing lives there.
    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The page is unmapped straight away, so its address stays as a known hole for the
    // unmapped-page case.
    ASSERT_NE(page, MAP_FAILED);
    ::munmap(page, 4096);
    const auto gone = reinterpret_cast<std::uint64_t>(page);

    // The two wrapping cases: UINT64_MAX - 7 + 16 passes 2^64 and 8 - 16 goes below 0. Both are
    // refused with kNoMemory, while a readable-looking but absent address gives kNotFound.
    const struct {
        const char* name;
        std::uint64_t base;
        std::int64_t offset;
        int expected;
    } cases[] = {
        {"a local", here, 0, kSuccess},
        {"a local through an offset", here - 16, 16, kSuccess},
        {"past 2^64", UINT64_MAX - 7, 16, kNoMemory},
        {"below 0", 8, -16, kNoMemory},
        {"the null page", 0, 0, kNotFound},
        {"an unmapped page", gone, 0, kNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t out = 0;
        EXPECT_EQ(guardedRead(c.base, c.offset, &out, sizeof out), c.expected);
        // Only successful reads are compared, since a refused read need not touch out.
        if (c.expected == kSuccess) {
            EXPECT_EQ(out, value);
        }
    }
    // These expectations assume a little-endian host, where value's first four bytes in memory are
    // 88 77 66 55. The native 32-bit read would give 0x55667788, and swapping it gives 0x88776655;
    // the native 16-bit read of the first two bytes gives 0x7788.
    std::uint32_t word = 0;
    EXPECT_EQ(guardedRead32(swappedByteOrder(), here, 0, &word), kSuccess);
    EXPECT_EQ(word, 0x88776655u);
    std::uint16_t half = 0;
    EXPECT_EQ(guardedRead16(nativeByteOrder(), here, 0, &half), kSuccess);
    EXPECT_EQ(half, 0x7788u);
}

// The last case adds INT64_MIN to UINT64_MAX: 2^64 - 1 - 2^63 = 2^63 - 1, which stays in range, so
// it is accepted.
TEST(AsyncUtilities, AddressAddition) {
    const struct {
        std::uint64_t base;
        std::int64_t offset;
        bool ok;
        std::uint64_t sum;
    } cases[] = {
        {100, 20, true, 120},
        {100, -100, true, 0},
        {100, -101, false, 0},
        {UINT64_MAX - 1, 1, true, UINT64_MAX},
        {UINT64_MAX, 1, false, 0},
        {UINT64_MAX, INT64_MIN, true, UINT64_MAX - (std::uint64_t{1} << 63)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + " " + std::to_string(c.offset));
        std::uint64_t sum = 0;
        // When addAddress refuses, sum is not checked.
        EXPECT_EQ(addAddress(c.base, c.offset, &sum), c.ok);
        if (c.ok) {
            EXPECT_EQ(sum, c.sum);
        }
    }
}

TEST(AsyncUtilities, StringRoutines) {
    EXPECT_EQ(stringCompare("abc", "abc"), 0);
    EXPECT_LT(stringCompare("abc", "abd"), 0);
    EXPECT_GT(stringCompare("abcd", "abc"), 0);
    EXPECT_GT(stringCompare("\xff", "a"), 0);  // bytes compare unsigned
    EXPECT_EQ(stringCompareN("abcX", "abcY", 3), 0);
    EXPECT_NE(stringCompareN("abcX", "abcY", 4), 0);
    EXPECT_EQ(stringLength(""), 0u);
    // The buffer is never NUL-terminated, so the check builds the string from all 8 bytes
    // explicitly.
    char buffer[8];
    fillBytes(buffer, 'z', sizeof buffer);
    copyBytes(buffer, "hey", 3);
    EXPECT_EQ(std::string(buffer, 8), "heyzzzzz");
}

// A file of its own and what has reached it.
class AsyncFileTest : public testing::Test {
protected:
    // Each test gets its own temporary directory, so written() sees only this test's output.
    void SetUp() override { path_ = dir_.path() / "out"; }
    int open() { return ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }
    std::string written() const {
        auto bytes = tabulink::test::readFileBytes(path_);
        return std::string(bytes.begin(), bytes.end());
    }

    tabulink::test::TempDir dir_;
    std::filesystem::path path_;
};

// With a limit of 10, the pieces of 7 and 1 leave 2 bytes of room, and the 3-byte piece would make
// 11.
TEST_F(AsyncFileTest, TheLimitRefusesAWholePieceAndEverythingAfter) {
    TLCrashAsyncFile file(open(), 10);
    EXPECT_TRUE(file.append("1234567", 7));
    EXPECT_TRUE(file.append("8", 1));
    EXPECT_EQ(file.room(), 2u);
    EXPECT_FALSE(file.append("9ab", 3));  // 11 bytes: refused, none of it written
    EXPECT_FALSE(file.append("c", 1));    // would fit, but the report is already cut
    // accepted() counts only the 8 bytes of the pieces taken before the refusal.
    EXPECT_EQ(file.accepted(), 8u);
    EXPECT_FALSE(file.close());
    // Not even what was buffered goes out after the refusal.
    EXPECT_EQ(written(), "");
}

TEST_F(AsyncFileTest, ExactlyAtTheLimitIsWhole) {
    TLCrashAsyncFile file(open(), 10);
    EXPECT_TRUE(file.append("12345", 5));
    EXPECT_TRUE(file.append("67890", 5));
    EXPECT_TRUE(file.close());
    EXPECT_EQ(written(), "1234567890");
}

// A limit of 0 is used here for a file whose pieces total 10000 bytes, all of them written.
TEST_F(AsyncFileTest, BuffersSmallPiecesAndWritesLongOnesDirectly) {
    // A buffer of 4 KiB: a report's small fields go out a page at a time.
    ASSERT_EQ(TLCrashAsyncFile::kBufferSize, 4096u);
    const std::string a(3000, 'a'), b(2000, 'b'), c(5000, 'c');
    TLCrashAsyncFile file(open(), 0);
    EXPECT_TRUE(file.append(a.data(), a.size()));
    EXPECT_EQ(written(), "");  // held in the buffer
    // 3000 + 2000 exceeds the 4096-byte buffer, so the 3000 held bytes are flushed and the 2000
    // are held in their place.
    EXPECT_TRUE(file.append(b.data(), b.size()));
    EXPECT_EQ(written(), a);   // the first went out when the second did not fit
    // 5000 is longer than the whole buffer, so the held 2000 go first to keep the order, then the
    // 5000 are written directly.
    EXPECT_TRUE(file.append(c.data(), c.size()));
    EXPECT_EQ(written(), a + b + c);  // longer than the buffer: straight through, after what was held
    EXPECT_TRUE(file.close());
}

TEST_F(AsyncFileTest, AFailedWriteFailsTheClose) {
    // A piece longer than the buffer fails as it is written; a short one
    // when the buffer is written out at the close.
    for (const std::size_t length : {TLCrashAsyncFile::kBufferSize + 100, std::size_t{10}}) {
        SCOPED_TRACE(length);
        // Every write to /dev/full fails with ENOSPC, so failures are reported wherever the write
        // happens.
        TLCrashAsyncFile file(::open("/dev/full", O_WRONLY), 0);
        const std::string piece(length, 'x');
        // The 4196-byte piece goes straight to the device and append fails. The 10-byte piece is
        // only buffered, so append succeeds and close fails.
        EXPECT_EQ(file.append(piece.data(), piece.size()), length <= TLCrashAsyncFile::kBufferSize);
        EXPECT_FALSE(file.close());
    }
}

// The null-file call only counts the bytes and the real call writes them; the two must agree,
// since a length prefix may be computed the first way.
std::vector<std::uint8_t> encode(std::uint32_t field, int type, const void* value) {
    std::vector<std::uint8_t> out;
    int fds[2];
    if (::pipe(fds) != 0) return out;
    {
        TLCrashAsyncFile file(fds[1], 0);
        const std::size_t counted = writeProtobufField(nullptr, field, type, value);
        const std::size_t written = writeProtobufField(&file, field, type, value);
        EXPECT_EQ(counted, written);
        // The read loop below stops only at end of file, so it relies on close() releasing the
        // pipe's write end. All pieces are small enough to fit in the pipe before anything reads
        // them.
        EXPECT_TRUE(file.close());
    }
    std::uint8_t buffer[64];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
    ::close(fds[0]);
    return out;
}

// A tag is (field << 3) | wire type. For field 16 as a varint: 128, written 0x80 0x01. The length
// 300 as a varint: low 7 bits 44 with the continuation bit set gives 0xac, then 2.
TEST(FieldEncoder, WireForms) {
    const std::uint8_t yes = 1;
    const std::int32_t minusOne = -1;
    const std::uint32_t length300 = 300;
    // 2^63 needs 64 bits, or ten 7-bit varint groups; int32 -1 is sign-extended to 64 bits and
    // takes ten bytes too. sint32 zigzag-encodes -1 as 1, in one byte.
    const std::uint64_t big = 0x8000000000000000ull;
    const std::uint32_t fixed = 0x01020304;
    const std::uint8_t raw[] = {9, 8};
    const BytesValue bytes{2, raw};
    const struct {
        const char* name;
        std::uint32_t field;
        int type;
        const void* value;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"bool true", 1, PROTOBUF_C_TYPE_BOOL, &yes, {0x08, 0x01}},
        {"string", 2, PROTOBUF_C_TYPE_STRING, "abc", {0x12, 0x03, 'a', 'b', 'c'}},
        {"message of 300 bytes", 3, PROTOBUF_C_TYPE_MESSAGE, &length300, {0x1a, 0xac, 0x02}},
        {"int32 -1: ten bytes", 1, PROTOBUF_C_TYPE_INT32, &minusOne,
         {0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"sint32 -1", 1, PROTOBUF_C_TYPE_SINT32, &minusOne, {0x08, 0x01}},
        {"uint64 2^63", 4, PROTOBUF_C_TYPE_UINT64, &big,
         {0x20, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        {"fixed32", 5, PROTOBUF_C_TYPE_FIXED32, &fixed, {0x2d, 0x04, 0x03, 0x02, 0x01}},
        {"bytes", 6, PROTOBUF_C_TYPE_BYTES, &bytes, {0x32, 0x02, 9, 8}},
        {"a field number past 15", 16, PROTOBUF_C_TYPE_BOOL, &yes, {0x80, 0x01, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.field, c.type, c.value), c.expected);
    }
}

// A message on the wire is just its fields one after another, so concatenating separately encoded
// fields forms a valid Signal message.
TEST(FieldEncoder, WhatItWritesProtobufCReads) {
    // A Signal message by hand, read back by the generated decoder.
    std::vector<std::uint8_t> message;
    const std::uint64_t address = 0xdeadbeef;
    for (auto piece : {encode(1, PROTOBUF_C_TYPE_STRING, "SIGBUS"), encode(2, PROTOBUF_C_TYPE_STRING, "BUS_ADRERR"),
                       encode(3, PROTOBUF_C_TYPE_UINT64, &address)})
        message.insert(message.end(), piece.begin(), piece.end());
    // A null allocator lets protobuf-c use its default allocator; the unpacked message is freed
    // below with the same default.
    auto* signal = reinterpret_cast<Tlcrash__CrashReport__Signal*>(
        protobuf_c_message_unpack(&tlcrash__crash_report__signal__descriptor, nullptr, message.size(), message.data()));
    ASSERT_TRUE(signal);
    EXPECT_STREQ(signal->name, "SIGBUS");
    EXPECT_STREQ(signal->code, "BUS_ADRERR");
    EXPECT_EQ(signal->address, address);
    protobuf_c_message_free_unpacked(&signal->base, nullptr);
}

// The buffer holds the "#n" form built for numbers with no name; names that are known come back
// without it.
TEST(SignalNames, ThisSystemsNumbersAndCodes) {
    char buffer[kUnknownNameSize];
    const struct {
        int signal;
        const char* name;
    } signals[] = {{SIGSEGV, "SIGSEGV"}, {7, "SIGBUS"},   {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"},
                   {SIGSYS, "SIGSYS"},   {10, "SIGUSR1"}, {32, "#32"},          {-3, "#-3"}};
    for (const auto& c : signals) {
        SCOPED_TRACE(c.signal);
        EXPECT_STREQ(signalName(c.signal, buffer), c.name);
    }
    // A code is looked up within its signal. FPE code 1 names the same as FPE_INTDIV, code 0 reads
    // as SI_USER whatever the signal, and 99 is unknown for SIGILL, so it gives "#99".
    const struct {
        int signal, code;
        const char* name;
    } codes[] = {
        {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
        {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},    {SIGFPE, 1, "FPE_INTDIV"},
        {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
        {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},   {SIGABRT, SI_TKILL, "SI_TKILL"},
        {SIGABRT, 0, "SI_USER"},               {SIGSEGV, SI_KERNEL, "SI_KERNEL"},
        {SIGILL, 99, "#99"},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(std::to_string(c.signal) + " " + std::to_string(c.code));
        EXPECT_STREQ(signalCodeName(c.signal, c.code, buffer), c.name);
    }
}

}  // namespace
