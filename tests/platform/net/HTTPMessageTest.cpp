/*
 * Tests the HTTP/1.x message layer. HTTPHeaderFields keeps fields in order and looks them up
 * without regard to case, and HTTPMessage builds and writes request heads. HTTPHeadParser reads a
 * head from bytes fed in any split and reports NeedMore, Complete or Error. HTTPBodyDecoder picks
 * a body framing from the request method and the response head, then strips that framing. The
 * parser and decoder tests check the count of bytes taken, so bytes after a head or body stay for
 * the next reader, and that size limits turn endless input into an error.
 */
#include <gtest/gtest.h>

#include "platform/net/HTTPBodyDecoder.h"
#include "platform/net/HTTPHeadParser.h"
#include "platform/net/HTTPMessage.h"

using namespace pf::net;

// set replaces the first field of that name in place and drops any later ones, while add appends
// another field; names match without regard to case.
TEST(HTTPHeaderFields, KeepOrderAndCaseAndReplaceWithoutRegardToCase) {
    HTTPHeaderFields h;
    EXPECT_TRUE(h.set("X-First", "1"));
    EXPECT_TRUE(h.set("content-type", "text/plain"));
    EXPECT_TRUE(h.add("Set-Cookie", "a=1"));
    EXPECT_TRUE(h.add("set-cookie", "b=2"));
    EXPECT_TRUE(h.set("Content-Type", "application/json"));  // replaces in place, keeps the first name's case
    ASSERT_EQ(h.fields().size(), 4u);
    EXPECT_EQ(h.fields()[0], (HTTPHeaderFields::Field{"X-First", "1"}));
    EXPECT_EQ(h.fields()[1], (HTTPHeaderFields::Field{"content-type", "application/json"}));
    // value joins repeated fields with ", ", whereas values keeps them apart.
    EXPECT_EQ(h.value("SET-COOKIE"), std::optional<std::string>("a=1, b=2"));
    EXPECT_EQ(h.values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    // Two Set-Cookie fields become one, keeping the first one's position.
    EXPECT_TRUE(h.set("Set-Cookie", "c=3"));  // the second of that name goes
    EXPECT_EQ(h.values("set-cookie"), (std::vector<std::string>{"c=3"}));
    // remove matches names without regard to case, like the lookups.
    h.remove("X-FIRST");
    EXPECT_FALSE(h.contains("x-first"));
    EXPECT_EQ(h.value("missing"), std::nullopt);
}

// set and add each return false and store nothing for a value holding CR, LF or NUL, or for a name
// that is empty or holds a blank, a colon or a line break.
TEST(HTTPHeaderFields, RefuseLineBreaksAndBadNames) {
    const struct { const char* name; std::string value; bool ok; } cases[] = {
        {"X-Ok", "plain value", true},
        {"X-Ok", "", true},
        {"X-Evil", "a\r\nInjected: yes", false},
        {"X-Evil", "a\nb", false},
        {"X-Evil", "a\rb", false},
        {"X-Evil", std::string("a\0b", 3), false},
        {"Bad Name", "v", false},
        {"Bad:Name", "v", false},
        {"", "v", false},
        {"Bad\r\nName", "v", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPHeaderFields h;
        EXPECT_EQ(h.set(c.name, c.value), c.ok);
        EXPECT_EQ(h.add(c.name, c.value), c.ok);
        // After a refused set and add the fields stay empty; an accepted pair leaves at least one
        // field.
        EXPECT_EQ(h.empty(), !c.ok);
    }
}

TEST(HTTPMessage, WritesTheRequestHeadWithHostFirst) {
    auto m = HTTPMessage::request("POST", *URL::parse("http://user:pw@example.com:8080/send?to=1#frag"));
    ASSERT_TRUE(m);
    m->setHeaderField("Content-Type", "application/x-www-form-urlencoded");
    m->setHeaderField("Content-Length", "3");
    // The request line carries only the path and query; user info and fragment are dropped. Host
    // comes first, with the non-default port 8080, ahead of the fields set before.
    EXPECT_EQ(m->serializedRequestHead(),
              "POST /send?to=1 HTTP/1.1\r\nHost: example.com:8080\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\n");
    // A proxy gets the absolute form, without credentials or fragment.
    const std::string proxied = m->serializedRequestHead(true);
    // Passing true selects the absolute form of the target, used toward a proxy.
    EXPECT_EQ(proxied.substr(0, proxied.find("\r\n")), "POST http://example.com:8080/send?to=1 HTTP/1.1");

    auto v6 = HTTPMessage::request("GET", *URL::parse("https://[::1]:443/"), kHTTPVersion1_0);
    ASSERT_TRUE(v6);
    // The default https port 443 is left out of Host, and the IPv6 literal keeps its brackets.
    EXPECT_EQ(v6->serializedRequestHead(), "GET / HTTP/1.0\r\nHost: [::1]\r\n\r\n");

    // request returns nothing for a method containing a blank, a scheme other than http or https,
    // a URL without a host, or an HTTP version it does not write.
    EXPECT_FALSE(HTTPMessage::request("GE T", *URL::parse("http://h/")));
    EXPECT_FALSE(HTTPMessage::request("GET", *URL::parse("ftp://h/")));
    EXPECT_FALSE(HTTPMessage::request("GET", *URL::parse("http:///nohost")));
    EXPECT_FALSE(HTTPMessage::request("GET", *URL::parse("http://h/"), "HTTP/2"));
}

namespace {

// One row of the response-head table; status is checked only when state is Complete.
struct HeadCase {
    const char* name;
    std::string bytes;
    HTTPHeadParser::State state;
    int status;
};

}  // namespace

// Each row is fed in one piece to a fresh response parser. The status rows show that only
// three-digit codes from 100 to 599 are taken. A bare LF ends a line here, and a folded
// continuation line is accepted only after a field. "HTT" may still become a status line and
// waits, while bytes that cannot start one fail at once, blank line or not.
TEST(HTTPHeadParser, ReadsResponseHeads) {
    const HeadCase cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", HTTPHeadParser::State::Complete, 200},
        {"bare LF", "HTTP/1.0 404 Not Found\nA: b\n\n", HTTPHeadParser::State::Complete, 404},
        {"no reason", "HTTP/1.1 204\r\n\r\n", HTTPHeadParser::State::Complete, 204},
        {"folded", "HTTP/1.1 200 OK\r\nX: a\r\n  b\r\n\r\n", HTTPHeadParser::State::Complete, 200},
        {"incomplete", "HTTP/1.1 200 OK\r\nA: b\r\n", HTTPHeadParser::State::NeedMore, 0},
        {"not http", "SSH-2.0-OpenSSH\r\n\r\n", HTTPHeadParser::State::Error, 0},
        {"http/2", "HTTP/2 200\r\n\r\n", HTTPHeadParser::State::Error, 0},
        {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", HTTPHeadParser::State::Error, 0},
        {"status 099", "HTTP/1.1 099 X\r\n\r\n", HTTPHeadParser::State::Error, 0},
        {"status 599, the last", "HTTP/1.1 599 X\r\n\r\n", HTTPHeadParser::State::Complete, 599},
        {"status 600", "HTTP/1.1 600 X\r\n\r\n", HTTPHeadParser::State::Error, 0},
        {"status 999", "HTTP/1.1 999 OK\r\n\r\n", HTTPHeadParser::State::Error, 0},
        {"space before colon", "HTTP/1.1 200 OK\r\nBad : x\r\n\r\n", HTTPHeadParser::State::Error, 0},
        {"no colon", "HTTP/1.1 200 OK\r\nnocolon\r\n\r\n", HTTPHeadParser::State::Error, 0},
        {"fold first", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", HTTPHeadParser::State::Error, 0},
        {"bare CR in value", "HTTP/1.1 200 OK\r\nA: b\rc\r\n\r\n", HTTPHeadParser::State::Error, 0},
        {"TLS bytes without a blank line", std::string("\x16\x03\x03\x00\x7a\x02", 6), HTTPHeadParser::State::Error, 0},
        {"first bytes of a status line", "HTT", HTTPHeadParser::State::NeedMore, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPHeadParser p(HTTPHeadParser::Kind::Response);
        // The count returned by feed is not needed here, since only the state and status are
        // checked.
        p.feed(c.bytes);
        EXPECT_EQ(p.state(), c.state);
        if (c.state == HTTPHeadParser::State::Complete) {
            EXPECT_EQ(p.message().statusCode(), c.status);
        }
    }
}

TEST(HTTPHeadParser, TakesOnlyTheHeadEvenInOneByteSteps) {
    const std::string reply = "HTTP/1.1 200 OK\r\nX-A: 1\r\nX-B:  two  \r\n\r\nBODY";
    HTTPHeadParser p(HTTPHeadParser::Kind::Response);
    std::size_t taken = 0;
    // Feeding stops at Complete, so "BODY" is never offered, and taken sums the bytes each
    // one-byte piece used.
    for (std::size_t i = 0; i < reply.size() && p.state() == HTTPHeadParser::State::NeedMore; ++i)
        taken += p.feed(std::string_view(reply).substr(i, 1));
    ASSERT_EQ(p.state(), HTTPHeadParser::State::Complete);
    EXPECT_EQ(reply.substr(taken), "BODY");
    EXPECT_EQ(p.message().statusLine(), "HTTP/1.1 200 OK");
    // Blanks around a field value are dropped, so "  two  " is read as "two".
    EXPECT_EQ(p.message().headerField("x-b"), std::optional<std::string>("two"));
    EXPECT_TRUE(p.message().isHeaderComplete());
    // In one piece the same.
    HTTPHeadParser q(HTTPHeadParser::Kind::Response);
    // feed returns the bytes taken, so substr of that count is what follows the head.
    EXPECT_EQ(reply.substr(q.feed(reply)), "BODY");
}

TEST(HTTPHeadParser, BoundsTheHeadAndTheFieldCount) {
    {
        HTTPHeadParser p(HTTPHeadParser::Kind::Response);
        // A field that never ends passes kMaxHeadBytes and must give Error, instead of NeedMore
        // forever.
        std::string endless = "HTTP/1.1 200 OK\r\nX: " + std::string(HTTPHeadParser::kMaxHeadBytes, 'a');
        p.feed(endless);
        EXPECT_EQ(p.state(), HTTPHeadParser::State::Error);
    }
    auto withFields = [](std::size_t n) {
        std::string s = "HTTP/1.1 200 OK\r\n";
        for (std::size_t i = 0; i < n; ++i) s += "F" + std::to_string(i) + ": v\r\n";
        return s + "\r\n";
    };
    HTTPHeadParser atLimit(HTTPHeadParser::Kind::Response);
    // Exactly kMaxFields fields are accepted, and one more is refused.
    atLimit.feed(withFields(HTTPHeadParser::kMaxFields));
    EXPECT_EQ(atLimit.state(), HTTPHeadParser::State::Complete);
    HTTPHeadParser past(HTTPHeadParser::Kind::Response);
    past.feed(withFields(HTTPHeadParser::kMaxFields + 1));
    EXPECT_EQ(past.state(), HTTPHeadParser::State::Error);
}

TEST(HTTPHeadParser, ReadsRequestLines) {
    HTTPHeadParser p(HTTPHeadParser::Kind::Request);
    // An empty line before the request line is skipped.
    p.feed("\r\nGET /a?b HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_EQ(p.state(), HTTPHeadParser::State::Complete);
    EXPECT_EQ(p.message().method(), "GET");
    EXPECT_EQ(p.message().target(), "/a?b");
    // Refused: a request line without a version, a target with a blank in it, and a method holding
    // "(".
    for (const char* bad : {"GET /a\r\n\r\n", "GET /a b HTTP/1.1\r\n\r\n", "G(T / HTTP/1.1\r\n\r\n"}) {
        SCOPED_TRACE(bad);
        HTTPHeadParser q(HTTPHeadParser::Kind::Request);
        q.feed(bad);
        EXPECT_EQ(q.state(), HTTPHeadParser::State::Error);
    }
}

namespace {

// Uses add for every pair, so names given twice stay separate fields, as the differing-lengths row
// needs.
HTTPMessage responseWith(int status, std::vector<std::pair<std::string, std::string>> fields) {
    HTTPMessage m = HTTPMessage::response(status, "X");
    for (auto& [n, v] : fields) m.headers().add(n, v);
    return m;
}

}  // namespace

// forResponse takes the request method, because a HEAD response or a 200 to CONNECT has no body
// whatever its fields say; 204 and 304 have none either. Chunked as the last coding outranks
// Content-Length, and a Transfer-Encoding not ending in chunked falls back to reading until close.
// Equal repeated lengths fold to one, while differing, signed, hex or overflowing lengths are
// refused.
TEST(HTTPBodyDecoder, ChoosesTheFramingFromTheHead) {
    using F = HTTPBodyDecoder::Framing;
    const struct {
        const char* name;
        const char* method;
        HTTPMessage response;
        bool ok;
        F framing;
        std::uint64_t length;
    } cases[] = {
        {"length", "GET", responseWith(200, {{"Content-Length", "12"}}), true, F::Length, 12},
        {"repeated equal lengths", "GET", responseWith(200, {{"Content-Length", "5, 5"}}), true, F::Length, 5},
        {"chunked wins over length", "GET", responseWith(200, {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}), true, F::Chunked, 0},
        {"gzip then chunked", "GET", responseWith(200, {{"Transfer-Encoding", "gzip, chunked"}}), true, F::Chunked, 0},
        {"unknown coding", "GET", responseWith(200, {{"Transfer-Encoding", "gzip"}}), true, F::UntilClose, 0},
        {"nothing", "GET", responseWith(200, {}), true, F::UntilClose, 0},
        {"HEAD", "HEAD", responseWith(200, {{"Content-Length", "100"}}), true, F::None, 0},
        {"204", "GET", responseWith(204, {{"Content-Length", "100"}}), true, F::None, 0},
        {"304", "GET", responseWith(304, {}), true, F::None, 0},
        {"CONNECT 200", "CONNECT", responseWith(200, {}), true, F::None, 0},
        {"differing lengths", "GET", responseWith(200, {{"Content-Length", "5"}, {"Content-Length", "6"}}), false, F::None, 0},
        {"signed length", "GET", responseWith(200, {{"Content-Length", "-1"}}), false, F::None, 0},
        {"hex length", "GET", responseWith(200, {{"Content-Length", "0x10"}}), false, F::None, 0},
        {"huge length", "GET", responseWith(200, {{"Content-Length", "99999999999999999999"}}), false, F::None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // On refusal, why holds the reason, printed with the failed assertion.
        auto d = HTTPBodyDecoder::forResponse(c.method, c.response, &why);
        ASSERT_EQ(d.has_value(), c.ok) << why;
        if (!d) continue;
        EXPECT_EQ(d->framing(), c.framing);
        EXPECT_EQ(d->length(), c.length);
    }
}

TEST(HTTPBodyDecoder, TakesOffChunkFraming) {
    // Default initializers let rows set only the flags that apply, so "unfinished" is neither
    // complete nor in error.
    const struct {
        const char* name = {};
        std::string framed = {};
        bool complete = {};
        bool error = {};
        const char* body = {};
        std::size_t leftover = {};  // bytes not taken (the next message)
    } cases[] = {
        {.name = "two chunks", .framed = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", .complete = true,
         .body = "hello world", .leftover = 0},
        {.name = "extension and upper-case hex", .framed = "A;name=v\r\n0123456789\r\n0\r\n\r\n", .complete = true,
         .body = "0123456789", .leftover = 0},
        {.name = "trailers", .framed = "3\r\nabc\r\n0\r\nX-Sum: 1\r\nX-Two: 2\r\n\r\n", .complete = true, .body = "abc",
         .leftover = 0},
        {.name = "quoted extension", .framed = "3 ; a = \"x;\\\"y\" ;b\r\nabc\r\n0\r\n\r\n", .complete = true,
         .body = "abc", .leftover = 0},
        {.name = "leading zeros", .framed = "0003\r\nabc\r\n00\r\n\r\n", .complete = true, .body = "abc",
         .leftover = 0},
        {.name = "bare LF after the size", .framed = "3\nabc\r\n0\r\n\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "bare LF after the data", .framed = "3\r\nabc\n0\r\n\r\n", .error = true, .body = "abc",
         .leftover = 0},
        {.name = "bare LF after a trailer", .framed = "3\r\nabc\r\n0\r\nX: 1\n\r\n", .error = true, .body = "abc",
         .leftover = 0},
        {.name = "bare LF at the end", .framed = "3\r\nabc\r\n0\r\n\n", .error = true, .body = "abc", .leftover = 0},
        {.name = "a CR inside the size line", .framed = "3\r;a\r\nabc\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "a blank before the size", .framed = " 3\r\nabc\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "a blank after the size", .framed = "3 \r\nabc\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "a sign", .framed = "+3\r\nabc\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "a hex prefix", .framed = "0x3\r\nabc\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "text after the size", .framed = "3abcz\r\nabc\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "an extension without a name", .framed = "3;\r\nabc\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "an extension value left open", .framed = "3;a=\"x\r\nabc\r\n", .error = true, .body = "",
         .leftover = 0},
        {.name = "something else at the end of the data", .framed = "3\r\nabcX\n", .error = true, .body = "abc",
         .leftover = 0},
        {.name = "next message stays", .framed = "1\r\na\r\n0\r\n\r\nHTTP/1.1 200", .complete = true, .body = "a",
         .leftover = 12},
        {.name = "unfinished", .framed = "5\r\nhel", .body = "hel", .leftover = 0},
        {.name = "bad hex", .framed = "zz\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "empty size", .framed = "\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "data longer than size", .framed = "2\r\nabc\r\n", .error = true, .body = "ab", .leftover = 0},
        {.name = "size overflow", .framed = "fffffffffffffffff\r\n", .error = true, .body = "", .leftover = 0},
        {.name = "endless size line", .framed = std::string(HTTPBodyDecoder::kMaxChunkLineBytes + 1, '1'),
         .error = true, .body = "", .leftover = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPBodyDecoder d(HTTPBodyDecoder::Framing::Chunked, 0);
        std::string body;
        // decode appends the decoded bytes to body and returns how many input bytes it took; data
        // read before an error stays in body, so "data longer than size" yields "ab".
        std::size_t taken = d.decode(c.framed, body);
        EXPECT_EQ(d.isComplete(), c.complete);
        EXPECT_EQ(d.hasError(), c.error);
        EXPECT_EQ(body, c.body);
        if (!c.error) {
            // Worked: in "next message stays", the 12 bytes "HTTP/1.1 200" after the last chunk
            // are left untaken.
            EXPECT_EQ(c.framed.size() - taken, c.leftover);
        }
        // Byte by byte gives the same body.
        if (!c.error) {
            HTTPBodyDecoder e(HTTPBodyDecoder::Framing::Chunked, 0);
            std::string b2;
            // Byte-by-byte feeding stops at completion, so bytes meant for the next message are
            // never offered.
            for (std::size_t i = 0; i < c.framed.size() && !e.isComplete(); ++i) e.decode(c.framed.substr(i, 1), b2);
            EXPECT_EQ(b2, c.body);
        }
    }
}

TEST(HTTPBodyDecoder, LengthAndCloseFraming) {
    HTTPBodyDecoder d(HTTPBodyDecoder::Framing::Length, 4);
    std::string body;
    // With length 4, only "abcd" is taken from "abcdef" and "ef" is left.
    EXPECT_EQ(d.decode("abcdef", body), 4u);
    EXPECT_TRUE(d.isComplete());
    EXPECT_EQ(body, "abcd");

    HTTPBodyDecoder short_(HTTPBodyDecoder::Framing::Length, 10);
    short_.decode("abc", body);
    // The peer closing before the declared length arrives is an error.
    short_.peerClosed();
    EXPECT_TRUE(short_.hasError());

    HTTPBodyDecoder untilClose(HTTPBodyDecoder::Framing::UntilClose, 0);
    std::string all;
    untilClose.decode("everything", all);
    // Close-delimited framing cannot know where the body ends, so it is complete only once
    // peerClosed is called.
    EXPECT_FALSE(untilClose.isComplete());
    untilClose.peerClosed();
    EXPECT_TRUE(untilClose.isComplete());
    EXPECT_EQ(all, "everything");
}
