// The program itself: the Files tab's "WiFi" button opens the real upload
// screen (no longer its stand-in), which runs the server while it is shown;
// an upload a killed run left half-written is gone once it has started. The
// first case sends no byte to the address shown: it only reads the screen.
// The others run the program at a terminal with the server on loopback and
// its standard error on a pipe nobody reads: strangers flooding the port with
// resets, and log lines enough to fill that pipe, stall neither the prompt
// nor the page, and the log keeps its lines.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/UniqueFd.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TerminalRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::ProgramRun;
using tabulink::test::TerminalRun;
using tabulink::test::occurrences;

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

namespace {

std::string programText(const fs::path& path) {
    const auto bytes = tabulink::test::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A blocking client socket to the loopback port whose connect, reads and
// writes give up after `seconds`; none when the connection failed.
pf::UniqueFd connectTo(std::uint16_t port, int seconds) {
    pf::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    const struct timeval limit {seconds, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fd.reset();
    return fd;
}

// The status of the one reply to `request` on a connection of its own; 0
// when none came within the (generous) limit.
int askStatus(std::uint16_t port, const std::string& request) {
    pf::UniqueFd fd = connectTo(port, 60);
    if (!fd || ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return 0;
    std::string reply;
    char buf[4096];
    while (reply.find("\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    static const std::regex status(R"(^HTTP/1\.1 ([0-9]{3}) )");
    std::smatch m;
    return std::regex_search(reply, m, status) ? std::stoi(m[1]) : 0;
}

// Connects and resets at once, as a stranger looping on the port does;
// false when the connection could not be made.
bool connectAndReset(std::uint16_t port) {
    pf::UniqueFd fd = connectTo(port, 10);
    if (!fd) return false;
    const struct linger abrupt {1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    return true;
}

class UploadProgramAtATerminal : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(tabulink::test::programPath())) << "build the tabulink target first";
        fs::create_directories(home() / "Documents");
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        errorReader_.reset(fds[0]);
        errorWriter_.reset(fds[1]);
    }

    fs::path home() const { return dir_.path() / "home"; }
    fs::path logFile() const { return home() / "Library" / "Logs" / "tabulink.log"; }

    // The program at a terminal, its standard error on the pipe nobody
    // reads (or on the terminal), the upload screen open on loopback: its
    // port and token.
    void openTheUploadScreen(std::vector<std::string> more = {}, bool errorsOnTheTerminal = false) {
        TerminalRun::Options options;
        options.arguments = {"--home", home().string()};
        options.arguments.insert(options.arguments.end(), more.begin(), more.end());
        options.variables = {{"TABULINK_UPLOAD_PORT", "0"},
                             {"TABULINK_NETWORK_INTERFACE", "lo"},
                             {"TABULINK_KEYCHAIN_PASSPHRASE", "upload program pass phrase"}};
        options.standardError = errorsOnTheTerminal ? -1 : errorWriter_.get();
        terminal_ = std::make_unique<TerminalRun>(options);
        errorWriter_.reset();  // the program's alone now
        ASSERT_GT(terminal_->pid(), 0);
        ASSERT_TRUE(terminal_->waitFor(TerminalRun::kPrompt)) << terminal_->output();
        terminal_->command("tab Files");
        const std::string shown = terminal_->command("tap \"WiFi\"");
        static const std::regex address(R"(http://127\.0\.0\.1:([0-9]+)/([2-9a-z]{10})/)");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(shown, m, address)) << shown;
        port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
        token_ = m[2];
    }

    // The prompt answers a command, and the page a browser's request, within
    // a generous limit (no timing is asserted).
    void expectThePromptAndThePageAnswer() {
        const std::size_t from = terminal_->mark();
        EXPECT_NE(terminal_->command("dump", 60).find("Please enter the above address"), std::string::npos)
            << terminal_->output().substr(from);
        EXPECT_EQ(askStatus(port_, "GET /" + token_ + "/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), 200);
    }

    // What the pipe holds, and how much it can.
    std::size_t errorBytesWaiting() const {
        int n = 0;
        ::ioctl(errorReader_.get(), FIONREAD, &n);
        return static_cast<std::size_t>(n);
    }
    std::size_t errorCapacity() const { return static_cast<std::size_t>(::fcntl(errorReader_.get(), F_GETPIPE_SZ)); }
    std::string readTheErrors() { return tabulink::test::readUntilQuiet(errorReader_.get(), 100); }

    void quit() {
        terminal_->type("quit\r");
        const auto ended = terminal_->wait();
        EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
    }

    tabulink::test::TempDir dir_;
    pf::UniqueFd errorReader_, errorWriter_;
    std::unique_ptr<TerminalRun> terminal_;
    std::uint16_t port_ = 0;
    std::string token_;
};

}  // namespace

TEST_F(UploadProgramAtATerminal, AFloodOfStrangersThatResetIsOneLineAMinuteAndStallsNothing) {
    openTheUploadScreen();
    constexpr int kStrangers = 3000;
    int made = 0;
    for (int i = 0; i < kStrangers; ++i) made += connectAndReset(port_);
    EXPECT_GT(made, kStrangers * 9 / 10);
    expectThePromptAndThePageAnswer();
    // Leaving the screen stops the server, which says what it counted.
    const std::size_t from = terminal_->mark();
    terminal_->command("back");
    quit();

    const std::string logged = programText(logFile()) + programText(logFile().string() + ".1");
    EXPECT_NE(logged.find("Started HTTP server on port " + std::to_string(port_)), std::string::npos) << logged;
    EXPECT_EQ(occurrences(logged, "connections reset before they were admitted in the last minute"), 1u) << logged;
    EXPECT_EQ(occurrences(logged, "RLSocket"), 0u);
    EXPECT_LT(logged.size(), 20'000u);
    const std::string seen = terminal_->output().substr(from) + readTheErrors();
    EXPECT_EQ(seen.find("reset"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("RLSocket"), std::string::npos) << seen;
}

TEST_F(UploadProgramAtATerminal, AStandardErrorNobodyReadsFullOfLogLinesStallsNeitherThePromptNorThePage) {
    // Every log line goes to standard error too: each refusal of a token
    // holder is one.
    openTheUploadScreen({"-v"});
    const std::string refused = "DELETE /" + token_ + "/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    int answered = 0;
    for (int i = 0; i < 5000 && errorBytesWaiting() + 512 < errorCapacity(); ++i) {
        ASSERT_EQ(askStatus(port_, refused), 405) << i;
        ++answered;
    }
    ASSERT_GE(errorBytesWaiting() + 512, errorCapacity()) << "the pipe did not fill";
    // Full: more lines than it can take, each request still answered.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(askStatus(port_, refused), 405) << i;
        ++answered;
    }
    expectThePromptAndThePageAnswer();

    // Read at last, standard error hears how many lines it missed, at the
    // next line; the log file has every one.
    const std::string before = readTheErrors();
    EXPECT_EQ(askStatus(port_, refused), 405);
    ++answered;
    const std::string after = readTheErrors();
    static const std::regex note(R"(tabulink\[warning\]: ([0-9]+) log lines not shown \(the terminal did not take them\); see the log )");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(after, m, note)) << after;
    EXPECT_GT(std::stoi(m[1]), 150);  // the 200 past the full pipe, less what its last room took
    EXPECT_NE(after.find(logFile().string()), std::string::npos) << after;
    quit();
    const std::string logged = programText(logFile()) + programText(logFile().string() + ".1");
    EXPECT_EQ(occurrences(logged, "Error 405 - Method Not Allowed: DELETE\n"), static_cast<std::size_t>(answered));
    // What standard error showed of them and what it was told it missed
    // account for every one.
    const std::size_t shown = occurrences(before + after, "Error 405 - Method Not Allowed: DELETE\n");
    EXPECT_LT(shown, static_cast<std::size_t>(answered));
    EXPECT_GE(shown + std::stoul(m[1]), static_cast<std::size_t>(answered));
}

// Ctrl-S at the prompt: the terminal takes nothing more from the program.
// What it writes meanwhile (the keys typed, a screen) waits; the page is
// served all the same, and once Ctrl-Q lets the terminal go on it shows it
// all.
TEST_F(UploadProgramAtATerminal, ATerminalStoppedWithCtrlSStallsNothing) {
    openTheUploadScreen({}, /*errorsOnTheTerminal=*/true);
    const std::size_t from = terminal_->mark();
    terminal_->type("\x13");
    terminal_->type("dump\r");
    EXPECT_EQ(askStatus(port_, "GET /" + token_ + "/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), 200);
    terminal_->type("\x11");
    EXPECT_TRUE(terminal_->waitFor("Please enter the above address", from)) << terminal_->output().substr(from);
    EXPECT_TRUE(terminal_->waitFor(TerminalRun::kPrompt, from)) << terminal_->output().substr(from);
    quit();
}
