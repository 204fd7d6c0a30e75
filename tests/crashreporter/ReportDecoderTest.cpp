// The report decoder: what it refuses, with which message, and what it
// makes of the sections it takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "crashreporter/TLCrashReport.h"
#include "crashreporter/TLCrashReportTextFormatter.h"
#include "crashreporter/TLCrashReporterError.h"
#include "tests/crashreporter/ReportBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

using tabulink::test::packReport;
using tabulink::test::ReportSpec;
using tabulink::test::typicalReport;

// Copies each character as one byte. The explicit length in the header-only case keeps the string
// at exactly 8 bytes.
pf::Data bytes(const std::string& text) { return pf::Data{std::vector<std::uint8_t>(text.begin(), text.end())}; }

// Every case must fail with the same domain and code, so only the exact localized message tells
// the causes apart. The untouched packed report passing at the end shows that each refusal comes
// from its case's one change.
TEST(ReportDecoder, RefusesWhatIsNoWholeReportNamingWhy) {
    const pf::Data good = packReport(typicalReport());
    pf::Data damaged = good;
    // Dropping the last 5 bytes leaves the header whole. This case therefore gets the generic
    // decode message, while among these cases only the empty input and the bare header get the
    // truncation message.
    damaged.bytes.resize(damaged.bytes.size() - 5);  // cut inside a field
    pf::Data version2 = good;
    // Byte 7 is the version byte: the 8-byte header case puts the 7-character magic in bytes 0–6
    // and version 1 at byte 7. Setting it to 2 must yield a message that carries the number 2.
    version2.bytes[7] = 2;
    pf::Data foreign = good;
    // Overwriting byte 0 spoils the magic, which must produce the invalid-header message.
    foreign.bytes[0] = 'T';

    // Each call starts from a fresh typicalReport, so each case differs from the good report in
    // exactly the one field its lambda changes.
    auto withSpec = [](const std::function<void(ReportSpec&)>& change) {
        ReportSpec spec = typicalReport();
        change(spec);
        return packReport(spec);
    };

    // The name feeds SCOPED_TRACE so a failure names its case, and the message is compared
    // verbatim with localizedDescription.
    const struct {
        const char* name;
        pf::Data data;
        const char* message;
    } cases[] = {
        {"empty", bytes(""), "Could not decode truncated crash log"},
        {"header alone is truncated, not empty", bytes(std::string("tlcrash\x01", 8)),
         "Could not decode truncated crash log"},
        {"foreign header", foreign, "Could not decode invalid crash log header"},
        {"version 2", version2, "Could not decode unsupported crash report version: 2"},
        {"damaged message", damaged, "An unknown error occured decoding the crash report"},
        {"no signal section", withSpec([](ReportSpec& s) { s.signal = false; }),
         "An unknown error occured decoding the crash report"},
        {"no system section", withSpec([](ReportSpec& s) { s.systemInfo = false; }),
         "An unknown error occured decoding the crash report"},
        {"a 15-byte report uuid",
         withSpec([](ReportSpec& s) { s.reportUuid = std::vector<std::uint8_t>(15, 1); }),
         "Report UUID value is not a standard 16 bytes"},
        {"no threads", withSpec([](ReportSpec& s) { s.threads.clear(); }),
         "Crash report is missing thread state information"},
        {"no images", withSpec([](ReportSpec& s) { s.images.clear(); }),
         "Crash report is missing binary image information"},
        {"256 Mach exception codes",
         withSpec([](ReportSpec& s) { s.machCodes = std::vector<std::uint64_t>(256, 7); }),
         "Crash report includes too many Mach Exception codes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        // A refusal returns an empty optional, and the reason is written through the error
        // pointer.
        EXPECT_FALSE(TLCrashReport::create(c.data, &error));
        EXPECT_EQ(error.domain, kTLCrashReporterErrorDomain);
        EXPECT_EQ(error.code, TLCrashReporterErrorCrashReportInvalid);
        EXPECT_EQ(error.localizedDescription, c.message);
    }
    pf::Error error;
    EXPECT_TRUE(TLCrashReport::create(good, &error)) << error.localizedDescription;
}

TEST(ReportDecoder, TakesEverySection) {
    ReportSpec spec = typicalReport();
    spec.exception = ReportSpec::Exception{"std::runtime_error", "it broke", {0x555555555130}};
    // 255 codes must be accepted and kept, one below the 256 that the first test refuses as too
    // many.
    spec.machCodes = std::vector<std::uint64_t>(255, 9);
    spec.symbols.push_back({0, 1, "_main", 0x555555555170});
    pf::Error error;
    std::optional<TLCrashReport> report = TLCrashReport::create(packReport(spec), &error);
    ASSERT_TRUE(report) << error.localizedDescription;

    EXPECT_EQ(report->systemInfo().operatingSystem(), TLCrashReportSystemInfo::OperatingSystemLinux);
    EXPECT_EQ(report->systemInfo().operatingSystemVersion(), "6.1.0-18-amd64");
    EXPECT_EQ(report->systemInfo().operatingSystemBuild(), "#1 SMP Debian");
    EXPECT_EQ(report->systemInfo().architecture(), TLCrashReportSystemInfo::ArchitectureX86_64);
    ASSERT_TRUE(report->systemInfo().timestamp());
    // The timestamp is kept as whole seconds since the Unix epoch: 1'700'000'000 goes in and comes
    // back unchanged.
    EXPECT_EQ(report->systemInfo().timestamp()->secondsSince1970, 1'700'000'000);
    ASSERT_TRUE(report->hasMachineInfo());
    EXPECT_EQ(report->machineInfo()->modelName(), "x86_64");
    EXPECT_EQ(report->machineInfo()->processorInfo()->type(), 62u);
    EXPECT_EQ(report->machineInfo()->logicalProcessorCount(), 8u);
    EXPECT_EQ(report->applicationInfo().applicationIdentifier(), "Tabulink");
    ASSERT_TRUE(report->hasProcessInfo());
    EXPECT_EQ(report->processInfo()->processID(), 4242u);
    EXPECT_EQ(report->processInfo()->parentProcessName(), "bash");
    ASSERT_TRUE(report->processInfo()->processStartTime());
    EXPECT_EQ(report->signalInfo().name(), "SIGSEGV");
    EXPECT_EQ(report->signalInfo().code(), "SEGV_MAPERR");
    ASSERT_TRUE(report->machExceptionInfo());
    EXPECT_EQ(report->machExceptionInfo()->codes().size(), 255u);

    ASSERT_EQ(report->threads().size(), 2u);
    // The crashed thread is expected first in threads().
    const TLCrashReportThreadInfo& crashed = report->threads()[0];
    EXPECT_TRUE(crashed.crashed());
    ASSERT_EQ(crashed.stackFrames().size(), 3u);
    EXPECT_EQ(crashed.stackFrames()[0].instructionPointer(), 0x555555555130u);
    ASSERT_TRUE(crashed.stackFrames()[1].symbolInfo());
    EXPECT_EQ(crashed.stackFrames()[1].symbolInfo()->symbolName(), "_main");
    // The symbol was packed with 0x555555555170, yet endAddress() must read 0.
    EXPECT_EQ(crashed.stackFrames()[1].symbolInfo()->endAddress(), 0u);
    ASSERT_EQ(crashed.registers().size(), 5u);
    EXPECT_EQ(crashed.registers()[3].registerName(), "rbx");
    EXPECT_EQ(crashed.registers()[3].registerValue(), 4u);

    ASSERT_EQ(report->images().size(), 2u);
    EXPECT_TRUE(report->images()[0].hasImageUUID());
    // Image UUID bytes come back as a lowercase hex string.
    EXPECT_EQ(report->images()[0].imageUUID(), "deadbeef");
    EXPECT_FALSE(report->images()[1].hasImageUUID());
    ASSERT_TRUE(report->hasExceptionInfo());
    EXPECT_EQ(report->exceptionInfo()->exceptionName(), "std::runtime_error");
    ASSERT_TRUE(report->exceptionInfo()->stackFrames());
    EXPECT_EQ(report->exceptionInfo()->stackFrames()->size(), 1u);
    ASSERT_TRUE(report->uuid());
    EXPECT_EQ((*report->uuid())[0], 0x12);
}

TEST(ReportDecoder, AbsentValuesStayAbsent) {
    ReportSpec spec = typicalReport();
    // A timestamp of 0 must decode as no timestamp at all, not as the epoch.
    spec.timestamp = 0;
    spec.reportUuid.reset();
    spec.machineInfo = false;
    spec.processInfo = false;
    spec.osBuild.reset();
    // An empty UUID must count as none. A 16-byte one is rendered as 32 lowercase hex digits with
    // leading zeros kept: 0x00 becomes "00" and 0x0f becomes "0f".
    spec.images[0].uuid = std::vector<std::uint8_t>{};
    spec.images[1].uuid = std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // An exception packed with no frames must give stackFrames() that tests false, rather than an
    // empty list.
    spec.exception = ReportSpec::Exception{"E", "R", {}};
    std::optional<TLCrashReport> report = TLCrashReport::create(packReport(spec));
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->systemInfo().timestamp());
    EXPECT_FALSE(report->systemInfo().operatingSystemBuild());
    EXPECT_FALSE(report->uuid());
    EXPECT_FALSE(report->hasMachineInfo());
    EXPECT_FALSE(report->hasProcessInfo());
    EXPECT_FALSE(report->machExceptionInfo());
    EXPECT_FALSE(report->images()[0].hasImageUUID());
    EXPECT_EQ(report->images()[1].imageUUID(), "000fa0ff0102030405060708090a0b0c");
    ASSERT_TRUE(report->hasExceptionInfo());
    EXPECT_FALSE(report->exceptionInfo()->stackFrames());
}

// A writer may put numbers into the enum fields that this reader has no name
// for, even ones outside what the C enums hold: they are kept as they stand,
// and the report still reads and formats.
TEST(ReportDecoder, EnumNumbersThisReaderDoesNotKnowAreKeptAsTheyStand) {
    // The last value is cast past INT32_MAX and wraps to a negative int32: 4233179963 − 2^32 =
    // −61787333. The same number goes into the operating system, architecture and
    // processor-encoding fields.
    const std::int32_t numbers[] = {7, 99, -1, static_cast<std::int32_t>(4233179963u)};
    for (const std::int32_t number : numbers) {
        SCOPED_TRACE(number);
        ReportSpec spec = typicalReport();
        spec.operatingSystem = number;
        spec.architecture = number;
        // Only the processor's type encoding gets the unknown number; the 62 matches the processor
        // type checked in TakesEverySection.
        spec.machineProcessor = ReportSpec::Processor{number, 62, 0};
        pf::Error error;
        std::optional<TLCrashReport> report = TLCrashReport::create(packReport(spec), &error);
        ASSERT_TRUE(report) << error.localizedDescription;
        EXPECT_EQ(report->systemInfo().operatingSystem(), number);
        EXPECT_EQ(report->systemInfo().architecture(), number);
        ASSERT_TRUE(report->hasMachineInfo());
        EXPECT_EQ(report->machineInfo()->processorInfo()->typeEncoding(), number);
        // Formatting such a report must still produce non-empty text.
        EXPECT_FALSE(
            TLCrashReportTextFormatter::stringValueForCrashReport(*report, TLCrashReportTextFormatter::TextFormatiOS)
                .empty());
    }
}

// An image covers a half-open range. Its base 0x555555554000 and its last byte 0x555555555fff map
// to it, while 0x555555556000 and the byte just below the base map to no image.
TEST(ReportDecoder, AnImageCoversItsBaseUpToButNotItsEnd) {
    std::optional<TLCrashReport> report = TLCrashReport::create(packReport(typicalReport()));
    ASSERT_TRUE(report);
    const struct {
        std::uint64_t address;
        const char* image;  // null: none
    } cases[] = {
        {0x555555554000, "/opt/tabulink/tabulink"},
        {0x555555555fff, "/opt/tabulink/tabulink"},
        {0x555555556000, nullptr},
        {0x555555553fff, nullptr},
        {0x7ffff7c29d90, "/usr/lib/x86_64-linux-gnu/libc.so.6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // A null result means no image of the report covers the address.
        const TLCrashReportBinaryImageInfo* image = report->imageForAddress(c.address);
        if (!c.image) {
            EXPECT_FALSE(image);
        } else {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->imageName(), c.image);
        }
    }
}

// The fuzzer's seed that reaches the symbol and Mach exception sections,
// which no report of this system's writer holds: packed from this spec by
// the report builder, and kept as it was packed.
ReportSpec symbolAndMachExceptionSeed() {
    ReportSpec spec = typicalReport();
    // The symbol's address is the first image's base 0x555555554000 plus 0x1170.
    spec.symbols.push_back({0, 1, "tlcrash_marker_middle", 0x555555554000 + 0x1170});
    spec.machCodes = std::vector<std::uint64_t>{1, 0x10, 0xdead};
    return spec;
}

TEST(ReportDecoder, TheFuzzSeedWithASymbolAndMachCodes) {
    // Comparing the fixture byte for byte with a fresh pack of the spec makes any change to
    // packReport or the spec that alters the bytes fail here, before decoding.
    const auto file = tabulink::test::readFileBytes(tabulink::test::fixturePath("crash_report/symbol-and-mach-exception.tlcrash"));
    const pf::Data seed{std::vector<std::uint8_t>(file.begin(), file.end())};
    EXPECT_EQ(seed.bytes, packReport(symbolAndMachExceptionSeed()).bytes);
    pf::Error error;
    std::optional<TLCrashReport> report = TLCrashReport::create(seed, &error);
    ASSERT_TRUE(report) << error.localizedDescription;
    ASSERT_TRUE(report->machExceptionInfo());
    EXPECT_EQ(report->machExceptionInfo()->codes(), (std::vector<std::uint64_t>{1, 0x10, 0xdead}));
    ASSERT_GE(report->threads().size(), 1u);
    ASSERT_GE(report->threads()[0].stackFrames().size(), 2u);
    const auto& symbol = report->threads()[0].stackFrames()[1].symbolInfo();
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->symbolName(), "tlcrash_marker_middle");
    // The formatted text must show the second frame 16 bytes past the symbol's start.
    EXPECT_NE(TLCrashReportTextFormatter::stringValueForCrashReport(*report, 0).find("tlcrash_marker_middle + 16"),
              std::string::npos);
}

}  // namespace
