#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/NonBlockingWriter.h"

namespace pf {
class FdSource;
}

namespace pf::ui {

// What the program writes to its output (the screens, the prompt and the
// keys typed, a script's dumps), never waiting for it on the main thread: a
// terminal stopped with Ctrl-S, a slow one or a pipe whose reader pauses
// must not stall the run loop and what it serves (the upload page, a send).
// What the output takes at once is written; the rest waits here, in order,
// and goes out as the output takes it, while the main run loop runs. Past
// `maxWaitingBytes` new text is dropped instead (dropped() tells, so the
// prompt can draw the screen anew once the output takes text again).
//
// A reader that has gone (the write fails with EPIPE, or the terminal hung
// up) makes the output gone: nothing more is written, and the handler set
// for it is called once, from a later turn of the main loop.
//
// Thread safety: main thread only.
class TerminalOutput {
public:
    static constexpr std::size_t kMaxWaitingBytes = 1024 * 1024;

    // Writes to `fd` (left open); 0 for `maxWaitingBytes`: no bound (nothing
    // is ever dropped).
    explicit TerminalOutput(int fd, std::size_t maxWaitingBytes = kMaxWaitingBytes);
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    void write(std::string_view text);
    // Text waits for the output to take it.
    bool isWaiting() const { return !waiting_.empty(); }
    bool isGone() const { return gone_; }
    // Whether text was dropped since the last call.
    bool takeDropped();
    void setGoneHandler(std::function<void()> onGone) { onGone_ = std::move(onGone); }

    // Serves the main run loop until the text waiting is out, the output is
    // gone, or `seconds` of the clock have passed (negative: no limit).
    // True when nothing waits any more.
    bool drain(double seconds);

    // A stdio stream whose text goes out through here, in order with
    // write(); it lives as long as this object.
    std::FILE* stream();

private:
    static ssize_t streamWrite(void* cookie, const char* data, std::size_t size);
    void writeWaiting();
    void becomeGone();
    void updateWatch();

    pf::NonBlockingWriter writer_;
    const std::size_t maxWaitingBytes_;
    std::string waiting_;
    bool gone_ = false;
    bool dropped_ = false;
    std::function<void()> onGone_;
    std::shared_ptr<pf::FdSource> source_;
    std::FILE* stream_ = nullptr;
};

}  // namespace pf::ui
