/*
 * End-to-end tests that run HCHTTPRequest and HCFormDataRequest against a local TestServer and
 * check both sides. On the request side they check its results and its error. On the server side
 * they check the recorded method, target, body, headers, peer port and connection id. Each test
 * gives the server canned TestReply behaviours (redirects, silence, trickling, truncation, gzip,
 * chunking, TLS certificates) and starts a request synchronously or asynchronously. Asynchronous
 * runs are driven with mainLoop().runUntil until an Outcome watcher records the end, with its
 * counts of completions and failures. The tests cover body and method rules, redirects, time-outs,
 * retries, keep-alive, decoding, size caps, TLS, request gates, header encoding, cookies,
 * cancelling, downloads and the cache hook.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "http/HCCacheDelegate.h"
#include "http/HCFormDataRequest.h"
#include "http/HCHTTPRequest.h"
#include "http/HCHTTPRequestDelegate.h"
#include "platform/net/NetErrors.h"
#include "platform/net/RequestGate.h"
#include "tests/support/TestSupport.h"
#include "tests/http/WireTestSupport.h"
#include "tests/support/net/TestServer.h"

using namespace tabulink::test;

namespace {

using RequestWire = WireTest;

// addPostValue takes the value first and the key second, so the server receives
// Body=hello%20world&To=%2B15550001, with the space and the plus sign percent-encoded.
std::shared_ptr<HCFormDataRequest> formPost(const std::string& url) {
    auto r = HCFormDataRequest::requestWithURL(url);
    r->addPostValue("hello world", "Body");
    r->addPostValue("+15550001", "To");
    return r;
}

// Replaces the reply's whole header list rather than adding to it, and returns the changed copy so
// it can be passed straight to server.on.
TestReply withHeaders(TestReply reply, std::vector<std::pair<std::string, std::string>> headers) {
    reply.headers = std::move(headers);
    return reply;
}

TEST_F(RequestWire, AFormPostGoesOutWithItsHeadersAndBodyAndComesBackAsText) {
    TestServer server;
    server.on("/send", withHeaders(TestReply::text(201, "{\"status\":\"queued\"}"),
                                   {{"Content-Type", "application/json; charset=utf-8"}}));
    // No method is set; the form's body is what makes it go out as a POST.
    auto r = formPost(server.url("/send"));
    r->startSynchronous();

    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_EQ(r->responseStatusCode(), 201);
    // responseStatusMessage holds the whole status line, protocol and code included, not only the
    // reason phrase.
    EXPECT_EQ(r->responseStatusMessage(), "HTTP/1.1 201 Created");
    EXPECT_EQ(body(*r), "{\"status\":\"queued\"}");
    // The charset in the reply's Content-Type sets responseEncoding.
    EXPECT_EQ(r->responseEncoding(), HCHTTPRequest::kUTF8StringEncoding);
    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest sent = server.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/send");
    EXPECT_EQ(sent.body, "Body=hello%20world&To=%2B15550001");
    EXPECT_EQ(header(sent, "Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    // The length header must equal the recorded body's size, so a length and a body that disagree
    // both show up here.
    EXPECT_EQ(header(sent, "Content-Length"), std::to_string(sent.body.size()));
    EXPECT_EQ(header(sent, "Accept-Encoding"), "gzip");
    EXPECT_NE(header(sent, "User-Agent"), "<none>");
    EXPECT_EQ(header(sent, "Authorization"), "<none>");
    EXPECT_EQ(header(sent, "Cookie"), "<none>");
    EXPECT_TRUE(r->isFinished());
    EXPECT_FALSE(r->inProgress());
}

TEST_F(RequestWire, TheBodyDecidesTheMethodAndTheLength) {
    const struct {
        const char* method;
        const char* body;
        const char* sentMethod;
        const char* length;
    } cases[] = {
        {"GET", "x=1", "POST", "3"},   // a GET with a body goes out as a POST
        {"DELETE", "x=1", "POST", "3"},
        {"PUT", "x=1", "PUT", "3"},    // other methods keep theirs
        {"GET", "", "GET", "<none>"},  // no body: no length, method kept
        {"POST", "", "POST", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " '" + c.body + "'");
        TestServer server;
        server.on("/", TestReply::text(200, "ok"));
        auto r = HCHTTPRequest::requestWithURL(server.url("/"));
        r->setRequestMethod(c.method);
        // An empty body is still appended. The no-body rows show that appending zero bytes counts
        // as no body: no Content-Length, and the method left as set.
        const std::string text = c.body;
        r->appendPostData(pf::Data{{text.begin(), text.end()}});
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error().localizedDescription;
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_EQ(server.requests()[0].method, c.sentMethod);
        EXPECT_EQ(server.requests()[0].body, c.body);
        EXPECT_EQ(header(server.requests()[0], "Content-Length"), c.length);
    }
}

TEST_F(RequestWire, ABodyStreamedFromDiskIsSentWholeAndItsTemporaryFileRemoved) {
    TestServer server;
    server.on("/upload", TestReply::text(200, "ok"));
    auto r = HCHTTPRequest::requestWithURL(server.url("/upload"));
    // Streaming is switched on before the first append, so both pieces go to a temporary file
    // instead of memory.
    r->setShouldStreamPostDataFromDisk(true);
    std::string expected;
    // "line " plus the number plus a newline: 70 + 720 + 8100 + 20000 gives 28890 bytes. The two
    // appends split it at byte 100, so the server's body shows they joined in order.
    for (int i = 0; i < 3000; ++i) expected += "line " + std::to_string(i) + "\n";
    r->appendPostData(pf::Data{{expected.begin(), expected.begin() + 100}});
    r->appendPostData(pf::Data{{expected.begin() + 100, expected.end()}});
    // The file path is known as soon as data has been appended, before the request starts.
    const std::string file = r->postBodyFilePath();
    ASSERT_FALSE(file.empty());
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].body, expected);
    EXPECT_EQ(r->postLength(), expected.size());
    // Once the body has been sent, the request removes the temporary file it created.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// --- Redirects ------------------------------------------------------------------------

TEST_F(RequestWire, RedirectsAreFollowedAsTheirStatusSays) {
    // Every row starts from a form POST to /a/start. 301, 302 and 303 turn it into a GET with no
    // body, Content-Type or Content-Length, while 307 repeats the POST with the same body and
    // type. A Location without a leading slash resolves against the start path's directory, so
    // next?x=1 from /a/start becomes /a/next?x=1.
    const struct {
        const char* name;
        int status;
        const char* location;  // as the server writes it
        const char* target;    // what the next request asks for
        const char* method;
        bool keepsBody;
    } cases[] = {
        {"302 relative", 302, "/next", "/next", "GET", false},
        {"302 path-relative", 302, "next?x=1", "/a/next?x=1", "GET", false},
        {"301", 301, "/next", "/next", "GET", false},
        {"303", 303, "/next", "/next", "GET", false},
        {"307 keeps the body", 307, "/next", "/next", "POST", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.on("/a/start", TestReply::redirect(c.status, c.location));
        server.on("/next", TestReply::text(200, "arrived"));
        server.on("/a/next", TestReply::text(200, "arrived"));
        auto r = formPost(server.url("/a/start"));
        // A custom user agent must survive the redirect, which the second recorded request's
        // header shows.
        r->setUserAgentString("Agent/1");
        int redirected = 0;
        // The block runs once for each redirect that is followed.
        r->setRequestRedirectedBlock([&] { ++redirected; });
        r->startSynchronous();

        ASSERT_FALSE(r->error()) << r->error().localizedDescription;
        EXPECT_EQ(body(*r), "arrived");
        EXPECT_EQ(redirected, 1);
        EXPECT_EQ(r->redirectCount(), 1);
        // url() moves to the redirect target while originalURL() keeps the first URL.
        EXPECT_EQ(r->url().absoluteString(), server.url(c.target));
        EXPECT_EQ(r->originalURL().absoluteString(), server.url("/a/start"));
        ASSERT_EQ(server.requestCount(), 2u);
        const RecordedRequest next = server.requests()[1];
        EXPECT_EQ(next.target, c.target);
        EXPECT_EQ(next.method, c.method);
        EXPECT_EQ(header(next, "User-Agent"), "Agent/1");
        if (c.keepsBody) {
            EXPECT_EQ(next.body, server.requests()[0].body);
            EXPECT_EQ(header(next, "Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
        } else {
            EXPECT_EQ(next.body, "");
            EXPECT_EQ(header(next, "Content-Type"), "<none>");
            EXPECT_EQ(header(next, "Content-Length"), "<none>");
        }
    }
}

TEST_F(RequestWire, FiveRedirectsAreFollowedAndTheSixthFails) {
    // Following n redirects costs n + 1 requests. Five succeed. With six, the request fetches /h0
    // to /h5, six requests, and fails on the sixth redirect without fetching /h6. A redirect to
    // itself also stops after six requests.
    const struct {
        const char* name;
        int hops;  // redirects before a 200; -1: a loop
        bool fails;
        std::size_t requests;
    } cases[] = {
        {"five", 5, false, 6},
        {"six", 6, true, 6},
        {"a loop", -1, true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        if (c.hops < 0) {
            server.on("/h0", TestReply::redirect(302, "/h0"));
        } else {
            for (int i = 0; i < c.hops; ++i)
                server.on("/h" + std::to_string(i), TestReply::redirect(302, "/h" + std::to_string(i + 1)));
            server.on("/h" + std::to_string(c.hops), TestReply::text(200, "end"));
        }
        auto r = HCHTTPRequest::requestWithURL(server.url("/h0"));
        r->startSynchronous();
        EXPECT_EQ(server.requestCount(), c.requests);
        if (c.fails) {
            EXPECT_EQ(r->error().code, HCErrorTooManyRedirects);
            EXPECT_EQ(r->error().localizedDescription, "The request failed because it redirected too many times");
        } else {
            EXPECT_FALSE(r->error()) << r->error().localizedDescription;
            EXPECT_EQ(body(*r), "end");
        }
    }
}

TEST_F(RequestWire, ARedirectWithoutFollowingIsTheAnswer) {
    TestServer server;
    server.on("/start", TestReply::redirect(302, "/next"));
    auto r = HCHTTPRequest::requestWithURL(server.url("/start"));
    // With redirects off a 302 is the final answer: no error, status 302, and /next is not
    // requested.
    r->setShouldRedirect(false);
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    EXPECT_EQ(r->responseStatusCode(), 302);
    EXPECT_EQ(server.requestCount(), 1u);
}

// What went out over TLS never goes on in the clear: the redirect is the answer.
TEST_F(RequestWire, ARedirectFromHttpsToHttpIsNotFollowed) {
    // The TLS server's certificate comes from the test authority, trusted for this test, so the
    // certificate is not what stops the redirect.
    trustTestAuthority();
    TestServer secure(tlsOptions(TestCertificateAuthority::shared().valid()));
    TestServer plain;
    plain.on("/land", TestReply::text(200, "landed"));
    // All four statuses use the same pair of servers, and the plain server's count is checked once
    // after all of them.
    for (int status : {301, 302, 303, 307}) {
        SCOPED_TRACE(status);
        secure.on("/start", TestReply::redirect(status, plain.url("/land")));
        auto r = formPost(secure.url("/start"));
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error().localizedDescription;
        EXPECT_EQ(r->responseStatusCode(), status);
        // No redirect counted and the URL still the secure one show the redirect was returned as
        // the answer rather than followed.
        EXPECT_EQ(r->redirectCount(), 0);
        EXPECT_EQ(r->url().absoluteString(), secure.url("/start"));
    }
    EXPECT_EQ(plain.requestCount(), 0u);
    // From https to https elsewhere it is followed as ever.
    TestServer other(tlsOptions(TestCertificateAuthority::shared().valid()));
    other.on("/land", TestReply::text(200, "landed"));
    // A redirect between two TLS servers is followed, so the refusal depends on the move to plain
    // http.
    secure.on("/start", TestReply::redirect(307, other.url("/land")));
    auto r = formPost(secure.url("/start"));
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_EQ(body(*r), "landed");
}

// --- Time-outs -------------------------------------------------------------------------

TEST_F(RequestWire, ASilentServerTimesOutAfterTheIdleTimeAndLongerWithABody) {
    // The silent server never answers. Without a body the request fails between 10 and 10.5
    // seconds, the default time-out. A form post is still alive at 12 seconds and has failed by
    // 15.5, so sending a body lengthens the allowed wait.
    const struct {
        const char* name;
        bool withBody;
        double aliveAt;   // not yet failed at this time
        double latest;    // failed by this time
    } cases[] = {
        {"no body", false, 10.0, 10.5},
        {"form post", true, 12.0, 15.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        TestReply silent;
        silent.silent = true;
        server.on("/", silent);
        std::shared_ptr<HCHTTPRequest> r = c.withBody ? std::shared_ptr<HCHTTPRequest>(formPost(server.url("/")))
                                                      : HCHTTPRequest::requestWithURL(server.url("/"));
        Outcome outcome;
        outcome.watch(*r);
        const double start = pf::Clock::now();
        r->startAsynchronous();
        // runUntil returns false when its time runs out before the condition holds, so this checks
        // that nothing ended by aliveAt. The next call waits up to 30 seconds for the end.
        EXPECT_FALSE(mainLoop().runUntil([&] { return outcome.ended(); }, c.aliveAt));
        ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 30));
        // The idle time is measured from just before the start to the moment the watcher saw the
        // end.
        const double idle = outcome.endedAt - start;
        EXPECT_GT(idle, c.aliveAt);
        EXPECT_LE(idle, c.latest);
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(r->error().code, HCErrorTimedOut);
        EXPECT_EQ(r->error().localizedDescription, "The request timed out");
        EXPECT_EQ(server.requestCount(), 1u);
    }
}

TEST_F(RequestWire, ATricklingServerKeepsTheRequestAlive) {
    TestServer server;
    TestReply slow = TestReply::text(200, std::string(40, 'x'));
    // 40 bytes at 8 per burst is five bursts, 6 seconds apart.
    slow.trickleBytes = 8;
    slow.trickleInterval = 6;  // each pause shorter than the time-out, all of them longer
    server.on("/", slow);
    auto r = HCHTTPRequest::requestWithURL(server.url("/"));
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_EQ(body(*r), std::string(40, 'x'));
    // Total time passes 30 seconds while no gap reaches the default 10, so the time-out measures
    // silence, not total time.
    EXPECT_GT(elapsed(), 30);
}

// --- Broken connections ----------------------------------------------------------------------

TEST_F(RequestWire, AStaleKeptConnectionIsRetriedOnceOnANewOneWithoutAReport) {
    TestServer server;
    TestReply dropped;
    dropped.closeWithoutReply = true;
    // The listed replies serve the first requests for /a in order, and on() serves the rest. The
    // first request gets "first", the second hits a closed connection, and the retry gets
    // "second".
    server.onSequence("/a", {TestReply::text(200, "first"), dropped});
    server.on("/a", TestReply::text(200, "second"));

    // This request only leaves a kept connection behind for the second one to reuse.
    auto first = HCHTTPRequest::requestWithURL(server.url("/a"));
    first->startSynchronous();
    ASSERT_FALSE(first->error());

    auto second = HCHTTPRequest::requestWithURL(server.url("/a"));
    int failures = 0;
    second->setFailedBlock([&] { ++failures; });
    second->startSynchronous();
    ASSERT_FALSE(second->error()) << second->error().localizedDescription;
    // The failed block does not run. The retry happens inside the request, which the caller sees
    // only through retryCount 1.
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(body(*second), "second");
    EXPECT_EQ(second->retryCount(), 1);
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].peerPort, sent[0].peerPort);  // the kept connection
    EXPECT_NE(sent[2].peerPort, sent[1].peerPort);  // the retry's new one
}

TEST_F(RequestWire, APostOnABrokenKeptConnectionIsNeverSentAgain) {
    TestServer server;
    server.on("/open", TestReply::text(200, "ok"));
    TestReply dropped;
    dropped.closeWithoutReply = true;
    server.on("/send", dropped);
    // The GET to /open only leaves a kept connection behind for the POST.
    auto opener = HCHTTPRequest::requestWithURL(server.url("/open"));
    opener->startSynchronous();
    ASSERT_FALSE(opener->error());

    auto post = formPost(server.url("/send"));
    post->setShouldAttemptPersistentConnection(true);  // even on a kept connection
    int failures = 0;
    post->setFailedBlock([&] { ++failures; });
    post->startSynchronous();
    // A POST that hits a dropped connection fails once with a connection failure, unlike the GET
    // in the previous test, which was retried.
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(post->error().code, HCErrorConnectionFailure);
    EXPECT_EQ(post->error().localizedDescription, "A connection failure occurred");
    // Waits 30 seconds for a late resend; a third recorded request would fail this.
    EXPECT_FALSE(mainLoop().runUntil([&] { return server.requestCount() > 2; }, 30));
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "POST");
    // The POST did go out on the kept connection before the server dropped it.
    EXPECT_EQ(sent[1].peerPort, sent[0].peerPort);
}

TEST_F(RequestWire, AReplyCutShortAfterAPostIsReportedOnceAndNotRepeated) {
    // Three ways a reply can break after the POST has gone out: a body cut at 60 of 100 bytes, a
    // reset, and a close without a reply.
    TestReply truncated = TestReply::text(200, std::string(100, 'r'));
    truncated.truncateAt = 60;
    TestReply reset;
    reset.reset = true;
    TestReply closed;
    closed.closeWithoutReply = true;
    const struct {
        const char* name;
        TestReply reply;
    } cases[] = {{"truncated", truncated}, {"reset", reset}, {"closed", closed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.on("/send", c.reply);
        auto r = formPost(server.url("/send"));
        Outcome outcome;
        outcome.watch(*r);
        r->startAsynchronous();
        ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 60));
        // After the first end it waits a further 30 seconds, which would catch a second report or
        // a completion.
        EXPECT_FALSE(mainLoop().runUntil([&] { return outcome.completions + outcome.failures > 1; }, 30));
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.completions, 0);
        EXPECT_EQ(r->error().code, HCErrorConnectionFailure);
        auto cause = hcUnderlyingError(r->error());
        ASSERT_TRUE(cause.has_value());
        // The cause may come from either error domain, depending on how the break is seen.
        EXPECT_TRUE(cause->domain == pf::net::kCFNetworkErrorDomain || cause->domain == pf::kPOSIXErrorDomain)
            << cause->domain;
        EXPECT_EQ(server.requestCount(), 1u);
    }
}

TEST_F(RequestWire, NoServerIsAConnectionFailure) {
    std::string url;
    {
        // The server lives only inside this block, so by the time the request starts nothing is
        // listening at its URL.
        TestServer gone;
        url = gone.url("/");
    }
    auto r = HCHTTPRequest::requestWithURL(url);
    r->startSynchronous();
    EXPECT_EQ(r->error().code, HCErrorConnectionFailure);
    EXPECT_EQ(r->error().localizedDescription, "A connection failure occurred");
    ASSERT_TRUE(hcUnderlyingError(r->error()).has_value());
    EXPECT_EQ(hcUnderlyingError(r->error())->code, pf::net::kURLErrorCannotConnectToHost);
}

// --- Keeping connections ---------------------------------------------------------------------

TEST_F(RequestWire, KeepAliveTimeoutAndMaxDecideWhetherTheConnectionIsUsedAgain) {
    const struct {
        const char* name;
        const char* keepAlive;  // empty: no header
        const char* connection;
        // A Keep-Alive timeout under the default 60 seconds replaces it, so the first row reads 5.
        // With max=5 the connection is not reused and the timeout stays at 60. With no Keep-Alive
        // header the connection is reused at the default timeout, and Connection: close stops
        // reuse.
        bool reusedAtOnce;
        double timeout;
    } cases[] = {
        {"timeout 5, max 100", "timeout=5, max=100", "", true, 5},
        {"max 5 is too few", "timeout=5, max=5", "", false, 60},
        {"no Keep-Alive header", "", "", true, 60},
        {"Connection: close", "", "close", false, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        TestReply reply = TestReply::text(200, "ok");
        if (*c.keepAlive) reply.headers.push_back({"Keep-Alive", c.keepAlive});
        // A non-empty connection value turns off keep-alive in the reply; close is the only value
        // used.
        if (*c.connection) reply.keepAlive = false;
        server.on("/", reply);
        auto run = [&] {
            auto r = HCHTTPRequest::requestWithURL(server.url("/"));
            r->startSynchronous();
            EXPECT_FALSE(r->error()) << r->error().localizedDescription;
            return r;
        };
        auto first = run();
        EXPECT_EQ(first->connectionCanBeReused(), c.reusedAtOnce);
        EXPECT_EQ(first->persistentConnectionTimeoutSeconds(), c.timeout);
        // One second between requests stays inside every timeout in the table.
        pf::Clock::sleepFor(1);
        run();
        auto sent = server.requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].peerPort == sent[0].peerPort, c.reusedAtOnce);
        // Only a shortened server timeout has an expiry worth testing. Sleeping 6 seconds passes
        // the row's 5.
        if (c.reusedAtOnce && c.timeout < 60) {
            // Past the server's time-out the record expires: a new connection.
            pf::Clock::sleepFor(c.timeout + 1);
            run();
            sent = server.requests();
            ASSERT_EQ(sent.size(), 3u);
            EXPECT_NE(sent[2].peerPort, sent[1].peerPort);
        }
    }
}

TEST_F(RequestWire, PostsNeverShareAConnection) {
    TestServer server;
    server.on("/", TestReply::text(200, "ok"));
    for (int i = 0; i < 2; ++i) {
        auto r = formPost(server.url("/"));
        // Each form post starts with persistent connections off, so two posts in a row come from
        // two different peer ports.
        EXPECT_FALSE(r->shouldAttemptPersistentConnection());
        r->startSynchronous();
        ASSERT_FALSE(r->error());
    }
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].peerPort, sent[1].peerPort);
}

// --- The body as data and text ----------------------------------------------------------------

TEST_F(RequestWire, AGzipBodyIsInflatedOnReadAndKeptCompressed) {
    TestServer server;
    // 2008 bytes of one repeated letter compress far below 2000, which the size check on the raw
    // data relies on.
    TestReply zipped = TestReply::text(200, std::string(2000, 'z') + " the end");
    zipped.gzip = true;
    server.on("/", zipped);
    auto r = HCHTTPRequest::requestWithURL(server.url("/"));
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_TRUE(r->isResponseCompressed());
    // rawResponseData keeps the bytes as they arrived, while body() returns the inflated text.
    const pf::Data& raw = r->rawResponseData();
    ASSERT_GE(raw.bytes.size(), 2u);
    EXPECT_EQ(raw.bytes[0], 0x1f);  // the gzip magic: still compressed
    EXPECT_EQ(raw.bytes[1], 0x8b);
    EXPECT_LT(raw.bytes.size(), 2000u);
    EXPECT_EQ(body(*r), std::string(2000, 'z') + " the end");
    EXPECT_EQ(header(server.requests()[0], "Accept-Encoding"), "gzip");
}

// A compressed body obeys the request's cap once inflated, and one that does
// not inflate fails the request with the compression error, whether it is
// inflated as it arrives or only when it is read.
TEST_F(RequestWire, ACompressedBodyThatDoesNotInflateFailsTheRequest) {
    // A body labelled gzip that is plain text cannot inflate. 5000 zeros compress small but
    // inflate past the 4096-byte cap set below. 4096 zeros inflate exactly to the cap and pass, so
    // a body that reaches the cap is accepted.
    TestReply notGzip = TestReply::text(200, "this is not compressed at all");
    notGzip.headers.push_back({"Content-Encoding", "gzip"});
    TestReply bomb = TestReply::text(200, std::string(5000, '0'));  // some 40 bytes compressed
    bomb.gzip = true;
    TestReply atCap = TestReply::text(200, std::string(4096, '0'));
    atCap.gzip = true;
    const struct {
        const char* name;
        TestReply reply;
        const char* error;  // nullptr: the request succeeds
    } cases[] = {
        {"labelled gzip but is not", notGzip, "Decompression of data failed with code -3"},
        {"inflates past the request's cap", bomb, "Decompression of data failed because it inflates to more than 4096 bytes"},
        {"inflates to exactly the cap", atCap, nullptr},
    };
    for (const auto& c : cases) {
        // Each reply runs in both modes, inflated as it arrives or only when read, and must fail
        // or succeed the same way in each.
        for (bool deferred : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (deferred ? ", inflated when read" : ", inflated as it arrives"));
            TestServer server;
            server.on("/", c.reply);
            auto r = HCHTTPRequest::requestWithURL(server.url("/"));
            r->setMaximumResponseLength(4096);
            r->setShouldWaitToInflateCompressedResponses(deferred);
            Outcome outcome;
            outcome.watch(*r);
            r->startSynchronous();
            // Gives the loop up to 5 seconds after startSynchronous returns, before the watcher's
            // counts are read.
            mainLoop().runUntil([&] { return outcome.ended(); }, 5);
            if (!c.error) {
                ASSERT_FALSE(r->error()) << r->error().localizedDescription;
                EXPECT_EQ(outcome.completions, 1);
                EXPECT_EQ(body(*r), std::string(4096, '0'));
                continue;
            }
            EXPECT_EQ(outcome.failures, 1);
            EXPECT_EQ(outcome.completions, 0);
            EXPECT_EQ(r->error().domain, kHCHTTPRequestErrorDomain);
            EXPECT_EQ(r->error().code, HCErrorCompression);
            EXPECT_EQ(r->error().localizedDescription, c.error);
            // A failed inflation leaves no response data in either mode.
            EXPECT_TRUE(r->responseData().value_or(pf::Data{}).bytes.empty());
        }
    }
}

TEST_F(RequestWire, TheCharsetOfTheReplyDecodesItsText) {
    const struct {
        const char* contentType;  // empty: none
        std::string bytes;
        std::optional<std::string> text;
        // A charset the decoder knows decodes the bytes as named, even when they are also valid
        // UTF-8. A named charset the bytes are invalid in gives nullopt. inPlace marks rows where
        // the stored bytes already are the UTF-8 text.
        bool inPlace = false;  // the kept bytes are that text: read without a copy
    } cases[] = {
        {"text/plain; charset=utf-8", "caf\xc3\xa9", "caf\xc3\xa9", true},
        {"text/plain; charset=\"UTF-8\"", "caf\xc3\xa9", "caf\xc3\xa9", true},
        {"text/html; charset=ISO-8859-1", "caf\xe9", "caf\xc3\xa9"},
        {"text/html; charset=ISO-8859-1", "caf\xc3\xa9", "caf\xc3\x83\xc2\xa9"},  // named: as named
        {"text/plain; charset=windows-1252", "\x80", "\xe2\x82\xac"},
        {"text/plain; charset=no-such-set", "caf\xe9", "caf\xc3\xa9"},  // unknown, no UTF-8: the default
        {"text/plain; charset=utf-8", "caf\xe9", std::nullopt},          // not valid in its charset
        // No charset it can decode (none, an unknown one, whatever the
        // type): UTF-8; only bytes that are no valid UTF-8 are read as ISO
        // Latin 1.
        {"text/plain", "caf\xc3\xa9", "caf\xc3\xa9", true},
        {"application/json", "{\"message\":\"Le num\xc3\xa9ro n'est pas valide\"}",
         "{\"message\":\"Le num\xc3\xa9ro n'est pas valide\"}", true},
        {"Application/JSON ; foo=bar", "\xe2\x82\xac 5", "\xe2\x82\xac 5", true},
        {"application/problem+json", "\xc3\x9c", "\xc3\x9c", true},
        {"text/html", "<p>\xc3\xa0 bient\xc3\xb4t</p>", "<p>\xc3\xa0 bient\xc3\xb4t</p>", true},
        {"", "caf\xc3\xa9", "caf\xc3\xa9", true},
        {"application/json", "{\"message\":\"Le num\xe9ro\"}", "{\"message\":\"Le num\xc3\xa9ro\"}"},
        {"text/plain", "caf\xe9", "caf\xc3\xa9"},
        {"", "caf\xe9", "caf\xc3\xa9"},
        {"text/plain", "\xc3", "\xc3\x83"},  // a cut-off UTF-8 sequence is no UTF-8
        {"text/plain", "", "", true},
        {"application/octet-stream", "Num\xc3\xa9ro refus\xc3\xa9", "Num\xc3\xa9ro refus\xc3\xa9", true},
        {"application/json; charset=no-such-set", "Num\xc3\xa9ro refus\xc3\xa9", "Num\xc3\xa9ro refus\xc3\xa9", true},
        {"text/plain; charset=", "caf\xc3\xa9", "caf\xc3\xa9", true},
        {"application/octet-stream", "Num\xe9ro refus\xe9", "Num\xc3\xa9ro refus\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.contentType) + " | " + c.bytes);
        TestServer server;
        TestReply reply;
        reply.body = c.bytes;
        if (*c.contentType) reply.headers.push_back({"Content-Type", c.contentType});
        server.on("/", reply);
        auto r = HCHTTPRequest::requestWithURL(server.url("/"));
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error().localizedDescription;
        // responseString is the decoded text, or nullopt when decoding fails.
        EXPECT_EQ(r->responseString(), c.text);
        const std::optional<std::string_view> view = r->responseUTF8Text();
        // responseUTF8Text gives a view only when no conversion was needed.
        ASSERT_EQ(view.has_value(), c.inPlace);
        if (!view) continue;
        EXPECT_EQ(std::string(*view), *c.text);
        // The pointer check shows the view points into rawResponseData's own buffer, not into a
        // copy.
        EXPECT_EQ(static_cast<const void*>(view->data()), static_cast<const void*>(r->rawResponseData().bytes.data()));
    }
}

TEST_F(RequestWire, AContentLengthIsReadAsADecimalNumber) {
    TestServer server;
    TestReply raw;
    // The length has a leading zero. Read as octal it would be 8 and cut the body after 01234567;
    // read as decimal it is 10 and the whole body arrives.
    raw.raw = "HTTP/1.1 200 OK\r\nContent-Length: 010\r\n\r\n0123456789";
    server.on("/", raw);
    auto r = HCHTTPRequest::requestWithURL(server.url("/"));
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_EQ(r->contentLength(), 10u);
    EXPECT_EQ(body(*r), "0123456789");
}

// Bytes that do not compress: gzip makes them no shorter.
std::string noise(std::size_t length) {
    // Seed 7 makes the bytes the same on every run. Random bytes give gzip nothing to remove, so
    // 6000 of them stay well over 4096 after compression.
    std::mt19937 rng(7);
    std::string bytes(length, '\0');
    for (char& b : bytes) b = static_cast<char>(rng() & 0xff);
    return bytes;
}

TEST_F(RequestWire, AResponseOverTheCapFailsTheRequest) {
    // The cap counts bytes as received, before any inflation. A declared length of 67108865, which
    // is 2^26 + 1, fails at the default cap before the three body bytes matter. A chunked
    // 5000-byte body fails once the total passes 4096, which happens in the sixth 700-byte chunk
    // at 4200. Exactly 4096 is accepted.
    const struct {
        const char* name;
        TestReply reply;
        std::uint64_t cap;
        bool fails;
    } cases[] = {
        {"declared over the cap", [] {
             TestReply r;
             r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\nabc";
             return r;
         }(), HCHTTPRequest::kMaximumResponseLength, true},
        {"sent over the cap without a length", [] {
             TestReply r = TestReply::text(200, std::string(5000, 'b'));
             r.chunked = true;
             r.chunkSize = 700;
             return r;
         }(), 4096, true},
        {"exactly the cap", TestReply::text(200, std::string(4096, 'b')), 4096, false},
        // Kept compressed (inflated only when read), a gzip body counts as sent.
        {"a gzip body past the cap, with its length", [] {
             TestReply r = TestReply::text(200, noise(6000));
             r.gzip = true;
             return r;
         }(), 4096, true},
        {"a gzip body past the cap, chunked", [] {
             TestReply r = TestReply::text(200, noise(6000));
             r.gzip = true;
             r.chunked = true;
             r.chunkSize = 700;
             return r;
         }(), 4096, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.on("/", c.reply);
        auto r = HCHTTPRequest::requestWithURL(server.url("/"));
        r->setMaximumResponseLength(c.cap);
        r->startSynchronous();
        if (!c.fails) {
            EXPECT_FALSE(r->error());
            // A body that reaches the cap exactly is kept whole.
            EXPECT_EQ(r->rawResponseData().bytes.size(), c.cap);
            continue;
        }
        EXPECT_EQ(r->error().code, HCErrorConnectionFailure);
        EXPECT_EQ(r->error().localizedDescription,
                  "The response is larger than the " + std::to_string(c.cap) + " bytes this client accepts");
        ASSERT_TRUE(hcUnderlyingError(r->error()).has_value());
        EXPECT_EQ(hcUnderlyingError(r->error())->code, pf::net::kURLErrorDataLengthExceedsMaximum);
        // A request that goes over the cap keeps none of the bytes it read.
        EXPECT_TRUE(r->rawResponseData().bytes.empty());
    }
}

// --- TLS ---------------------------------------------------------------------------------------

TEST_F(RequestWire, EachCertificateFailureIsAConnectionFailureWithItsCause) {
    // The test authority is trusted for the run, so in each row only the named defect of the
    // certificate fails the check.
    trustTestAuthority();
    auto& ca = TestCertificateAuthority::shared();
    const struct {
        const char* name;
        TestCertificateAuthority::Issued issued;
        long code;
        const char* problem;  // named for the user, with the check's own words after it
    } cases[] = {
        {"expired", ca.expired(), pf::net::kSSLErrorCertExpired, "the server's certificate has expired"},
        {"not yet valid", ca.notYetValid(), pf::net::kSSLErrorCertNotYetValid,
         "the server's certificate is not valid yet"},
        {"wrong host", ca.wrongHost(), pf::net::kSSLErrorXCertChainInvalid,
         "the server's certificate is for another name"},
        {"untrusted issuer", ca.untrusted(), pf::net::kSSLErrorUnknownRootCert,
         "the server's certificate is not from an authority this computer trusts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server(tlsOptions(c.issued));
        server.on("/send", TestReply::text(200, "never"));
        auto r = formPost(server.url("/send"));
        r->startSynchronous();
        EXPECT_EQ(r->error().code, HCErrorConnectionFailure);
        const std::string said = r->error().localizedDescription;
        // Only the prefix and the closing parenthesis are compared, since the words after
        // "certificate check failed: " come from the check itself.
        const std::string expected =
            std::string("A connection failure occurred: SSL problem (") + c.problem + "; certificate check failed: ";
        EXPECT_EQ(said.substr(0, expected.size()), expected) << said;
        EXPECT_EQ(said.back(), ')') << said;
        auto cause = hcUnderlyingError(r->error());
        ASSERT_TRUE(cause.has_value());
        EXPECT_EQ(cause->domain, pf::net::kOSStatusErrorDomain);
        EXPECT_EQ(cause->code, c.code) << cause->localizedDescription;
        EXPECT_EQ(server.requestCount(), 0u);  // the form never left
    }
}

// A request with a gate connects (and, over TLS, shakes hands) at once, but
// writes nothing before the go-ahead; refused, it ends without a byte sent,
// its error carrying the refusal and saying the request was not sent.
TEST_F(RequestWire, AGatedRequestConnectsButWritesNothingBeforeItsGoAhead) {
    // The four rows cover plain and TLS connections, each either let through or refused at the
    // gate.
    trustTestAuthority();
    const struct {
        const char* name;
        bool tls;
        bool letGo;
    } cases[] = {
        {"plain, let go", false, true},
        {"TLS, let go", true, true},
        {"plain, refused", false, false},
        {"TLS, refused", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = c.tls ? std::make_unique<TestServer>(tlsOptions(TestCertificateAuthority::shared().valid()))
                            : std::make_unique<TestServer>();
        server->on("/send", TestReply::text(201, "queued"));
        auto gate = std::make_shared<pf::net::RequestGate>();
        auto r = formPost(server->url("/send"));
        r->setRequestGate(gate);
        r->setTimeOutSeconds(600);  // the clock runs on while the loopback connects
        Outcome outcome;
        outcome.watch(*r);
        r->startAsynchronous();
        // The connection opens at once, but the request count stays 0 for a further second and the
        // request does not end: connected, nothing written.
        ASSERT_TRUE(mainLoop().runUntil([&] { return server->connectionCount() == 1; }, 30));
        EXPECT_FALSE(mainLoop().runUntil([&] { return outcome.ended() || server->requestCount() > 0; }, 1));
        if (c.letGo)
            gate->open();
        else
            gate->refuse(pf::Error{"test", 7, "not recorded", {}});
        ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 30));
        if (c.letGo) {
            ASSERT_FALSE(r->error()) << r->error().localizedDescription;
            EXPECT_EQ(body(*r), "queued");
            ASSERT_EQ(server->requestCount(), 1u);
            EXPECT_EQ(server->requests()[0].body, "Body=hello%20world&To=%2B15550001");
            continue;
        }
        EXPECT_EQ(r->error().code, HCErrorConnectionFailure);
        auto cause = hcUnderlyingError(r->error());
        ASSERT_TRUE(cause.has_value());
        EXPECT_EQ(cause->domain, "test");
        EXPECT_EQ(cause->code, 7);
        ASSERT_TRUE(cause->userInfo.count(pf::net::kErrorKeyRequestSent));
        // The requestSent entry is false, telling the caller the request did not go out.
        EXPECT_FALSE(cause->userInfo.at(pf::net::kErrorKeyRequestSent).boolValue());
        EXPECT_EQ(server->requestCount(), 0u);
        // Nothing of the request reached the server before it closed.
        EXPECT_TRUE(mainLoop().runUntil([&] { return server->openConnectionCount() == 0; }, 30));
        EXPECT_EQ(server->requestCount(), 0u);
    }
}

// A server may close a connection that waits for its request (an idle
// limit), while the request waits at its gate or just as its go-ahead comes:
// nothing of the request went, so it goes once on a new connection, a POST
// too. Closed again, the request ends at once, known not to have been sent,
// and its go-ahead afterwards writes nothing.
TEST_F(RequestWire, AConnectionClosedBeforeTheRequestWentOutIsReplacedOnce) {
    // Each case is run over plain and TLS connections. A single idle close, whether seen while
    // waiting or only at the go-ahead, is replaced by one new connection that then carries the
    // request. A second close ends the request.
    trustTestAuthority();
    const struct {
        const char* name;
        int closes;         // the server's idle closes before the go-ahead
        bool atTheGoAhead;  // the last close just before it, not seen yet
    } cases[] = {
        {"closed while waiting", 1, false},
        {"closed at the go-ahead", 1, true},
        {"closed twice", 2, false},
    };
    for (bool tls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tls ? "TLS, " : "plain, ") + c.name);
            auto server = tls ? std::make_unique<TestServer>(tlsOptions(TestCertificateAuthority::shared().valid()))
                              : std::make_unique<TestServer>();
            server->on("/send", TestReply::text(201, "queued"));
            auto gate = std::make_shared<pf::net::RequestGate>();
            auto r = formPost(server->url("/send"));
            r->setRequestGate(gate);
            r->setTimeOutSeconds(600);
            Outcome outcome;
            outcome.watch(*r);
            r->startAsynchronous();
            // closeIdleConnections returns how many connections it closed, so each pass waits for
            // the k-th connection and closes exactly that one while it is idle.
            for (int k = 1; k <= c.closes; ++k) {
                ASSERT_TRUE(mainLoop().runUntil([&] { return server->connectionCount() == k; }, 30));
                ASSERT_TRUE(mainLoop().runUntil([&] { return server->closeIdleConnections() == 1; }, 30));
            }
            // After two closes the request ends on its own before the go-ahead. The gate is opened
            // afterwards anyway, and the final check waits a second to confirm nothing arrives.
            if (c.closes > 1) {
                ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 30));
                gate->open();
                EXPECT_EQ(r->error().code, HCErrorConnectionFailure);
                auto cause = hcUnderlyingError(r->error());
                ASSERT_TRUE(cause.has_value());
                // The cause is a lost connection, and its requestSent entry below is false.
                EXPECT_EQ(cause->code, pf::net::kURLErrorNetworkConnectionLost) << cause->localizedDescription;
                ASSERT_TRUE(cause->userInfo.count(pf::net::kErrorKeyRequestSent));
                EXPECT_FALSE(cause->userInfo.at(pf::net::kErrorKeyRequestSent).boolValue());
                EXPECT_FALSE(mainLoop().runUntil([&] { return server->requestCount() > 0; }, 1));
                continue;
            }
            // When waiting, the replacement connection is seen to open while the request still
            // holds at its gate. At the go-ahead, the gate opens before the close has been
            // noticed.
            if (!c.atTheGoAhead) {
                ASSERT_TRUE(mainLoop().runUntil([&] { return server->connectionCount() == 2; }, 30));
                EXPECT_FALSE(mainLoop().runUntil([&] { return outcome.ended(); }, 1));
            }
            gate->open();
            ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 30));
            ASSERT_FALSE(r->error()) << r->error().localizedDescription;
            EXPECT_EQ(body(*r), "queued");
            const auto requests = server->requests();
            ASSERT_EQ(requests.size(), 1u);  // sent once
            // Connection ids count from 1, so id 2 is the replacement; the first connection
            // carried none of the request.
            EXPECT_EQ(requests[0].connectionId, 2);
            EXPECT_EQ(requests[0].body, "Body=hello%20world&To=%2B15550001");
            EXPECT_EQ(server->connectionCount(), 2);
        }
    }
}

TEST_F(RequestWire, WithoutValidationAnyCertificateIsTaken) {
    // The certificate comes from the untrusted issuer, which the certificate-failure test shows is
    // rejected when validation is on.
    TestServer server(tlsOptions(TestCertificateAuthority::shared().untrusted()));
    server.on("/", TestReply::text(200, "anyway"));
    auto r = HCHTTPRequest::requestWithURL(server.url("/"));
    r->setValidatesSecureCertificate(false);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_EQ(body(*r), "anyway");
}

// --- Header text ---------------------------------------------------------------------------------

TEST_F(RequestWire, HeaderTextGoesOutOnceEncoded) {
    TestServer server;
    server.on("/", TestReply::text(200, "ok"));
    auto r = HCHTTPRequest::requestWithURL(server.url("/"));
    // The user agent reads the name's UTF-8 bytes as Latin 1 characters:
    // on the wire they are those bytes again, not encoded a second time.
    r->setUserAgentString(HCHTTPRequest::defaultUserAgentStringForBundleInfo(
        pf::Dictionary{{"CFBundleName", "Tabul\xc3\xafnk"}, {"CFBundleShortVersionString", "3.3"}}));
    r->addRequestHeader("X-Note", "caf\xc3\xa9");  // Latin 1 text: one byte per character
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    const RecordedRequest sent = server.requests().at(0);
    // rfind at position 0 tests for a prefix. The bytes match the name as given in the bundle
    // info, so the user agent's one-character-per-byte text goes out as those bytes.
    EXPECT_EQ(header(sent, "User-Agent").rfind("Tabul\xc3\xafnk 3.3 (", 0), 0u) << header(sent, "User-Agent");
    // The two-byte UTF-8 sequence in the value leaves as one byte, so the value goes out in ISO
    // Latin 1.
    EXPECT_EQ(header(sent, "X-Note"), "caf\xe9");
}

TEST_F(RequestWire, AHeaderValueCannotAddALineOfItsOwn) {
    TestServer server;
    server.on("/", TestReply::text(200, "ok"));
    auto r = HCHTTPRequest::requestWithURL(server.url("/"));
    // A value holding CR LF is rejected while the request is built, so nothing reaches the server.
    r->addRequestHeader("X-Name", "a\r\nX-Injected: 1");
    r->startSynchronous();
    EXPECT_EQ(r->error().code, HCErrorBuildingRequest);
    EXPECT_EQ(r->error().localizedDescription, "Invalid request header 'X-Name'");
    EXPECT_EQ(server.requestCount(), 0u);
}

// --- Cookies ------------------------------------------------------------------------------------

TEST_F(RequestWire, CookiesSetByOneReplyGoWithTheNextRequest) {
    // All requests here go to one server, so server.requests() holds them in order: login, next,
    // elsewhere, plain, after.
    TestServer server;
    server.on("/login", withHeaders(TestReply::text(200, "in"),
                                    {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2; Path=/"}}));
    server.on("/next", TestReply::text(200, "ok"));

    auto login = HCHTTPRequest::requestWithURL(server.url("/login"));
    login->startSynchronous();
    ASSERT_FALSE(login->error());
    // Both Set-Cookie headers are kept, on the response and in the process-wide session store.
    EXPECT_EQ(login->responseCookies().size(), 2u);
    EXPECT_EQ(HCHTTPRequest::sessionCookies().size(), 2u);

    auto next = formPost(server.url("/next"));
    next->startSynchronous();
    ASSERT_FALSE(next->error());
    // The cookies are joined in the order they were received, separated by "; ", and go with a
    // POST as they do with a GET.
    EXPECT_EQ(header(server.requests().at(1), "Cookie"), "a=1; b=2");

    // Another host gets none of them.
    auto elsewhere = HCHTTPRequest::requestWithURL(otherHostURL(server, "/next"));
    elsewhere->startSynchronous();
    ASSERT_FALSE(elsewhere->error()) << elsewhere->error().localizedDescription;
    EXPECT_EQ(header(server.requests().at(2), "Cookie"), "<none>");

    // Without cookie persistence nothing is sent.
    auto plain = HCHTTPRequest::requestWithURL(server.url("/next"));
    plain->setUseCookiePersistence(false);
    plain->startSynchronous();
    EXPECT_EQ(header(server.requests().at(3), "Cookie"), "<none>");

    // Clearing the session also keeps these cookies away from later tests.
    HCHTTPRequest::clearSession();
    EXPECT_TRUE(HCHTTPRequest::sessionCookies().empty());
    auto after = HCHTTPRequest::requestWithURL(server.url("/next"));
    after->startSynchronous();
    EXPECT_EQ(header(server.requests().at(4), "Cookie"), "<none>");
}

// --- Cancelling, downloads, handing on ----------------------------------------------------------

TEST_F(RequestWire, CancellingARunningRequestEndsItsConnectionAndReportsOnce) {
    TestServer server;
    TestReply silent;
    silent.silent = true;
    server.on("/", silent);
    auto r = formPost(server.url("/"));
    Outcome outcome;
    outcome.watch(*r);
    r->startAsynchronous();
    // Waiting until the server holds the request means the cancel hits a request in flight, not
    // one still connecting.
    ASSERT_TRUE(server.waitForRequests(1));
    // Cancelling twice must still give a single report.
    r->cancel();
    r->cancel();
    ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 5));
    EXPECT_FALSE(mainLoop().runUntil([&] { return outcome.completions + outcome.failures > 1; }, 30));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(r->error().code, HCErrorCancelled);
    EXPECT_TRUE(r->isCancelled());
    EXPECT_TRUE(mainLoop().runUntil([&] { return server.openConnectionCount() == 0; }, 5));
    // With no request left running, the network-in-use flag is off.
    EXPECT_FALSE(HCHTTPRequest::isNetworkInUse());
}

TEST_F(RequestWire, ADownloadToAFileLandsThereInflated) {
    TempDir dir;
    TestServer server;
    TestReply zipped = TestReply::text(200, std::string(100000, 'd'));
    zipped.gzip = true;
    server.on("/file", zipped);
    const std::string destination = (dir.path() / "got.txt").string();
    // The destination already holds other text, which the download must replace.
    std::ofstream(destination) << "older";
    auto r = HCHTTPRequest::requestWithURL(server.url("/file"));
    r->setDownloadDestinationPath(destination);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_FALSE(r->responseData().has_value());  // nothing kept in memory
    std::ifstream in(destination);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds the inflated text, though the server sent it gzip-compressed.
    EXPECT_EQ(written, std::string(100000, 'd'));
    // The temporary download path is cleared once the file is in place.
    EXPECT_TRUE(r->temporaryFileDownloadPath().empty());
}

TEST_F(RequestWire, ADataReceivedBlockTakesTheBytesInsteadOfTheRequest) {
    TestServer server;
    server.on("/", TestReply::text(200, std::string(50000, 'q')));
    auto r = HCHTTPRequest::requestWithURL(server.url("/"));
    std::string handed;
    bool onMain = true;
    // The block receives every chunk and records whether each call ran on the main thread.
    r->setDataReceivedBlock([&](const pf::Data& data) {
        onMain = onMain && pf::isMainThread();
        handed.append(data.bytes.begin(), data.bytes.end());
    });
    Outcome outcome;
    outcome.watch(*r);
    r->startAsynchronous();
    ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 30));
    EXPECT_EQ(handed, std::string(50000, 'q'));
    EXPECT_TRUE(onMain);
    // The handed bytes are not also stored on the request, yet totalBytesRead still counts all
    // 50000.
    EXPECT_TRUE(r->rawResponseData().bytes.empty());
    EXPECT_EQ(r->totalBytesRead(), 50000u);
}

// A delegate that decides where redirects go.
class RedirectConfirmer : public HCHTTPRequestDelegate {
public:
    // offered records the URL the request proposes, and instead is the URL passed back through
    // redirectToURL.
    std::string offered;
    std::string instead;
    // Answering yes for the will-redirect selector makes the request hand the redirect to this
    // delegate instead of following it.
    bool respondsToSelector(const std::string& selector) const override {
        return selector == "request:willRedirectToURL:" || HCHTTPRequestDelegate::respondsToSelector(selector);
    }
    void request_willRedirectToURL(HCHTTPRequest& request, const std::string& url) override {
        offered = url;
        request.redirectToURL(HCHTTPRequest::URLWithString(instead));
    }
};

TEST_F(RequestWire, ADelegateThatConfirmsRedirectsChoosesWhereTheyGo) {
    // The server's relative Location reaches the delegate as a full URL. The request follows the
    // delegate's choice, so two requests arrive, /start and /chosen, and /offered is not fetched.
    TestServer server;
    server.on("/start", TestReply::redirect(302, "/offered"));
    server.on("/chosen", TestReply::text(200, "chosen"));
    auto delegate = std::make_shared<RedirectConfirmer>();
    delegate->instead = server.url("/chosen");
    auto r = HCHTTPRequest::requestWithURL(server.url("/start"));
    r->setDelegate(delegate);
    Outcome outcome;
    outcome.watch(*r);
    r->startAsynchronous();
    ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 30));
    EXPECT_EQ(outcome.completions, 1) << r->error().localizedDescription;
    EXPECT_EQ(delegate->offered, server.url("/offered"));
    EXPECT_EQ(body(*r), "chosen");
    EXPECT_EQ(server.requestCount(), 2u);
}

// --- The cache hook ------------------------------------------------------------------------------

// A cache holding one stored reply, answering every request from it.
class OneReplyCache : public HCCacheDelegate {
public:
    // stored counts calls to storeResponseForRequest, and serve decides whether the cache answers
    // a request.
    int stored = 0;
    bool serve = true;
    int defaultCachePolicy() const override { return HCAskServerIfModifiedWhenStaleCachePolicy; }
    bool canUseCachedDataForRequest(HCHTTPRequest&) override { return serve; }
    // The status-code entry gives the cached reply its status, and Content-Length 6 matches the
    // six bytes of cached data.
    std::optional<pf::Dictionary> cachedResponseHeadersForURL(const pf::net::URL&) override {
        return pf::Dictionary{{"X-HCHTTPRequest-Response-Status-Code", 200}, {"Content-Length", "6"},
                              {"Content-Type", "text/plain; charset=utf-8"}};
    }
    std::optional<pf::Data> cachedResponseDataForURL(const pf::net::URL&) override {
        return pf::Data{{'c', 'a', 'c', 'h', 'e', 'd'}};
    }
    // Returns an empty path; the data comes from cachedResponseDataForURL.
    std::string pathToCachedResponseDataForURL(const pf::net::URL&) override { return {}; }
    void updateExpiryForRequest(HCHTTPRequest&, double) override {}
    void storeResponseForRequest(HCHTTPRequest&, double) override { ++stored; }
    void removeCachedDataForRequest(HCHTTPRequest&) override {}
    void clearCachedResponsesForStoragePolicy(int) override {}
};

TEST_F(RequestWire, ACacheThatCanAnswerSpareTheServer) {
    TestServer server;
    server.on("/", TestReply::text(200, "live"));
    auto cache = std::make_shared<OneReplyCache>();
    // The request takes the cache's default policy, as the cachePolicy check shows.
    auto cached = HCHTTPRequest::requestWithURL_usingCache(HCHTTPRequest::URLWithString(server.url("/")), cache);
    cached->startSynchronous();
    ASSERT_FALSE(cached->error());
    EXPECT_TRUE(cached->didUseCachedResponse());
    EXPECT_EQ(body(*cached), "cached");
    EXPECT_EQ(cached->cachePolicy(), HCAskServerIfModifiedWhenStaleCachePolicy);
    // The cached reply is served without touching the server.
    EXPECT_EQ(server.requestCount(), 0u);

    cache->serve = false;
    auto live = HCHTTPRequest::requestWithURL_usingCache(HCHTTPRequest::URLWithString(server.url("/")), cache);
    live->startSynchronous();
    EXPECT_EQ(body(*live), "live");
    // The live 200 reply is handed to the cache once.
    EXPECT_EQ(cache->stored, 1);
    // A stale copy is revalidated with the stored validators (none here).
    EXPECT_EQ(server.requestCount(), 1u);

    // Not a GET: no cache at all.
    auto post = formPost(server.url("/"));
    post->setDownloadCache(cache);
    post->startSynchronous();
    // A POST given a cache has it cleared when started, and nothing more is stored.
    EXPECT_EQ(post->downloadCache(), nullptr);
    EXPECT_EQ(cache->stored, 1);
}

}  // namespace
