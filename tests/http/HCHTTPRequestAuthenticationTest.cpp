/*
 * Tests how requests answer authentication from local test servers and proxies: Basic and Digest
 * challenges, credentials reused from the session stores, credentials kept to their own account
 * and origin, refused credentials forgotten, and a dialog or block asked for credentials. Each
 * test gives a TestServer or TestProxy handlers that check the Authorization or
 * Proxy-Authorization header, sends form requests built by signedPost, then compares the recorded
 * requests, their count and the session stores with what should have happened. Tests that loop
 * over cases call clearSession so each case starts with empty stores.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "http/HCAuthenticationDialogPresenter.h"
#include "http/HCFormDataRequest.h"
#include "http/HCHTTPRequest.h"
#include "http/HCOperationQueue.h"
#include "platform/foundation/Base64.h"
#include "platform/net/HTTPAuthentication.h"
#include "platform/net/NetErrors.h"
#include "tests/http/WireTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/TestProxy.h"
#include "tests/support/net/TestServer.h"

using namespace tabulink::test;

namespace {

using Authentication = WireTest;

// The exact value a client must send for Basic: "Basic " plus the base64 of "user:password";
// basic("AC1", "token") encodes "AC1:token".
std::string basic(const std::string& user, const std::string& password) {
    const std::string pair = user + ":" + password;
    return "Basic " + pf::base64Encode(pf::Data{{pair.begin(), pair.end()}});
}

// The WWW-Authenticate header is added only for a non-empty value, so an empty value gives a 401
// with no challenge at all.
TestReply challenge(const std::string& value) {
    TestReply r = TestReply::text(401, "who are you?");
    if (!value.empty()) r.headers.push_back({"WWW-Authenticate", value});
    return r;
}

// A path that answers `ok` to the right Basic credentials and 401 to anything else.
TestServer::Handler basicGate(const std::string& user, const std::string& password, TestReply ok) {
    // Computed once and captured by value; the whole header string is compared, so any other
    // scheme, user or password is challenged again.
    const std::string expected = basic(user, password);
    return [expected, ok](const RecordedRequest& r) {
        return r.header("Authorization") == expected ? ok : challenge("Basic realm=\"sms\"");
    };
}

// Lower-case hex of OpenSSL's one-shot MD5; each byte becomes two digits, so the 16-byte digest
// gives 32 characters. two holds two digits and the terminating NUL.
std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// A path that checks Digest (MD5, qop "auth") answers as RFC 7616 computes them.
TestServer::Handler digestGate(const std::string& user, const std::string& password) {
    // Challenges with a fixed nonce and realm, then accepts only a Digest answer whose username,
    // nonce and uri match and whose response equals MD5(HA1:nonce:nc:cnonce:auth:HA2), with HA1 =
    // MD5(user:sms:password) and HA2 = MD5(method:uri). A missing, unparseable or non-Digest
    // header gets the challenge again.
    return [=](const RecordedRequest& r) {
        const std::string refusal = "Digest realm=\"sms\", nonce=\"5e1f\", qop=\"auth\", algorithm=MD5";
        auto value = r.header("Authorization");
        if (!value) return challenge(refusal);
        // The client's Digest header uses the same name=value syntax as a challenge, so the
        // challenge parser reads its parameters.
        auto parsed = pf::net::HTTPAuthentication::parseChallenges({*value});
        if (parsed.empty() || parsed[0].scheme != "Digest") return challenge(refusal);
        auto& p = parsed[0].params;
        const std::string ha1 = md5Hex(user + ":sms:" + password);
        const std::string ha2 = md5Hex(r.method + ":" + p["uri"]);
        const std::string expected = md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
        // uri must equal the target the server received, so a response signed for another path is
        // refused.
        if (p["username"] != user || p["nonce"] != "5e1f" || p["uri"] != r.target || p["response"] != expected)
            return challenge(refusal);
        return TestReply::text(200, "digest ok");
    };
}

// One form field plus server credentials; it only builds the request and does not send it.
std::shared_ptr<HCFormDataRequest> signedPost(const std::string& url, const std::string& user,
                                              const std::string& password) {
    auto r = HCFormDataRequest::requestWithURL(url);
    r->addPostValue("hello", "Body");
    r->setUsername(user);
    r->setPassword(password);
    return r;
}

// The first request goes out without credentials, is challenged and is resent with the same body
// and Basic credentials; that success stores one session entry for the URL. Later requests with
// the same user and password send them at once, one request each, while another password is not
// matched to the stored entry.
TEST_F(Authentication, ABasicChallengeIsAnsweredAndTheCredentialsSentAtOnceNextTime) {
    TestServer server;
    server.onRequest("/send", basicGate("AC1", "token", TestReply::text(200, "sent")));

    auto first = signedPost(server.url("/send"), "AC1", "token");
    first->startSynchronous();
    ASSERT_FALSE(first->error()) << first->error().localizedDescription;
    EXPECT_EQ(body(*first), "sent");
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(header(sent[0], "Authorization"), "<none>");
    EXPECT_EQ(header(sent[1], "Authorization"), basic("AC1", "token"));
    // The resend carries the whole form again, not an empty body.
    EXPECT_EQ(sent[1].body, sent[0].body);
    EXPECT_EQ(first->authenticationScheme(), "Basic");
    EXPECT_EQ(first->authenticationRealm(), "sms");

    auto store = HCHTTPRequest::sessionCredentialsStore();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].url.absoluteString(), server.url("/send"));
    EXPECT_NE(store[0].authentication, nullptr);
    EXPECT_EQ(store[0].authenticationScheme, "Basic");
    EXPECT_EQ(store[0].credentials->username, "AC1");

    // The same credentials go out with the first try.
    auto second = signedPost(server.url("/send"), "AC1", "token");
    second->startSynchronous();
    ASSERT_FALSE(second->error());
    sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(header(sent[2], "Authorization"), basic("AC1", "token"));

    // Another password does not borrow them: it is asked for, then refused.
    auto other = signedPost(server.url("/send"), "AC1", "wrong");
    other->startSynchronous();
    EXPECT_EQ(other->error().code, HCErrorAuthentication);
    sent = server.requests();
    // Five: the three before, then the unauthenticated try and the refused answer of this request.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(header(sent[3], "Authorization"), "<none>");
    EXPECT_EQ(header(sent[4], "Authorization"), basic("AC1", "wrong"));

    // The working entry survived the refusal.
    auto third = signedPost(server.url("/send"), "AC1", "token");
    third->startSynchronous();
    ASSERT_FALSE(third->error());
    // Six: the stored entry went out at once and cost a single request.
    EXPECT_EQ(server.requestCount(), 6u);
}

// Stored credentials belong to their account: a request that names no user
// (another service on the same origin, whose login travels in its form)
// carries none, before a challenge or after one.
TEST_F(Authentication, ARequestWithoutAUserOfItsOwnGetsNoStoredCredentials) {
    TestServer server;
    server.onRequest("/send", basicGate("AC1", "token", TestReply::text(200, "sent")));
    auto first = signedPost(server.url("/send"), "AC1", "token");
    first->startSynchronous();
    ASSERT_FALSE(first->error()) << first->error().localizedDescription;
    ASSERT_EQ(HCHTTPRequest::sessionCredentialsStore().size(), 1u);

    // "/send" is the path with a stored entry; "/other" is a new path on the same origin. Both
    // must be challenged and left unanswered, since the request names no user.
    for (const char* path : {"/send", "/other"}) {
        SCOPED_TRACE(path);
        server.onRequest("/other", [](const RecordedRequest&) { return challenge("Basic realm=\"sms\""); });
        const std::size_t before = server.requestCount();
        auto r = HCFormDataRequest::requestWithURL(server.url(path));
        r->addPostValue("key", "api_key");
        r->startSynchronous();
        EXPECT_EQ(r->error().code, HCErrorAuthentication);
        const auto sent = server.requests();
        // One request more than before: the challenge ends the request.
        ASSERT_EQ(sent.size(), before + 1);  // asked once, nothing to answer with
        EXPECT_EQ(header(sent.back(), "Authorization"), "<none>");
    }
}

// The account an "Authorization" value speaks for: the user of Basic or
// Digest credentials; empty when there are none.
std::string accountOf(const std::optional<std::string>& authorization) {
    if (!authorization) return {};
    if (authorization->rfind("Basic ", 0) == 0) {
        // substr(6) drops "Basic "; the user is everything before the first colon of the decoded
        // pair.
        auto pair = pf::base64Decode(authorization->substr(6));
        if (!pair) return "<not base64>";
        const std::string text(pair->bytes.begin(), pair->bytes.end());
        return text.substr(0, text.find(':'));
    }
    // Any other value is read as Digest, whose username parameter names the account; the
    // placeholders never equal a real account, so an unreadable header fails the comparison below.
    auto parsed = pf::net::HTTPAuthentication::parseChallenges({*authorization});
    return parsed.empty() ? "<unreadable>" : parsed[0].params["username"];
}

// Two accounts of one service at one host (as two users of one messaging
// API are): each request carries its own account's credentials or none,
// never the other's that the session store holds for the same server; and
// once answered, each account's next request carries its own at once.
TEST_F(Authentication, TwoAccountsAtOneHostNeverShareSessionCredentials) {
    // A fresh account costs two requests (challenge, answer) and a stored one costs one: 2 + 2 + 1
    // + 1 = 6. A second account without a password is challenged and cannot answer, one request
    // each time: 2 + 1 + 1 + 1 = 5, still without borrowing A's entry.
    const struct {
        const char* name;
        bool digest;
        const char* secondPassword;  // empty: the second account names its user but no password
        std::size_t requests;        // what the server sees of A, B, A again, B again
    } cases[] = {
        {"Basic", false, "token-b", 2 + 2 + 1 + 1},
        {"Digest", true, "token-b", 2 + 2 + 1 + 1},
        {"Basic, the second account without its password", false, "", 2 + 1 + 1 + 1},
        {"Digest, the second account without its password", true, "", 2 + 1 + 1 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs empty stores, or the first send of A would carry credentials at once and
        // change the counts.
        HCHTTPRequest::clearSession();
        TestServer server;
        const auto gateA = c.digest ? digestGate("AC-A", "token-a") : basicGate("AC-A", "token-a", TestReply::text(200, "sent"));
        const auto gateB = c.digest ? digestGate("AC-B", "token-b") : basicGate("AC-B", "token-b", TestReply::text(200, "sent"));
        // The handler routes on the X-Account header each send adds, so one path plays both
        // accounts' gates.
        server.onRequest("/send", [=](const RecordedRequest& r) { return r.header("X-Account") == "AC-B" ? gateB(r) : gateA(r); });
        // An empty second password means B's sends are expected to fail with
        // HCErrorAuthentication.
        const bool secondSucceeds = *c.secondPassword != '\0';
        auto send = [&](const std::string& user, const std::string& password, bool succeeds) {
            auto r = signedPost(server.url("/send"), user, password);
            r->addRequestHeader("X-Account", user);
            r->startSynchronous();
            if (succeeds) {
                EXPECT_FALSE(r->error()) << user << ": " << r->error().localizedDescription;
            } else {
                EXPECT_EQ(r->error().code, HCErrorAuthentication) << user;
            }
        };
        send("AC-A", "token-a", true);
        send("AC-B", c.secondPassword, secondSucceeds);
        send("AC-A", "token-a", true);
        send("AC-B", c.secondPassword, secondSucceeds);

        const auto sent = server.requests();
        EXPECT_EQ(sent.size(), c.requests);
        // Any request that carried credentials must carry those of the account its X-Account
        // header names; requests without credentials give an empty account and are skipped.
        for (const auto& r : sent) {
            const std::string account = accountOf(r.header("Authorization"));
            if (!account.empty()) {
                EXPECT_EQ(account, header(r, "X-Account"));
            }
        }
    }
}

// Each message an account sends stores its credentials again; the store
// keeps the newest of each account, server and realm, not one per message.
TEST_F(Authentication, TheSessionStoreDoesNotGrowWithEachMessageSent) {
    for (bool digest : {false, true}) {
        SCOPED_TRACE(digest ? "Digest" : "Basic");
        HCHTTPRequest::clearSession();
        TestServer server;
        server.onRequest("/send", digest ? digestGate("AC1", "token") : basicGate("AC1", "token", TestReply::text(200, "sent")));
        auto send = [&] {
            auto r = signedPost(server.url("/send"), "AC1", "token");
            r->startSynchronous();
            EXPECT_FALSE(r->error()) << r->error().localizedDescription;
        };
        // Twelve sends in all: the first costs two requests and each later one a single request,
        // so the server sees 2 + 11 = 13.
        send();
        send();
        // Measured after two sends, once the account has whatever entries it needs; ten more sends
        // must leave the count unchanged.
        const std::size_t entries = HCHTTPRequest::sessionCredentialsStore().size();
        for (int i = 0; i < 10; ++i) send();
        EXPECT_EQ(HCHTTPRequest::sessionCredentialsStore().size(), entries);
        EXPECT_LE(entries, 2u);
        // Only the first message was asked for its credentials.
        EXPECT_EQ(server.requestCount(), 13u);
    }
}

// A server that refuses everything: the first try is challenged, the answer with "stale" is
// refused, and the request fails once after two requests, stores nothing and keeps the last
// response's 401 status readable.
TEST_F(Authentication, RefusedCredentialsFailOnceAndLeaveNothingInTheStore) {
    TestServer server;
    server.on("/send", challenge("Basic realm=\"sms\""));
    auto r = signedPost(server.url("/send"), "AC1", "stale");
    int failures = 0;
    r->setFailedBlock([&] { ++failures; });
    r->startSynchronous();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(r->error().domain, kHCHTTPRequestErrorDomain);
    EXPECT_EQ(r->error().code, HCErrorAuthentication);
    EXPECT_EQ(r->error().localizedDescription, "Authentication needed");
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_TRUE(HCHTTPRequest::sessionCredentialsStore().empty());
    EXPECT_EQ(r->responseStatusCode(), 401);
}

// The service rotated the token after a run of faults (an empty 200, a slow
// one): each request then carries the old token once at most, whatever the
// refusal looks like, and never goes out with it again by itself. A refusal
// cut short after the request was written fails as a connection failure
// (the request may have been taken), never as a reason to send it again.
TEST_F(Authentication, RefusedCredentialsAreNeverSentAgain) {
    TestServer server;
    // Shared with the server's handler, which runs while the test flips it; the shared_ptr keeps
    // it alive inside the handler's copy.
    auto rotated = std::make_shared<std::atomic<bool>>(false);
    const std::string good = basic("AC1", "token");
    server.onRequest("/send", [rotated, good](const RecordedRequest& r) {
        const std::string fault = r.header("X-Fault").value_or("");
        // Before the rotation the right token succeeds and the fault only shapes the 200;
        // afterwards every request is refused.
        if (!*rotated && r.header("Authorization") == good) {
            TestReply ok = TestReply::text(200, fault == "empty 200" ? "" : "sent");
            if (fault == "slow 200") ok.delay = 5;
            return ok;
        }
        TestReply refused = challenge("Basic realm=\"sms\"");
        // The refusal body is padded well past 1000 bytes so a cut at 1000 falls inside the body
        // and a cut at 20 inside the head.
        refused.body = R"({"code":20003,"message":"Authenticate"})" + std::string(2000, ' ');
        // The faults come with the refusal of the credentials.
        if (!r.header("Authorization")) return refused;
        if (fault == "slow 401") refused.delay = 5;
        if (fault == "truncated 401") refused.truncateAt = 1000;  // past the head, within the body
        if (fault == "401 head only") refused.closeAfterHead = true;
        if (fault == "401 cut in its head") refused.truncateAt = 20;
        return refused;
    });
    int number = 0;
    // The requests the server saw for one send, and how many carried credentials.
    auto send = [&](const std::string& fault) {
        auto r = signedPost(server.url("/send"), "AC1", "token");
        // A per-send number lets each send pick its own requests out of the server's whole log.
        const std::string tag = std::to_string(++number);
        r->addRequestHeader("X-Number", tag);
        r->addRequestHeader("X-Fault", fault);
        r->startSynchronous();
        std::pair<int, int> seen{0, 0};
        for (const auto& q : server.requests()) {
            if (q.header("X-Number") != tag) continue;
            ++seen.first;
            if (q.header("Authorization")) ++seen.second;
        }
        return std::make_pair(r, seen);
    };
    // Before the rotation each send carries credentials in exactly one request: the first after
    // its challenge, the later ones at once, and neither an empty nor a slow 200 makes them be
    // dropped.
    for (const char* fault : {"", "empty 200", "slow 200"}) {
        SCOPED_TRACE(std::string("before the rotation: ") + fault);
        auto [r, seen] = send(fault);
        EXPECT_FALSE(r->error()) << r->error().localizedDescription;
        EXPECT_EQ(seen.second, 1);
    }
    *rotated = true;
    const struct {
        const char* fault;
        long code;
    } cases[] = {
        // The session's credentials go at once; a refusal that never comes
        // whole says nothing of them.
        {"truncated 401", HCErrorConnectionFailure},
        {"401 head only", HCErrorConnectionFailure},
        {"401 cut in its head", HCErrorConnectionFailure},
        // Refused: they are forgotten with every copy the session held.
        {"", HCErrorAuthentication},
        // From then on each request is asked first, then answered with the
        // refused token once.
        {"slow 401", HCErrorAuthentication},
        {"", HCErrorAuthentication},
        {"truncated 401", HCErrorConnectionFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("after the rotation: ") + (*c.fault ? c.fault : "401"));
        auto [r, seen] = send(c.fault);
        EXPECT_EQ(r->error().code, c.code) << r->error().localizedDescription;
        // Whatever the fault, a send costs at most two requests and at most one of them carries
        // the token.
        EXPECT_LE(seen.first, 2);
        EXPECT_LE(seen.second, 1);
        if (c.code == HCErrorConnectionFailure) {
            // A connection failure must wrap an underlying error whose userInfo says the request
            // had already been sent.
            const auto under = hcUnderlyingError(r->error());
            ASSERT_TRUE(under);
            const auto sent = under->userInfo.find(pf::net::kErrorKeyRequestSent);
            EXPECT_TRUE(sent != under->userInfo.end() && sent->second.boolValue());
        } else {
            // The refused login is no longer sent before it is asked for.
            for (const auto& entry : HCHTTPRequest::sessionCredentialsStore())
                EXPECT_NE(entry.credentials->password, "token");
        }
    }
}

// A stale nonce is no refusal: credentials sent at once with the last nonce
// go again with the new one, and the request succeeds.
TEST_F(Authentication, AStaleNonceOnCredentialsSentAtOnceIsRenewed) {
    TestServer server;
    // Shared with the handler; set after the first send so the next credentials sent at once are
    // called stale.
    auto stale = std::make_shared<std::atomic<bool>>(false);
    const auto gate = digestGate("AC2", "s3cret");
    server.onRequest("/send", [stale, gate](const RecordedRequest& r) {
        // Only the first credentialed request after the flag is set is called stale; resetting the
        // flag lets the renewed answer reach the Digest gate.
        if (*stale && r.header("Authorization")) {
            *stale = false;
            return challenge("Digest realm=\"sms\", nonce=\"5e1f\", qop=\"auth\", algorithm=MD5, stale=true");
        }
        return gate(r);
    });
    auto first = signedPost(server.url("/send"), "AC2", "s3cret");
    first->startSynchronous();
    ASSERT_FALSE(first->error()) << first->error().localizedDescription;
    // Two requests: the challenge and the answer that the second send will repeat at once.
    ASSERT_EQ(server.requestCount(), 2u);
    *stale = true;
    auto second = signedPost(server.url("/send"), "AC2", "s3cret");
    second->startSynchronous();
    EXPECT_FALSE(second->error()) << second->error().localizedDescription;
    EXPECT_EQ(body(*second), "digest ok");
    const auto sent = server.requests();
    // Four: the second send's answer sent at once was called stale, and its renewed answer was
    // accepted; both carried credentials.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_NE(header(sent[2], "Authorization"), "<none>");
    EXPECT_NE(header(sent[3], "Authorization"), "<none>");
}

// Each case ends after the first request: no credentials to answer with, a scheme the client does
// not answer, or a 401 with no WWW-Authenticate, which fails with a different code and message.
TEST_F(Authentication, ChallengesWithoutAnAnswerFailAtOnce) {
    const struct {
        const char* name;
        const char* challenge;  // empty: no header
        bool withCredentials;
        long code;
        const char* text;
    } cases[] = {
        {"no credentials", "Basic realm=\"sms\"", false, HCErrorAuthentication, "Authentication needed"},
        {"a scheme this layer does not speak", "NTLM", true, HCErrorAuthentication, "Authentication needed"},
        {"Negotiate", "Negotiate", true, HCErrorAuthentication, "Authentication needed"},
        {"no challenge at all", "", true, HCErrorApplyingCredentials,
         "Failed to get authentication object from response headers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.on("/send", challenge(c.challenge));
        // Empty user and password count as no credentials at all.
        auto r = c.withCredentials ? signedPost(server.url("/send"), "u", "p") : signedPost(server.url("/send"), "", "");
        r->startSynchronous();  // returns: nothing is left waiting
        EXPECT_EQ(r->error().code, c.code);
        EXPECT_EQ(r->error().localizedDescription, c.text);
        EXPECT_EQ(server.requestCount(), 1u);
    }
}

TEST_F(Authentication, ADigestChallengeIsAnsweredAndItsCredentialsUsedAgain) {
    TestServer server;
    server.onRequest("/send", digestGate("AC2", "s3cret"));
    auto first = signedPost(server.url("/send"), "AC2", "s3cret");
    first->startSynchronous();
    ASSERT_FALSE(first->error()) << first->error().localizedDescription;
    EXPECT_EQ(body(*first), "digest ok");
    EXPECT_EQ(first->authenticationScheme(), "Digest");
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    // rfind at 0 tests that the answer starts with "Digest ", and the next line that the password
    // never appears in it.
    EXPECT_EQ(header(sent[1], "Authorization").rfind("Digest ", 0), 0u);
    EXPECT_EQ(header(sent[1], "Authorization").find("s3cret"), std::string::npos);

    auto second = signedPost(server.url("/send"), "AC2", "s3cret");
    second->startSynchronous();
    ASSERT_FALSE(second->error()) << second->error().localizedDescription;
    EXPECT_EQ(server.requestCount(), 3u);  // answered at once, with the next nonce count

    auto wrong = signedPost(server.url("/send"), "AC2", "guess");
    // The stored entry belongs to the right password, so the wrong one is challenged and refused.
    wrong->startSynchronous();
    EXPECT_EQ(wrong->error().code, HCErrorAuthentication);
}

// A server that calls every answer stale gets a few answers, then the
// request fails as refused; it is not sent again and again. The server gives
// in after 50 requests, so a client without a bound succeeds instead of
// hanging the test.
TEST_F(Authentication, AServerThatCallsEveryNonceStaleIsAnsweredAFewTimes) {
    TestServer server;
    std::atomic<int> seen{0};
    // Each reply names a new nonce with stale=true; after 50 requests the server gives in with a
    // 200.
    server.onRequest("/send", [&seen](const RecordedRequest&) {
        const int n = ++seen;
        if (n > 50) return TestReply::text(200, "gave in");
        return challenge("Digest realm=\"sms\", qop=\"auth\", nonce=\"n" + std::to_string(n) + "\", stale=true");
    });
    auto r = signedPost(server.url("/send"), "AC2", "s3cret");
    r->startSynchronous();
    EXPECT_EQ(r->error().code, HCErrorAuthentication) << body(*r);
    EXPECT_EQ(r->error().localizedDescription, "Authentication needed");
    // The first try, the first answer, then one per renewal.
    EXPECT_EQ(server.requestCount(), 2u + pf::net::HTTPAuthentication::kMaxStaleRenewals);
    // Credentials that never succeeded are not stored.
    EXPECT_TRUE(HCHTTPRequest::sessionCredentialsStore().empty());
}

// In every case the login is challenged and answered, then redirected to /land on another port, or
// on the same server under another host name; for both 307 and 302 the request that lands must
// carry no Authorization.
TEST_F(Authentication, CredentialsNeverFollowARedirectToAnotherOrigin) {
    const struct {
        const char* name;
        int status;
        bool otherPort;  // else the same server under another host name
    } cases[] = {
        {"307 to another port", 307, true},
        {"307 to another host", 307, false},
        {"302 to another host", 302, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        TestServer elsewhere;
        const std::string target = c.otherPort ? elsewhere.url("/land") : otherHostURL(server, "/land");
        server.onRequest("/login", basicGate("AC1", "token", TestReply::redirect(c.status, target)));
        server.on("/land", TestReply::text(200, "landed"));
        elsewhere.on("/land", TestReply::text(200, "landed"));
        auto r = signedPost(server.url("/login"), "AC1", "token");
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error().localizedDescription;
        EXPECT_EQ(body(*r), "landed");
        auto landed = c.otherPort ? elsewhere.requests() : server.requests();
        ASSERT_FALSE(landed.empty());
        EXPECT_EQ(landed.back().target, "/land");
        EXPECT_EQ(header(landed.back(), "Authorization"), "<none>");
    }
}

// Credentials sent before any challenge reach the first origin only; the redirect target's
// challenge goes unanswered, and no session entry is stored for its port.
TEST_F(Authentication, AnotherOriginThatAsksGetsNoCredentials) {
    TestServer server;
    TestServer elsewhere;
    server.on("/start", TestReply::redirect(307, elsewhere.url("/gate")));
    elsewhere.on("/gate", challenge("Basic realm=\"other\""));
    auto r = signedPost(server.url("/start"), "AC1", "token");
    // Basic sent before any challenge, as a copied request may.
    r->setAuthenticationScheme("Basic");
    r->startSynchronous();
    EXPECT_EQ(r->error().code, HCErrorAuthentication);
    EXPECT_EQ(header(server.requests().at(0), "Authorization"), basic("AC1", "token"));
    ASSERT_EQ(elsewhere.requestCount(), 1u);  // asked once, nothing to answer with
    EXPECT_EQ(header(elsewhere.requests()[0], "Authorization"), "<none>");
    for (const auto& entry : HCHTTPRequest::sessionCredentialsStore())
        EXPECT_NE(entry.url.port(), elsewhere.port());
}

// A redirect to another path on the same origin sends the session's credentials with the first
// try, so /inside costs a single request.
TEST_F(Authentication, ARedirectOnTheSameServerKeepsTheSessionCredentials) {
    TestServer server;
    server.onRequest("/login", basicGate("AC1", "token", TestReply::redirect(307, "/inside")));
    server.onRequest("/inside", basicGate("AC1", "token", TestReply::text(200, "inside")));
    auto r = signedPost(server.url("/login"), "AC1", "token");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_EQ(body(*r), "inside");
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 3u);  // login, login with credentials, inside with them at once
    EXPECT_EQ(header(sent[2], "Authorization"), basic("AC1", "token"));
}

// --- Proxies ---------------------------------------------------------------------------------------

TEST_F(Authentication, AProxyThatAsksIsAnsweredWithTheProxyCredentials) {
    // The proxy demands Basic "pu:pp" in Proxy-Authorization; http_proxy points plain-http traffic
    // at it.
    TestProxy proxy(TestProxy::Options{"pu", "pp"});
    useProxyEnvironment({{"http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port())}});
    TestServer server;
    server.on("/send", TestReply::text(200, "through"));

    auto r = HCFormDataRequest::requestWithURL(server.url("/send"));
    r->addPostValue("hello", "Body");
    r->setProxyUsername("pu");
    r->setProxyPassword("pp");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_EQ(body(*r), "through");
    EXPECT_EQ(r->proxyHost(), "127.0.0.1");
    EXPECT_EQ(r->proxyPort(), proxy.port());
    auto asked = proxy.requests();
    // Two proxy requests: the unanswered one that is challenged, then the answer; the server
    // itself sees one request.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(header(asked[0], "Proxy-Authorization"), "<none>");
    EXPECT_EQ(header(asked[1], "Proxy-Authorization"), basic("pu", "pp"));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(header(server.requests()[0], "Proxy-Authorization"), "<none>");  // for the proxy alone
    // The proxy entry is kept by host and port, with the realm taken from the proxy's challenge.
    auto store = HCHTTPRequest::sessionProxyCredentialsStore();
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].host, "127.0.0.1");
    EXPECT_EQ(store[0].port, proxy.port());
    EXPECT_EQ(store[0].authenticationRealm, "test proxy");

    // The next request through that proxy, without proxy credentials of its
    // own, answers the challenge from the session's.
    auto next = HCFormDataRequest::requestWithURL(server.url("/send"));
    next->startSynchronous();
    ASSERT_FALSE(next->error()) << next->error().localizedDescription;
    asked = proxy.requests();
    // Four: the next request also starts without Proxy-Authorization and is challenged, then
    // answered from the store, so proxy credentials cost a challenge each time.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(header(asked[3], "Proxy-Authorization"), basic("pu", "pp"));
}

// For an https URL the proxy is asked with CONNECT: the first is challenged, the second answered,
// and TLS then runs through the tunnel, so the server sees one request.
TEST_F(Authentication, AProxyThatAsksTunnelsTLSOnceAnswered) {
    trustTestAuthority();
    TestProxy proxy(TestProxy::Options{"pu", "pp"});
    useProxyEnvironment({{"https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port())}});
    TestServer server(tlsOptions(TestCertificateAuthority::shared().valid()));
    server.on("/send", TestReply::text(200, "tunnelled"));
    auto r = HCFormDataRequest::requestWithURL(server.url("/send"));
    r->addPostValue("hello", "Body");
    r->setProxyUsername("pu");
    r->setProxyPassword("pp");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error().localizedDescription;
    EXPECT_EQ(body(*r), "tunnelled");
    EXPECT_EQ(r->proxyType(), HCHTTPRequest::kProxyTypeHTTPS);
    auto asked = proxy.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].method, "CONNECT");
    EXPECT_EQ(asked[1].method, "CONNECT");
    EXPECT_EQ(server.requestCount(), 1u);
}

// Server credentials are never offered to the proxy: its challenge fails the request after one
// proxy request, and nothing reaches the server.
TEST_F(Authentication, AProxyThatAsksFailsARequestWithoutProxyCredentials) {
    TestProxy proxy(TestProxy::Options{"pu", "pp"});
    useProxyEnvironment({{"http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port())}});
    TestServer server;
    server.on("/send", TestReply::text(200, "through"));
    auto r = signedPost(server.url("/send"), "AC1", "token");  // server credentials are not the proxy's
    r->startSynchronous();
    EXPECT_EQ(r->error().code, HCErrorAuthentication);
    EXPECT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(server.requestCount(), 0u);
}

// A proxy URL the layer cannot use fails the request with HCErrorBuildingRequest instead of
// connecting directly; the server sees nothing.
TEST_F(Authentication, UnusableProxySettingsFailInsteadOfGoingAround) {
    useProxyEnvironment({{"http_proxy", "https://127.0.0.1:1"}});  // a proxy reached over TLS: not spoken here
    TestServer server;
    server.on("/", TestReply::text(200, "direct"));
    auto r = HCHTTPRequest::requestWithURL(server.url("/"));
    r->startSynchronous();
    EXPECT_EQ(r->error().code, HCErrorBuildingRequest);
    EXPECT_EQ(r->error().localizedDescription, "Unable to obtain information on proxy servers needed for request");
    EXPECT_EQ(server.requestCount(), 0u);
}

// Each case points the request at a script that answers DIRECT: fetched over HTTP asynchronously,
// over HTTP synchronously, or read from a local file that the server never sees.
TEST_F(Authentication, AProxyScriptIsFetchedBeforeTheRequestGoesDirect) {
    TestServer server;
    server.on("/proxy.pac", TestReply::text(200, "function FindProxyForURL(url, host) { return \"DIRECT\"; }"));
    server.on("/send", TestReply::text(200, "direct"));
    TempDir dir;
    const std::string script = (dir.path() / "proxy.pac").string();
    std::ofstream(script) << "function FindProxyForURL(url, host) { return \"DIRECT\"; }";
    const struct {
        const char* name;
        std::string PACurl;
        bool synchronous;
        std::size_t fetches;
    } cases[] = {
        {"over http, asynchronous", server.url("/proxy.pac"), false, 1},
        {"over http, synchronous", server.url("/proxy.pac"), true, 1},
        {"a local file", "file://" + script, false, 0},
    };
    std::size_t fetched = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = HCHTTPRequest::requestWithURL(server.url("/send"));
        r->setPACurl(HCHTTPRequest::URLWithString(c.PACurl));
        ASSERT_TRUE(r->PACurl().isAbsolute());
        if (c.synchronous) {
            r->startSynchronous();
        } else {
            Outcome outcome;
            outcome.watch(*r);
            r->startAsynchronous();
            ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 30));
        }
        ASSERT_FALSE(r->error()) << r->error().localizedDescription;
        EXPECT_EQ(body(*r), "direct");
        EXPECT_TRUE(r->proxyHost().empty());
        // fetched runs across the cases, so the server's log must hold 1, then 2, then still 2
        // script fetches.
        fetched += c.fetches;
        std::size_t scripts = 0;
        for (const auto& sent : server.requests()) scripts += sent.target == "/proxy.pac";
        EXPECT_EQ(scripts, fetched);
        // The place the fetch borrowed in the shared queue is given back.
        EXPECT_EQ(HCHTTPRequest::sharedQueue()->maxConcurrentOperationCount(), HCHTTPRequest::kSharedQueueConcurrency);
    }
}

// --- Asking ----------------------------------------------------------------------------------------

// A dialog stand-in: records who asked and answers as told.
class ScriptedDialog : public HCAuthenticationDialogPresenter {
public:
    // The credentials this dialog supplies when it answers.
    std::string user, password;
    bool cancel = false;
    std::vector<int> kinds;  // authenticationNeeded of each request shown
    // Stays true only while every call has come on the main thread.
    bool onMain = true;

    // Records the call, then either cancels or sets credentials for the kind asked, the proxy's
    // when authenticationNeeded() is 2 and the server's otherwise, and asks the request to retry.
    void presentAuthenticationDialogForRequest(const std::shared_ptr<HCHTTPRequest>& request) override {
        onMain = onMain && pf::isMainThread();
        kinds.push_back(request->authenticationNeeded());
        if (cancel) {
            request->cancelAuthentication();
            return;
        }
        if (request->authenticationNeeded() == 2) {
            request->setProxyUsername(user);
            request->setProxyPassword(password);
        } else {
            request->setUsername(user);
            request->setPassword(password);
        }
        request->retryUsingSuppliedCredentials();
    }
};

// An installed dialog that answers brings one retry (two requests); one that cancels fails the
// request after one request; without a presenter the request fails and no dialog is shown.
TEST_F(Authentication, TheDialogAnswersAnAsynchronousRequestOrCancelsIt) {
    const struct {
        const char* name;
        bool installed;
        bool cancel;
        bool succeeds;
        std::size_t dialogs;
    } cases[] = {
        {"answered", true, false, true, 1},
        {"cancelled", true, true, false, 1},
        {"no dialog installed", false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.onRequest("/send", basicGate("AC1", "token", TestReply::text(200, "sent")));
        auto dialog = std::make_shared<ScriptedDialog>();
        dialog->user = "AC1";
        dialog->password = "token";
        dialog->cancel = c.cancel;
        // The presenter is set for every request, so each case installs its own or none.
        HCHTTPRequest::setAuthenticationDialogPresenter(c.installed ? dialog : nullptr);
        auto r = HCFormDataRequest::requestWithURL(server.url("/send"));
        r->addPostValue("hello", "Body");
        r->setShouldPresentAuthenticationDialog(true);
        Outcome outcome;
        outcome.watch(*r);
        r->startAsynchronous();
        ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 60));
        EXPECT_EQ(dialog->kinds.size(), c.dialogs);
        // With no dialog installed it was never called, so onMain stays true.
        EXPECT_TRUE(dialog->onMain);
        if (c.succeeds) {
            EXPECT_EQ(outcome.completions, 1);
            EXPECT_EQ(body(*r), "sent");
            EXPECT_EQ(server.requestCount(), 2u);
        } else {
            EXPECT_EQ(outcome.failures, 1);
            EXPECT_EQ(r->error().code, HCErrorAuthentication);
            EXPECT_EQ(server.requestCount(), 1u);
        }
        // Dropping the stored credentials makes the next case be challenged again.
        HCHTTPRequest::clearSession();
    }
}

// The request never asks for a dialog, yet a proxy challenge to an asynchronous request shows it,
// with kind 2.
TEST_F(Authentication, TheProxyDialogIsShownForAProxyChallengeByDefault) {
    TestProxy proxy(TestProxy::Options{"pu", "pp"});
    useProxyEnvironment({{"http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port())}});
    TestServer server;
    server.on("/send", TestReply::text(200, "through"));
    auto dialog = std::make_shared<ScriptedDialog>();
    dialog->user = "pu";
    dialog->password = "pp";
    HCHTTPRequest::setAuthenticationDialogPresenter(dialog);
    auto r = HCHTTPRequest::requestWithURL(server.url("/send"));
    Outcome outcome;
    outcome.watch(*r);
    r->startAsynchronous();
    ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 60));
    EXPECT_EQ(outcome.completions, 1) << r->error().localizedDescription;
    EXPECT_EQ(dialog->kinds, std::vector<int>{2});
    EXPECT_EQ(body(*r), "through");

    // A synchronous request never shows it.
    for (const auto& entry : HCHTTPRequest::sessionProxyCredentialsStore())
        HCHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(entry.credentials);
    auto sync = HCFormDataRequest::requestWithURL(server.url("/send"));
    sync->startSynchronous();
    EXPECT_EQ(sync->error().code, HCErrorAuthentication);
    // Still one: the synchronous request failed without calling the dialog.
    EXPECT_EQ(dialog->kinds.size(), 1u);
}

// The block runs on the main thread, supplies credentials and retries; it captures a weak pointer
// so the block held by the request does not own the request. It must be called exactly once.
TEST_F(Authentication, TheAuthenticationNeededBlockCanSupplyCredentials) {
    TestServer server;
    server.onRequest("/send", basicGate("AC1", "token", TestReply::text(200, "sent")));
    auto r = HCFormDataRequest::requestWithURL(server.url("/send"));
    r->addPostValue("hello", "Body");
    std::weak_ptr<HCFormDataRequest> weak = r;
    int asked = 0;
    bool askedOnMain = false;
    r->setAuthenticationNeededBlock([&, weak] {
        ++asked;
        askedOnMain = pf::isMainThread();
        auto request = weak.lock();
        request->setUsername("AC1");
        request->setPassword("token");
        request->retryUsingSuppliedCredentials();
    });
    Outcome outcome;
    outcome.watch(*r);
    r->startAsynchronous();
    ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 60));
    EXPECT_EQ(outcome.completions, 1) << r->error().localizedDescription;
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(askedOnMain);
    EXPECT_EQ(body(*r), "sent");
}

}  // namespace
