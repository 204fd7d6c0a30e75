/*
 * Reads an HTTP/1.x message head from pieces of bytes. feed appends to buffer_ until it finds the
 * blank line that ends the head, then calls parse, which splits the lines, checks the request or
 * status line and adds each field to message_. Complete and Error both make feed refuse further
 * bytes until reset. feed's return count tells the caller where the body's bytes begin.
 */
#include "platform/net/HTTPHeadParser.h"

#include <string_view>
#include <vector>

#include "platform/net/HTTPHeaderFields.h"

namespace pf::net {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/1.0" or "HTTP/1.1" (any single-digit minor of major 1).
bool isHTTP1Version(std::string_view v) {
    // "HTTP/1.0" and "HTTP/1.1" pass, while "HTTP/2.0" and "HTTP/1.10" fail.
    return v.size() == 8 && v.substr(0, 7) == "HTTP/1." && isDigit(v[7]);
}

// Only SP and HTAB are trimmed.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Must be called before reading the next message's head on the same connection.
void HTTPHeadParser::reset() {
    state_ = State::NeedMore;
    buffer_.clear();
    errorText_.clear();
    message_ = HTTPMessage();
}

void HTTPHeadParser::fail(std::string text) {
    state_ = State::Error;
    errorText_ = std::move(text);
    // The buffered bytes are dropped at once; the state stays Error until reset.
    buffer_.clear();
}

std::size_t HTTPHeadParser::feed(std::string_view data) {
    if (state_ != State::NeedMore) return 0;
    // A request may be preceded by blank lines (RFC 9112 2.2).
    std::size_t skipped = 0;
    // Skipped bytes are included in the return count, so the caller drops them with the rest of
    // what was taken.
    if (kind_ == Kind::Request && buffer_.empty()) {
        while (skipped < data.size() && (data[skipped] == '\r' || data[skipped] == '\n')) ++skipped;
        data.remove_prefix(skipped);
    }
    // Backing up three bytes finds an end marker split across two feeds, such as a buffer ending
    // "\r\n\r" followed by a piece starting "\n".
    const std::size_t searchFrom = buffer_.size() >= 3 ? buffer_.size() - 3 : 0;
    // Outside Error, buffer_ never holds more than kMaxHeadBytes, so room cannot underflow. Taking
    // one extra byte lets an oversize head fail instead of waiting forever.
    std::size_t room = kMaxHeadBytes - buffer_.size();
    std::size_t take = std::min(room + 1, data.size());
    buffer_.append(data.substr(0, take));
    // A peer that does not speak HTTP is known by its first bytes; no need
    // to wait for a blank line that may never come.
    if (kind_ == Kind::Response) {
        // Only the bytes present are compared, so "HT" waits for more while "XY" fails at once.
        std::size_t n = std::min<std::size_t>(buffer_.size(), 5);
        if (buffer_.compare(0, n, std::string_view("HTTP/").substr(0, n)) != 0) {
            fail("the reply is not HTTP");
            return skipped + take;
        }
    } else if (!buffer_.empty() && !HTTPHeaderFields::isValidName(buffer_.substr(0, 1))) {
        fail("the request is not HTTP");
        return skipped + take;
    }
    // The head ends at the first empty line: "\n\n" or "\n\r\n".
    for (std::size_t i = searchFrom; i < buffer_.size(); ++i) {
        if (buffer_[i] != '\n') continue;
        std::size_t end = 0;
        // "\r\n\r\n" matches through its first LF followed by CR LF.
        if (i + 1 < buffer_.size() && buffer_[i + 1] == '\n') end = i + 2;
        else if (i + 2 < buffer_.size() && buffer_[i + 1] == '\r' && buffer_[i + 2] == '\n') end = i + 3;
        if (!end) continue;
        // used counts this piece's bytes up to the head's end. For example, 10 bytes buffered, 20
        // taken and the end at 25 give used 15; the rest belong to the body.
        std::size_t before = buffer_.size() - take;
        std::size_t used = end - before;
        // Drops the body bytes appended past the end of the head.
        buffer_.resize(end);
        parse();
        return skipped + used;
    }
    // Reached only without an end marker; the extra byte taken above is what pushes the size past
    // the limit.
    if (buffer_.size() > kMaxHeadBytes) {
        fail("the message head is longer than " + std::to_string(kMaxHeadBytes) + " bytes");
        return skipped + take;
    }
    return skipped + take;
}

void HTTPHeadParser::parse() {
    std::vector<std::string_view> lines;
    std::string_view all(buffer_);
    while (!all.empty()) {
        // Lines are split at LF and one trailing CR is removed, so both line endings are read
        // alike.
        std::size_t nl = all.find('\n');
        std::string_view line = all.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        all.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return fail("the message head is empty");

    std::string_view first = lines[0];
    if (first.find('\r') != std::string_view::npos || first.find('\0') != std::string_view::npos)
        return fail("control character in the first line");
    if (kind_ == Kind::Response) {
        std::size_t sp = first.find(' ');
        std::string_view version = first.substr(0, sp);
        if (!isHTTP1Version(version)) return fail("not an HTTP/1.x status line");
        std::string_view rest = sp == std::string_view::npos ? std::string_view() : first.substr(sp + 1);
        // The status code is exactly three digits followed by a blank or the end of the line; any
        // reason phrase is kept as written.
        if (rest.size() < 3 || !isDigit(rest[0]) || !isDigit(rest[1]) || !isDigit(rest[2]) ||
            (rest.size() > 3 && rest[3] != ' '))
            return fail("the status code is not three digits");
        // For "HTTP/1.1 404 Not Found", this gives 4*100 + 0*10 + 4 = 404.
        int code = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
        // Only 100-599 are statuses: a reply outside says nothing that can be trusted.
        if (code < 100) return fail("status code below 100");
        if (code > 599) return fail("status code above 599");
        message_ = HTTPMessage::parsedResponse(code, std::string(first), std::string(version));
    } else {
        std::size_t sp1 = first.find(' ');
        std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : first.find(' ', sp1 + 1);
        // There must be exactly two spaces, so a target containing a blank is refused.
        if (sp2 == std::string_view::npos || first.find(' ', sp2 + 1) != std::string_view::npos)
            return fail("the request line is not \"METHOD target version\"");
        std::string_view method = first.substr(0, sp1);
        std::string_view target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string_view version = first.substr(sp2 + 1);
        if (!HTTPHeaderFields::isValidName(method) || target.empty() || !isHTTP1Version(version))
            return fail("malformed request line");
        message_ = HTTPMessage::parsedRequest(std::string(method), std::string(target), std::string(version));
    }

    std::string name, value;
    bool have = false;
    std::size_t count = 0;
    // Stores the pending field, if there is one. Fields are held back until the next non-folded
    // line so that folded continuations can still join them.
    auto flush = [&]() -> bool {
        if (!have) return true;
        if (++count > kMaxFields) {
            fail("more than " + std::to_string(kMaxFields) + " header fields");
            return false;
        }
        // add can still refuse the field, for example for a value that add's own checks reject.
        if (!message_.headers().add(name, std::string(trimBlanks(value)))) {
            fail("invalid header field \"" + name + "\"");
            return false;
        }
        have = false;
        return true;
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos)
            return fail("control character in a header field");
        if (line.front() == ' ' || line.front() == '\t') {
            if (!have) return fail("a folded line without a field");
            // A folded line is joined to the previous value with one blank, and its own
            // surrounding blanks are trimmed.
            value += " " + std::string(trimBlanks(line));
            continue;
        }
        if (!flush()) return;
        std::size_t colon = line.find(':');
        // A colon at position 0 means an empty name.
        if (colon == std::string_view::npos || colon == 0) return fail("a header line without a name");
        name = std::string(line.substr(0, colon));
        if (!HTTPHeaderFields::isValidName(name)) return fail("invalid header name \"" + name + "\"");
        value = std::string(line.substr(colon + 1));
        have = true;
    }
    if (!flush()) return;
    // The buffer is released once the message holds copies of its parts.
    message_.setHeaderComplete(true);
    buffer_.clear();
    state_ = State::Complete;
}

}  // namespace pf::net
