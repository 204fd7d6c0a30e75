// The program itself: the Files tab's "WiFi" button opens the real upload
// screen (no longer its stand-in), which runs the server while it is shown;
// an upload a killed run left half-written is gone once it has started.
// No byte goes to the address shown: the case only reads the screen.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::ProgramRun;

TEST(UploadProgram, TheFilesTabsWiFiButtonOpensTheUploadScreen) {
    ASSERT_TRUE(fs::exists(tabulink::test::programPath())) << "build the tabulink target first";
    tabulink::test::TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home / "Documents");
    // Half an upload a killed run left behind, beside a file of the user's.
    fs::create_directories(home / "tmp");
    tabulink::test::writeFileBytes(home / "tmp" / "upload-Q7x2Lm", "half");
    tabulink::test::writeFileBytes(home / "tmp" / "notes.txt", "mine");
    const fs::path script = dir.path() / "wifi.script";
    tabulink::test::writeFileBytes(script,
                                   "tab Files\n"
                                   "tap \"WiFi\"\n"
                                   "expect \"Navigation: [< Files] WiFi\"\n"
                                   "expect-not \"not available yet\"\n"
                                   "dump\n"
                                   "back\n"
                                   "expect \"Files\"\n");
    ProgramRun::Options options;
    options.arguments = ProgramRun::scriptArguments(home, script);
    options.variables = {{"TABULINK_UPLOAD_PORT", "0"}};
    options.log = dir.path() / "wifi.log";
    const auto ended = ProgramRun::run(options);
    ASSERT_TRUE(ended.exited) << ended.output;
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_FALSE(fs::exists(home / "tmp" / "upload-Q7x2Lm"));
    EXPECT_TRUE(fs::exists(home / "tmp" / "notes.txt"));
    // The machine's own address with the port and token, or the wait for
    // one on a machine without a network.
    static const std::regex address(R"(http://[0-9.]+:[0-9]+/[2-9a-z]{10}/\n\s*Please enter the above address)");
    const bool shown = std::regex_search(ended.output, address);
    const bool waiting = ended.output.find("No WiFi . Wait until you have WiFi ready.") != std::string::npos;
    EXPECT_TRUE(shown || waiting) << ended.output;
    if (shown) {
        // Noted in the home's log file, not between the screens.
        const auto bytes = tabulink::test::readFileBytes(home / "Library" / "Logs" / "tabulink.log");
        const std::string logged(bytes.begin(), bytes.end());
        EXPECT_NE(logged.find("Started HTTP server on port"), std::string::npos) << logged;
        EXPECT_EQ(ended.output.find("Started HTTP server on port"), std::string::npos) << ended.output;
    }
}
