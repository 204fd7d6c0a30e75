/*
 * Unit tests for HCHTTPRequest that need no network. They cover default field values, the static
 * default time-out, how the method and URL setters adjust related state, copying and HEAD twins,
 * and the default user agent. They also cover the static helpers for Base64, RFC 1123 dates, cache
 * expiry, MIME types and file removal, plus cleanup of a temporary body file. Most tests are
 * table-driven: each row pairs a label with inputs or a reader lambda and an expected value, and
 * each check runs under SCOPED_TRACE so a failure names its row. Tests that change process-wide
 * state (the default time-out, the default user agent, the shared device) put it back before they
 * return, so later tests start from the initial values.
 */
#include "http/HCHTTPRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/HCHTTPRequestDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "tests/support/TestSupport.h"

namespace {

using Read = std::function<pf::Value(const HCHTTPRequest&)>;

// One row of a field table. It holds the label shown by SCOPED_TRACE, a lambda that reads one
// value from a request, and the value the row expects. Wrapping every reading in pf::Value lets
// rows of different types share one array and one EXPECT_EQ.
struct FieldCase {
    const char* field;
    Read read;
    pf::Value expected;
};

TEST(HCHTTPRequest, ANewRequestHasEveryDefault) {
    // Nothing is set on this request after the factory call, so every row reads an untouched
    // default.
    auto r = HCHTTPRequest::requestWithURL("http://127.0.0.1/a");
    // Values with no direct pf::Value form are reduced first. The cookie list becomes its size,
    // the cache a null check and the error isError. The four run-state flags are joined with OR,
    // so that row passes only when all four are false.
    const FieldCase cases[] = {
        {"url", [](auto& r) { return pf::Value(r.url().absoluteString()); }, "http://127.0.0.1/a"},
        {"requestMethod", [](auto& r) { return pf::Value(r.requestMethod()); }, "GET"},
        {"useHTTPVersionOne", [](auto& r) { return pf::Value(r.useHTTPVersionOne()); }, false},
        {"timeOutSeconds", [](auto& r) { return pf::Value(r.timeOutSeconds()); }, 10.0},
        {"defaultResponseEncoding", [](auto& r) { return pf::Value(static_cast<long long>(r.defaultResponseEncoding())); }, 5},
        {"requestCookies", [](auto& r) { return pf::Value(static_cast<long long>(r.requestCookies().size())); }, 0},
        {"requestHeaders", [](auto& r) { return pf::Value(r.requestHeaders()); }, pf::Dictionary{}},
        {"runLoopMode", [](auto& r) { return pf::Value(r.runLoopMode()); }, "kCFRunLoopDefaultMode"},
        {"shouldAttemptPersistentConnection", [](auto& r) { return pf::Value(r.shouldAttemptPersistentConnection()); }, true},
        {"persistentConnectionTimeoutSeconds", [](auto& r) { return pf::Value(r.persistentConnectionTimeoutSeconds()); }, 60.0},
        {"shouldPresentCredentialsBeforeChallenge", [](auto& r) { return pf::Value(r.shouldPresentCredentialsBeforeChallenge()); }, true},
        {"shouldRedirect", [](auto& r) { return pf::Value(r.shouldRedirect()); }, true},
        {"shouldUseRFC2616RedirectBehaviour", [](auto& r) { return pf::Value(r.shouldUseRFC2616RedirectBehaviour()); }, false},
        {"showAccurateProgress", [](auto& r) { return pf::Value(r.showAccurateProgress()); }, true},
        {"shouldResetUploadProgress", [](auto& r) { return pf::Value(r.shouldResetUploadProgress()); }, true},
        {"shouldResetDownloadProgress", [](auto& r) { return pf::Value(r.shouldResetDownloadProgress()); }, true},
        {"allowCompressedResponse", [](auto& r) { return pf::Value(r.allowCompressedResponse()); }, true},
        {"shouldWaitToInflateCompressedResponses", [](auto& r) { return pf::Value(r.shouldWaitToInflateCompressedResponses()); }, true},
        {"shouldCompressRequestBody", [](auto& r) { return pf::Value(r.shouldCompressRequestBody()); }, false},
        {"shouldPresentProxyAuthenticationDialog", [](auto& r) { return pf::Value(r.shouldPresentProxyAuthenticationDialog()); }, true},
        {"shouldPresentAuthenticationDialog", [](auto& r) { return pf::Value(r.shouldPresentAuthenticationDialog()); }, false},
        {"useSessionPersistence", [](auto& r) { return pf::Value(r.useSessionPersistence()); }, true},
        {"useKeychainPersistence", [](auto& r) { return pf::Value(r.useKeychainPersistence()); }, false},
        {"useCookiePersistence", [](auto& r) { return pf::Value(r.useCookiePersistence()); }, true},
        {"validatesSecureCertificate", [](auto& r) { return pf::Value(r.validatesSecureCertificate()); }, true},
        {"numberOfTimesToRetryOnTimeout", [](auto& r) { return pf::Value(r.numberOfTimesToRetryOnTimeout()); }, 0},
        {"allowResumeForFileDownloads", [](auto& r) { return pf::Value(r.allowResumeForFileDownloads()); }, false},
        {"userAgentString", [](auto& r) { return pf::Value(r.userAgentString()); }, ""},
        {"shouldContinueWhenAppEntersBackground", [](auto& r) { return pf::Value(r.shouldContinueWhenAppEntersBackground()); }, false},
        {"didStartSelector", [](auto& r) { return pf::Value(r.didStartSelector()); }, "requestStarted:"},
        {"didReceiveResponseHeadersSelector", [](auto& r) { return pf::Value(r.didReceiveResponseHeadersSelector()); }, "request:didReceiveResponseHeaders:"},
        {"willRedirectSelector", [](auto& r) { return pf::Value(r.willRedirectSelector()); }, "request:willRedirectToURL:"},
        {"didFinishSelector", [](auto& r) { return pf::Value(r.didFinishSelector()); }, "requestFinished:"},
        {"didFailSelector", [](auto& r) { return pf::Value(r.didFailSelector()); }, "requestFailed:"},
        {"didReceiveDataSelector", [](auto& r) { return pf::Value(r.didReceiveDataSelector()); }, "request:didReceiveData:"},
        {"downloadCache", [](auto& r) { return pf::Value(r.downloadCache() == nullptr); }, true},
        {"error", [](auto& r) { return pf::Value(r.error().isError()); }, false},
        {"inProgress", [](auto& r) { return pf::Value(r.inProgress() || r.isFinished() || r.complete() || r.isCancelled()); }, false},
    };
    // EXPECT_EQ does not stop the loop, so one run reports every default that differs, each tagged
    // with its field name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(c.read(*r), c.expected);
    }
}

TEST(HCHTTPRequest, DefaultTimeOutAppliesToRequestsMadeAfterwards) {
    auto before = HCHTTPRequest::requestWithURL("http://127.0.0.1/");
    // The default is read when a request is made. The request made before the change keeps 10
    // seconds and the one made after gets 30, so changing the default later does not reach
    // requests that already exist.
    HCHTTPRequest::setDefaultTimeOutSeconds(30);
    auto after = HCHTTPRequest::requestWithURL("http://127.0.0.1/");
    // Restored straight after the second request is made, so later tests start from the initial
    // default whatever these checks find.
    HCHTTPRequest::setDefaultTimeOutSeconds(HCHTTPRequest::kInitialDefaultTimeOutSeconds);
    EXPECT_EQ(before->timeOutSeconds(), 10);
    EXPECT_EQ(after->timeOutSeconds(), 30);
}

TEST(HCHTTPRequest, MethodSetterTurnsConnectionReuseOffForRequestsWithABody) {
    // Every request starts with reuse on. In these rows POST and PUT switch it off, while GET and
    // DELETE leave it on unless a body is already present, as the last DELETE row shows.
    const struct {
        const char* method;
        bool withBody;
        bool reuse;
    } cases[] = {
        {"POST", false, false},
        {"PUT", false, false},
        {"GET", false, true},  // unchanged: no switch, no body
        {"DELETE", false, true},
        {"DELETE", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.withBody ? " with body" : ""));
        auto r = HCHTTPRequest::requestWithURL("http://127.0.0.1/");
        // The body is set before the method, so the method setter already sees it. That is what
        // makes the DELETE-with-body row differ from the plain DELETE row.
        if (c.withBody) r->setPostBody(pf::Data{{'x'}});
        r->setRequestMethod(c.method);
        EXPECT_EQ(r->requestMethod(), c.method);
        EXPECT_EQ(r->shouldAttemptPersistentConnection(), c.reuse);
    }
}

TEST(HCHTTPRequest, ADifferentURLDropsTheRedirectTarget) {
    auto r = HCHTTPRequest::requestWithURL("http://127.0.0.1/a");
    r->setRedirectURL(HCHTTPRequest::URLWithString("http://127.0.0.1/b"));
    // Setting the URL the request already has leaves the redirect target in place.
    r->setURL(HCHTTPRequest::URLWithString("http://127.0.0.1/a"));
    EXPECT_EQ(r->redirectURL().absoluteString(), "http://127.0.0.1/b");
    r->setURL(HCHTTPRequest::URLWithString("http://127.0.0.1/c"));
    EXPECT_EQ(r->url().absoluteString(), "http://127.0.0.1/c");
    // Only a URL that differs clears the target, which shows up here as a redirect URL that is no
    // longer absolute.
    EXPECT_FALSE(r->redirectURL().isAbsolute());
}

// A request with every copied field away from its default.
std::shared_ptr<HCHTTPRequest> unusualRequest(const std::shared_ptr<HCHTTPRequestDelegate>& delegate) {
    // Builds a request that shares the given delegate and has every copyable field away from its
    // default, so a copy that lost a field would show it. The realm, status code and data-received
    // selector are set as well, so the copy test can check that they stay behind.
    auto r = HCHTTPRequest::requestWithURL("http://127.0.0.1:8080/x");
    r->setDelegate(delegate);
    r->setPostBody(pf::Data{{'a', 'b'}});
    // Because a body is already present, PUT switches persistent connections off here, and the
    // later explicit setter call switches them back on.
    r->setRequestMethod("PUT");
    r->setShouldStreamPostDataFromDisk(true);
    r->setPostBodyFilePath("/tmp/body");
    r->setRequestHeaders({{"X-One", "1"}});
    pf::net::Cookie cookie;
    cookie.name = "a";
    cookie.value = "1";
    r->setRequestCookies({cookie});
    r->setUseCookiePersistence(false);
    r->setUseKeychainPersistence(true);
    r->setUseSessionPersistence(false);
    r->setAllowCompressedResponse(false);
    r->setDownloadDestinationPath("/tmp/dest");
    r->setTemporaryFileDownloadPath("/tmp/part");
    r->setUsername("user");
    r->setPassword("secret");
    r->setDomain("dom");
    r->setProxyUsername("puser");
    r->setProxyPassword("psecret");
    r->setProxyDomain("pdom");
    r->setProxyHost("proxy.invalid");
    r->setProxyPort(3128);
    r->setProxyType("HTTP");
    r->setShouldPresentAuthenticationDialog(true);
    r->setShouldPresentProxyAuthenticationDialog(false);
    // The length matches the two-byte body set above.
    r->setPostLength(2);
    // Marks the body as already built, so a copy is expected to carry this flag together with the
    // two-byte length.
    r->setHaveBuiltPostBody(true);
    r->setDidStartSelector("began:");
    r->setDidFinishSelector("done:");
    r->setDidFailSelector("broke:");
    r->setDidReceiveDataSelector("data:");  // not copied
    r->setTimeOutSeconds(42);
    r->setShowAccurateProgress(false);
    r->setShouldResetUploadProgress(false);
    r->setShouldResetDownloadProgress(false);
    // Replaces the encoding that a new request reports as 5 with the UTF-8 constant, so the copy
    // test can see the value carried over.
    r->setDefaultResponseEncoding(HCHTTPRequest::kUTF8StringEncoding);
    r->setAllowResumeForFileDownloads(true);
    r->setUserInfo({{"k", "v"}});
    r->setTag(7);
    r->setUseHTTPVersionOne(true);
    r->setShouldRedirect(false);
    r->setValidatesSecureCertificate(false);
    r->setClientCertificates({pf::Data{{1, 2, 3}}});
    r->setPACurl(HCHTTPRequest::URLWithString("http://127.0.0.1/proxy.pac"));
    r->setShouldPresentCredentialsBeforeChallenge(false);
    r->setNumberOfTimesToRetryOnTimeout(2);
    r->setShouldUseRFC2616RedirectBehaviour(true);
    // Re-enabled after setRequestMethod("PUT") turned it off, so the copy is checked against a
    // value that was set explicitly.
    r->setShouldAttemptPersistentConnection(true);
    r->setPersistentConnectionTimeoutSeconds(5);
    r->setAuthenticationScheme("Basic");
    r->setAuthenticationRealm("realm");  // not copied
    r->setResponseStatusCode(500);       // not copied
    return r;
}

TEST(HCHTTPRequest, CopyCarriesWhatARetryNeeds) {
    auto delegate = std::make_shared<HCHTTPRequestDelegate>();
    auto original = unusualRequest(delegate);
    // copyWithZone gives back a separate request object, and every row below reads only from that
    // copy.
    auto copy = original->copyWithZone();
    // Stops here if the copy is the same object, because comparing a request with itself would
    // pass every row.
    ASSERT_NE(copy, original);
    // The delegate row captures the shared delegate by reference and compares pointers. In the
    // selectors row the first three parts carry the custom values, while the fourth reads back the
    // default data-received selector. The last two rows expect the realm and status code at their
    // empty and zero values.
    const FieldCase cases[] = {
        {"url", [](auto& r) { return pf::Value(r.url().absoluteString()); }, "http://127.0.0.1:8080/x"},
        {"delegate", [&](auto& r) { return pf::Value(r.delegate() == delegate); }, true},
        {"requestMethod", [](auto& r) { return pf::Value(r.requestMethod()); }, "PUT"},
        {"postBody", [](auto& r) { return pf::Value(r.postBody()); }, pf::Data{{'a', 'b'}}},
        {"shouldStreamPostDataFromDisk", [](auto& r) { return pf::Value(r.shouldStreamPostDataFromDisk()); }, true},
        {"postBodyFilePath", [](auto& r) { return pf::Value(r.postBodyFilePath()); }, "/tmp/body"},
        {"requestHeaders", [](auto& r) { return pf::Value(r.requestHeaders()); }, pf::Dictionary{{"X-One", "1"}}},
        {"requestCookies", [](auto& r) { return pf::Value(r.requestCookies().at(0).name + "=" + r.requestCookies().at(0).value); }, "a=1"},
        {"useCookiePersistence", [](auto& r) { return pf::Value(r.useCookiePersistence()); }, false},
        {"useKeychainPersistence", [](auto& r) { return pf::Value(r.useKeychainPersistence()); }, true},
        {"useSessionPersistence", [](auto& r) { return pf::Value(r.useSessionPersistence()); }, false},
        {"allowCompressedResponse", [](auto& r) { return pf::Value(r.allowCompressedResponse()); }, false},
        {"downloadDestinationPath", [](auto& r) { return pf::Value(r.downloadDestinationPath()); }, "/tmp/dest"},
        {"temporaryFileDownloadPath", [](auto& r) { return pf::Value(r.temporaryFileDownloadPath()); }, "/tmp/part"},
        {"credentials", [](auto& r) { return pf::Value(r.username() + ":" + r.password() + "@" + r.domain()); }, "user:secret@dom"},
        {"proxyCredentials", [](auto& r) { return pf::Value(r.proxyUsername() + ":" + r.proxyPassword() + "@" + r.proxyDomain()); }, "puser:psecret@pdom"},
        {"proxy", [](auto& r) { return pf::Value(r.proxyType() + " " + r.proxyHost() + ":" + std::to_string(r.proxyPort())); }, "HTTP proxy.invalid:3128"},
        {"shouldPresentAuthenticationDialog", [](auto& r) { return pf::Value(r.shouldPresentAuthenticationDialog()); }, true},
        {"shouldPresentProxyAuthenticationDialog", [](auto& r) { return pf::Value(r.shouldPresentProxyAuthenticationDialog()); }, false},
        {"postLength", [](auto& r) { return pf::Value(static_cast<long long>(r.postLength())); }, 2},
        {"haveBuiltPostBody", [](auto& r) { return pf::Value(r.haveBuiltPostBody()); }, true},
        {"selectors", [](auto& r) { return pf::Value(r.didStartSelector() + r.didFinishSelector() + r.didFailSelector() + r.didReceiveDataSelector()); }, "began:done:broke:request:didReceiveData:"},
        {"timeOutSeconds", [](auto& r) { return pf::Value(r.timeOutSeconds()); }, 42.0},
        {"showAccurateProgress", [](auto& r) { return pf::Value(r.showAccurateProgress()); }, false},
        {"progress resets", [](auto& r) { return pf::Value(r.shouldResetUploadProgress() || r.shouldResetDownloadProgress()); }, false},
        {"defaultResponseEncoding", [](auto& r) { return pf::Value(static_cast<long long>(r.defaultResponseEncoding())); }, 4},
        {"allowResumeForFileDownloads", [](auto& r) { return pf::Value(r.allowResumeForFileDownloads()); }, true},
        {"userInfo", [](auto& r) { return pf::Value(r.userInfo()); }, pf::Dictionary{{"k", "v"}}},
        {"tag", [](auto& r) { return pf::Value(static_cast<long long>(r.tag())); }, 7},
        {"useHTTPVersionOne", [](auto& r) { return pf::Value(r.useHTTPVersionOne()); }, true},
        {"shouldRedirect", [](auto& r) { return pf::Value(r.shouldRedirect()); }, false},
        {"validatesSecureCertificate", [](auto& r) { return pf::Value(r.validatesSecureCertificate()); }, false},
        {"clientCertificates", [](auto& r) { return pf::Value(r.clientCertificates().at(0)); }, pf::Data{{1, 2, 3}}},
        {"PACurl", [](auto& r) { return pf::Value(r.PACurl().absoluteString()); }, "http://127.0.0.1/proxy.pac"},
        {"shouldPresentCredentialsBeforeChallenge", [](auto& r) { return pf::Value(r.shouldPresentCredentialsBeforeChallenge()); }, false},
        {"numberOfTimesToRetryOnTimeout", [](auto& r) { return pf::Value(r.numberOfTimesToRetryOnTimeout()); }, 2},
        {"shouldUseRFC2616RedirectBehaviour", [](auto& r) { return pf::Value(r.shouldUseRFC2616RedirectBehaviour()); }, true},
        {"shouldAttemptPersistentConnection", [](auto& r) { return pf::Value(r.shouldAttemptPersistentConnection()); }, true},
        {"persistentConnectionTimeoutSeconds", [](auto& r) { return pf::Value(r.persistentConnectionTimeoutSeconds()); }, 5.0},
        {"authenticationScheme", [](auto& r) { return pf::Value(r.authenticationScheme()); }, "Basic"},
        {"authenticationRealm (not copied)", [](auto& r) { return pf::Value(r.authenticationRealm()); }, ""},
        {"responseStatusCode (not copied)", [](auto& r) { return pf::Value(r.responseStatusCode()); }, 0},
    };
    // Each row reads from the copy and never from the original, so a row passes only when its
    // value reached the copy.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(c.read(*copy), c.expected);
    }
}

TEST(HCHTTPRequest, HEADRequestServesTheRequestItWasMadeFrom) {
    // No delegate is needed, because the checks only compare fields.
    auto original = unusualRequest(nullptr);
    // HEADRequest builds a second request that points back at the original through mainRequest.
    auto head = original->HEADRequest();
    EXPECT_EQ(head->requestMethod(), "HEAD");
    EXPECT_EQ(head->mainRequest(), original);
    // URL, headers, cookies, credentials, proxy, time-out and PAC URL carry over. The body, tag
    // and resume flag stay at their defaults, as the last three checks show.
    EXPECT_EQ(head->url(), original->url());
    EXPECT_EQ(pf::Value(head->requestHeaders()), pf::Value(original->requestHeaders()));
    EXPECT_EQ(head->requestCookies().size(), 1u);
    EXPECT_EQ(head->username(), "user");
    EXPECT_EQ(head->proxyHost(), "proxy.invalid");
    EXPECT_EQ(head->timeOutSeconds(), 42);
    EXPECT_EQ(head->PACurl(), original->PACurl());
    EXPECT_TRUE(head->postBody().bytes.empty());  // a HEAD twin carries no body
    EXPECT_EQ(head->tag(), 0);
    EXPECT_FALSE(head->allowResumeForFileDownloads());
}

TEST(HCHTTPRequest, DefaultUserAgentNamesTheProgramAndTheDevice) {
    pf::Device& device = pf::Device::shared();
    // The device is reset and given a fixed locale, so the generated string depends only on the
    // reset device and the running program's bundle.
    device.reset();
    device.setLocale("en_US");
    // An empty string clears any stored default, so the next read builds one afresh.
    HCHTTPRequest::setDefaultUserAgentString("");
    EXPECT_EQ(HCHTTPRequest::defaultUserAgentString(), "Tabulink 3.3.10 (iPhone; iOS 15.0; en_US)");
    // Kept once made.
    device.setModel("iPad");
    // The model change shows that the stored string is not rebuilt from live device values.
    EXPECT_EQ(HCHTTPRequest::defaultUserAgentString(), "Tabulink 3.3.10 (iPhone; iOS 15.0; en_US)");

    // defaultUserAgentStringForBundleInfo reads the device on every call, so these rows show the
    // model set above. The name is the display name if present, otherwise the bundle name. The
    // version is the short version, followed by rv: and the build only when the two differ, or the
    // build alone when there is no short version. With no name the result is empty.
    const struct {
        const char* label;
        pf::Dictionary info;
        const char* expected;
    } cases[] = {
        {"build differs", {{"CFBundleName", "App"}, {"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "57"}}, "App 2.1 rv:57 (iPad; iOS 15.0; en_US)"},
        {"build equal", {{"CFBundleName", "App"}, {"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "2.1"}}, "App 2.1 (iPad; iOS 15.0; en_US)"},
        {"short only", {{"CFBundleName", "App"}, {"CFBundleShortVersionString", "2.1"}}, "App 2.1 (iPad; iOS 15.0; en_US)"},
        {"build only", {{"CFBundleName", "App"}, {"CFBundleVersion", "57"}}, "App 57 (iPad; iOS 15.0; en_US)"},
        {"display name first", {{"CFBundleDisplayName", "Shown"}, {"CFBundleName", "App"}, {"CFBundleVersion", "1"}}, "Shown 1 (iPad; iOS 15.0; en_US)"},
        // The name's UTF-8 bytes go out as they are, each read as one character.
        {"name beyond ASCII", {{"CFBundleName", "Caf\xC3\xA9"}, {"CFBundleVersion", "1"}}, "Caf\xC3\x83\xC2\xA9 1 (iPad; iOS 15.0; en_US)"},
        {"no name", {{"CFBundleVersion", "1"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(HCHTTPRequest::defaultUserAgentStringForBundleInfo(pf::Value(c.info)), c.expected);
    }
    // Clears the stored default and resets the device, so the changed model and locale cannot
    // reach later tests.
    HCHTTPRequest::setDefaultUserAgentString("");
    device.reset();
}

TEST(HCHTTPRequest, Base64OfData) {
    const struct {
        // Standard Base64 turns each three bytes into four characters. A single leftover byte gets
        // two padding signs ('a' becomes YQ==) and two leftover bytes get one ('ab' becomes YWI=).
        // The 0xFB 0xFF 0x00 row makes the encoder emit the + and / symbols.
        std::vector<std::uint8_t> bytes;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{'a'}, "YQ=="},
        {{'a', 'b'}, "YWI="},
        {{'a', 'b', 'c'}, "YWJj"},
        {{0xFB, 0xFF, 0x00}, "+/8A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(HCHTTPRequest::base64forData(pf::Data{c.bytes}), c.expected);
    }
    // No line breaks, however long.
    const std::string longText = HCHTTPRequest::base64forData(pf::Data{std::vector<std::uint8_t>(300, 'x')});
    // 300 bytes are 100 three-byte groups, so 400 characters with no padding. Any inserted line
    // break would also make the string longer than 400.
    EXPECT_EQ(longText.size(), 400u);
    EXPECT_EQ(longText.find('\n'), std::string::npos);
}

TEST(HCHTTPRequest, DatesInTheRFC1123Forms) {
    // NAN marks rows that must give no date. It cannot be 0, because the epoch row legitimately
    // expects 0.
    const struct {
        const char* text;
        double expected;  // NAN: not a date
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sun, 06 Nov 1994 08:49 GMT", 784111740},
        {"06 Nov 1994 08:49 GMT", 784111740},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Sunday, 06-Nov-94 08:49:37 GMT", NAN},
        {"yesterday", NAN},
        {"", NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both the weekday and the seconds are optional. Without seconds the result is 784111777 -
        // 37 = 784111740, so a missing seconds field counts as zero. The form with a full weekday
        // name and a two-digit year is rejected, and so are free text and the empty string.
        auto date = HCHTTPRequest::dateFromRFC1123String(c.text);
        if (std::isnan(c.expected)) {
            EXPECT_FALSE(date.has_value());
        } else {
            ASSERT_TRUE(date.has_value());
            EXPECT_EQ(date->secondsSince1970, c.expected);
        }
    }
}

TEST(HCHTTPRequest, ExpiryDateFromMaxAgeCacheControlOrExpires) {
    // The virtual clock pins now at 1'700'000'000, so expectations such as now + 30 are exact.
    pf::ScopedVirtualClock clock(1'700'000'000);
    const double now = pf::Clock::now();
    // A positive maxAge argument wins over any header. With 0, meaning none, a max-age in
    // Cache-Control wins over Expires. It is found in any letter case, with spaces around '=' and
    // among other directives. Without it Expires is parsed in either RFC 1123 form, and with
    // neither header there is no date.
    const struct {
        const char* label;
        double maxAge;
        pf::Dictionary headers;
        double expected;  // NAN: none
    } cases[] = {
        {"explicit age wins", 30, {{"Cache-Control", "max-age=60"}}, now + 30},
        {"cache control", 0, {{"Cache-Control", "public, Max-Age = 60"}, {"Expires", "Thu, 01 Jan 1970 00:00:00 GMT"}}, now + 60},
        {"header name in any case", 0, {{"cache-control", "max-age=5"}}, now + 5},
        {"expires", 0, {{"Expires", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 784111777},
        {"no age in cache control", 0, {{"Cache-Control", "no-cache"}, {"Expires", "06 Nov 1994 08:49 GMT"}}, 784111740},
        {"nothing", 0, {}, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = HCHTTPRequest::requestWithURL("http://127.0.0.1/");
        // Only the response headers matter, so nothing is sent; expiryDateForRequest reads them
        // straight off the request.
        r->setResponseHeaders(c.headers);
        auto date = HCHTTPRequest::expiryDateForRequest(*r, c.maxAge);
        if (std::isnan(c.expected)) {
            EXPECT_FALSE(date.has_value());
        } else {
            ASSERT_TRUE(date.has_value());
            EXPECT_EQ(date->secondsSince1970, c.expected);
        }
    }
}

TEST(HCHTTPRequest, MimeTypeOfAFileThatExists) {
    // Each row uses a fresh name in one temporary directory, which is removed with the TempDir.
    tabulink::test::TempDir dir;
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"photo.png", "image/png"},
        {"PHOTO.JPG", "image/jpeg"},
        {"page.html", "text/html"},
        {"sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"notes.txt", "text/plain"},
        {"blob.unknownkind", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / c.name).string();
        // A type is reported only for a path that exists, so each row first checks that the
        // missing file gives nullopt and then writes one byte.
        EXPECT_FALSE(HCHTTPRequest::mimeTypeForFileAtPath(path).has_value());
        tabulink::test::writeFileBytes(path, "x");
        // Extensions match in any letter case, as the .JPG row shows. An unknown or missing
        // extension falls back to application/octet-stream.
        EXPECT_EQ(HCHTTPRequest::mimeTypeForFileAtPath(path), std::optional<std::string>(c.expected));
    }
}

TEST(HCHTTPRequest, RemovingAFile) {
    tabulink::test::TempDir dir;
    const std::string path = (dir.path() / "gone.tmp").string();
    // One error object is reused for every call. The successful removal after the write must leave
    // it empty.
    pf::Error error;
    EXPECT_TRUE(HCHTTPRequest::removeFileAtPath(path, &error));  // nothing there is no failure
    tabulink::test::writeFileBytes(path, "x");
    EXPECT_TRUE(HCHTTPRequest::removeFileAtPath(path, &error));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(error);

    // The kernel's own files cannot be removed, not even by root.
    EXPECT_FALSE(HCHTTPRequest::removeFileAtPath("/proc/self/status", &error));
    // A failed removal wraps the system error. The outer error has the request's error domain and
    // the file-management code, and a POSIX-domain cause is reached through hcUnderlyingError.
    EXPECT_EQ(error.domain, kHCHTTPRequestErrorDomain);
    EXPECT_EQ(error.code, HCErrorFileManagement);
    // The message quotes the path that could not be removed.
    EXPECT_EQ(error.localizedDescription, "Failed to delete file at path '/proc/self/status'");
    auto cause = hcUnderlyingError(error);
    ASSERT_TRUE(cause.has_value());
    EXPECT_EQ(cause->domain, pf::kPOSIXErrorDomain);
}

TEST(HCHTTPRequest, TemporaryBodyFileGoesWithACancelledLoadUnlessARetryNeedsIt) {
    tabulink::test::TempDir dir;
    // In both rows the file is written beforehand. In the cancelled row the request deletes it
    // when destroyed, and in the retrying row the file stays.
    const struct {
        const char* label;
        bool retrying;
        bool kept;
    } cases[] = {{"cancelled", false, false}, {"retrying", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both rows use the same path, and it is rewritten at the start of each row because the
        // cancelled row's request removes it.
        const std::string path = (dir.path() / "body.tmp").string();
        tabulink::test::writeFileBytes(path, "a=1");
        {
            // The request lives only inside this block, so its destruction, and any file removal
            // that comes with it, happens before the existence check.
            auto r = HCHTTPRequest::requestWithURL("http://127.0.0.1/");
            r->setPostBodyFilePath(path);
            // The file already exists; this flag alone marks it as the request's own temporary
            // body, which hands its deletion to the request.
            r->setDidCreateTemporaryPostDataFile(true);
            r->setWillRetryRequest(c.retrying);
        }
        EXPECT_EQ(std::filesystem::exists(path), c.kept);
    }
}

}  // namespace
