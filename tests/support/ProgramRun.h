#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tabulink::test {

// The built program (or another test program) as a child process: its
// arguments, environment and output (both streams, kept in a file). The child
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
        std::filesystem::path log = {};                     // standard output and error go here
        // The program's waits on the virtual clock (TABULINK_VIRTUAL_CLOCK=1),
        // costing no real time; else the real clock, as for a user.
        bool virtualClock = false;
        std::string input = {};                             // fed to standard input, then closed
        std::filesystem::path program = {};                 // empty: programPath()
        unsigned secondsLimit = 600;                    // the child is ended past it (alarm)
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
    // another home or a real service or change the program's clock, with
    // LANG=C and `variables` on top: "NAME=value" each.
    static std::vector<std::string> environment(const std::map<std::string, std::string>& variables);

    // The arguments that run `script` on `home`.
    static std::vector<std::string> scriptArguments(const std::filesystem::path& home,
                                                    const std::filesystem::path& script);

private:
    Options options_;
    pid_t pid_ = -1;
    int gate_ = -1;
    int input_ = -1;
    bool reaped_ = false;
};

}  // namespace tabulink::test
