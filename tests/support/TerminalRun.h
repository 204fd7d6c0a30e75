#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/UniqueFd.h"
#include "tests/support/ProgramRun.h"

namespace tabulink::test {

// The built program on a pseudo-terminal of its own, as a person at a
// terminal runs it: keys typed into it, what it writes read back. Every
// wait for output polls the terminal for at most a limit of real seconds,
// so a test waiting for what never comes fails instead of hanging. The
// environment is ProgramRun's, with TERM set. The destructor ends a child
// still running.
class TerminalRun {
public:
    struct Options {
        std::vector<std::string> arguments;            // after the program's path
        std::map<std::string, std::string> variables;  // added to the environment
        std::filesystem::path program;                 // empty: programPath()
        unsigned secondsLimit = 300;                   // the child is ended past it (alarm)
        // Where the program's standard error goes in place of the terminal
        // (a descriptor of the test's, which stays the test's); -1: the
        // terminal.
        int standardError = -1;
    };

    explicit TerminalRun(Options options);
    ~TerminalRun();
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // -1 when it could not be started.
    pid_t pid() const { return pid_; }

    // The terminal's settings as the program found them, and as they are now
    // (after the program's end too: the terminal stays open on this side).
    const struct termios& modesAtStart() const { return modesAtStart_; }
    struct termios modesNow() const;
    // Whether the two settings are the same in every flag and control
    // character.
    static bool sameModes(const struct termios& a, const struct termios& b);
    // Reads on until the terminal's settings answer `wanted` true; false
    // when the limit passes or the program ends first.
    bool waitForModes(bool (*wanted)(const struct termios&), double limitSeconds = 60);

    // Types `keys` ("\r" is Return, "\x1b[A" the Up arrow).
    void type(std::string_view keys);

    // Everything the terminal showed so far, carriage returns left out.
    const std::string& output() const { return output_; }
    // Where the output ends now: wait for text after it.
    std::size_t mark() const { return output_.size(); }
    // Reads until the output after `from` holds `text`; false when the limit
    // passes or the program ends first.
    bool waitFor(const std::string& text, std::size_t from = 0, double limitSeconds = 60);
    // Types `line` and Return, then waits for the next prompt; answers what
    // the terminal showed meanwhile ("" at the limit).
    std::string command(const std::string& line, double limitSeconds = 60);

    // Waits (reading on) for the program to end.
    ProgramRun::Ended wait(double limitSeconds = 60);

    // The prompt the program shows when it waits for a command.
    static constexpr const char* kPrompt = "\n> ";

private:
    // Reads what is there, waiting at most `seconds`; false once the
    // terminal has closed.
    bool readSome(double seconds);

    pf::UniqueFd master_;
    pid_t pid_ = -1;
    struct termios modesAtStart_ {};
    bool reaped_ = false;
    bool closed_ = false;
    std::string output_;
};

}  // namespace tabulink::test
