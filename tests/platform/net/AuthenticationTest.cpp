/*
 * Checks HTTP authentication against challenge responses built in this file. HTTPAuthentication is
 * created from a 401 or 407 response, chooses among its challenges and writes an Authorization or
 * Proxy-Authorization header into a request; updateFromResponse then decides whether a later
 * challenge means a stale nonce or refused credentials. Digest responses are compared with known
 * values for fixed client nonces, and the parameters that are sent are read back through
 * parseChallenges. CredentialStorage is checked as a store of credentials kept per protection
 * space.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/net/CredentialStorage.h"
#include "platform/net/HTTPAuthentication.h"
#include "platform/net/NetErrors.h"

using namespace pf::net;

namespace {

HTTPMessage challenge(int status, std::vector<std::string> values) {
    HTTPMessage m = HTTPMessage::response(status, "Unauthorized");
    // A 407 carries its challenges in Proxy-Authenticate and any other status in WWW-Authenticate,
    // with one header field per value.
    for (auto& v : values) m.headers().add(status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", v);
    return m;
}

HTTPMessage getRequest(const std::string& url) { return *HTTPMessage::request("GET", *URL::parse(url)); }

// The parameter `name` of a Digest header value.
std::string param(const std::string& header, const std::string& name) {
    auto challenges = HTTPAuthentication::parseChallenges({header});
    if (challenges.empty()) return "<none>";
    auto it = challenges[0].params.find(name);
    return it == challenges[0].params.end() ? "<absent>" : it->second;
}

}  // namespace

TEST(HTTPAuthentication, DigestMatchesThePublishedExamples) {
    // RFC 7616 section 3.9.1 (SHA-256 and MD5) and RFC 2617 section 3.5.
    const char* k7616 = "realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
                        "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                        "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    const struct {
        const char* name;
        std::vector<std::string> header;
        const char* user;
        const char* password;
        const char* cnonce;
        const char* response;
    } cases[] = {
        {"RFC 7616 SHA-256", {std::string("Digest ") + k7616 + ", algorithm=SHA-256"}, "Mufasa", "Circle of Life",
         "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
         "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
        {"RFC 7616 MD5", {std::string("Digest ") + k7616 + ", algorithm=MD5"}, "Mufasa", "Circle of Life",
         "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "8ca523f5e9506fed4657c9700eebdbec"},
        {"RFC 7616 offers both: SHA-256 is taken",
         {std::string("Digest ") + k7616 + ", algorithm=MD5", std::string("Digest ") + k7616 + ", algorithm=SHA-256"},
         "Mufasa", "Circle of Life", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
         "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
        {"RFC 2617", {"Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""},
         "Mufasa", "Circle Of Life", "0a4f113b", "6629fae49393a05397450978507c4ef1"},
    };
    // A fixed client nonce makes the response hash deterministic, so it can be compared with the
    // expected digest.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto auth = HTTPAuthentication::createFromResponse(challenge(401, c.header));
        ASSERT_TRUE(auth);
        ASSERT_TRUE(auth->isValid());
        EXPECT_EQ(auth->method(), "Digest");
        auth->setClientNonce(c.cnonce);
        HTTPMessage request = getRequest("http://www.example.org/dir/index.html");
        ASSERT_TRUE(auth->applyCredentials(request, c.user, c.password));
        std::string header = *request.headerField("Authorization");
        EXPECT_EQ(param(header, "response"), c.response);
        EXPECT_EQ(param(header, "uri"), "/dir/index.html");
        // The nonce count is eight hex digits and starts at 1 for a new nonce.
        EXPECT_EQ(param(header, "nc"), "00000001");
        // Only "auth" is used, even though the challenge also offers auth-int.
        EXPECT_EQ(param(header, "qop"), "auth");
        // The opaque value from the challenge must be sent back.
        EXPECT_NE(param(header, "opaque"), "<absent>");
    }
}

// The session variant folds the server and client nonces into HA1, so the expected response
// depends on all three of user, nonce and cnonce.
TEST(HTTPAuthentication, SessionVariantAndNonceCount) {
    // MD5-sess: HA1 = MD5(MD5(user:realm:password):nonce:cnonce), computed
    // independently (Python hashlib) for these inputs.
    auto auth = HTTPAuthentication::createFromResponse(
        challenge(401, {"Digest realm=\"r\", nonce=\"n\", qop=auth, algorithm=MD5-sess"}));
    ASSERT_TRUE(auth);
    auth->setClientNonce("c");
    HTTPMessage request = getRequest("http://h/p");
    ASSERT_TRUE(auth->applyCredentials(request, "u", "pw"));
    EXPECT_EQ(param(*request.headerField("Authorization"), "response"), "a4bd79589a389d89a1dd88f46cc5c7d0");
    EXPECT_EQ(param(*request.headerField("Authorization"), "algorithm"), "MD5-sess");
    // Each further use of the same nonce increments the count, giving 00000002.
    ASSERT_TRUE(auth->applyCredentials(request, "u", "pw"));
    EXPECT_EQ(param(*request.headerField("Authorization"), "nc"), "00000002");
}

TEST(HTTPAuthentication, BasicAndItsLimits) {
    auto auth = HTTPAuthentication::createFromResponse(challenge(401, {"Basic realm=\"Twilio API\""}));
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->method(), "Basic");
    EXPECT_EQ(auth->realm(), "Twilio API");
    EXPECT_TRUE(auth->requiresUserNameAndPassword());
    EXPECT_FALSE(auth->requiresAccountDomain());
    HTTPMessage request = getRequest("https://api.example.com/");
    ASSERT_TRUE(auth->applyCredentials(request, "Aladdin", "open sesame"));
    EXPECT_EQ(request.headerField("Authorization"), std::optional<std::string>("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
    pf::Error error;
    // Basic joins user and password with a colon, so a user name containing one cannot be encoded
    // unambiguously and is refused.
    EXPECT_FALSE(auth->applyCredentials(request, "user:with:colons", "pw", &error));
    EXPECT_EQ(error.code, kHTTPErrorBadCredentials);

    // A 407 challenge makes a proxy authentication, which writes only Proxy-Authorization.
    auto proxy = HTTPAuthentication::createFromResponse(challenge(407, {"Basic realm=\"proxy\""}));
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->isProxy());
    HTTPMessage viaProxy = getRequest("http://h/");
    ASSERT_TRUE(proxy->applyCredentials(viaProxy, "u", "p"));
    EXPECT_TRUE(viaProxy.headerField("Proxy-Authorization").has_value());
    EXPECT_FALSE(viaProxy.headerField("Authorization").has_value());
}

// Digest is preferred over Basic in the same field, and NTLM is skipped in favour of Basic.
// Challenges that are all unsupported still create an object, but it is invalid with
// TypeUnsupported and refuses to apply credentials.
TEST(HTTPAuthentication, ChoosesAmongChallengesAndRefusesUnknownSchemes) {
    const struct { const char* name; std::vector<std::string> header; const char* method; bool valid; } cases[] = {
        {"Basic and Digest in one field", {"Basic realm=\"a\", Digest realm=\"b\", nonce=\"x\""}, "Digest", true},
        {"NTLM then Basic", {"NTLM", "Basic realm=\"a\""}, "Basic", true},
        {"NTLM alone", {"NTLM"}, "", false},
        {"Negotiate with a token", {"Negotiate abc123=="}, "", false},
        {"Digest auth-int only", {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\""}, "", false},
        {"Digest SHA-512-256 only", {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256"}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto auth = HTTPAuthentication::createFromResponse(challenge(401, c.header));
        ASSERT_TRUE(auth);
        pf::Error reason;
        EXPECT_EQ(auth->isValid(&reason), c.valid);
        if (c.valid) {
            EXPECT_EQ(auth->method(), c.method);
        } else {
            EXPECT_EQ(reason.code, kStreamErrorHTTPAuthenticationTypeUnsupported);
            HTTPMessage request = getRequest("http://h/");
            EXPECT_FALSE(auth->applyCredentials(request, "u", "p"));
        }
    }
    // No object at all for a success status, or for a 401 that carries no challenge header.
    EXPECT_FALSE(HTTPAuthentication::createFromResponse(HTTPMessage::response(200, "OK")));
    EXPECT_FALSE(HTTPAuthentication::createFromResponse(HTTPMessage::response(401, "no challenge")));
}

TEST(HTTPAuthentication, RefusedCredentialsMakeItInvalidButAStaleNonceDoesNot) {
    auto auth = HTTPAuthentication::createFromResponse(challenge(401, {"Digest realm=\"r\", nonce=\"one\", qop=auth"}));
    ASSERT_TRUE(auth);
    HTTPMessage request = getRequest("http://h/");
    ASSERT_TRUE(auth->applyCredentials(request, "u", "p"));

    // A stale mark with a new nonce keeps the authentication valid, switches to the new nonce and
    // restarts the count at 00000001.
    auth->updateFromResponse(challenge(401, {"Digest realm=\"r\", nonce=\"two\", qop=auth, stale=true"}));
    ASSERT_TRUE(auth->isValid());
    ASSERT_TRUE(auth->applyCredentials(request, "u", "p"));
    EXPECT_EQ(param(*request.headerField("Authorization"), "nonce"), "two");
    EXPECT_EQ(param(*request.headerField("Authorization"), "nc"), "00000001");

    // A new challenge without stale=true after credentials were sent means they were refused, so
    // it becomes invalid with BadPassword.
    auth->updateFromResponse(challenge(401, {"Digest realm=\"r\", nonce=\"three\", qop=auth"}));
    pf::Error reason;
    EXPECT_FALSE(auth->isValid(&reason));
    EXPECT_EQ(reason.code, kStreamErrorHTTPAuthenticationBadPassword);

    auto basic = HTTPAuthentication::createFromResponse(challenge(401, {"Basic realm=\"x\""}));
    basic->updateFromResponse(challenge(401, {"Basic realm=\"x\""}));  // nothing was sent yet: still valid
    EXPECT_TRUE(basic->isValid());
    // Once credentials have been sent, the same Basic challenge again counts as a refusal.
    ASSERT_TRUE(basic->applyCredentials(request, "u", "wrong"));
    basic->updateFromResponse(challenge(401, {"Basic realm=\"x\""}));
    EXPECT_FALSE(basic->isValid());
}

// A server that calls every answer stale would be answered without end: a
// few renewals are taken, then the next "stale=true" is a refusal.
TEST(HTTPAuthentication, StaleNoncesAreRenewedOnlyAFewTimes) {
    auto auth = HTTPAuthentication::createFromResponse(challenge(401, {"Digest realm=\"r\", nonce=\"n0\", qop=auth"}));
    ASSERT_TRUE(auth);
    HTTPMessage request = getRequest("http://h/");
    // Each of the kMaxStaleRenewals rounds sends credentials, receives a stale challenge with a
    // fresh nonce and must then send that nonce.
    for (int renewal = 1; renewal <= HTTPAuthentication::kMaxStaleRenewals; ++renewal) {
        SCOPED_TRACE(renewal);
        ASSERT_TRUE(auth->applyCredentials(request, "u", "p"));
        const std::string nonce = "n" + std::to_string(renewal);
        auth->updateFromResponse(
            challenge(401, {"Digest realm=\"r\", nonce=\"" + nonce + "\", qop=auth, stale=true"}));
        ASSERT_TRUE(auth->isValid());
        ASSERT_TRUE(auth->applyCredentials(request, "u", "p"));
        EXPECT_EQ(param(*request.headerField("Authorization"), "nonce"), nonce);
    }
    // One stale mark beyond the limit is treated as a bad password, and no further credentials are
    // applied.
    auth->updateFromResponse(challenge(401, {"Digest realm=\"r\", nonce=\"again\", qop=auth, stale=true"}));
    pf::Error reason;
    EXPECT_FALSE(auth->isValid(&reason));
    EXPECT_EQ(reason.code, kStreamErrorHTTPAuthenticationBadPassword);
    EXPECT_FALSE(auth->applyCredentials(request, "u", "p"));
}

// Each header value holds its own challenges: a value that begins with a
// parameter does not lend it to the challenge of the value before.
TEST(HTTPAuthentication, ParametersStayInTheirOwnHeader) {
    // A parameter at the start of a header value is dropped rather than attached to the previous
    // header's challenge, and "Basic" with no parameters gives an empty map.
    const struct {
        const char* name;
        std::vector<std::string> values;
        std::vector<std::map<std::string, std::string>> params;  // per challenge
    } cases[] = {
        {"a second header opening with a parameter", {"Basic realm=\"a\"", "realm=\"b\", Basic realm=\"c\""},
         {{{"realm", "a"}}, {{"realm", "c"}}}},
        {"a lone parameter header", {"Digest realm=\"r\", nonce=\"n\"", "stale=true"},
         {{{"realm", "r"}, {"nonce", "n"}}}},
        {"parameters after a challenge of the same header", {"Basic", "Digest realm=\"d\", nonce=x"},
         {{}, {{"realm", "d"}, {"nonce", "x"}}}},
        {"a first header opening with a parameter", {"realm=x, Basic realm=y"}, {{{"realm", "y"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = HTTPAuthentication::parseChallenges(c.values);
        ASSERT_EQ(parsed.size(), c.params.size());
        for (std::size_t i = 0; i < parsed.size(); ++i) EXPECT_EQ(parsed[i].params, c.params[i]) << i;
    }
    // A stale mark in a header of its own does not renew the nonce of another.
    auto auth = HTTPAuthentication::createFromResponse(challenge(401, {"Digest realm=\"r\", nonce=\"n1\""}));
    ASSERT_TRUE(auth);
    HTTPMessage request = getRequest("http://h/");
    ASSERT_TRUE(auth->applyCredentials(request, "u", "p"));
    // The stale=true in its own header is dropped, so the new nonce reads as a plain refusal and
    // the authentication becomes invalid.
    auth->updateFromResponse(challenge(401, {"Digest realm=\"r\", nonce=\"n2\"", "stale=true"}));
    EXPECT_FALSE(auth->isValid());
}

TEST(HTTPAuthentication, ParsesChallengeSyntax) {
    // Backslash escapes inside quoted strings are removed, token values are taken as they are, a
    // comma inside quotes stays in the value, one field can carry two challenges, and an unknown
    // scheme is still parsed.
    auto c = HTTPAuthentication::parseChallenges(
        {"Digest realm=\"a \\\"quoted\\\" realm\", nonce=abc, qop=\"auth,auth-int\", Basic realm=simple",
         "Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\""});
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].scheme, "Digest");
    EXPECT_EQ(c[0].params["realm"], "a \"quoted\" realm");
    EXPECT_EQ(c[0].params["nonce"], "abc");
    EXPECT_EQ(c[0].params["qop"], "auth,auth-int");
    EXPECT_EQ(c[1].scheme, "Basic");
    EXPECT_EQ(c[1].params["realm"], "simple");
    EXPECT_EQ(c[2].params["title"], "Login to \"apps\"");
}

// Spaces that differ only in realm are kept apart. A later setDefaultCredential replaces the
// default, and a credential with persistence None is never stored.
TEST(CredentialStorage, KeepsCredentialsPerSpace) {
    CredentialStorage storage;
    ProtectionSpace space{"api.example.com", 443, "https", "realm", "Basic", false};
    ProtectionSpace other = space;
    other.realm = "other";
    EXPECT_FALSE(storage.defaultCredential(space));
    storage.setDefaultCredential({"ann", "a-pass", Credential::Persistence::ForSession}, space);
    storage.setDefaultCredential({"bob", "b-pass", Credential::Persistence::Permanent}, space);
    storage.setDefaultCredential({"nobody", "x", Credential::Persistence::None}, space);  // not kept
    EXPECT_EQ(storage.defaultCredential(space)->user, "bob");
    EXPECT_EQ(storage.credentials(space).size(), 2u);
    EXPECT_FALSE(storage.defaultCredential(other));
    // Removal matches the user name alone, whatever the password or persistence. Removing the
    // default leaves no default, even though ann is still stored.
    storage.removeCredential({"bob", "", Credential::Persistence::ForSession}, space);
    EXPECT_FALSE(storage.defaultCredential(space));
    EXPECT_EQ(storage.credentials(space).count("ann"), 1u);
    // removeAll forgets every space, not only their credentials.
    storage.removeAll();
    EXPECT_TRUE(storage.spaces().empty());
}
