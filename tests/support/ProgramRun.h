#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UniqueFd.h"
#include "tests/support/TestSupport.h"

namespace tabulink::test {

// The built program (or another test program) as a child process: its
// arguments, environment and output (both streams, kept in a file: the
// options' log, or one of its own that goes with it). Every test that runs
// a program of the build as a child runs it through here (TerminalRun, on a
// terminal, too). The child
// waits at a gate until start(), so the parent knows its pid before it runs
// (a fake can then be told to kill it). The destructor ends a child still
// running.
//
// The environment is the test's own, less what could reach a real keyring,
// another home or a real service or change the program's clock, with LANG=C
// and the run's variables on top.
class ProgramRun {
public:
    struct Options {
        std::vector<std::string> arguments = {};            // after the program's path
        std::map<std::string, std::string> variables = {};  // added to the environment
        // Standard output and error go here; empty: a file of the run's own.
        std::filesystem::path log = {};
        // The program's waits on the virtual clock (TABULINK_VIRTUAL_CLOCK=1),
        // costing no real time; else the real clock, as for a user.
        bool virtualClock = false;
        std::string input = {};                             // fed to standard input, then closed
        std::filesystem::path program = {};                 // empty: programPath()
        unsigned secondsLimit = 600;                    // the child is ended past it (alarm)
        std::vector<std::string> removedVariables = {};     // taken out of the environment
    };

    struct Ended {
        bool exited = false;
        int status = -1;  // the exit status when exited
        int signal = 0;   // the signal that ended it otherwise
        std::string output;
    };

    explicit ProgramRun(Options options);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The child's pid; -1 when it could not be started.
    pid_t pid() const { return pid_; }

    // Opens the gate: the child runs the program.
    void start();

    // Waits for the child to end (its alarm bounds the wait).
    Ended wait();

    // Starts it, waits for its end.
    static Ended run(Options options);

    // The test's own environment, less what could reach a real keyring,
    // another home or a real service or change the program's clock and less
    // `removed`, with LANG=C and `variables` on top: "NAME=value" each.
    static std::vector<std::string> environment(const std::map<std::string, std::string>& variables,
                                                const std::vector<std::string>& removed = {});

    // The arguments that run `script` on `home`.
    static std::vector<std::string> scriptArguments(const std::filesystem::path& home,
                                                    const std::filesystem::path& script);
    // `text` as one quoted argument of a script's command.
    static std::string quoted(const std::string& text);

    // What exec is given to run `program` (empty: programPath()) with
    // `arguments` in environment(variables, removed). The pointers point
    // into the strings: keep the whole image until exec.
    struct Image {
        std::vector<std::string> strings;
        std::vector<char*> argv;
        std::vector<char*> envp;
    };
    static Image image(std::filesystem::path program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& variables,
                       const std::vector<std::string>& removed = {});

private:
    Options options_;
    std::unique_ptr<TempDir> ownLog_;  // holds the log when the options name none
    pid_t pid_ = -1;
    pf::UniqueFd gate_;   // the write end of the child's start gate
    pf::UniqueFd input_;  // the write end of the child's standard input
    bool reaped_ = false;
};

}  // namespace tabulink::test
