/*
 * Reads a passphrase from a terminal with echo off, and builds the passphrase source that an
 * encrypted file store calls. readPassphrase saves the terminal settings, clears the echo flags
 * and prints the prompt. It then reads byte by byte until a newline, end of input or an abandoned
 * interrupt, and puts the saved settings back. terminalPassphraseSource wraps it in a lambda that
 * asks once to open an existing file and twice to create one, wiping each copy it does not return.
 */
#include "platform/security/TerminalPassphrase.h"

#include <cerrno>

#include <termios.h>
#include <unistd.h>

#include "platform/security/Wipe.h"

namespace pf::security {
namespace {

// write may take only part of the text, so this loops until every byte is out. An interrupted
// write is retried, and any other error gives false.
bool writeText(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> readPassphrase(int inFd, int outFd, const std::string& prompt,
                                          const std::function<bool()>& abandon) {
    if (!::isatty(inFd)) return std::nullopt;
    struct termios saved;
    if (::tcgetattr(inFd, &saved) != 0) return std::nullopt;
    struct termios quiet = saved;
    // Only the echo bits are cleared; the other local modes stay as they were saved.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    // Echo goes off (and what was typed ahead is dropped) before the prompt
    // shows, so nothing typed in answer to it is lost or shown.
    if (::tcsetattr(inFd, TCSAFLUSH, &quiet) != 0) return std::nullopt;
    writeText(outFd, prompt);

    std::string line;
    bool gotLine = false;
    bool abandoned = false;
    for (;;) {
        char c;
        // One byte per read, so nothing past the newline is taken from inFd.
        ssize_t n = ::read(inFd, &c, 1);
        // abandon is asked only when a signal interrupts the read, which lets the caller give up
        // while the read waits.
        if (n < 0 && errno == EINTR) {
            if (abandon && abandon()) {
                abandoned = true;
                break;
            }
            continue;
        }
        // End of input (0) or any other read error ends the loop without gotLine.
        if (n <= 0) break;
        if (c == '\n' || c == '\r') {
            gotLine = true;
            break;
        }
        line += c;
    }
    ::tcsetattr(inFd, TCSANOW, &saved);
    writeText(outFd, "\n");
    if (abandoned) {
        wipeSecret(line);
        return std::nullopt;
    }
    // End of input after some bytes still returns them; only end of input with nothing typed gives
    // nullopt, while a bare Enter returns "".
    if (!gotLine && line.empty()) return std::nullopt;
    return line;
}

EncryptedFileStore::PassphraseSource terminalPassphraseSource(std::filesystem::path path, int inFd, int outFd) {
    // path is moved into the lambda, so the source keeps its own copy.
    return [path = std::move(path), inFd, outFd](bool creating) -> EncryptedFileStore::PassphraseAnswer {
        if (!::isatty(inFd)) return {std::nullopt, "there is no terminal to ask for its passphrase"};
        const std::string what = creating ? "New passphrase for the secret file " : "Passphrase for the secret file ";
        auto first = readPassphrase(inFd, outFd, what + path.string() + ": ");
        // An empty line is refused like no answer; an empty string holds nothing to wipe.
        if (!first || first->empty()) return {std::nullopt, "no passphrase was typed"};
        if (creating) {
            auto again = readPassphrase(inFd, outFd, "The same passphrase again: ");
            // The two answers are compared before either is wiped; the second copy is wiped in
            // every case because only the first is handed back.
            bool same = again && *again == *first;
            if (again) wipeSecret(*again);
            if (!same) {
                wipeSecret(*first);
                // Unlike the other refusals, this one is marked as one the question may be asked
                // again after.
                return {std::nullopt, "the two passphrases typed differ", /*mayAskAgain=*/true};
            }
        }
        return {std::move(first), ""};
    };
}

}  // namespace pf::security
