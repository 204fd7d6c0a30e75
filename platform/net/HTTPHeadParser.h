#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net/HTTPMessage.h"

namespace pf::net {

// Reads the head of an HTTP/1.x message (request line or status line, header
// fields, blank line) from bytes that arrive in pieces. What follows the head
// is left to the caller. Bounded: a head longer than kMaxHeadBytes or with
// more than kMaxFields fields is an error, so a peer cannot make it grow
// without end. Folded lines are joined with a blank; bare LF line ends are
// accepted. Not thread-safe; one parser per connection.
class HTTPHeadParser {
public:
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    static constexpr std::size_t kMaxFields = 200;

    enum class Kind { Request, Response };
    enum class State {
        NeedMore,  // waiting for the blank line that ends the head
        Complete,  // message() holds the head; stays here until reset()
        Error,     // malformed or too large; stays here until reset()
    };

    explicit HTTPHeadParser(Kind kind) : kind_(kind) {}

    // Takes bytes up to the end of the head; returns how many were taken
    // (all of them while the head goes on, none after Complete or Error).
    std::size_t feed(std::string_view data);

    State state() const { return state_; }
    const std::string& errorText() const { return errorText_; }
    // The head read so far; complete in state Complete.
    const HTTPMessage& message() const { return message_; }
    HTTPMessage takeMessage() { return std::move(message_); }
    void reset();

private:
    void parse();
    void fail(std::string text);

    const Kind kind_;
    State state_ = State::NeedMore;
    std::string buffer_;  // the head's bytes taken so far
    std::string errorText_;
    HTTPMessage message_;
};

}  // namespace pf::net
