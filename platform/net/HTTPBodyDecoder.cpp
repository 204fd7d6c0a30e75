/*
 * Decodes HTTP/1.x message bodies. forResponse and forRequest read the head's framing fields and
 * build a decoder. decode then takes bytes as they arrive: Length and UntilClose bodies are copied
 * straight through, while chunked bodies go through the SizeLine, Data, DataEnd and Trailer states
 * one byte or run at a time. peerClosed ends an UntilClose body and fails any other body that is
 * not yet complete. Once Done or Error is reached, decode takes no more bytes, so whatever follows
 * is left for the next message.
 */
#include "platform/net/HTTPBodyDecoder.h"

#include <algorithm>

#include "platform/foundation/Strings.h"
#include "platform/net/HTTPHeadParser.h"
#include "platform/net/HTTPHeaderFields.h"

namespace pf::net {
namespace {

// Largest Content-Length or chunk size accepted; anything above it is an error rather than a count
// the rest of the code must carry.
constexpr std::uint64_t kMaxLength = std::uint64_t(1) << 62;

// The one length all Content-Length values agree on, nullopt when absent;
// `bad` when one is not a plain decimal number or they differ.
std::optional<std::uint64_t> contentLength(const HTTPMessage& m, bool& bad) {
    // Every Content-Length field may itself be a comma list, so "5, 5" or two fields of "5" give
    // 5, while "5, 6" is bad.
    bad = false;
    std::optional<std::uint64_t> length;
    for (const std::string& field : m.headers().values("Content-Length")) {
        for (const std::string& piece : split(field, ",")) {
            std::string t = trim(piece);
            // At most 19 digits keeps the sum below 2^64: nineteen nines is about 1.0e19, under
            // about 1.8e19. The loop below therefore never overflows before the kMaxLength check;
            // a blank piece is bad too.
            if (t.empty() || t.size() > 19) {
                bad = true;
                return std::nullopt;
            }
            std::uint64_t v = 0;
            for (char c : t) {
                if (c < '0' || c > '9') {
                    bad = true;
                    return std::nullopt;
                }
                v = v * 10 + static_cast<std::uint64_t>(c - '0');
            }
            // Leading zeros are allowed ("007" is 7). Repeats must agree with the first value
            // seen.
            if (v > kMaxLength || (length && *length != v)) {
                bad = true;
                return std::nullopt;
            }
            length = v;
        }
    }
    return length;
}

// True when the last transfer coding named is "chunked"; `present` when the
// field exists at all.
bool isChunked(const HTTPMessage& m, bool& present) {
    // value() joins repeated Transfer-Encoding fields with ", ", so they read as one list. "gzip,
    // chunked" is chunked, while "chunked, gzip" is present but not chunked.
    std::optional<std::string> te = m.headers().value("Transfer-Encoding");
    present = te.has_value();
    if (!te) return false;
    std::vector<std::string> codings = split(*te, ",");
    return !codings.empty() && equalsIgnoringCase(trim(codings.back()), "chunked");
}

}  // namespace

std::optional<std::uint64_t> HTTPBodyDecoder::parseChunkSizeLine(std::string_view line) {
    // chunk-size [ chunk-ext ], RFC 9112 section 7.1: hex digits from the
    // first byte, then only ";" extensions with optional blanks around.
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    // -1 marks a byte that is not a hex digit and ends the size.
    auto hexValue = [](char h) {
        return (h >= '0' && h <= '9')   ? h - '0'
               : (h >= 'a' && h <= 'f') ? h - 'a' + 10
               : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                        : -1;
    };
    // Blanks stand only around ";" and "=", never at the end.
    if (!line.empty() && isBlank(line.back())) return std::nullopt;
    std::size_t i = 0;
    std::uint64_t v = 0;
    std::size_t significant = 0;
    // Zeros before the first nonzero digit are not counted, so "00000000000000000001a" is 26.
    // Seventeen significant digits would need more than 64 bits, so refusing them keeps v from
    // overflowing.
    while (i < line.size() && hexValue(line[i]) >= 0) {
        if (v != 0 || line[i] != '0') ++significant;
        if (significant > 16) return std::nullopt;
        v = v * 16 + static_cast<std::uint64_t>(hexValue(line[i]));
        ++i;
    }
    // No digit at all, such as a line starting with ";" or a blank, is no size.
    if (i == 0) return std::nullopt;
    auto skipBlanks = [&] {
        while (i < line.size() && isBlank(line[i])) ++i;
    };
    // Reads one run of header-name characters; false when none were there.
    auto token = [&] {
        const std::size_t start = i;
        while (i < line.size() && HTTPHeaderFields::isValidName(line.substr(i, 1))) ++i;
        return i > start;
    };
    // Each round takes one ";name" or ";name=value" extension, where the value is a token or a
    // quoted string. For example, "1a ; a=b;c=\"x\\\"y\"" yields 26, and the extensions are
    // checked but dropped.
    while (true) {
        skipBlanks();
        if (i == line.size()) return v;
        if (line[i] != ';') return std::nullopt;
        ++i;
        skipBlanks();
        if (!token()) return std::nullopt;
        skipBlanks();
        if (i < line.size() && line[i] == '=') {
            ++i;
            skipBlanks();
            if (i < line.size() && line[i] == '"') {
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    const char c = line[i++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    if (c == '\\') {
                        // A backslash skips the byte after it; a backslash as the last byte leaves
                        // the string open.
                        if (i == line.size()) return std::nullopt;
                        ++i;
                    }
                }
                if (!closed) return std::nullopt;
            } else if (!token()) {
                return std::nullopt;
            }
        }
    }
}

// Length 0 is complete at once, so decode takes nothing. A chunked body starts by waiting for its
// first size line.
HTTPBodyDecoder::HTTPBodyDecoder(Framing framing, std::uint64_t length) : framing_(framing), length_(length) {
    switch (framing) {
    case Framing::None: state_ = State::Done; break;
    case Framing::Length:
        remaining_ = length;
        state_ = length == 0 ? State::Done : State::Data;
        break;
    case Framing::Chunked: state_ = State::SizeLine; break;
    case Framing::UntilClose: state_ = State::Data; break;
    }
}

std::optional<HTTPBodyDecoder> HTTPBodyDecoder::forResponse(std::string_view requestMethod, const HTTPMessage& response,
                                                            std::string* error) {
    // These replies never have a body, whatever their framing fields say.
    int code = response.statusCode();
    if (equalsIgnoringCase(requestMethod, "HEAD") || (code >= 100 && code < 200) || code == 204 || code == 304)
        return HTTPBodyDecoder(Framing::None, 0);
    // A 2xx to CONNECT turns the connection into a tunnel, so the bytes after the head are not a
    // body.
    if (equalsIgnoringCase(requestMethod, "CONNECT") && code >= 200 && code < 300)
        return HTTPBodyDecoder(Framing::None, 0);
    bool tePresent = false;
    // Transfer-Encoding outranks Content-Length. A final coding other than chunked has no length
    // of its own, so the body runs until the peer closes.
    if (isChunked(response, tePresent)) return HTTPBodyDecoder(Framing::Chunked, 0);
    if (tePresent) return HTTPBodyDecoder(Framing::UntilClose, 0);
    bool bad = false;
    std::optional<std::uint64_t> length = contentLength(response, bad);
    if (bad) {
        if (error) *error = "the reply's Content-Length is not one decimal number";
        return std::nullopt;
    }
    if (length) return HTTPBodyDecoder(Framing::Length, *length);
    return HTTPBodyDecoder(Framing::UntilClose, 0);
}

// A server cannot wait for a client to close, so a request body must end by chunks or length, and
// a request with neither has no body.
std::optional<HTTPBodyDecoder> HTTPBodyDecoder::forRequest(const HTTPMessage& request, std::string* error) {
    bool tePresent = false;
    if (isChunked(request, tePresent)) return HTTPBodyDecoder(Framing::Chunked, 0);
    if (tePresent) {
        if (error) *error = "a request's transfer coding must end in chunked";
        return std::nullopt;
    }
    bool bad = false;
    std::optional<std::uint64_t> length = contentLength(request, bad);
    if (bad) {
        if (error) *error = "the request's Content-Length is not one decimal number";
        return std::nullopt;
    }
    return HTTPBodyDecoder(length ? Framing::Length : Framing::None, length.value_or(0));
}

void HTTPBodyDecoder::fail(std::string text) {
    state_ = State::Error;
    errorText_ = std::move(text);
}

// The return value tells the caller where the next message starts in `in`.
std::size_t HTTPBodyDecoder::decode(std::string_view in, std::string& out) {
    if (state_ == State::Done || state_ == State::Error) return 0;
    if (framing_ == Framing::UntilClose) {
        out.append(in);
        bodyBytes_ += in.size();
        return in.size();
    }
    if (framing_ == Framing::Length) {
        // The smaller of the two always fits size_t because in.size() does.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, in.size()));
        out.append(in.substr(0, n));
        remaining_ -= n;
        bodyBytes_ += n;
        if (remaining_ == 0) state_ = State::Done;
        return n;
    }
    return decodeChunked(in, out);
}

std::size_t HTTPBodyDecoder::decodeChunked(std::string_view in, std::string& out) {
    std::size_t pos = 0;
    // Stops at Done or Error even with bytes left, so a pipelined next message is not swallowed.
    while (pos < in.size() && state_ != State::Done && state_ != State::Error) {
        switch (state_) {
        case State::Data: {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, in.size() - pos));
            out.append(in.substr(pos, n));
            pos += n;
            remaining_ -= n;
            bodyBytes_ += n;
            if (remaining_ == 0) state_ = State::DataEnd;
            break;
        }
        case State::SizeLine:
        case State::DataEnd:
        case State::Trailer: {
            // Framing lines arrive a byte at a time into line_ until their LF, so a line split
            // across calls is joined here.
            char c = in[pos++];
            if (c != '\n') {
                line_.push_back(c);
                if (state_ == State::SizeLine && line_.size() > kMaxChunkLineBytes)
                    return fail("a chunk-size line is longer than " + std::to_string(kMaxChunkLineBytes) + " bytes"), pos;
                // After a chunk's data only a single CR may come before the LF; any other byte
                // means the data ran past its stated size.
                if (state_ == State::DataEnd && (line_.size() > 1 || c != '\r'))
                    return fail("chunk data is longer than its size"), pos;
                // Counts trailer bytes other than LFs against the head limit across every trailer
                // line.
                if (state_ == State::Trailer && ++trailerBytes_ > HTTPHeadParser::kMaxHeadBytes)
                    return fail("the trailers are too long"), pos;
                break;
            }
            // Every framing line ends with CR LF: a bare LF could be read
            // otherwise by another program on the way.
            if (line_.empty() || line_.back() != '\r') return fail("a framing line does not end with CR LF"), pos;
            line_.pop_back();
            // line_ is cleared after the move because a moved-from string's contents are not
            // specified.
            std::string line = std::move(line_);
            line_.clear();
            // With the final CR gone, any CR or NUL still inside the line is refused.
            if (line.find_first_of(std::string_view("\r\0", 2)) != std::string::npos)
                return fail("a control character in a framing line"), pos;
            if (state_ == State::DataEnd) {
                state_ = State::SizeLine;
                break;
            }
            if (state_ == State::Trailer) {
                // Trailer fields are only counted, not kept; the blank line ends the body.
                if (line.empty()) {
                    state_ = State::Done;
                } else if (++trailerLines_ > HTTPHeadParser::kMaxFields) {
                    return fail("too many trailer fields"), pos;
                }
                break;
            }
            std::optional<std::uint64_t> v = parseChunkSizeLine(line);
            if (!v) return fail("malformed chunk size"), pos;
            // parseChunkSizeLine admits up to 2^64-1, which is wider than this limit.
            if (*v > kMaxLength) return fail("chunk size out of range"), pos;
            // A zero-size chunk is the last one and is followed by trailers.
            if (*v == 0) {
                state_ = State::Trailer;
            } else {
                remaining_ = *v;
                state_ = State::Data;
            }
            break;
        }
        default: break;
        }
    }
    return pos;
}

// Nothing changes once Done or Error is reached, so a close after a complete body is fine.
void HTTPBodyDecoder::peerClosed() {
    if (state_ == State::Done || state_ == State::Error) return;
    if (framing_ == Framing::UntilClose) {
        state_ = State::Done;
        return;
    }
    fail("the connection closed before the body was complete");
}

}  // namespace pf::net
