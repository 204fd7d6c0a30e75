/*
 * Keeps the terminal settings found by remember() and puts them back at exit() or on SIGINT,
 * SIGQUIT, SIGTERM or SIGHUP. remember() fills gFoundModes, then publishes the descriptor in
 * gTerminalFd, which restoreAtTheEnd() reads; gActionsBefore and gRestoring record each signal's
 * earlier action so forget() can put it back. restoreAndEndBy() is the handler installed for those
 * signals.
 */
#include "platform/ui/TerminalModes.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Threads.h"

namespace pf::ui {
namespace {

constexpr int kRestoringSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr std::size_t kRestoringSignalCount = sizeof kRestoringSignals / sizeof kRestoringSignals[0];

// Written once by remember() before gTerminalFd is set; read by handlers after.
struct termios gFoundModes;
std::atomic<int> gTerminalFd{-1};
struct sigaction gActionsBefore[kRestoringSignalCount];
bool gRestoring[kRestoringSignalCount] = {};  // main thread only
bool gRestoresAtExit = false;                 // main thread only

// Compares only the four flag words and the control characters.
bool sameModes(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void restoreAtExit() { TerminalModes::restoreAtTheEnd(); }

}  // namespace

void TerminalModes::remember(int fd) {
    assert(pf::isMainThread());
    // A second call, or a descriptor that tcgetattr rejects, changes nothing.
    if (gTerminalFd.load() >= 0 || ::tcgetattr(fd, &gFoundModes) != 0) return;
    gTerminalFd.store(fd);
    // Never reset by forget(), so the atexit hook is registered at most once; with no descriptor
    // noted, it does nothing.
    if (!gRestoresAtExit) gRestoresAtExit = std::atexit(restoreAtExit) == 0;
    struct sigaction action {};
    action.sa_handler = &TerminalModes::restoreAndEndBy;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kRestoringSignalCount; ++i) {
        // A signal whose current action cannot be read is left alone.
        if (::sigaction(kRestoringSignals[i], nullptr, &gActionsBefore[i]) != 0) continue;
        // An ignored signal (nohup, a background job's SIGINT) stays ignored.
        if (gActionsBefore[i].sa_handler == SIG_IGN) continue;
        gRestoring[i] = ::sigaction(kRestoringSignals[i], &action, nullptr) == 0;
    }
}

bool TerminalModes::restoreAtTheEnd() {
    // Handlers call this, so the errno of the interrupted code is kept.
    const int savedErrno = errno;
    const int fd = gTerminalFd.load();
    struct termios now;
    bool restored = false;
    // Unchanged settings are not written and get no newline; the result is then false.
    if (fd >= 0 && ::tcgetattr(fd, &now) == 0 && !sameModes(now, gFoundModes)) {
        // A program in the background may still put back what it changed:
        // SIGTTOU would stop it instead.
        sigset_t ttou, before;
        ::sigemptyset(&ttou);
        ::sigaddset(&ttou, SIGTTOU);
        ::pthread_sigmask(SIG_BLOCK, &ttou, &before);
        restored = ::tcsetattr(fd, TCSANOW, &gFoundModes) == 0;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (restored) {
            [[maybe_unused]] const ssize_t n = ::write(fd, "\n", 1);
        }
    }
    errno = savedErrno;
    return restored;
}

void TerminalModes::restoreAndEndBy(int signal) {
    // Async-signal-safe calls only.
    restoreAtTheEnd();
    // With the default action back, raise() ends the process instead of running this handler
    // again.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ::sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    // remember() sets no flags, so the handler runs with its signal blocked; unblocking lets
    // raise() deliver it at once.
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

void TerminalModes::forget() {
    assert(pf::isMainThread());
    // Only actions this code installed are put back; clearing gTerminalFd lets remember() note a
    // terminal again.
    for (std::size_t i = 0; i < kRestoringSignalCount; ++i) {
        if (gRestoring[i]) ::sigaction(kRestoringSignals[i], &gActionsBefore[i], nullptr);
        gRestoring[i] = false;
    }
    gTerminalFd.store(-1);
}

}  // namespace pf::ui
