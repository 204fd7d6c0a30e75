#include "platform/ui/Prompt.h"

#include <cerrno>
#include <ostream>
#include <poll.h>
#include <unistd.h>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"

namespace pf::ui {

Prompt::Prompt(int inputFd, std::ostream& out) : fd_(inputFd), out_(out) {}

Prompt::~Prompt() {
    if (source_) source_->remove();
}

int Prompt::run() {
    Driver::settle();
    showScreen();
    source_ = pf::RunLoop::main().addFdSource(fd_, POLLIN, [this](pf::FdSource&, short) { readable(); },
                                              {pf::kCommonRunLoopModes});
    while (!finished_) pf::RunLoop::main().runUntil([this] { return finished_; }, 3600);
    source_->remove();
    source_.reset();
    return 0;
}

void Prompt::readable() {
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // The end of the input: run what is left, then stop.
        if (!pending_.empty()) pending_ += '\n';
        source_->remove();
        ended_ = true;
        handleLines();
        return;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
    handleLines();
}

void Prompt::handleLines() {
    // A command runs the loop while it settles, and this source may report
    // more input meanwhile: that waits here until the command is done.
    if (busy_) return;
    busy_ = true;
    std::size_t end;
    while (!finished_ && (end = pending_.find('\n')) != std::string::npos) {
        std::string line = pf::trim(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        Driver::Result r = driver_.execute(line);
        if (r.quit) {
            finished_ = true;
            break;
        }
        if (!r.ok) out_ << "error: " << r.output << (r.output.empty() || r.output.back() != '\n' ? "\n" : "");
        else if (!r.output.empty() && line != "dump") out_ << r.output;
        showScreen();
    }
    busy_ = false;
    if (ended_) finished_ = true;
}

void Prompt::showScreen() {
    if (finished_) return;
    out_ << "\n" << ScreenDescriber::describe() << "> " << std::flush;
}

}  // namespace pf::ui
