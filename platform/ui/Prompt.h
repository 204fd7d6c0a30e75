#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Driver.h"

namespace pf {
class FdSource;
class Timer;
}  // namespace pf

namespace pf::ui {

class LineEditor;

// The interactive prompt: reads driver commands from a terminal while the
// main run loop keeps serving the program (timers, worker threads'
// results), and after each command writes its outcome and the screen. The
// line is edited with the usual keys and the history (LineEditor), kept in
// `historyFile` between runs.
//
// While the user types, the screen is drawn again whenever it changes by
// itself (a send's progress, an alert, the end of a long task), at most
// kRedrawSeconds apart, and the line being typed is drawn anew below it. An
// empty line shows the screen again; "quit", "exit" or the end of the input
// ends the prompt. A failed command is reported and the prompt goes on.
//
// type-secret reads the secret from this terminal with echo off. Commands
// that type into a secret field are kept out of the history; every other
// command goes into the history file as it is entered.
//
// Ctrl-C during a command (SIGINT, through TerminationSignals) stops that
// command's wait (a wait, a wait-for, type-secret's question) and gives the
// prompt back, while the program and what it does (a send) go on. A SIGINT
// from elsewhere while the user types drops the line, as the key does.
//
// Thread safety: main thread only.
class Prompt {
public:
    // How often the screen is looked at for changes, in clock seconds.
    static constexpr double kRedrawSeconds = 0.25;

    // Reads `inputFd` and writes to `outputFd` (both left open); an empty
    // `historyFile` keeps no history.
    Prompt(int inputFd, int outputFd, std::filesystem::path historyFile = {});
    ~Prompt();
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;

    // Serves the main run loop until the user ends the prompt; answers the
    // exit status (0).
    int run();

private:
    void readable();
    void interrupted();
    std::optional<unsigned char> nextByte();
    std::optional<std::string> readSecret(const std::string& prompt);
    void redrawIfChanged();
    void showScreen();
    void write(const std::string& text);

    const int inFd_;
    const int outFd_;
    const std::filesystem::path historyFile_;
    Driver driver_;
    std::unique_ptr<LineEditor> editor_;
    std::shared_ptr<pf::FdSource> source_;
    std::shared_ptr<pf::Timer> redrawTimer_;
    std::string pending_;      // read from the terminal, not yet taken
    bool ended_ = false;       // the input has ended
    bool waiting_ = false;     // the editor waits for a key: the screen may be drawn anew
    bool commandInterrupted_ = false;  // an interrupt came while the command ran
    bool historyKept_ = true;          // false once the history file failed (said once)
    std::string shownScreen_;  // the screen as last written
};

}  // namespace pf::ui
