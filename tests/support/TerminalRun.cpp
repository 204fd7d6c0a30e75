/*
 * Runs a program on a pseudo-terminal so a test can type at it and read what it prints. The
 * constructor opens a 200-by-60 terminal and notes its modes. It forks a child that makes the
 * follower side its controlling terminal and execs; the parent keeps only the leader side.
 * readSome is the one reader: it polls the leader, appends output without carriage returns and
 * marks the terminal closed at its end. waitFor, waitForModes, command and wait loop on it against
 * a real-time limit.
 */
#include "tests/support/TerminalRun.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "tests/support/TestSupport.h"

namespace tabulink::test {

namespace {

using Steady = std::chrono::steady_clock;

double secondsLeft(Steady::time_point end) {
    return std::chrono::duration<double>(end - Steady::now()).count();
}

}  // namespace

TerminalRun::TerminalRun(Options options) {
    auto variables = options.variables;
    if (!variables.count("TERM")) variables["TERM"] = "xterm";
    // Built before fork, so the child needs no allocation before exec.
    ProgramRun::Image image = ProgramRun::image(options.program, options.arguments, variables);

    // Wide enough that no line of the screen is wrapped.
    struct winsize size {};
    size.ws_col = 200;
    size.ws_row = 60;
    const unsigned limit = options.secondsLimit;
    const int standardError = options.standardError;
    int master = -1;
    int follower = -1;
    if (::openpty(&master, &follower, nullptr, nullptr, &size) != 0) return;
    master_.reset(master);
    // Noted before the program can change them.
    ::tcgetattr(follower, &modesAtStart_);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(master);
        // login_tty starts a new session, with the follower as its controlling terminal and as
        // descriptors 0, 1 and 2.
        if (::login_tty(follower) != 0) ::_exit(126);
        // Done after login_tty, so the given descriptor replaces the terminal as standard error
        // only.
        if (standardError >= 0 && ::dup2(standardError, STDERR_FILENO) != STDERR_FILENO) ::_exit(126);
        ::alarm(limit);
        ::execve(image.argv[0], image.argv.data(), image.envp.data());
        ::_exit(127);
    }
    ::close(follower);
    // After a failed fork the leader is closed, so type and readSome return at once.
    if (pid_ < 0) master_.reset();
}

struct termios TerminalRun::modesNow() const {
    // The leader's side answers with the follower's settings.
    struct termios now {};
    ::tcgetattr(master_.get(), &now);
    return now;
}

bool TerminalRun::sameModes(const struct termios& a, const struct termios& b) {
    // Speeds and any other fields are left out of the comparison.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool TerminalRun::waitForModes(bool (*wanted)(const struct termios&), double limitSeconds) {
    const auto end = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(limitSeconds));
    // The settings change without a byte written: they are looked at again
    // after every short look for output.
    constexpr double kLookSeconds = 0.01;
    for (;;) {
        // Checked before each read, so modes already wanted answer true with no wait.
        if (wanted(modesNow())) return true;
        const double left = secondsLeft(end);
        if (left <= 0 || !readSome(std::min(left, kLookSeconds))) return false;
    }
}

TerminalRun::~TerminalRun() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void TerminalRun::type(std::string_view keys) {
    while (!keys.empty() && master_) {
        const ssize_t n = ::write(master_.get(), keys.data(), keys.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool TerminalRun::readSome(double seconds) {
    if (!master_ || closed_) return false;
    struct pollfd p {master_.get(), POLLIN, 0};
    // One millisecond is added so a short positive wait never becomes a non-blocking poll: 0.0004
    // s gives 0 + 1 = 1 ms.
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000) + 1;
    const int r = ::poll(&p, 1, ms);
    // True means carry on: a timeout, an interruption or EAGAIN is not the end, and false comes
    // only with no terminal or a closed one.
    if (r < 0) return errno == EINTR;
    if (r == 0) return true;
    char buf[8192];
    const ssize_t n = ::read(master_.get(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
        // EIO: the program closed its side.
        closed_ = true;
        return false;
    }
    for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\r') output_ += buf[i];
    return true;
}

bool TerminalRun::waitFor(const std::string& text, std::size_t from, double limitSeconds) {
    const auto end = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(limitSeconds));
    for (;;) {
        // A start past the output read so far can't match yet.
        if (from <= output_.size() && output_.find(text, from) != std::string::npos) return true;
        const double left = secondsLeft(end);
        if (left <= 0 || !readSome(left)) return false;
    }
}

std::string TerminalRun::command(const std::string& line, double limitSeconds) {
    const std::size_t from = mark();
    type(line + "\r");
    // The search starts past the typed line's length, so the line's own echo can't be taken for
    // the prompt; an empty string means no prompt came in time.
    if (!waitFor(kPrompt, from + line.size(), limitSeconds)) return "";
    return output_.substr(from);
}

ProgramRun::Ended TerminalRun::wait(double limitSeconds) {
    ProgramRun::Ended ended;
    const auto end = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(limitSeconds));
    // The terminal closes when the program ends.
    bool closed = false;
    while (!closed && secondsLeft(end) > 0) closed = !readSome(secondsLeft(end));
    if (pid_ <= 0 || reaped_) return ended;
    // One still running at the limit is ended, so the test never hangs.
    if (!closed) ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    reaped_ = true;
    ended.exited = WIFEXITED(status);
    ended.status = ended.exited ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The whole output since the start, not just since a mark.
    ended.output = output_;
    return ended;
}

}  // namespace tabulink::test
