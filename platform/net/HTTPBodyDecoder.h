#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HTTPMessage.h"

namespace pf::net {

// Finds where an HTTP/1.x body ends and takes off its chunk framing. The
// framing comes from the message head: none (HEAD, 1xx, 204, 304), a
// Content-Length, "Transfer-Encoding: chunked", or the end of the connection.
// Bounded: a chunk-size line longer than kMaxChunkLineBytes, a size beyond
// 2^62 or trailers beyond the head limits are errors. Strict: a chunk-size
// line is hex digits and optional ";" extensions, nothing else, and every
// framing line (size, the end of a chunk's data, trailers) ends with CR LF;
// anything else is an error, so the body ends where any other careful reader
// would end it. Not thread-safe.
class HTTPBodyDecoder {
public:
    static constexpr std::size_t kMaxChunkLineBytes = 4096;

    enum class Framing {
        None,        // no body at all
        Length,      // exactly length() bytes
        Chunked,     // chunks up to the zero-size chunk and its trailers
        UntilClose,  // everything until the peer closes
    };

    HTTPBodyDecoder() = default;
    HTTPBodyDecoder(Framing framing, std::uint64_t length);

    // The framing of a response to a request with `requestMethod`; an error
    // text for a Content-Length that is not one decimal number.
    static std::optional<HTTPBodyDecoder> forResponse(std::string_view requestMethod, const HTTPMessage& response,
                                                      std::string* error);
    // The framing of a request a server reads; bodies end by length or chunks.
    static std::optional<HTTPBodyDecoder> forRequest(const HTTPMessage& request, std::string* error);

    // Takes framed bytes and appends the body bytes among them to `out`;
    // returns how many bytes of `in` were taken (none after the end or an
    // error; what is left over belongs to the next message).
    std::size_t decode(std::string_view in, std::string& out);
    // The peer closed: the end of an UntilClose body, an error otherwise
    // unless the body was complete.
    void peerClosed();

    // The size of a chunk-size line without its CR LF ("1a;name=value");
    // nullopt when the line is anything else or the size needs more than
    // 64 bits.
    static std::optional<std::uint64_t> parseChunkSizeLine(std::string_view line);

    Framing framing() const { return framing_; }
    std::uint64_t length() const { return length_; }
    bool isComplete() const { return state_ == State::Done; }
    bool hasError() const { return state_ == State::Error; }
    const std::string& errorText() const { return errorText_; }
    // Body bytes handed out so far.
    std::uint64_t bodyBytes() const { return bodyBytes_; }

private:
    enum class State {
        SizeLine,  // waiting for a chunk-size line
        Data,      // waiting for `remaining_` more body bytes
        DataEnd,   // waiting for the CR LF after a chunk's data
        Trailer,   // waiting for trailer lines up to the blank one
        Done,      // the body is complete
        Error,     // malformed; stays here
    };
    std::size_t decodeChunked(std::string_view in, std::string& out);
    void fail(std::string text);

    Framing framing_ = Framing::None;
    std::uint64_t length_ = 0;
    State state_ = State::Done;
    std::uint64_t remaining_ = 0;
    std::uint64_t bodyBytes_ = 0;
    std::string line_;  // the partial size, CR LF or trailer line
    std::size_t trailerBytes_ = 0;
    std::size_t trailerLines_ = 0;
    std::string errorText_;
};

}  // namespace pf::net
