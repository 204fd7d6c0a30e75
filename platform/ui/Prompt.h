#pragma once

#include <termios.h>

#include <cstdint>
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
class TerminalOutput;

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
// type-secret reads the secret from this terminal, unseen: Enter ends it,
// Backspace and Ctrl-U edit it, Ctrl-C or Ctrl-D on an empty answer give
// the question up. Nothing of a secret ever shows, and one given up is
// wiped with what was typed after it (the terminal's input flushed too), so
// no part of it reaches the screen, a command or the history. Commands that
// type into a secret field are kept out of the history; every other command
// goes into the history file as it is entered.
//
// The terminal's signal keys are the prompt's own while it runs: the
// terminal turns none of them into a signal, which would go to the whole
// job (a pipe's reader, a make that started the program). While a command
// runs the keys come one by one, unechoed: Ctrl-C (the terminal's interrupt
// key) stops that command's wait (a wait, a wait-for, type-secret's
// question) and gives the prompt back, while the program and what it does
// (a send) go on; Ctrl-Z stops the job and Ctrl-\ ends the program, as the
// terminal would; other keys are kept for the next line. A SIGINT from
// elsewhere does what Ctrl-C does, and while the user types it drops the
// line, as the key does. The terminal is put back as it was when the prompt
// ends.
//
// The output is never waited for (TerminalOutput): a terminal stopped with
// Ctrl-S or a pipe whose reader pauses stalls nothing; while it takes
// nothing, the screen is not drawn anew, and it is drawn again once it does.
// When the output has gone (its reader ended), the prompt ends as at the end
// of the input.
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
    // Keys typed while a command runs: Ctrl-C, Ctrl-Z and Ctrl-\ act now,
    // the others wait for the next line.
    void takeCommandKeys();
    void interruptCommand();
    void suspendProgram();
    void quitProgram();
    void outputGone();
    // The terminal as a command runs (keys one by one, unechoed, no signal
    // keys), or as the prompt found it.
    void useCommandModes();
    void useFoundModes();
    std::optional<unsigned char> nextByte();
    std::optional<std::string> readSecret(const std::string& prompt);
    void redrawIfChanged();
    void showScreen();
    void write(const std::string& text);

    const int inFd_;
    const int outFd_;
    const std::filesystem::path historyFile_;
    Driver driver_;
    std::unique_ptr<TerminalOutput> output_;  // outlives the editor, which writes there
    std::unique_ptr<LineEditor> editor_;
    std::shared_ptr<pf::FdSource> source_;
    std::shared_ptr<pf::Timer> redrawTimer_;
    std::shared_ptr<pf::Timer> typeAheadCheck_;  // a command's look at the keys typed before it began
    std::optional<struct termios> foundModes_;   // the terminal's settings when the prompt began
    std::string pending_;      // read from the terminal, not yet taken
    bool ended_ = false;       // the input has ended
    bool waiting_ = false;     // the editor waits for a key: the screen may be drawn anew
    bool commandInterrupted_ = false;  // an interrupt came while the command ran
    bool secretAsked_ = false;         // type-secret's question is up: the keys are the answer's
    bool outputGone_ = false;          // the output's reader has ended
    std::uint64_t commands_ = 0;       // commands run so far
    bool historyKept_ = true;          // false once the history file failed (said once)
    std::string shownScreen_;  // the screen as last written
};

}  // namespace pf::ui
