/*
 * Runs the program on a script read from a named pipe in the test's folder, with its output logged
 * there. The constructor makes the pipe, holds it open for writing and starts a ProgramRun on it
 * with the virtual clock. send writes script lines. sendAndWait adds a help command and polls the
 * log for the help's last words. endScript closes the write end, so the program reaches the end of
 * its script.
 */
#include "tests/support/PipedProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace tabulink::test {

PipedProgram::PipedProgram(const std::filesystem::path& dir, const std::filesystem::path& home,
                           std::map<std::string, std::string> variables, const std::string& name)
    : log_(dir / (name + ".log")) {
    const std::filesystem::path pipe = dir / (name + ".pipe");
    // mkfifo fails when the path already exists, so each name can be used once per folder.
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opened for reading and writing, the pipe never blocks its opening, and
    // the program reads the end of its script once this end closes (the
    // child gets no copy of it).
    pipe_ = pf::UniqueFd(::open(pipe.c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_TRUE(pipe_.valid());
    run_ = std::make_unique<ProgramRun>(ProgramRun::Options{.arguments = ProgramRun::scriptArguments(home, pipe),
                                                            .variables = std::move(variables),
                                                            .log = log_,
                                                            .virtualClock = true});
    run_->start();
}

void PipedProgram::send(const std::string& lines) {
    // The pipe is blocking, so a write larger than its free space waits until the program reads; a
    // short write fails the test.
    ASSERT_EQ(::write(pipe_.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
}

bool PipedProgram::sendAndWait(const std::string& lines, double limitSeconds) {
    // Only output after this point counts, so the text of an earlier help can't end the wait
    // early.
    const std::size_t from = output().size();
    send(lines + "help\n");
    // The help's last words: every line before it has run.
    return waitForOutput("# starts a comment.", from, limitSeconds);
}

std::string PipedProgram::output() const {
    const auto bytes = readFileBytes(log_);
    return std::string(bytes.begin(), bytes.end());
}

bool PipedProgram::waitForOutput(const std::string& text, std::size_t from, double limitSeconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string out = output();
        // The log is read whole on every try, so it may still be growing between tries.
        if (out.size() > from && out.find(text, from) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void PipedProgram::kill() {
    // The guard matters: kill with -1 would signal every process the test may reach.
    if (run_->pid() > 0) ::kill(run_->pid(), SIGKILL);
}

void PipedProgram::endScript() { pipe_.reset(); }

ProgramRun::Ended PipedProgram::wait() { return run_->wait(); }

}  // namespace tabulink::test
