#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/NetErrors.h"
#include "tests/platform/net/NetTestSupport.h"
#include "tests/support/net/StaticResolver.h"
#include "tests/support/net/TestServer.h"

using namespace pf::net;
using namespace tabulink::test;

namespace {

using HTTPReadStreamTest = NetTest;

// A body whose length is not known in advance: it goes out chunked.
class UnsizedBody : public BodySource {
public:
    explicit UnsizedBody(std::string bytes) : bytes_(std::move(bytes)) {}
    long read(std::uint8_t* buffer, std::size_t max) override {
        std::size_t n = std::min({max, bytes_.size() - offset_, std::size_t(3)});
        std::copy_n(bytes_.data() + offset_, n, buffer);
        offset_ += n;
        return static_cast<long>(n);
    }
    std::optional<std::uint64_t> length() const override { return std::nullopt; }

private:
    std::string bytes_;
    std::size_t offset_ = 0;
};

}  // namespace

TEST_F(HTTPReadStreamTest, GetReadsTheHeadAndTheBody) {
    TestServer server;
    server.on("/hello", TestReply::text(200, "hello, world"));
    Outcome o = runExchange(makeStream("GET", server.url("/hello?x=1")));
    ASSERT_FALSE(o.error) << o.error.localizedDescription;
    ASSERT_TRUE(o.head);
    EXPECT_EQ(o.head->statusCode(), 200);
    EXPECT_EQ(o.head->statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(o.head->headerField("content-type"), std::optional<std::string>("text/plain; charset=utf-8"));
    EXPECT_EQ(o.body, "hello, world");
    EXPECT_TRUE(o.ended);
    ASSERT_EQ(server.requestCount(), 1u);
    RecordedRequest r = server.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/hello?x=1");
    EXPECT_EQ(r.header("Host"), std::optional<std::string>("127.0.0.1:" + std::to_string(server.port())));
    EXPECT_EQ(r.peerPort, o.localPort);
}

TEST_F(HTTPReadStreamTest, PostSendsItsBodyAndCountsTheBytesWritten) {
    TestServer server;
    server.on("/form", TestReply::text(201, "made"));
    auto sized = makeStream("POST", server.url("/form"), BodySource::fromData("To=%2B15551234&Body=hi"));
    Outcome o = runExchange(sized);
    ASSERT_FALSE(o.error) << o.error.localizedDescription;
    EXPECT_EQ(o.head->statusCode(), 201);
    EXPECT_EQ(o.bytesWritten, 22u);
    // Unknown length: chunked on the wire, whole at the server.
    auto unsized = makeStream("PUT", server.url("/form"), std::make_shared<UnsizedBody>("abcdefghij"));
    Outcome p = runExchange(unsized);
    ASSERT_FALSE(p.error) << p.error.localizedDescription;
    EXPECT_EQ(p.bytesWritten, 10u);
    auto records = server.requests();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].body, "To=%2B15551234&Body=hi");
    EXPECT_EQ(records[0].header("Content-Length"), std::optional<std::string>("22"));
    EXPECT_EQ(records[1].body, "abcdefghij");
    EXPECT_EQ(records[1].header("Transfer-Encoding"), std::optional<std::string>("chunked"));
}

// A small body goes out in one write with its head, a larger one after it;
// either way the server gets it whole and every byte of it is counted once.
TEST_F(HTTPReadStreamTest, BodiesOfEverySizeArriveWholeAndAreCountedOnce) {
    TestServer server;
    server.on("/p", TestReply::text(200, "ok"));
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(8 * 1024), std::size_t(8 * 1024 + 1),
                             std::size_t(300 * 1000)}) {
        SCOPED_TRACE(size);
        std::string body(size, '\0');
        for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
        Outcome o = runExchange(makeStream("POST", server.url("/p"), BodySource::fromData(body)));
        ASSERT_FALSE(o.error) << o.error.localizedDescription;
        EXPECT_EQ(o.bytesWritten, size);
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back().body, body);
    }
}

TEST_F(HTTPReadStreamTest, ABodyNeverRunsPastItsContentLength) {
    TestServer server;
    server.on("/p", TestReply::text(200, "ok"));
    auto message = HTTPMessage::request("POST", urlOf(server.url("/p")));
    message->setHeaderField("Content-Length", "3");
    Outcome o = runExchange(HTTPReadStream::create(*message, BodySource::fromData("abcGET /smuggled HTTP/1.1\r\n\r\n")));
    ASSERT_FALSE(o.error) << o.error.localizedDescription;
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].body, "abc");

    message->setHeaderField("Content-Length", "10");
    Outcome shortBody = runExchange(HTTPReadStream::create(*message, BodySource::fromData("abc")));
    EXPECT_EQ(shortBody.error.domain, kCFNetworkErrorDomain);
    EXPECT_EQ(shortBody.error.code, kHTTPErrorParseFailure);
}

TEST_F(HTTPReadStreamTest, FramingOfReplies) {
    TestServer server;
    TestReply chunked = TestReply::text(200, "chunked body here");
    chunked.chunked = true;
    chunked.chunkSize = 4;
    TestReply untilClose = TestReply::text(200, "until the end");
    untilClose.omitContentLength = true;
    TestReply interim = TestReply::text(200, "after 1xx");
    interim.interim = {100, 103};
    TestReply noContent;
    noContent.status = 204;
    TestReply notModified;
    notModified.status = 304;
    notModified.headers.emplace_back("Content-Length", "50");  // describes the cached body; none follows
    TestReply gzip = TestReply::text(200, std::string(2000, 'z'));
    gzip.gzip = true;
    const struct {
        const char* name;
        const char* method;
        TestReply reply;
        int status;
        std::string body;
    } cases[] = {
        {"chunked", "GET", chunked, 200, "chunked body here"},
        {"until close", "GET", untilClose, 200, "until the end"},
        {"interim replies skipped", "GET", interim, 200, "after 1xx"},
        {"HEAD has no body", "HEAD", TestReply::text(200, "not sent"), 200, ""},
        {"204", "GET", noContent, 204, ""},
        {"304 with a length", "GET", notModified, 304, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("/case", c.reply);
        // Replies without a body must not make the stream wait for one: the
        // connection stays open and no limit is reached.
        Outcome o = runExchange(makeStream(c.method, server.url("/case"), nullptr, 5));
        ASSERT_FALSE(o.error) << o.error.localizedDescription;
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.head->statusCode(), c.status);
        EXPECT_EQ(o.body, c.body);
        EXPECT_LT(elapsed(), 1);
    }
    // A gzip reply comes as it was sent: inflating is the caller's.
    server.on("/gz", gzip);
    Outcome z = runExchange(makeStream("GET", server.url("/gz")));
    ASSERT_FALSE(z.error);
    EXPECT_EQ(z.head->headerField("Content-Encoding"), std::optional<std::string>("gzip"));
    EXPECT_EQ(static_cast<unsigned char>(z.body[0]), 0x1f);
    EXPECT_LT(z.body.size(), 2000u);
}

// Interim replies are taken up to a bound; a peer that sends them without
// end is a bad server, not one to wait for.
TEST_F(HTTPReadStreamTest, InterimRepliesAreBounded) {
    TestServer server;
    const struct {
        const char* name;
        int interim;
        bool ok;
    } cases[] = {
        {"none", 0, true},
        {"exactly the bound", HTTPReadStream::kMaxInterimReplies, true},
        {"one past the bound", HTTPReadStream::kMaxInterimReplies + 1, false},
        {"a flood", 5000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestReply reply = TestReply::text(200, "final");
        reply.interim.assign(static_cast<std::size_t>(c.interim), 102);
        server.on("/case", reply);
        Outcome o = runExchange(makeStream("GET", server.url("/case")));
        if (c.ok) {
            ASSERT_FALSE(o.error) << o.error.localizedDescription;
            EXPECT_EQ(o.body, "final");
        } else {
            EXPECT_EQ(o.error.domain, kCFNetworkErrorDomain);
            EXPECT_EQ(o.error.code, kURLErrorBadServerResponse);
            EXPECT_NE(o.error.localizedDescription.find("interim"), std::string::npos) << o.error.localizedDescription;
        }
    }
}

TEST_F(HTTPReadStreamTest, KeepAliveReusesTheConnectionOfTheSameID) {
    TestServer server;
    server.on("/a", TestReply::text(200, "A"));
    Outcome first = runExchange(makeStream("GET", server.url("/a"), nullptr, 7));
    Outcome second = runExchange(makeStream("GET", server.url("/a"), nullptr, 7));
    Outcome otherID = runExchange(makeStream("GET", server.url("/a"), nullptr, 8));
    Outcome noID = runExchange(makeStream("GET", server.url("/a")));
    for (const Outcome* o : {&first, &second, &otherID, &noID}) ASSERT_FALSE(o->error) << o->error.localizedDescription;
    EXPECT_FALSE(first.reused);
    EXPECT_TRUE(second.reused);
    EXPECT_FALSE(otherID.reused);
    auto r = server.requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].peerPort, r[1].peerPort);
    EXPECT_EQ(r[1].indexOnConnection, 2);
    EXPECT_NE(r[2].peerPort, r[0].peerPort);
    EXPECT_EQ(server.connectionCount(), 3);
    // The id-8 connection waits in the pool; the one without id was closed.
    EXPECT_EQ(ConnectionPool::shared().idleCount(), 2u);
}

TEST_F(HTTPReadStreamTest, AConnectionIsNotKeptAfterCloseOrWithoutLength) {
    TestServer server;
    TestReply closing = TestReply::text(200, "bye");
    closing.keepAlive = false;
    TestReply untilClose = TestReply::text(200, "bye");
    untilClose.omitContentLength = true;
    TestReply http10;
    http10.raw = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    for (const TestReply& reply : {closing, untilClose, http10}) {
        server.on("/x", reply);
        Outcome o = runExchange(makeStream("GET", server.url("/x"), nullptr, 3));
        ASSERT_FALSE(o.error) << o.error.localizedDescription;
        EXPECT_EQ(ConnectionPool::shared().idleCount(), 0u);
    }
}

TEST_F(HTTPReadStreamTest, AStaleIdleConnectionIsReplacedNotUsed) {
    TestServer server;
    TestReply quietClose = TestReply::text(200, "once");
    quietClose.idleCloseAfter = 0;  // no "Connection: close": the client keeps it
    server.on("/s", quietClose);
    Outcome first = runExchange(makeStream("GET", server.url("/s"), nullptr, 9));
    ASSERT_FALSE(first.error);
    EXPECT_EQ(ConnectionPool::shared().idleCount(), 1u);
    ASSERT_TRUE(pf::RunLoop::current().runUntil([&] { return server.openConnectionCount() == 0; }, 5));
    server.on("/s", TestReply::text(200, "twice"));
    Outcome second = runExchange(makeStream("GET", server.url("/s"), nullptr, 9));
    ASSERT_FALSE(second.error) << second.error.localizedDescription;
    EXPECT_FALSE(second.reused);
    EXPECT_EQ(second.body, "twice");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(HTTPReadStreamTest, IdleKeepAliveCloseOnTheServersClock) {
    TestServer server;
    TestReply r = TestReply::text(200, "x");
    r.idleCloseAfter = 5;
    server.on("/k", r);
    ASSERT_FALSE(runExchange(makeStream("GET", server.url("/k"), nullptr, 4)).error);
    pf::Clock::sleepFor(2);
    Outcome soon = runExchange(makeStream("GET", server.url("/k"), nullptr, 4));
    ASSERT_FALSE(soon.error);
    EXPECT_TRUE(soon.reused);
    pf::Clock::sleepFor(60);  // the server has closed it meanwhile (virtual time)
    Outcome late = runExchange(makeStream("GET", server.url("/k"), nullptr, 4));
    ASSERT_FALSE(late.error) << late.error.localizedDescription;
    EXPECT_FALSE(late.reused);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(HTTPReadStreamTest, FaultsOnAFreshConnectionAreNeverCalledRetryable) {
    TestServer server;
    auto with = [](auto change) {
        TestReply r = TestReply::text(200, std::string(100, 'b'));
        change(r);
        return r;
    };
    TestReply bigHead;
    bigHead.raw = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(70 * 1024, 'h') + "\r\n\r\n";
    TestReply badStatus;
    badStatus.raw = "HTTP/1.1 2xx OK\r\n\r\n";
    TestReply badChunk;
    badChunk.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n";
    TestReply switching;
    switching.raw = "HTTP/1.1 101 Switching Protocols\r\n\r\n";
    TestReply badLength;
    badLength.raw = "HTTP/1.1 200 OK\r\nContent-Length: 3, 4\r\n\r\nabcd";
    const struct {
        const char* name;
        TestReply reply;
        const char* domain;
        long code;
    } cases[] = {
        {"closed without reply", with([](TestReply& r) { r.closeWithoutReply = true; }), kCFNetworkErrorDomain, kHTTPErrorConnectionLost},
        {"reset without reply", with([](TestReply& r) { r.reset = true; }), kCFNetworkErrorDomain, kHTTPErrorConnectionLost},
        {"closed after the head", with([](TestReply& r) { r.closeAfterHead = true; }), kCFNetworkErrorDomain, kHTTPErrorConnectionLost},
        {"truncated in the body", with([](TestReply& r) { r.truncateAt = 60; }), kCFNetworkErrorDomain, kHTTPErrorConnectionLost},
        {"truncated in the status line", with([](TestReply& r) { r.truncateAt = 5; }), kCFNetworkErrorDomain, kHTTPErrorConnectionLost},
        {"truncated chunks", with([](TestReply& r) { r.chunked = true; r.chunkSize = 10; r.truncateAt = 80; }), kCFNetworkErrorDomain, kHTTPErrorConnectionLost},
        {"oversized head", bigHead, kCFNetworkErrorDomain, kURLErrorBadServerResponse},
        {"malformed status", badStatus, kCFNetworkErrorDomain, kURLErrorBadServerResponse},
        {"malformed chunk size", badChunk, kCFNetworkErrorDomain, kURLErrorBadServerResponse},
        {"unasked protocol switch", switching, kCFNetworkErrorDomain, kURLErrorBadServerResponse},
        {"conflicting lengths", badLength, kCFNetworkErrorDomain, kURLErrorBadServerResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("/f", c.reply);
        Outcome o = runExchange(makeStream("POST", server.url("/f"), BodySource::fromData("x=1")));
        EXPECT_FALSE(o.ended);
        EXPECT_EQ(o.error.domain, c.domain);
        EXPECT_EQ(o.error.code, c.code) << o.error.localizedDescription;
        EXPECT_TRUE(o.error.userInfo[kErrorKeyRequestSent].boolValue());
        EXPECT_FALSE(o.error.userInfo[kErrorKeyReusedConnection].boolValue());
    }
}

TEST_F(HTTPReadStreamTest, AReusedConnectionLostBeforeAnyReplyByteIsConnectionLost) {
    TestServer server;
    TestReply closeNext = TestReply::text(200, "x");
    closeNext.closeWithoutReply = true;
    TestReply resetNext = TestReply::text(200, "x");
    resetNext.reset = true;
    for (const TestReply& fault : {closeNext, resetNext}) {
        server.onSequence("/r", {TestReply::text(200, "first"), fault});
        ASSERT_FALSE(runExchange(makeStream("GET", server.url("/r"), nullptr, 11)).error);
        Outcome o = runExchange(makeStream("GET", server.url("/r"), nullptr, 11));
        ASSERT_TRUE(o.error);
        EXPECT_TRUE(o.error.userInfo[kErrorKeyReusedConnection].boolValue());
        EXPECT_EQ(o.error.domain, kCFNetworkErrorDomain);
        EXPECT_EQ(o.error.code, kURLErrorNetworkConnectionLost) << o.error.localizedDescription;
    }
}

TEST_F(HTTPReadStreamTest, SilenceTricklesAndDelaysCostOnlyClockTime) {
    TestServer server;
    TestReply silent;
    silent.silent = true;
    server.on("/silent", silent);
    Outcome quiet = runExchange(makeStream("GET", server.url("/silent")), 60);
    EXPECT_FALSE(quiet.finished);
    EXPECT_GE(elapsed(), 60);

    TestReply slow = TestReply::text(200, "late");
    slow.delay = 30;
    server.on("/slow", slow);
    const double before = pf::Clock::now();
    Outcome late = runExchange(makeStream("GET", server.url("/slow")));
    ASSERT_FALSE(late.error);
    EXPECT_EQ(late.body, "late");
    EXPECT_GE(pf::Clock::now() - before, 30);

    TestReply trickle = TestReply::text(200, std::string(200, 't'));
    trickle.trickleBytes = 50;
    trickle.trickleInterval = 2;
    server.on("/trickle", trickle);
    const double start = pf::Clock::now();
    Outcome t = runExchange(makeStream("GET", server.url("/trickle")));
    ASSERT_FALSE(t.error) << t.error.localizedDescription;
    EXPECT_EQ(t.body, std::string(200, 't'));
    EXPECT_GE(pf::Clock::now() - start, 8);  // about 270 bytes in steps of 50, two seconds apart
}

TEST_F(HTTPReadStreamTest, EventsComeOnlyFromTheLoopAndTheClientMayDropTheStream) {
    TestServer server;
    server.on("/big", TestReply::text(200, std::string(1 << 20, 'q')));
    auto stream = makeStream("GET", server.url("/big"));
    int events = 0;
    std::size_t got = 0;
    bool dropped = false;
    stream->setClient(kStreamEventOpenCompleted | kStreamEventHasBytesAvailable | kStreamEventEndEncountered |
                          kStreamEventErrorOccurred,
                      [&](HTTPReadStream& s, StreamEvent e) {
                          ++events;
                          if (e != kStreamEventHasBytesAvailable) return;
                          std::uint8_t buf[1000];  // small reads: the stream must keep reporting
                          long n = s.read(buf, sizeof buf);
                          if (n > 0) got += static_cast<std::size_t>(n);
                          if (got >= 500000) {
                              stream.reset();  // the last reference, inside the event
                              dropped = true;
                          }
                      });
    auto loop = pf::RunLoop::currentShared();
    stream->scheduleInRunLoop(loop, pf::kDefaultRunLoopMode);
    ASSERT_TRUE(stream->open());
    EXPECT_EQ(events, 0);  // nothing inside open()
    ASSERT_TRUE(loop->runUntil([&] { return dropped; }, 60));
    EXPECT_GE(got, 500000u);
    // Nothing more comes for the dropped stream.
    const int seen = events;
    loop->runUntil([] { return false; }, 1);
    EXPECT_EQ(events, seen);
}

TEST_F(HTTPReadStreamTest, BodyBytesAreHeldBackUntilRead) {
    TestServer server;
    server.on("/big", TestReply::text(200, std::string(3 << 20, 'w')));
    auto stream = makeStream("GET", server.url("/big"));
    bool announced = false;
    stream->setClient(kStreamEventHasBytesAvailable, [&](HTTPReadStream&, StreamEvent) { announced = true; });
    auto loop = pf::RunLoop::currentShared();
    stream->scheduleInRunLoop(loop, pf::kDefaultRunLoopMode);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(loop->runUntil([&] { return announced; }, 30));
    loop->runUntil([] { return false; }, 2);  // let the server push what it can
    // Unread, the stream holds no more than its buffer.
    EXPECT_LE(stream->responseBytesReceived(), HTTPReadStream::kMaxBufferedBody + 64 * 1024);
    std::string all;
    std::uint8_t buf[65536];
    ASSERT_TRUE(loop->runUntil(
        [&] {
            long n;
            while ((n = stream->read(buf, sizeof buf)) > 0) all.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
            return stream->status() == StreamStatus::AtEnd;
        },
        60));
    EXPECT_EQ(all.size(), 3u << 20);
    stream->close();
}

TEST_F(HTTPReadStreamTest, ConnectFailuresAndNames) {
    // A port nobody listens on.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int closedPort = ntohs(a.sin_port);
    ::close(fd);
    Outcome refused = runExchange(makeStream("GET", "http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    EXPECT_EQ(refused.error.domain, kCFNetworkErrorDomain);
    EXPECT_EQ(refused.error.code, kURLErrorCannotConnectToHost);
    EXPECT_EQ(refused.error.userInfo[kErrorKeyPOSIXCode].integerValue(), kPOSIXConnectionRefused);

    TestServer server;
    server.on("/n", TestReply::text(200, "named"));
    auto resolver = std::make_shared<StaticResolver>(std::map<std::string, std::vector<std::string>>{
        {"sms.test", {"127.0.0.1"}}});
    Resolver::setShared(resolver);
    Outcome named = runExchange(makeStream("GET", "http://sms.test:" + std::to_string(server.port()) + "/n"));
    ASSERT_FALSE(named.error) << named.error.localizedDescription;
    EXPECT_EQ(named.body, "named");
    EXPECT_EQ(server.requests()[0].header("Host"), std::optional<std::string>("sms.test:" + std::to_string(server.port())));
    Outcome unknown = runExchange(makeStream("GET", "http://nowhere.test/"));
    EXPECT_EQ(unknown.error.code, kURLErrorCannotFindHost);
    EXPECT_EQ(resolver->lookups(), (std::vector<std::string>{"sms.test", "nowhere.test"}));

    auto ftp = HTTPReadStream::create(HTTPMessage(), nullptr);
    EXPECT_FALSE(ftp->open());
    EXPECT_EQ(ftp->error().code, kURLErrorUnsupportedURL);
}

TEST_F(HTTPReadStreamTest, ProxyCredentialsNeverReachTheServer) {
    TestServer server;
    server.on("/p", TestReply::text(200, "ok"));
    auto message = HTTPMessage::request("GET", urlOf(server.url("/p")));
    message->setHeaderField("Proxy-Authorization", "Basic c2VjcmV0OnNlY3JldA==");
    message->setHeaderField("X-Kept", "yes");
    ASSERT_FALSE(runExchange(HTTPReadStream::create(*message)).error);
    auto r = server.requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].header("Proxy-Authorization"));
    EXPECT_EQ(r[0].header("X-Kept"), std::optional<std::string>("yes"));
}
