#include "tests/support/TerminalRun.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "tests/support/TestSupport.h"

namespace tabulink::test {

namespace {

using Steady = std::chrono::steady_clock;

double secondsLeft(Steady::time_point end) {
    return std::chrono::duration<double>(end - Steady::now()).count();
}

}  // namespace

TerminalRun::TerminalRun(Options options) {
    if (options.program.empty()) options.program = programPath();
    auto variables = options.variables;
    if (!variables.count("TERM")) variables["TERM"] = "xterm";
    std::vector<std::string> envStrings = ProgramRun::environment(variables);
    std::vector<std::string> args{options.program.string()};
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Wide enough that no line of the screen is wrapped.
    struct winsize size {};
    size.ws_col = 200;
    size.ws_row = 60;
    const unsigned limit = options.secondsLimit;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        ::alarm(limit);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid_ < 0) master_ = -1;
}

TerminalRun::~TerminalRun() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
}

void TerminalRun::type(std::string_view keys) {
    while (!keys.empty() && master_ >= 0) {
        const ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool TerminalRun::readSome(double seconds) {
    if (master_ < 0 || closed_) return false;
    struct pollfd p {master_, POLLIN, 0};
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000) + 1;
    const int r = ::poll(&p, 1, ms);
    if (r < 0) return errno == EINTR;
    if (r == 0) return true;
    char buf[8192];
    const ssize_t n = ::read(master_, buf, sizeof buf);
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
        if (from <= output_.size() && output_.find(text, from) != std::string::npos) return true;
        const double left = secondsLeft(end);
        if (left <= 0 || !readSome(left)) return false;
    }
}

std::string TerminalRun::command(const std::string& line, double limitSeconds) {
    const std::size_t from = mark();
    type(line + "\r");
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
    ended.output = output_;
    return ended;
}

}  // namespace tabulink::test
