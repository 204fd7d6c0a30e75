#include "platform/ui/Prompt.h"

#include <langinfo.h>
#include <poll.h>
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
}

int Prompt::run() {
    useUtf8Terminal();
    editor_ = std::make_unique<LineEditor>(inFd_, outFd_, [this] { return nextByte(); });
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

    Driver::settle();
    showScreen();
    for (;;) {
        waiting_ = true;
        std::optional<std::string> line = editor_->readLine("> ");
        waiting_ = false;
        if (!line) {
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
        Driver::Result r = driver_.execute(command);
        if (r.quit) break;
        // The terminal showed "^C" where the cursor was.
        if (std::exchange(commandInterrupted_, false)) write("\n");
        if (!r.ok) write("error: " + r.output + (r.output.empty() || r.output.back() != '\n' ? "\n" : ""));
        else if (!r.output.empty() && command != "dump") write(r.output);
        showScreen();
    }
    TerminationSignals::setInterruptHandler({});
    redrawTimer_->invalidate();
    redrawTimer_.reset();
    if (source_) source_->remove();
    source_.reset();
    editor_.reset();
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
}

void Prompt::interrupted() {
    if (waiting_) {
        // At the prompt it does what the key does there: the line goes.
        pending_ += '\x03';
        return;
    }
    commandInterrupted_ = true;
    driver_.interrupt();
}

std::optional<unsigned char> Prompt::nextByte() {
    // The program goes on meanwhile: its timers, its workers' results, the
    // screen drawn anew.
    while (pending_.empty() && !ended_)
        pf::RunLoop::main().runUntil([this] { return !pending_.empty() || ended_; }, 3600);
    if (pending_.empty()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return byte;
}

std::optional<std::string> Prompt::readSecret(const std::string& prompt) {
    if (!::isatty(inFd_)) return std::nullopt;
    struct termios saved;
    if (::tcgetattr(inFd_, &saved) != 0) return std::nullopt;
    struct termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    // Echo goes off, and what was typed ahead goes, before the question
    // shows: nothing typed before it counts as the answer.
    if (::tcsetattr(inFd_, TCSAFLUSH, &quiet) != 0) return std::nullopt;
    ::explicit_bzero(pending_.data(), pending_.size());
    pending_.clear();
    write(prompt);
    // Ctrl-C abandons the question.
    auto answered = [this] { return pending_.find('\n') != std::string::npos || ended_ || commandInterrupted_; };
    while (!answered()) pf::RunLoop::main().runUntil(answered, 3600);
    ::tcsetattr(inFd_, TCSANOW, &saved);
    // An abandoned question's line is ended with the "^C" line (run).
    if (!commandInterrupted_) write("\n");
    const std::size_t end = pending_.find('\n');
    if (end == std::string::npos || commandInterrupted_) {
        ::explicit_bzero(pending_.data(), pending_.size());
        pending_.clear();
        return std::nullopt;
    }
    std::string secret = pending_.substr(0, end);
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    ::explicit_bzero(pending_.data(), end + 1);
    pending_.erase(0, end + 1);
    return secret;
}

void Prompt::redrawIfChanged() {
    // Only while the user is at the prompt: a command shows the screen
    // itself once it is done.
    if (!waiting_ || !editor_) return;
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
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(outFd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace pf::ui
