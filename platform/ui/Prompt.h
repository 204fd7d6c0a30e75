#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "platform/ui/Driver.h"

namespace pf {
class FdSource;
}

namespace pf::ui {

// The interactive prompt: reads driver commands from a terminal while the
// main run loop keeps serving the program (timers, worker threads'
// results), and after each command writes its outcome and the screen. An
// empty line just shows the screen again; "quit", "exit" or the end of the
// input ends it. A failed command is reported and the prompt goes on.
//
// Thread safety: main thread only.
class Prompt {
public:
    // Reads `inputFd` (left open), writes to `out`.
    Prompt(int inputFd, std::ostream& out);
    ~Prompt();
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;

    // Serves the main run loop until the user ends the prompt; answers the
    // exit status (0).
    int run();

private:
    void readable();
    void handleLines();
    void showScreen();

    const int fd_;
    std::ostream& out_;
    Driver driver_;
    std::shared_ptr<pf::FdSource> source_;
    std::string pending_;  // read, not yet a whole line
    bool busy_ = false;    // a command runs (it may run the loop again)
    bool ended_ = false;  // the input has ended
    bool finished_ = false;
};

}  // namespace pf::ui
