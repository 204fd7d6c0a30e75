// The HTTP server on loopback: byte ranges, pipelined and keep-alive
// requests ("Connection: close" ends one), the replies 400, 401, 404, 405,
// 408, 413, 503 and 505, Basic and Digest authentication (the RFC 2617 example),
// files that climb out of the root, and the bounds on lines, connections and
// idle peers (the last on the virtual clock, with no bytes in flight).
#include "upload/HSConnection.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "upload/HSDataAdditions.h"
#include "upload/HSDataResponse.h"
#include "upload/HSNumberAdditions.h"
#include "upload/HSServer.h"
#include "upload/RLSocket.h"
#include "tests/support/TestSupport.h"
#include "tests/upload/LoopbackClient.h"

namespace fs = std::filesystem;
using tabulink::test::LoopbackClient;
using tabulink::test::ParsedResponse;

namespace {

// A connection that takes POST and PUT and answers with what it received.
class EchoConnection : public HSConnection {
public:
    using HSConnection::HSConnection;
    // Adds POST and PUT to whatever the base connection allows; any other method still goes to the
    // base, so DELETE is expected to get 405.
    bool supportsMethod_atPath(const std::string& method, const std::string& path) override {
        return method == "POST" || method == "PUT" || HSConnection::supportsMethod_atPath(method, path);
    }
    // Chunks of one body are appended in the order they come, so a body split across reads is
    // echoed whole.
    void processDataChunk(const std::string& chunk) override { body_ += chunk; }
    // GET and HEAD keep serving files from the root; any other accepted method gets "got <byte
    // count>:<body>", e.g. "hello" gives "got 5:hello" and an empty body gives "got 0:".
    std::shared_ptr<HSResponse> httpResponseForMethod_URI(const std::string& method, const std::string& path) override {
        if (method == "GET" || method == "HEAD") return HSConnection::httpResponseForMethod_URI(method, path);
        auto r = std::make_shared<HSDataResponse>("got " + std::to_string(body_.size()) + ":" + body_);
        // Emptied after each reply so the next request on a kept-alive connection starts from
        // nothing.
        body_.clear();
        return r;
    }

private:
    std::string body_;
};

// The RFC 2617 example's user behind every path.
template <bool Digest>
class GuardedConnection : public EchoConnection {
public:
    using EchoConnection::EchoConnection;
    // One counter per instantiation: GuardedConnection<true> and GuardedConnection<false> count
    // separately, each across all of its connections.
    static inline int chunksSeen = 0;
    // Every path is guarded, so even a GET of a file needs credentials.
    bool isPasswordProtected(const std::string&) override { return true; }
    bool useDigestAccessAuthentication() override { return Digest; }
    std::string realm() override { return "testrealm@host.com"; }
    // Only "Mufasa" has a password; any other user is unknown and cannot pass.
    std::optional<std::string> passwordForUser(const std::string& user) override {
        if (user == "Mufasa") return std::string("Circle Of Life");
        return std::nullopt;
    }
    // A fixed nonce, the example's own, so the example's precomputed response digest matches the
    // challenge.
    std::string generateNonce() override { return "dcd98b7102dd2f0e8b11d0f600bfb0c093"; }
    void processDataChunk(const std::string& chunk) override {
        ++chunksSeen;
        EchoConnection::processDataChunk(chunk);
    }
};

// Byte i is 'a' + i % 26 (byte 27 is 'b'), so a range shifted by anything but a multiple of 26
// differs from the expected substring.
std::string fileBytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// Each case gets a temporary directory holding a root with data.bin (1000 bytes) and
// dir/index.html, and secret.txt beside the root, outside it.
class HSServerTest : public testing::Test {
protected:
    void SetUp() override {
        root = dir.path() / "root";
        fs::create_directories(root / "dir");
        content = fileBytes(1000);
        tabulink::test::writeFileBytes(root / "data.bin", content);
        tabulink::test::writeFileBytes(root / "dir" / "index.html", "<p>index</p>");
        // Written to the root's parent, so only a path that escapes the root can reach it.
        tabulink::test::writeFileBytes(dir.path() / "secret.txt", "outside the root");
    }
    void TearDown() override {
        // Stopped here so that a case that ends early on a failed assertion still shuts the server
        // down.
        if (server) server->stop();
    }

    // The template argument picks the connection class the server builds for each accepted peer;
    // ASSERT_TRUE returns from this function on failure, and the case goes on with no server.
    template <class Connection = HSConnection>
    void startServer() {
        server = HSServer::create();
        server->setConnectionClass<Connection>();
        server->setDocumentRoot(root.string());
        // Port 0 lets the system choose a free port; clients read it back through server->port().
        server->setPort(0);
        pf::Error error;
        ASSERT_TRUE(server->start(&error)) << error.localizedDescription;
    }

    // One request on a new connection; its one reply.
    ParsedResponse ask(const std::string& request, bool head = false) {
        // A new connection for each request, so a case that closes its connection cannot touch the
        // next one.
        LoopbackClient client(server->port());
        client.send(request);
        // The set names, by position, the replies that answer a HEAD, so their Content-Length is
        // not waited for as a body; a HEAD request is always the first and only one here.
        const std::set<std::size_t> heads = head ? std::set<std::size_t>{0} : std::set<std::size_t>{};
        EXPECT_TRUE(client.waitForResponses(1, 20, heads));
        auto replies = client.responses(heads);
        // Interim 1xx replies are passed over and the first final one returned; with none, an
        // empty ParsedResponse comes back.
        for (const auto& r : replies)
            if (r.status >= 200) return r;
        return {};
    }

    tabulink::test::TempDir dir;
    fs::path root;
    std::string content;
    std::shared_ptr<HSServer> server;
};

// `extra` holds whole header lines, each with its own CRLF; the last CRLF here ends the head.
std::string get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: test\r\n" + extra + "\r\n";
}

// --- Ranges ------------------------------------------------------------------------

TEST_F(HSServerTest, RangesOfAThousandByteFile) {
    startServer();
    const struct {
        const char* range;
        int status;
        const char* contentRange;  // "" for none
        // The expected body is content.substr(from, length): "bytes=-100" asks for the last 100
        // bytes, so from 900 and length 100; the 200 cases expect all 1000.
        std::size_t from, length;  // the bytes that come
    } cases[] = {
        {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
        {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=900-", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=5", 206, "bytes 5-5/1000", 5, 1},
        {"bytes=900-5000", 206, "bytes 900-999/1000", 900, 100},  // past the end: clamped
        {"bytes=0-99,50-149", 200, "", 0, 1000},                  // overlapping: the whole
        {"items=0-5", 200, "", 0, 1000},
        {"0-5", 200, "", 0, 1000},
        {"bytes=1000-", 200, "", 0, 1000},  // nothing there to send
        {"bytes=-2000", 200, "", 0, 1000},
        {"bytes=x-5", 200, "", 0, 1000},
        {"bytes=10-5", 200, "", 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const ParsedResponse r = ask(get("/data.bin", std::string("Range: ") + c.range + "\r\n"));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.headers.value("Content-Range").value_or(""), c.contentRange);
        EXPECT_EQ(r.body, content.substr(c.from, c.length));
        // Expected on every reply, whether it sends a range or the whole file.
        EXPECT_EQ(r.headers.value("Accept-Ranges").value_or(""), "bytes");
    }
}

// Two ranges that do not overlap come as multipart/byteranges; the boundary is read from
// Content-Type and the whole body rebuilt from it.
TEST_F(HSServerTest, TwoRangesComeAsMultipartByteranges) {
    startServer();
    const ParsedResponse r = ask(get("/data.bin", "Range: bytes=0-99,100-199\r\n"));
    ASSERT_EQ(r.status, 206);
    const std::string type = r.headers.value("Content-Type").value_or("");
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    const std::string boundary = type.substr(prefix.size());
    // Each part opens with CRLF, "--" and the boundary, then its Content-Range line and a blank
    // line, then its bytes; "--" after the last boundary closes the body.
    const std::string expected = "\r\n--" + boundary + "\r\nContent-Range: bytes 0-99/1000\r\n\r\n" +
                                 content.substr(0, 100) + "\r\n--" + boundary +
                                 "\r\nContent-Range: bytes 100-199/1000\r\n\r\n" + content.substr(100, 100) +
                                 "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(r.body, expected);
}

// --- Keep-alive, pipelining, versions ----------------------------------------------

TEST_F(HSServerTest, PipelinedAndKeptAliveRequestsAreAllAnswered) {
    startServer();
    LoopbackClient client(server->port());
    // Three requests in one write, the HEAD second, so the server must split them itself and
    // answer in order.
    client.send(get("/data.bin", "Range: bytes=0-9\r\n") + "HEAD /data.bin HTTP/1.1\r\nHost: t\r\n\r\n" +
                get("/dir/"));
    // Position 1 is the HEAD reply, whose Content-Length of 1000 has no body behind it.
    ASSERT_TRUE(client.waitForResponses(3, 20, {1}));
    auto replies = client.responses({1});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].body, content.substr(0, 10));
    EXPECT_EQ(replies[1].status, 200);
    EXPECT_EQ(replies[1].headers.value("Content-Length"), "1000");
    EXPECT_TRUE(replies[1].body.empty());
    EXPECT_EQ(replies[2].body, "<p>index</p>");
    // The same connection goes on serving.
    client.send(get("/data.bin"));
    ASSERT_TRUE(client.waitForResponses(4, 20, {1}));
    EXPECT_EQ(client.responses({1}).back().body, content);
    EXPECT_FALSE(client.closed());
    // All four replies came over the one connection the server counts.
    EXPECT_EQ(server->numberOfHTTPConnections(), 1u);
}

TEST_F(HSServerTest, HTTP10GetsA505AndTheConnectionCloses) {
    startServer();
    LoopbackClient client(server->port());
    client.send("GET /data.bin HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(client.waitForResponses(1));
    auto replies = client.responses();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 505);
    // A 505 with Content-Length 0 lets the peer know the reply has ended without waiting for more
    // bytes.
    EXPECT_EQ(replies[0].headers.value("Content-Length"), "0");
    // HTTP/1.0 ends its connection after each reply: the peer waits for the
    // end, not for more.
    EXPECT_EQ(replies[0].headers.value("Connection").value_or(""), "close");
    ASSERT_TRUE(client.waitForClose());
    EXPECT_EQ(client.responses().size(), 1u);
}

// --- Refusals ----------------------------------------------------------------------

TEST_F(HSServerTest, MalformedRequestsAndBodyLengthsAreRefused) {
    // EchoConnection so that POST and PUT are accepted and their bodies echoed.
    startServer<EchoConnection>();
    // The request line and Host only: each case adds its own headers and the blank line that ends
    // the head.
    const std::string post = "POST /x HTTP/1.1\r\nHost: t\r\n";
    // Each case gives the bytes sent, the status and body of the last reply, and whether the
    // server must close after it. The 20- and 21-digit lengths are past a 64-bit count (at most
    // 18446744073709551615, 20 digits), so they are refused rather than wrapped; 104857601 is one
    // byte over 100 MiB (104857600) and is expected to get 413.
    const struct {
        const char* name;
        std::string request;
        int status;
        bool closes;
        const char* body;
    } cases[] = {
        {"GET with a length", get("/data.bin", "Content-Length: 0\r\n"), 400, true, ""},
        {"POST without a length", post + "\r\n", 400, true, ""},
        {"21 digits", post + "Content-Length: 123456789012345678901\r\n\r\n", 400, true, ""},
        {"20 digits past 64 bits", post + "Content-Length: 99999999999999999999\r\n\r\n", 400, true, ""},
        {"a sign", post + "Content-Length: +5\r\n\r\nhello", 400, true, ""},
        {"negative", post + "Content-Length: -1\r\n\r\n", 400, true, ""},
        {"two numbers in one", post + "Content-Length: 5 5\r\n\r\nhello", 400, true, ""},
        {"two that differ", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400, true, ""},
        {"two that agree", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 200, false, "got 5:hello"},
        {"chunked", post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\nhello", 400, true, ""},
        {"no body: answered at once", post + "Content-Length: 0\r\n\r\n", 200, false, "got 0:"},
        {"the peer asks to close", post + "Connection: close\r\nContent-Length: 5\r\n\r\nhello", 200, true,
         "got 5:hello"},
        {"close among other options", post + "Connection: keep-alive, Close\r\nContent-Length: 0\r\n\r\n", 200,
         true, "got 0:"},
        {"over 100 MiB", post + "Content-Length: 104857601\r\n\r\n", 413, true, ""},
        {"unknown method", "DELETE /x HTTP/1.1\r\nHost: t\r\n\r\n", 405, true, ""},
        {"not HTTP", "\x01\x02\x03\r\n\r\n", 400, true, ""},
        // Lines end at LF alone too, and the body follows the head.
        {"a head of bare line feeds", "PUT /x HTTP/1.1\nHost: t\nContent-Length: 5\n\nhello\r\n", 200, false,
         "got 5:hello"},
        {"a GET of bare line feeds", "GET /nothing.bin HTTP/1.1\nHost: t\n\n", 404, false, ""},
        {"line ends of both kinds", "PUT /x HTTP/1.1\r\nHost: t\nContent-Length: 2\r\n\nhi", 200, false, "got 2:hi"},
        // An absolute-form target names its path here (RFC 9112 section 3.2.2).
        {"an absolute-form target", "GET http://test:80/dir/index.html HTTP/1.1\r\nHost: t\r\n\r\n", 200, false,
         "<p>index</p>"},
        {"blank lines before the request line", "\r\n\r\n" + post + "Content-Length: 2\r\n\r\nhi", 200, false,
         "got 2:hi"},
        {"missing file", get("/nothing.bin"), 404, false, ""},
        // Answered as soon as the request line is in: no head follows it.
        {"a request line without a version", "GET /data.bin\r\n", 400, true, ""},
        {"a request line of one word", "HELLO\r\n", 400, true, ""},
        {"HTTP/3.0", "GET /data.bin HTTP/3.0\r\n", 505, true, ""},
        {"HTTP/2's preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505, true, ""},
        {"no Host", "GET /data.bin HTTP/1.1\r\n\r\n", 400, true, ""},
        {"two Hosts that differ", get("/data.bin", "Host: other\r\n"), 400, true, ""},
        {"two Hosts alike", get("/data.bin", "Host: test\r\n"), 400, true, ""},
        {"a folded header line", get("/data.bin", "X-Note: one\r\n  and two\r\n"), 400, true, ""},
        {"a folded line with a tab", get("/data.bin", "X-Note: one\r\n\tand two\r\n"), 400, true, ""},
    };
    // Each case on its own connection, so one that closes leaves the others untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(server->port());
        client.send(c.request);
        ASSERT_TRUE(client.waitForResponses(1));
        auto replies = client.responses();
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies.back().status, c.status);
        EXPECT_EQ(replies.back().body, c.body);
        if (c.closes) {
            // A closing reply must say so in its head as well as end the connection.
            EXPECT_EQ(replies.back().headers.value("Connection").value_or(""), "close");
            EXPECT_TRUE(client.waitForClose());
        } else {
            // A short run of the loop, so that a close the server makes right after a kept-alive
            // reply would show.
            pf::RunLoop::main().runUntil([] { return false; }, 0.02);
            EXPECT_FALSE(client.closed());
        }
    }
}

TEST_F(HSServerTest, ExpectContinueGetsContinueBeforeTheBody) {
    startServer<EchoConnection>();
    LoopbackClient client(server->port());
    client.send("PUT /x HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    // Waits for any reply, which can be the interim one: the body is held back until 100 Continue
    // has come.
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return !client.responses().empty(); }, 20));
    EXPECT_EQ(client.responses()[0].status, 100);
    // Only now the body goes, and the final reply echoes it.
    client.send("hello");
    ASSERT_TRUE(client.waitForResponses(1));
    EXPECT_EQ(client.responses().back().body, "got 5:hello");
}

TEST_F(HSServerTest, APathThatClimbsOutOfTheRootIsNotFound) {
    // A directory link inside the root that points at the root's parent.
    fs::create_directory_symlink(dir.path(), root / "up");
    // A file link inside the root that points at the file outside it.
    fs::create_symlink(dir.path() / "secret.txt", root / "secret-link.txt");
    startServer();
    // Plain "..", ".." written as percent escapes, both links, an escaped NUL byte and an escape
    // that is not hex are each expected to get 404.
    for (const char* path : {"/../secret.txt", "/dir/../../secret.txt", "/%2e%2e/secret.txt", "/up/secret.txt",
                             "/secret-link.txt", "/dir/%00", "/%zz"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ask(get(path)).status, 404);
    }
    // Inside the root, a path with ".." that stays there is served.
    EXPECT_EQ(ask(get("/dir/../data.bin")).body, content);
}

TEST_F(HSServerTest, TooLongLinesAndTooManyLinesAreAnsweredThenClosed) {
    startServer();
    std::string tooManyLines = "GET /data.bin HTTP/1.1\r\n";
    // The request line and kMaxHeaderLines header lines, one more than the last case of this test
    // sends; it has no Host, and the expected 431 comes before that matters.
    for (int i = 0; i < HSConnection::kMaxHeaderLines; ++i) tooManyLines += "X-" + std::to_string(i) + ": y\r\n";
    // "GET /" is 5 bytes and " HTTP/1.1\r\n" is 11, so kMaxLineBytes - 16 letters make a line of
    // exactly kMaxLineBytes with its CRLF; kMaxLineBytes - 15 is one byte over.
    const std::string atTheLimit = "GET /" + std::string(HSConnection::kMaxLineBytes - 16, 'a') + " HTTP/1.1\r\n";
    ASSERT_EQ(atTheLimit.size(), static_cast<std::size_t>(HSConnection::kMaxLineBytes));
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"a request line one byte too long", "GET /" + std::string(HSConnection::kMaxLineBytes - 15, 'a') +
                                                 " HTTP/1.1\r\nHost: t\r\n\r\n", 414},
        {"a request line far too long", "GET /" + std::string(4 * HSConnection::kMaxLineBytes, 'a') +
                                            " HTTP/1.1\r\n\r\n", 414},
        {"a request line at the limit", atTheLimit + "Host: t\r\n\r\n", 404},
        {"a header line too long", get("/data.bin", "X-Long: " + std::string(HSConnection::kMaxLineBytes, 'b') + "\r\n"),
         431},
        {"too many header lines", tooManyLines + "\r\n", 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(server->port());
        client.send(c.request);
        ASSERT_TRUE(client.waitForResponses(1));
        EXPECT_EQ(client.responses()[0].status, c.status);
        // The 404 case keeps its connection, so there is no close to check.
        if (c.status == 404) continue;
        EXPECT_EQ(client.responses()[0].headers.value("Connection").value_or(""), "close");
        // The server drains until the peer has finished writing, then closes.
        client.shutdownWriting();
        EXPECT_TRUE(client.waitForClose());
    }
    {
        // One line fewer is still a request (its Host one of them).
        LoopbackClient client(server->port());
        std::string request = "GET /data.bin HTTP/1.1\r\nHost: t\r\n";
        // Host plus kMaxHeaderLines - 2 others makes kMaxHeaderLines - 1 header lines, one fewer
        // than the 431 case.
        for (int i = 0; i < HSConnection::kMaxHeaderLines - 2; ++i) request += "X-" + std::to_string(i) + ": y\r\n";
        client.send(request + "\r\n");
        ASSERT_TRUE(client.waitForResponses(1));
        EXPECT_EQ(client.responses()[0].status, 200);
    }
}

TEST_F(HSServerTest, PastThirtyTwoConnectionsTheRestGet503) {
    startServer();
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    // Fills the server to its bound; the clients only connect and send nothing.
    for (std::size_t i = 0; i < HSServer::kMaxConnections; ++i)
        clients.push_back(std::make_unique<LoopbackClient>(server->port()));
    // Connections are accepted on the loop, so it runs until the server counts all of them before
    // the next one comes.
    ASSERT_TRUE(pf::RunLoop::main().runUntil(
        [&] { return server->numberOfHTTPConnections() == HSServer::kMaxConnections; }, 20));
    // One past the bound: answered 503 rather than left waiting.
    LoopbackClient extra(server->port());
    extra.send(get("/data.bin"));
    ASSERT_TRUE(extra.waitForResponses(1));
    EXPECT_EQ(extra.responses()[0].status, 503);
    extra.shutdownWriting();  // the server drains until the peer is done, then closes
    EXPECT_TRUE(extra.waitForClose());
    // Those already in are served.
    clients[0]->send(get("/dir/index.html"));
    ASSERT_TRUE(clients[0]->waitForResponses(1));
    EXPECT_EQ(clients[0]->responses()[0].status, 200);
    // Once one leaves, a newcomer is served again.
    clients.pop_back();
    ASSERT_TRUE(pf::RunLoop::main().runUntil(
        [&] { return server->numberOfHTTPConnections() < HSServer::kMaxConnections; }, 20));
    LoopbackClient later(server->port());
    later.send(get("/dir/index.html"));
    ASSERT_TRUE(later.waitForResponses(1));
    EXPECT_EQ(later.responses()[0].status, 200);
}

// --- Authentication ----------------------------------------------------------------

TEST(HSDigest, TheRFC2617Example) {
    // The digest of the RFC 2617 example's values must equal the response given in that example.
    EXPECT_EQ(HSConnection::digestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                                           "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth"),
              "6629fae49393a05397450978507c4ef1");
}

TEST_F(HSServerTest, DigestAuthenticationWithTheRFC2617Example) {
    startServer<GuardedConnection<true>>();
    // Without credentials, the challenge names the realm, qop "auth" and the connection's fixed
    // nonce.
    const ParsedResponse challenge = ask(get("/dir/index.html"));
    EXPECT_EQ(challenge.status, 401);
    EXPECT_EQ(challenge.headers.value("WWW-Authenticate").value_or(""),
              "Digest realm=\"testrealm@host.com\", qop=\"auth\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"");
    // The example's Authorization header as it stands, opaque included; its response digest is the
    // one checked in HSDigest above.
    const std::string answer =
        "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, nc=00000001, "
        "cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
        "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n";
    LoopbackClient client(server->port());
    client.send(get("/dir/index.html", answer));
    ASSERT_TRUE(client.waitForResponses(1));
    EXPECT_EQ(client.responses()[0].status, 200);
    EXPECT_EQ(client.responses()[0].body, "<p>index</p>");
    // The same answer again is a replay: its count does not go up.
    client.send(get("/dir/index.html", answer));
    ASSERT_TRUE(client.waitForResponses(2));
    EXPECT_EQ(client.responses()[1].status, 401);
    // Another path with this answer does not pass either.
    EXPECT_EQ(ask(get("/data.bin", answer)).status, 401);
}

TEST_F(HSServerTest, BasicAuthenticationAndCredentialsCheckedBeforeAnyBody) {
    startServer<GuardedConnection<false>>();
    // Builds a Basic Authorization line from "user:password" encoded as base64.
    const auto basic = [](const std::string& credentials) {
        return "Authorization: Basic " + HSDataAdditions::base64Encoded(credentials) + "\r\n";
    };
    EXPECT_EQ(ask(get("/data.bin", basic("Mufasa:Circle Of Life"))).body, content);
    // The password differs only in case, and is expected to be refused with a Basic challenge
    // naming the realm.
    const ParsedResponse wrong = ask(get("/data.bin", basic("Mufasa:circle of life")));
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.headers.value("WWW-Authenticate").value_or(""), "Basic realm=\"testrealm@host.com\"");
    // Credentials without a colon carry no password and are expected to be refused.
    EXPECT_EQ(ask(get("/data.bin", basic("Mufasa"))).status, 401);

    // The counter is static and outlives requests and cases, so it starts again from zero for this
    // check.
    GuardedConnection<false>::chunksSeen = 0;
    LoopbackClient client(server->port());
    client.send("POST /x HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello");
    ASSERT_TRUE(client.waitForResponses(1));
    EXPECT_EQ(client.responses()[0].status, 401);
    EXPECT_TRUE(client.waitForClose());
    // No chunk reached the connection: the 401 came from the head alone, and the connection closed
    // without the body being handed on.
    EXPECT_EQ(GuardedConnection<false>::chunksSeen, 0);
}

// An absolute-form target keeps only its path and query: the scheme in any case, the user part and
// the port are dropped, a missing path becomes "/", and "*" stays as it is.
TEST(HSHelpers, TheOriginFormOfATarget) {
    const struct {
        const char* target;
        const char* originForm;
    } cases[] = {
        {"/a/b?c", "/a/b?c"},
        {"http://host:8081/TOKEN/", "/TOKEN/"},
        {"HTTP://Host/x?y=1", "/x?y=1"},
        {"https://host/x", "/x"},
        {"http://host", "/"},
        {"http://host?q", "/?q"},
        {"http://user@host:1/p", "/p"},
        {"*", "*"},
        {"ftp://host/x", "ftp://host/x"},  // not this server's scheme: left to the 404 it gets
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(HSConnection::originForm(c.target), c.originForm);
    }
}

TEST(HSHelpers, DigestsBase64AndNumbers) {
    // The well-known digests of the empty string (MD5) and of "abc" (SHA-1), both shown as
    // lowercase hex.
    EXPECT_EQ(HSDataAdditions::hexStringValue(HSDataAdditions::md5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(HSDataAdditions::hexStringValue(HSDataAdditions::sha1Digest("abc")),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    const struct {
        const char* text;
        const char* bytes;
    } decoded[] = {
        {"TXVmYXNhOkNpcmNsZSBPZiBMaWZl", "Mufasa:Circle Of Life"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"T W\nE=", "Ma"},   // characters outside the alphabet are skipped
        {"TWE", "Ma"},       // no padding
        {"TQ==TWE=", "MMa"},  // "=" ends a group
        {"", ""},
    };
    for (const auto& c : decoded) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HSDataAdditions::base64Decoded(c.text), c.bytes);
    }
    EXPECT_EQ(HSDataAdditions::base64Encoded("Ma"), "TWE=");
    const struct {
        const char* text;
        bool ok;
        std::uint64_t value;
    } numbers[] = {{"42", true, 42}, {"42abc", true, 42}, {" 7", true, 7}, {"abc", false, 0},
                   {"99999999999999999999", false, UINT64_MAX}};
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.text);
        // Starts at 1 so that each case shows what the parser writes: "abc" leaves 0 and the
        // 20-digit overflow leaves UINT64_MAX, both returning false; "42abc" gives 42 from its
        // leading digits.
        std::uint64_t value = 1;
        EXPECT_EQ(HSNumberAdditions::parseString_intoUInt64(c.text, &value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

// --- Idle peers, on the virtual clock ----------------------------------------------

class HSServerIdleTest : public HSServerTest {
protected:
    // The virtual clock goes in before the fixture's setup and out only after the server has
    // stopped in its teardown, so the server runs its whole life on it.
    void SetUp() override {
        pf::Clock::useVirtual(1'700'000'000);
        HSServerTest::SetUp();
    }
    void TearDown() override {
        HSServerTest::TearDown();
        pf::Clock::useReal();
    }
};

// A body that stops short is answered 408 before the connection closes; one
// that comes slowly, but comes, is not idle.
TEST_F(HSServerIdleTest, ABodyThatStopsShortIsAnswered408ThenClosed) {
    startServer<EchoConnection>();
    LoopbackClient client(server->port());
    // A length of 10 with only 2 bytes of body; the three single bytes below bring it to 5, still
    // short.
    client.send("PUT /x HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nhe");
    const double start = pf::Clock::now();
    // A byte now and then, each within the limit of the one before.
    for (const char* more : {"l", "l", "o"}) {
        // Each wait is 10 clock seconds inside the idle limit, so each byte comes before the limit
        // runs out after the one before it.
        EXPECT_FALSE(client.waitForClose(HSConnection::kIdleSeconds - 10)) << more;
        client.send(more);
    }
    // No reply yet: a body still coming, however slowly, is not answered.
    EXPECT_TRUE(client.received().empty());
    // Then nothing more.
    const double lastByte = pf::Clock::now();
    ASSERT_TRUE(client.waitForResponses(1, HSConnection::kIdleSeconds + 10));
    EXPECT_GE(pf::Clock::now() - lastByte, HSConnection::kIdleSeconds);
    // Three waits of kIdleSeconds - 10 plus one full kIdleSeconds since the first; with a limit of
    // 60 that is 3 × 50 + 60 = 210 clock seconds at least.
    EXPECT_GE(pf::Clock::now() - start, 3 * (HSConnection::kIdleSeconds - 10) + HSConnection::kIdleSeconds);
    const auto replies = client.responses();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 408);
    EXPECT_EQ(replies[0].headers.value("Connection").value_or(""), "close");
    // What comes late is not taken as the body, nor as a request.
    client.send(" world");
    client.shutdownWriting();
    // After its 408 the server drains what the peer sends until the peer stops writing, closing
    // within its linger time.
    ASSERT_TRUE(client.waitForClose(RLSocket::kLingerSeconds + 1));
    EXPECT_EQ(client.responses().size(), 1u);
}

TEST_F(HSServerIdleTest, AnIdleOrStalledPeerIsLetGoAfterSixtySeconds) {
    startServer();
    const struct {
        const char* name;
        std::string sent;
    } cases[] = {
        {"says nothing", ""},
        {"stops inside the head", "GET /data.bin HTTP/1.1\r\nHost: t"},
        {"stops after the head's first lines", "GET /data.bin HTTP/1.1\r\nHost: t\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client(server->port());
        if (!c.sent.empty()) client.send(c.sent);
        const double start = pf::Clock::now();
        // Still open one clock second before the idle limit, then closed within the next 10.
        EXPECT_FALSE(client.waitForClose(HSConnection::kIdleSeconds - 1));
        ASSERT_TRUE(client.waitForClose(10));
        EXPECT_GE(pf::Clock::now() - start, HSConnection::kIdleSeconds);
        // An idle or stalled head gets no reply at all, unlike the short body above, which gets
        // 408.
        EXPECT_TRUE(client.received().empty());
    }
    // A peer that keeps asking is never idle.
    LoopbackClient busy(server->port());
    for (int i = 1; i <= 3; ++i) {
        // Each pause of 50 clock seconds stays below the sixty of the test's name, and each
        // request and its reply start the wait over.
        pf::RunLoop::main().runUntil([] { return false; }, 50);
        busy.send(get("/dir/index.html"));
        // The count is cumulative: the i-th request waits for the i-th reply on the same
        // connection.
        ASSERT_TRUE(busy.waitForResponses(static_cast<std::size_t>(i), 5));
    }
    EXPECT_FALSE(busy.closed());
}

}  // namespace
