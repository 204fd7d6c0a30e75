// The program at a terminal (a pseudo-terminal): the secret file's passphrase
// is asked before the first command is read, never echoed, and never takes a
// command line for itself.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/UniqueFd.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

// The program on a pseudo-terminal of its own, with no passphrase in its
// environment and no desktop keyring to reach.
class Terminal {
public:
    explicit Terminal(const fs::path& home) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            bool keep = true;
            for (const char* name : {"DBUS_SESSION_BUS_ADDRESS=", "TABULINK_KEYCHAIN_PASSPHRASE=", "TABULINK_HOME=",
                                     "TABULINK_VIRTUAL_CLOCK=", "LANG=", "LC_ALL="})
                if (entry.rfind(name, 0) == 0) keep = false;
            if (keep) env.push_back(entry);
        }
        env.emplace_back("LANG=C");
        env.emplace_back("LC_ALL=C");
        std::string program = tabulink::test::programPath().string();
        std::string homeOption = "--home";
        std::string homePath = home.string();
        std::vector<char*> argv{program.data(), homeOption.data(), homePath.data(), nullptr};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int master = -1;
        pid_ = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::alarm(120);  // a hang fails the case instead of the run
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        master_.reset(master);
    }
    ~Terminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    // Reads what the program writes until `text` has come (true) or 60
    // seconds pass without it, or the program ends (false).
    bool waitFor(const std::string& text) {
        while (seen_.find(text, from_) == std::string::npos) {
            struct pollfd p{master_.get(), POLLIN, 0};
            const int ready = ::poll(&p, 1, 60000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
            if (n <= 0) return false;
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
        from_ = seen_.find(text, from_) + text.size();
        return true;
    }
    void type(const std::string& line) {
        const std::string bytes = line + "\n";
        ASSERT_EQ(::write(master_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Waits for the program to end: its exit status, or -1.
    int end() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(master_.get(), buffer, sizeof buffer)) > 0;)
            seen_.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Everything the terminal showed.
    const std::string& seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    pf::UniqueFd master_;
    std::string seen_;
    std::size_t from_ = 0;  // seen_ before it has been waited for
};

class TerminalProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(tabulink::test::programPath())) << "build the tabulink target first";
    }
    fs::path home() const { return dir_.path() / "home"; }
    fs::path secretFile() const { return home() / "Library" / "Keychain" / "secrets.keychain"; }
    tabulink::test::TempDir dir_;
};

TEST_F(TerminalProgramTest, ThePassphraseIsAskedFirstNeverEchoedAndNeverTakesACommand) {
    const std::string passphrase = "terminal pass phrase";
    {
        Terminal t(home());
        // A new file: asked twice, before the first screen.
        ASSERT_TRUE(t.waitFor("New passphrase for the secret file")) << t.seen();
        EXPECT_EQ(t.seen().find("Navigation:"), std::string::npos) << "a screen came before the passphrase";
        t.type(passphrase);
        ASSERT_TRUE(t.waitFor("The same passphrase again")) << t.seen();
        t.type(passphrase);
        // Then the first command is the first command.
        ASSERT_TRUE(t.waitFor("Navigation:")) << t.seen();
        t.type("tab Settings");
        ASSERT_TRUE(t.waitFor("Send Interval")) << t.seen();
        t.type("quit");
        EXPECT_EQ(t.end(), 0) << t.seen();
        EXPECT_EQ(t.seen().find(passphrase), std::string::npos) << t.seen();
        EXPECT_TRUE(fs::is_regular_file(secretFile()));
    }
    {
        // Again: asked once, and a wrong one is said at once; the commands
        // after it still reach the program.
        Terminal t(home());
        ASSERT_TRUE(t.waitFor("Passphrase for the secret file")) << t.seen();
        t.type("not it");
        ASSERT_TRUE(t.waitFor("The passphrase does not open the secret file")) << t.seen();
        ASSERT_TRUE(t.waitFor("Navigation:")) << t.seen();
        t.type("tab Settings");
        ASSERT_TRUE(t.waitFor("Send Interval")) << t.seen();
        t.type("quit");
        EXPECT_EQ(t.end(), 0) << t.seen();
        EXPECT_EQ(t.seen().find("not it"), std::string::npos) << t.seen();
    }
}

}  // namespace
