#pragma once

#include <functional>

namespace pf::ui {

// SIGTERM, SIGHUP and SIGINT end the program as quitting does: on the main
// thread, between two turns of its run loop, the application is terminated
// (Application::terminate: resign active, enter the background, will
// terminate), and then the process ends as the signal would have ended it,
// so whoever sent it sees it killed by that signal.
//
// The handler itself only notes the signal in a pipe that the main run loop
// watches, so the end's own work never interrupts the main thread in the
// middle of something (a store write among others). A signal that lands on
// another thread is passed on to the main thread, so a main thread blocked
// in a read (a script's next line from a pipe) is woken by it: the read fails
// as interrupted, the script ends, and the end goes on as above (received()
// tells the program that a signal ended the input).
//
// Work of other threads at that moment (a send's request in flight) is not
// waited for: it ends as a kill ends it, and what a send keeps on record is
// made to survive that. The terminal's settings are put back
// (TerminalModes) before the process ends.
//
// While an interrupt handler is set (the prompt's), SIGINT does not end the
// program: the handler runs on the main thread instead, between two turns of
// its run loop, once for each SIGINT that came (Ctrl-C during a command).
//
// Thread safety: install, setInterruptHandler and end on the main thread;
// received on any; the handlers run on any thread.
class TerminationSignals {
public:
    // Ends the process after the application was terminated; the argument is
    // the signal. The default lets the signal's default action end it.
    using EndProcess = std::function<void(int signal)>;

    // Installs the handlers and the main run loop's watch of them. Call once
    // the main run loop serves the program (a signal before that ends the
    // process at once, by the action it had: TerminalModes' or the default).
    // `endProcess` replaces the end of the process: for tests. False, with
    // errno, when the pipe or a handler could not be set up; the signals then
    // keep their actions.
    static bool install(EndProcess endProcess = {});
    // Back to the actions before, the watch removed: for tests.
    static void uninstall();
    // The signal caught that ends the program (SIGTERM, SIGHUP or SIGINT),
    // or 0. A SIGINT that went to the interrupt handler is not one.
    static int received();
    // Sets what SIGINT does instead of ending the program; empty: it ends it.
    static void setInterruptHandler(std::function<void()> onInterrupt);
    // Terminates the application, once, and ends the process as `signal`
    // would (through the EndProcess given to install).
    static void end(int signal);
};

}  // namespace pf::ui
