// The text crash log: its layout, line by line, and the places where a
// value may be missing.
#include <gtest/gtest.h>

#include <string>

#include "crashreporter/TLCrashReport.h"
#include "crashreporter/TLCrashReportTextFormatter.h"
#include "tests/crashreporter/ReportBuilder.h"

namespace {

using tabulink::test::packReport;
using tabulink::test::ReportSpec;
using tabulink::test::typicalReport;

// Packs the spec into report bytes, parses them and formats the result in the iOS text layout. If
// parsing fails, the test fails with the parser's message and gets an empty string, so a caller's
// later `find` checks fail instead of reading a missing report.
std::string logOf(const ReportSpec& spec) {
    pf::Error error;
    std::optional<TLCrashReport> report = TLCrashReport::create(packReport(spec), &error);
    EXPECT_TRUE(report) << error.localizedDescription;
    if (!report) return {};
    return TLCrashReportTextFormatter::stringValueForCrashReport(*report, TLCrashReportTextFormatter::TextFormatiOS);
}

TEST(TextFormatter, LaysOutAWholeReport) {
    const std::string expected =
        "Incident Identifier: 12345678-9ABC-4DEF-8001-020304050607\n"
        "CrashReporter Key:   TODO\n"
        "Hardware Model:      x86_64\n"
        "Process:         tabulink [4242]\n"
        "Path:            /opt/tabulink/tabulink\n"
        "Identifier:      Tabulink\n"
        "Version:         3.3.10\n"
        "Code Type:       X86-64\n"
        "Parent Process:  bash [4000]\n"
        "\n"
        "Date/Time:       2023-11-14 22:13:20 +0000\n"
        "OS Version:      Linux 6.1.0-18-amd64 (#1 SMP Debian)\n"
        "Report Version:  104\n"
        "\n"
        "Exception Type:  SIGSEGV\n"
        "Exception Codes: SEGV_MAPERR at 0x0\n"
        "Crashed Thread:  0\n"
        "\n"
        "Thread 0 Crashed:\n"
        "0   tabulink                            0x0000555555555130 0x555555554000 + 4400\n"
        "1   tabulink                            0x0000555555555180 0x555555554000 + 4480\n"
        "2   libc.so.6                           0x00007ffff7c29d90 0x7ffff7c00000 + 171408\n"
        "\n"
        "Thread 1:\n"
        "0   libc.so.6                           0x00007ffff7c91117 0x7ffff7c00000 + 594199\n"
        "\n"
        "Thread 0 crashed with X86-64 Thread State:\n"
        "   rax: 0x0000000000000001    rdx: 0x0000000000000002    rcx: 0x0000000000000003    rbx: 0x0000000000000004 \n"
        "   rsi: 0x0000000000000005 \n"
        "\n"
        "Binary Images:\n"
        "    0x555555554000 -     0x555555555fff +tabulink x86_64  <deadbeef> /opt/tabulink/tabulink\n"
        "    0x7ffff7c00000 -     0x7ffff7dfffff  libc.so.6 x86_64  <?\?\?> /usr/lib/x86_64-linux-gnu/libc.so.6\n";
    EXPECT_EQ(logOf(typicalReport()), expected);
}

TEST(TextFormatter, MissingValuesShowAsQuestionMarks) {
    ReportSpec spec = typicalReport();
    spec.processInfo = false;
    spec.machineInfo = false;
    spec.reportUuid.reset();
    spec.osBuild.reset();
    spec.timestamp = 0;
    const std::string log = logOf(spec);
    for (const char* line : {"Incident Identifier: ?\?\?\n", "Hardware Model:      ?\?\?\n", "Process:         ?\?\? [?\?\?]\n",
                             "Path:            ?\?\?\n", "Parent Process:  ?\?\? [?\?\?]\n", "Date/Time:       ?\?\?\n",
                             "OS Version:      Linux 6.1.0-18-amd64 (?\?\?)\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    // Without the process's path no image is marked as the program.
    EXPECT_EQ(log.find("+tabulink"), std::string::npos) << log;
}

// Register lines start with three spaces, hold at most four entries, and each entry ends in a
// space. With 8 registers the second line ends after r07. With 9, r08 stands alone on a third
// line. With 0, the header is followed at once by the blank line before Binary Images.
TEST(TextFormatter, RegistersGoFourToALine) {
    const struct {
        int count;
        const char* block;
    } cases[] = {
        {4, "   r00: 0x0000000000000000    r01: 0x0000000000000001    r02: 0x0000000000000002    r03: "
            "0x0000000000000003 \n\nBinary"},
        {8, "r07: 0x0000000000000007 \n\nBinary"},
        {9, "r07: 0x0000000000000007 \n   r08: 0x0000000000000008 \n\nBinary"},
        {0, "Thread 0 crashed with X86-64 Thread State:\n\nBinary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        ReportSpec spec = typicalReport();
        spec.threads[0].registers.clear();
        for (int i = 0; i < c.count; ++i) {
            char name[16];
            // Zero padding gives names such as r07, which the expected blocks search for.
            std::snprintf(name, sizeof name, "r%02d", i);
            spec.threads[0].registers.emplace_back(name, static_cast<std::uint64_t>(i));
        }
        const std::string log = logOf(spec);
        EXPECT_NE(log.find(c.block), std::string::npos) << log;
    }
}

TEST(TextFormatter, FramesImagesAndCodeTypes) {
    ReportSpec spec = typicalReport();
    spec.threads[0].frames.push_back(0x10);  // in no image
    spec.images.push_back({0x900000000, 0, "/lib/empty.so", std::nullopt, std::nullopt});
    std::string log = logOf(spec);
    EXPECT_NE(log.find("3   ?\?\?                                 0x0000000000000010 0x0 + 0\n"), std::string::npos)
        << log;
    // A size of 0 ends where it starts; no code type gives "?\?\?".
    EXPECT_NE(log.find("       0x900000000 -        0x900000000  empty.so ?\?\?  <?\?\?> /lib/empty.so\n"),
              std::string::npos)
        << log;

    // No image decides: the system's architecture does.
    spec = typicalReport();
    for (auto& image : spec.images) image.codeType.reset();
    // With a 32-bit system architecture, addresses lose their 16-digit zero padding, for example
    // 0x555555555130 instead of 0x0000555555555130, and the image ranges lose their leading
    // alignment spaces.
    spec.architecture = 0;  // X86_32
    log = logOf(spec);
    EXPECT_NE(log.find("Code Type:       X86\n"), std::string::npos) << log;
    EXPECT_NE(log.find("0   tabulink                            0x555555555130 0x555555554000 + 4400\n"), std::string::npos) << log;
    EXPECT_NE(log.find("0x555555554000 - 0x555555555fff +tabulink"), std::string::npos) << log;

    // The first image with a known processor decides, in report order.
    spec = typicalReport();
    // Giving the first image a processor makes it decide the code type over the system's. The
    // expected lines show it as ARM-64 in the header and arm64 in the image list.
    spec.images[0].codeType = ReportSpec::Processor{1, 0x100000C, 0};
    log = logOf(spec);
    EXPECT_NE(log.find("Code Type:       ARM-64\n"), std::string::npos) << log;
    EXPECT_NE(log.find("+tabulink arm64  <deadbeef>"), std::string::npos) << log;
}

// When no thread is marked crashed, the Crashed Thread line and the register block both disappear,
// and thread 0 is listed under a plain heading.
TEST(TextFormatter, WithoutACrashedThreadThereIsNoStateBlock) {
    ReportSpec spec = typicalReport();
    spec.threads[0].crashed = false;
    const std::string log = logOf(spec);
    EXPECT_EQ(log.find("Crashed Thread:"), std::string::npos) << log;
    EXPECT_EQ(log.find("Thread State"), std::string::npos) << log;
    EXPECT_NE(log.find("Thread 0:\n"), std::string::npos) << log;
}

TEST(TextFormatter, TheUncaughtExceptionAndSymbols) {
    ReportSpec spec = typicalReport();
    // The exception block goes between the header and the threads, with its one-frame backtrace
    // formatted like a thread's frames.
    spec.exception = ReportSpec::Exception{"std::runtime_error", "it broke", {0x555555555130}};
    // The frame at 0x555555555130 lies 0x30 = 48 bytes past this symbol's 0x555555555100, which
    // gives `_start_here + 48`.
    spec.symbols.push_back({0, 0, "_start_here", 0x555555555100});
    std::string log = logOf(spec);
    EXPECT_NE(log.find("\n\nApplication Specific Information:\n*** Terminating app due to uncaught exception "
                       "'std::runtime_error', reason: 'it broke'\n\nLast Exception Backtrace:\n"
                       "0   tabulink                            0x0000555555555130 0x555555554000 + 4400\n\n"
                       "Thread 0 Crashed:\n"),
              std::string::npos)
        << log;
    // ELF symbols carry no prefix: the name stays as it is on Linux...
    EXPECT_NE(log.find("0x0000555555555130 _start_here + 48\n"), std::string::npos) << log;
    // ... and loses its underscore on the phone's systems.
    spec.operatingSystem = 1;
    // Operating system 1 switches the OS name to iPhone OS and removes the symbol's leading
    // underscore.
    log = logOf(spec);
    EXPECT_NE(log.find("0x0000555555555130 start_here + 48\n"), std::string::npos) << log;
    EXPECT_NE(log.find("OS Version:      iPhone OS "), std::string::npos) << log;
}

}  // namespace
