#include "platform/ui/Prompt.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/LineEditor.h"
#include "platform/ui/ScreenDescriber.h"
#include "platform/ui/TerminalOutput.h"
#include "platform/ui/TerminationSignals.h"

namespace pf::ui {
namespace {

// The screen's texts are UTF-8 whatever the user's locale says, and so is
// what a terminal today sends: the editor decodes the keys as such.
void useUtf8Terminal() {
    if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Back to the start of the prompt's line, and everything from there down
// cleared.
constexpr const char* kClearPromptLine = "\r\033[J";

// How long the end waits for the output to take what is still waiting.
constexpr double kEndDrainSeconds = 2;

// The key the terminal gives `slot` (its interrupt, suspend... key), or
// `fallback` where it gives none.
unsigned char keyOf(const std::optional<struct termios>& modes, int slot, unsigned char fallback) {
    if (!modes) return fallback;
    const cc_t key = modes->c_cc[slot];
    return key == _POSIX_VDISABLE ? fallback : static_cast<unsigned char>(key);
}

// Wipes and empties `text`.
void wipe(std::string& text) {
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

Prompt::Prompt(int inputFd, int outputFd, std::filesystem::path historyFile)
    : inFd_(inputFd), outFd_(outputFd), historyFile_(std::move(historyFile)) {
    assert(pf::isMainThread());
    driver_.setSecretReader([this](const std::string& prompt) { return readSecret(prompt); });
    // The person sees the screen as soon as it is there; what still settles
    // after it is drawn when it changes the screen.
    driver_.setAnswersEarly(true);
}

Prompt::~Prompt() {
    if (source_) source_->remove();
    if (redrawTimer_) redrawTimer_->invalidate();
    if (typeAheadCheck_) typeAheadCheck_->invalidate();
}

int Prompt::run() {
    useUtf8Terminal();
    output_ = std::make_unique<TerminalOutput>(outFd_);
    output_->setGoneHandler([this] { outputGone(); });
    editor_ = std::make_unique<LineEditor>(inFd_, outFd_, [this] { return nextByte(); }, output_->stream());
    if (!historyFile_.empty() && !editor_->keepHistoryIn(historyFile_)) {
        pf::log(pf::LogLevel::Warning, "the command history " + historyFile_.string() +
                                           " could not be read; this session's commands are not kept there");
        historyKept_ = false;
    }
    source_ = pf::RunLoop::main().addFdSource(inFd_, POLLIN, [this](pf::FdSource&, short) { readable(); },
                                              {pf::kCommonRunLoopModes});
    TerminationSignals::setInterruptHandler([this] { interrupted(); });
    redrawTimer_ = pf::Timer::create(kRedrawSeconds, true, [this](pf::Timer&) { redrawIfChanged(); });
    pf::RunLoop::main().addTimer(redrawTimer_, pf::kCommonRunLoopModes);
    // From here on the terminal's signal keys come to the prompt as keys
    // (the editor takes them so while a line is edited, the prompt while a
    // command runs).
    struct termios found;
    if (::isatty(inFd_) && ::tcgetattr(inFd_, &found) == 0) {
        foundModes_ = found;
        useCommandModes();
    }

    Driver::settle();
    showScreen();
    for (;;) {
        waiting_ = true;
        std::optional<std::string> line = editor_->readLine("> ");
        waiting_ = false;
        // The editor leaves the terminal as it found it, signal keys and all.
        useCommandModes();
        if (!line || outputGone_) {
            write("\n");
            break;
        }
        const std::string command = pf::trim(*line);
        // A secret typed in the clear is not kept in the history file.
        if (!Driver::typesIntoSecretField(command) && !editor_->addToHistory(command) && historyKept_) {
            pf::log(pf::LogLevel::Warning, "the command history could not be kept in " + historyFile_.string());
            historyKept_ = false;
        }
        commandInterrupted_ = false;
        // Keys typed right after Enter are the command's: a Ctrl-C among them
        // stops it as soon as it runs.
        const std::uint64_t number = ++commands_;
        typeAheadCheck_ = pf::RunLoop::main().performAfter(
            0,
            [this, number] {
                if (number == commands_ && !waiting_ && !secretAsked_) takeCommandKeys();
            },
            {pf::kCommonRunLoopModes});
        Driver::Result r = driver_.execute(command);
        typeAheadCheck_->invalidate();
        typeAheadCheck_.reset();
        if (r.quit) break;
        // The output's reader has gone: as at the end of the input.
        if (outputGone_) break;
        // The prompt showed "^C" where the cursor was.
        if (std::exchange(commandInterrupted_, false)) write("\n");
        // What the command echoes of its own text is shown as the screens
        // show such text: no control character reaches the terminal.
        if (!r.ok) write("error: " + ScreenDescriber::terminalSafe(r.output) +
                         (r.output.empty() || r.output.back() != '\n' ? "\n" : ""));
        else if (!r.output.empty() && command != "dump") write(ScreenDescriber::terminalSafe(r.output));
        showScreen();
    }
    TerminationSignals::setInterruptHandler({});
    redrawTimer_->invalidate();
    redrawTimer_.reset();
    if (source_) source_->remove();
    source_.reset();
    editor_.reset();
    // What the output has not taken yet gets a moment; a terminal that
    // stays stopped does not keep the program from its end.
    output_->drain(kEndDrainSeconds);
    useFoundModes();
    output_.reset();
    wipe(pending_);
    return 0;
}

void Prompt::readable() {
    char buf[4096];
    ssize_t n = ::read(inFd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        ended_ = true;
        source_->remove();
        return;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
    ::explicit_bzero(buf, static_cast<std::size_t>(n));
    if (!waiting_ && !secretAsked_) takeCommandKeys();
}

void Prompt::takeCommandKeys() {
    const unsigned char interrupt = keyOf(foundModes_, VINTR, 0x03);
    const unsigned char suspend = keyOf(foundModes_, VSUSP, 0x1a);
    const unsigned char quit = keyOf(foundModes_, VQUIT, 0x1c);
    for (std::size_t i = 0; i < pending_.size();) {
        const auto key = static_cast<unsigned char>(pending_[i]);
        if (key == interrupt) {
            // What was typed before it goes with it, as the terminal's own
            // interrupt flushes it.
            pending_.erase(0, i + 1);
            i = 0;
            write("^C");
            interruptCommand();
        } else if (key == suspend) {
            pending_.erase(i, 1);
            suspendProgram();
        } else if (key == quit) {
            pending_.erase(i, 1);
            quitProgram();
        } else {
            ++i;
        }
    }
}

void Prompt::interrupted() {
    if (waiting_) {
        // At the prompt it does what the key does there: the line goes.
        pending_ += '\x03';
        return;
    }
    interruptCommand();
}

void Prompt::interruptCommand() {
    commandInterrupted_ = true;
    driver_.interrupt();
}

void Prompt::suspendProgram() {
    // As the terminal's own Ctrl-Z: the whole job stops (the shell takes the
    // terminal back, as it left it); going on, the keys are the prompt's
    // again.
    useFoundModes();
    ::kill(0, SIGTSTP);
    useCommandModes();
}

void Prompt::quitProgram() {
    useFoundModes();
    ::raise(SIGQUIT);
    // Still here: SIGQUIT is caught or ignored.
    useCommandModes();
}

void Prompt::outputGone() {
    // Only noted here (it comes from inside a write): the prompt ends at
    // its next step, and a command's wait ends now.
    outputGone_ = true;
    if (!waiting_) driver_.interrupt();
}

void Prompt::useCommandModes() {
    if (!foundModes_) return;
    struct termios modes = *foundModes_;
    modes.c_lflag &= static_cast<tcflag_t>(~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN));
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    // Not flushed: keys typed ahead stay for the next line.
    ::tcsetattr(inFd_, TCSANOW, &modes);
}

void Prompt::useFoundModes() {
    if (foundModes_) ::tcsetattr(inFd_, TCSANOW, &*foundModes_);
}

std::optional<unsigned char> Prompt::nextByte() {
    // The program goes on meanwhile: its timers, its workers' results, the
    // screen drawn anew.
    while (pending_.empty() && !ended_ && !outputGone_)
        pf::RunLoop::main().runUntil([this] { return !pending_.empty() || ended_ || outputGone_; }, 3600);
    if (pending_.empty() || outputGone_) return std::nullopt;
    const auto byte = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return byte;
}

std::optional<std::string> Prompt::readSecret(const std::string& prompt) {
    if (!foundModes_) return std::nullopt;
    // What was typed ahead goes before the question shows: nothing typed
    // before it counts as the answer. The terminal neither echoes nor
    // edits the keys (the command's modes): the answer is put together here.
    ::tcflush(inFd_, TCIFLUSH);
    wipe(pending_);
    secretAsked_ = true;
    write(prompt);
    const unsigned char interrupt = keyOf(foundModes_, VINTR, 0x03);
    const unsigned char endOfInput = keyOf(foundModes_, VEOF, 0x04);
    const unsigned char erase = keyOf(foundModes_, VERASE, 0x7f);
    const unsigned char eraseLine = keyOf(foundModes_, VKILL, 0x15);
    const unsigned char suspend = keyOf(foundModes_, VSUSP, 0x1a);
    const unsigned char quit = keyOf(foundModes_, VQUIT, 0x1c);
    std::string secret;
    bool answered = false;
    bool givenUp = false;  // by a key: Ctrl-C, or Ctrl-D before anything was typed
    std::size_t taken = 0;  // of pending_
    secret.reserve(256);  // grown seldom: no copy of a part of it is left behind
    while (!answered && !givenUp) {
        if (ended_ || outputGone_ || commandInterrupted_) break;
        if (taken == pending_.size()) {
            pf::RunLoop::main().runUntil(
                [&] { return taken < pending_.size() || ended_ || outputGone_ || commandInterrupted_; }, 3600);
            continue;
        }
        const auto key = static_cast<unsigned char>(pending_[taken++]);
        if (key == '\r' || key == '\n') {
            answered = true;
        } else if (key == interrupt) {
            givenUp = true;
            write("^C");
        } else if (key == endOfInput) {
            givenUp = secret.empty();
        } else if (key == erase || key == '\b') {
            // Back by one character: its UTF-8 continuation bytes go with it.
            std::size_t end = secret.size();
            while (end > 0 && (static_cast<unsigned char>(secret[end - 1]) & 0xC0) == 0x80) --end;
            if (end > 0) --end;
            ::explicit_bzero(secret.data() + end, secret.size() - end);
            secret.resize(end);
        } else if (key == eraseLine) {
            wipe(secret);
        } else if (key == suspend) {
            suspendProgram();
        } else if (key == quit) {
            quitProgram();
        } else {
            secret += static_cast<char>(key);
        }
    }
    secretAsked_ = false;
    if (!answered) {
        // Given up, by a key or by an interrupt from elsewhere, or the input
        // or the output ended: whatever was typed of the secret, read or
        // still in the terminal, goes unseen.
        ::tcflush(inFd_, TCIFLUSH);
        wipe(pending_);
        wipe(secret);
        // The command fails as interrupted; run() ends the question's line.
        if (givenUp) interruptCommand();
        else if (!commandInterrupted_) write("\n");
        return std::nullopt;
    }
    write("\n");
    // What follows the answer is typed ahead for the next line.
    ::explicit_bzero(pending_.data(), taken);
    pending_.erase(0, taken);
    std::string answer = std::move(secret);
    return answer;
}

void Prompt::redrawIfChanged() {
    // Only while the user is at the prompt: a command shows the screen
    // itself once it is done.
    if (!waiting_ || !editor_ || !output_) return;
    // Text was lost on the way: the whole screen again.
    if (output_->takeDropped()) shownScreen_.clear();
    // The output takes nothing now (Ctrl-S, a paused reader): no screen is
    // piled up behind the last; the one of the moment is drawn once it
    // takes text again.
    if (output_->isWaiting()) return;
    std::string screen = ScreenDescriber::describe();
    if (screen == shownScreen_) return;
    shownScreen_ = std::move(screen);
    write(kClearPromptLine + shownScreen_);
    editor_->redraw();
}

void Prompt::showScreen() {
    shownScreen_ = ScreenDescriber::describe();
    write("\n" + shownScreen_);
}

void Prompt::write(const std::string& text) {
    if (output_) output_->write(text);
}

}  // namespace pf::ui
