#pragma once

namespace pf::ui {

// The terminal's settings as the program found them, put back however the
// program ends. The line editor (keys one by one, no echo of its own) and the
// secret questions (no echo) change them while they read; a program that
// ends in between must not leave the terminal that way to the shell.
//
// remember() notes them, puts them back at exit(), and puts a handler on
// SIGINT, SIGQUIT, SIGTERM and SIGHUP (those not ignored) that puts them back
// and then ends the process as the signal would have. That covers the ends
// before the program takes these signals itself (a Ctrl-C or a SIGTERM at the
// start's passphrase question); the program's own handlers take some of them
// over later (TerminationSignals) and call restoreAtTheEnd() before they end
// the process.
//
// Thread safety: remember on the main thread, once, before anything changes
// the terminal's settings; restoreAtTheEnd from any thread and from a signal
// handler (it makes only async-signal-safe calls).
class TerminalModes {
public:
    // Notes the settings of `fd` when it is a terminal; nothing otherwise.
    static void remember(int fd);

    // Puts the settings noted back when the terminal's differ from them, and
    // then ends the line the terminal was in (a question, a line being
    // edited), so that the shell's prompt starts on a line of its own. False
    // when nothing was to be put back.
    static bool restoreAtTheEnd();

    // restoreAtTheEnd(), then ends the process as `signal` does by default
    // (returns only when that action does not end it).
    static void restoreAndEndBy(int signal);

    // Lets go of what was noted and of the handlers: for tests.
    static void forget();
};

}  // namespace pf::ui
