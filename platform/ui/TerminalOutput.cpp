#include "platform/ui/TerminalOutput.h"

#include <poll.h>

#include <cassert>
#include <cerrno>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"

namespace pf::ui {
namespace {

// The reader of the output has gone for good: a pipe without a reader, a
// terminal hung up, a descriptor that is not open.
bool readerGone(int err) {
    return err == EPIPE || err == EIO || err == EBADF || err == ECONNRESET || err == ENOTCONN || err == ENXIO;
}

}  // namespace

TerminalOutput::TerminalOutput(int fd, std::size_t maxWaitingBytes)
    : writer_(fd), maxWaitingBytes_(maxWaitingBytes) {
    assert(pf::isMainThread());
}

TerminalOutput::~TerminalOutput() {
    // What the stream still holds goes the way of the rest.
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (source_) source_->remove();
}

void TerminalOutput::write(std::string_view text) {
    if (gone_ || text.empty()) return;
    if (waiting_.empty()) {
        const ssize_t n = writer_.write(text);
        if (n < 0) {
            if (readerGone(errno)) return becomeGone();
            dropped_ = true;  // a full disk, say: the text is lost, the program goes on
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
        if (text.empty()) return;
    }
    if (maxWaitingBytes_ != 0 && waiting_.size() + text.size() > maxWaitingBytes_) {
        dropped_ = true;
    } else {
        waiting_.append(text);
    }
    writeWaiting();
}

bool TerminalOutput::takeDropped() { return std::exchange(dropped_, false); }

void TerminalOutput::writeWaiting() {
    if (!waiting_.empty() && !gone_) {
        const ssize_t n = writer_.write(waiting_);
        if (n < 0) {
            if (readerGone(errno)) return becomeGone();
            dropped_ = true;
            waiting_.clear();
        } else {
            waiting_.erase(0, static_cast<std::size_t>(n));
        }
    }
    updateWatch();
}

void TerminalOutput::updateWatch() {
    const short events = !waiting_.empty() && !gone_ ? POLLOUT : 0;
    if (!source_) {
        if (events == 0) return;
        source_ = pf::RunLoop::main().addFdSource(
            writer_.pollFd(), events, [this](pf::FdSource&, short) { writeWaiting(); }, {pf::kCommonRunLoopModes});
        return;
    }
    if (source_->events() != events) source_->setEvents(events);
}

void TerminalOutput::becomeGone() {
    if (gone_) return;
    gone_ = true;
    waiting_.clear();
    updateWatch();
    if (onGone_) onGone_();
}

bool TerminalOutput::drain(double seconds) {
    auto done = [this] { return waiting_.empty() || gone_; };
    if (seconds < 0) {
        while (!done()) pf::RunLoop::main().runUntil(done, 3600);
    } else if (!done()) {
        pf::RunLoop::main().runUntil(done, seconds);
    }
    return waiting_.empty();
}

ssize_t TerminalOutput::streamWrite(void* cookie, const char* data, std::size_t size) {
    static_cast<TerminalOutput*>(cookie)->write(std::string_view(data, size));
    // Taken, whatever becomes of it: the stream's own error state would
    // only stop the text that follows.
    return static_cast<ssize_t>(size);
}

std::FILE* TerminalOutput::stream() {
    if (!stream_) {
        cookie_io_functions_t io{};
        io.write = &TerminalOutput::streamWrite;
        stream_ = ::fopencookie(this, "w", io);
        if (stream_) std::setvbuf(stream_, nullptr, _IOFBF, 4096);
    }
    return stream_;
}

}  // namespace pf::ui
