#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "http/HCAuthenticationDialogPresenter.h"
#include "http/HCFormDataRequest.h"
#include "http/HCHTTPRequest.h"
#include "http/HCOperationQueue.h"
#include "platform/foundation/Base64.h"
#include "platform/net/HTTPAuthentication.h"
#include "tests/http/WireTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/TestProxy.h"
#include "tests/support/net/TestServer.h"

using namespace tabulink::test;

namespace {

using Authentication = WireTest;

std::string basic(const std::string& user, const std::string& password) {
    const std::string pair = user + ":" + password;
    return "Basic " + pf::base64Encode(pf::Data{{pair.begin(), pair.end()}});
}

TestReply challenge(const std::string& value) {
    TestReply r = TestReply::text(401, "who are you?");
    if (!value.empty()) r.headers.push_back({"WWW-Authenticate", value});
    return r;
}

// A path that answers `ok` to the right Basic credentials and 401 to anything else.
TestServer::Handler basicGate(const std::string& user, const std::string& password, TestReply ok) {
    const std::string expected = basic(user, password);
    return [expected, ok](const RecordedRequest& r) {
        return r.header("Authorization") == expected ? ok : challenge("Basic realm=\"sms\"");
    };
}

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
    return [=](const RecordedRequest& r) {
        const std::string refusal = "Digest realm=\"sms\", nonce=\"5e1f\", qop=\"auth\", algorithm=MD5";
        auto value = r.header("Authorization");
        if (!value) return challenge(refusal);
        auto parsed = pf::net::HTTPAuthentication::parseChallenges({*value});
        if (parsed.empty() || parsed[0].scheme != "Digest") return challenge(refusal);
        auto& p = parsed[0].params;
        const std::string ha1 = md5Hex(user + ":sms:" + password);
        const std::string ha2 = md5Hex(r.method + ":" + p["uri"]);
        const std::string expected = md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
        if (p["username"] != user || p["nonce"] != "5e1f" || p["uri"] != r.target || p["response"] != expected)
            return challenge(refusal);
        return TestReply::text(200, "digest ok");
    };
}

std::shared_ptr<HCFormDataRequest> signedPost(const std::string& url, const std::string& user,
                                              const std::string& password) {
    auto r = HCFormDataRequest::requestWithURL(url);
    r->addPostValue("hello", "Body");
    r->setUsername(user);
    r->setPassword(password);
    return r;
}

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
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(header(sent[3], "Authorization"), "<none>");
    EXPECT_EQ(header(sent[4], "Authorization"), basic("AC1", "wrong"));

    // The working entry survived the refusal.
    auto third = signedPost(server.url("/send"), "AC1", "token");
    third->startSynchronous();
    ASSERT_FALSE(third->error());
    EXPECT_EQ(server.requestCount(), 6u);
}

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
    EXPECT_EQ(header(sent[1], "Authorization").rfind("Digest ", 0), 0u);
    EXPECT_EQ(header(sent[1], "Authorization").find("s3cret"), std::string::npos);

    auto second = signedPost(server.url("/send"), "AC2", "s3cret");
    second->startSynchronous();
    ASSERT_FALSE(second->error()) << second->error().localizedDescription;
    EXPECT_EQ(server.requestCount(), 3u);  // answered at once, with the next nonce count

    auto wrong = signedPost(server.url("/send"), "AC2", "guess");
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
    EXPECT_TRUE(HCHTTPRequest::sessionCredentialsStore().empty());
}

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
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(header(asked[0], "Proxy-Authorization"), "<none>");
    EXPECT_EQ(header(asked[1], "Proxy-Authorization"), basic("pu", "pp"));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(header(server.requests()[0], "Proxy-Authorization"), "<none>");  // for the proxy alone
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
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(header(asked[3], "Proxy-Authorization"), basic("pu", "pp"));
}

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
    std::string user, password;
    bool cancel = false;
    std::vector<int> kinds;  // authenticationNeeded of each request shown
    bool onMain = true;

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
        HCHTTPRequest::setAuthenticationDialogPresenter(c.installed ? dialog : nullptr);
        auto r = HCFormDataRequest::requestWithURL(server.url("/send"));
        r->addPostValue("hello", "Body");
        r->setShouldPresentAuthenticationDialog(true);
        Outcome outcome;
        outcome.watch(*r);
        r->startAsynchronous();
        ASSERT_TRUE(mainLoop().runUntil([&] { return outcome.ended(); }, 60));
        EXPECT_EQ(dialog->kinds.size(), c.dialogs);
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
        HCHTTPRequest::clearSession();
    }
}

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
    EXPECT_EQ(dialog->kinds.size(), 1u);
}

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
