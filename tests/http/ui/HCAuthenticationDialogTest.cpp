/*
 * Tests HCAuthenticationDialog on a UI test window, with the dialog installed as the presenter
 * requests use when they meet a challenge. One dialog is up at a time. Requests that meet the same
 * server and realm, or the same proxy, wait in a list and are answered or failed together when the
 * dialog's Login or Cancel is tapped. Cases drive the screen with pf::ui::Driver lines such as tap
 * and type, and read it back as text from ScreenDescriber. gate builds a server handler that
 * accepts only given Basic credentials. challenged builds never-sent requests already marked as
 * needing credentials, so the dialog can be presented directly. TearDown waits until no dialog is
 * current and none wait before it clears the shared network state.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/HCFormDataRequest.h"
#include "http/HCHTTPRequest.h"
#include "http/ui/HCAuthenticationDialog.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/net/ConnectionPool.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/CredentialStorage.h"
#include "platform/net/ProxySettings.h"
#include "platform/net/Resolver.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ScreenDescriber.h"
#include "platform/ui/TextField.h"
#include "tests/http/WireTestSupport.h"
#include "tests/support/net/StaticResolver.h"
#include "tests/support/net/TestProxy.h"
#include "tests/support/net/TestServer.h"
#include "tests/support/ui/UiTest.h"

namespace {

using tabulink::test::Outcome;
using tabulink::test::RecordedRequest;
using tabulink::test::StaticResolver;
using tabulink::test::TestProxy;
using tabulink::test::TestReply;
using tabulink::test::TestServer;
using tabulink::test::UiTest;

// Builds the Authorization value the gate compares against: "Basic " plus the base64 of
// "user:password".
std::string basic(const std::string& user, const std::string& password) {
    const std::string pair = user + ":" + password;
    return "Basic " + HCHTTPRequest::base64forData(pf::Data{{pair.begin(), pair.end()}});
}

// Answers `body` to the right Basic credentials, else a challenge for `realm`.
TestServer::Handler gate(const std::string& user, const std::string& password, const std::string& realm,
                         const std::string& body) {
    // Computed once, when the handler is built, and copied into the lambda by [=].
    const std::string expected = basic(user, password);
    return [=](const RecordedRequest& r) {
        // A missing or different header gets a 401 carrying a Basic challenge for the realm, which
        // is what makes the request ask for credentials.
        if (r.header("Authorization") == expected) return TestReply::text(200, body);
        TestReply challenge = TestReply::text(401, "who are you?");
        challenge.headers.push_back({"WWW-Authenticate", "Basic realm=\"" + realm + "\""});
        return challenge;
    };
}

// A screen that fills the window, over which the dialog comes up.
class LoginDialog : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // An empty proxy environment keeps server cases off any proxy. The proxy case sets its
        // own.
        pf::net::ProxySettings::setShared(std::make_shared<const pf::net::ProxySettings>(pf::net::ProxySettings::Environment{}));
        pf::net::Resolver::setShared(std::make_shared<StaticResolver>(
            std::map<std::string, std::vector<std::string>>{{"localhost", {"127.0.0.1"}}}));
        // Routes challenged requests in this fixture to the dialog.
        HCHTTPRequest::setAuthenticationDialogPresenter(HCAuthenticationDialog::presenter());
        // A visible window for the dialog to come up over. One case hides it to show that nothing
        // is presented then.
        window = show(std::make_shared<pf::ui::ViewController>());
    }
    void TearDown() override {
        // Waits for the dialog to go first, so none outlives the case, then requires that no
        // request is left waiting.
        ASSERT_TRUE(runUntil([] { return !HCAuthenticationDialog::currentDialog(); }, 30));
        EXPECT_TRUE(HCAuthenticationDialog::waitingRequests().empty());
        pf::net::ConnectionPool::shared().closeIdle();
        HCHTTPRequest::clearSession();
        for (const auto& entry : HCHTTPRequest::sessionProxyCredentialsStore())
            HCHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(entry.credentials);
        pf::net::CookieStorage::shared().removeAll();
        pf::net::CredentialStorage::shared().removeAll();
        pf::net::ProxySettings::setShared(nullptr);
        pf::net::Resolver::setShared(nullptr);
        UiTest::TearDown();
    }

    // Fails the case, with the driver's output, when a line such as tap "Login" cannot be carried
    // out.
    static void act(const std::string& line) {
        auto result = pf::ui::Driver().execute(line);
        EXPECT_TRUE(result.ok) << line << ": " << result.output;
    }
    static std::string screen() { return pf::ui::ScreenDescriber::describe(); }
    static bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }
    // A dialog is up and on screen.
    static bool dialogShown() {
        // Being current is not enough: the dialog must have finished appearing before act lines
        // can reach its fields.
        auto dialog = HCAuthenticationDialog::currentDialog();
        return dialog && dialog->appearance() == pf::ui::ViewController::Appearance::Appeared;
    }
    // askForServer defaults to true because these cases want server dialogs. The proxy case passes
    // false, since proxy dialogs come without it.
    static std::shared_ptr<HCHTTPRequest> start(const std::string& url, Outcome& outcome, bool askForServer = true) {
        auto r = HCHTTPRequest::requestWithURL(url);
        r->setShouldPresentAuthenticationDialog(askForServer);
        outcome.watch(*r);
        r->startAsynchronous();
        return r;
    }
    static std::string body(const HCHTTPRequest& r) { return r.responseString().value_or("<none>"); }

    std::shared_ptr<pf::ui::Window> window;
};

TEST_F(LoginDialog, OneLoginAnswersEveryRequestWaitingForTheSameServerAndRealm) {
    TestServer server;
    server.onRequest("/a", gate("AC1", "s3cret-token", "sms", "a ok"));
    server.onRequest("/b", gate("AC1", "s3cret-token", "sms", "b ok"));
    // Debug logging with stderr captured, so the end of the case can check that the typed password
    // never reached the log.
    pf::setLogThreshold(pf::LogLevel::Debug);
    testing::internal::CaptureStderr();

    Outcome outcomeA, outcomeB;
    auto a = start(server.url("/a"), outcomeA);
    ASSERT_TRUE(runUntil(dialogShown));
    auto b = start(server.url("/b"), outcomeB);
    // b meets the same challenge while a's dialog is up, so it joins the waiting list instead of
    // getting a dialog of its own.
    ASSERT_TRUE(runUntil([] { return HCAuthenticationDialog::waitingRequests().size() == 1; }));

    EXPECT_TRUE(shows("Navigation: [Cancel] Login to this secure server. / 127.0.0.1 [Login]")) << screen();
    EXPECT_TRUE(shows("-- sms --")) << screen();
    EXPECT_TRUE(shows("Field \"User\": \"\" (keyboard)")) << screen();
    EXPECT_TRUE(shows("(Password will be sent in the clear.)")) << screen();
    EXPECT_FALSE(shows("Domain"));
    // The User field holds the keyboard, so the first typing goes there.
    act("type \"AC1\"");
    act("tap \"Password\"");
    act("type \"s3cret-token\"");
    EXPECT_FALSE(shows("s3cret-token")) << "the password shows as dots";

    auto dialog = HCAuthenticationDialog::currentDialog();
    act("tap \"Login\"");
    ASSERT_TRUE(runUntil([&] { return outcomeA.ended() && outcomeB.ended(); }, 60));
    // Taps that come late change nothing: no request is sent again.
    dialog->loginWithCredentialsFromDialog();
    dialog->cancelAuthenticationFromDialog();
    spin(5);
    EXPECT_EQ(outcomeA.completions, 1) << a->error().localizedDescription;
    EXPECT_EQ(outcomeB.completions, 1) << b->error().localizedDescription;
    EXPECT_EQ(body(*a), "a ok");
    EXPECT_EQ(body(*b), "b ok");
    EXPECT_EQ(server.requestCount(), 4u) << "each request once without and once with the credentials";
    ASSERT_TRUE(runUntil([] { return !HCAuthenticationDialog::currentDialog(); }));
    spin(5);
    EXPECT_FALSE(HCAuthenticationDialog::currentDialog()) << "no second dialog follows";
    EXPECT_FALSE(shows("Login"));

    const std::string logged = testing::internal::GetCapturedStderr();
    pf::setLogThreshold(pf::LogLevel::Info);
    EXPECT_EQ(logged.find("s3cret-token"), std::string::npos) << "the password is never logged";
}

TEST_F(LoginDialog, CancelFailsTheMatchingRequestsAndTheNextHostGetsItsOwnDialog) {
    TestServer server;
    server.onRequest("/a", gate("AC1", "token", "sms", "a ok"));
    server.onRequest("/b", gate("AC1", "token", "sms", "b ok"));
    server.onRequest("/c", gate("AC2", "other", "sms", "c ok"));
    // The same server reached as "localhost" counts as another host, so /c needs its own dialog
    // even though its realm is the same.
    const std::string otherHost = "http://localhost:" + std::to_string(server.port()) + "/c";
    Outcome outcomeA, outcomeB, outcomeC;
    auto a = start(server.url("/a"), outcomeA);
    ASSERT_TRUE(runUntil(dialogShown));
    auto c = start(otherHost, outcomeC);
    auto b = start(server.url("/b"), outcomeB);
    ASSERT_TRUE(runUntil([] { return HCAuthenticationDialog::waitingRequests().size() == 2; }));
    ASSERT_EQ(HCAuthenticationDialog::currentDialog()->request(), a);
    const auto matching = HCAuthenticationDialog::currentDialog()->requestsRequiringTheseCredentials();
    // Both requests for this server and realm are listed, b before a. c, at the other host, is not
    // among them.
    EXPECT_EQ(matching, (std::vector<std::shared_ptr<HCHTTPRequest>>{b, a}));

    act("tap \"Cancel\"");
    ASSERT_TRUE(runUntil([&] { return outcomeA.ended() && outcomeB.ended(); }, 60));
    for (const auto* r : {a.get(), b.get()}) {
        EXPECT_EQ(r->error().code, HCErrorAuthentication);
        EXPECT_EQ(r->error().localizedDescription, "Authentication needed");
    }
    EXPECT_FALSE(outcomeC.ended()) << "the other host's request still waits";

    // Its own dialog comes once the first has gone.
    ASSERT_TRUE(runUntil([&] { return dialogShown() && HCAuthenticationDialog::currentDialog()->request() == c; }));
    EXPECT_TRUE(shows("Login to this secure server. / localhost")) << screen();
    act("type \"AC2\"");
    act("tap \"Password\"");
    act("type \"other\"");
    act("tap \"Login\"");
    ASSERT_TRUE(runUntil([&] { return outcomeC.ended(); }, 60));
    EXPECT_EQ(outcomeC.completions, 1) << c->error().localizedDescription;
    EXPECT_EQ(body(*c), "c ok");
}

TEST_F(LoginDialog, TheProxyDialogAnswersEveryRequestThroughThatProxy) {
    // The proxy demands pu / proxy-pass for every request through it, whichever server the request
    // is for.
    TestProxy proxy(TestProxy::Options{"pu", "proxy-pass"});
    pf::net::ProxySettings::setShared(std::make_shared<const pf::net::ProxySettings>(
        pf::net::ProxySettings::Environment{{"http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port())}}));
    TestServer first, second;
    first.on("/one", TestReply::text(200, "one"));
    second.on("/two", TestReply::text(200, "two"));
    Outcome outcome1, outcome2;
    // Proxy dialogs are on by default; server dialogs are not.
    auto r1 = start(first.url("/one"), outcome1, false);
    ASSERT_TRUE(runUntil(dialogShown));
    auto r2 = start(second.url("/two"), outcome2, false);
    ASSERT_TRUE(runUntil([] { return HCAuthenticationDialog::waitingRequests().size() == 1; }));
    auto dialog = HCAuthenticationDialog::currentDialog();
    // Proxy dialogs match by proxy, so requests to two different servers share this one.
    EXPECT_EQ(dialog->type(), HCAuthenticationDialog::ProxyAuthentication);
    EXPECT_EQ(dialog->requestsRequiringTheseCredentials().size(), 2u) << "other servers, the same proxy";
    EXPECT_TRUE(shows("Login to this secure proxy server. / 127.0.0.1")) << screen();
    EXPECT_TRUE(shows("-- test proxy --")) << screen();
    EXPECT_TRUE(shows("(Password will be sent in the clear.)")) << screen();

    act("type \"pu\"");
    act("tap \"Password\"");
    act("type \"proxy-pass\"");
    act("tap \"Login\"");
    ASSERT_TRUE(runUntil([&] { return outcome1.ended() && outcome2.ended(); }, 60));
    EXPECT_EQ(body(*r1), "one") << r1->error().localizedDescription;
    EXPECT_EQ(body(*r2), "two") << r2->error().localizedDescription;
    EXPECT_EQ(r1->proxyUsername(), "pu");
    EXPECT_TRUE(r1->username().empty()) << "proxy credentials are not the server's";
}

TEST_F(LoginDialog, WithoutAWindowOrForASynchronousRequestNothingIsShown) {
    TestServer server;
    server.onRequest("/a", gate("AC1", "token", "sms", "a ok"));

    auto sync = HCHTTPRequest::requestWithURL(server.url("/a"));
    sync->setShouldPresentAuthenticationDialog(true);
    // A synchronous request gets no dialog and ends at once with an authentication error.
    sync->startSynchronous();
    EXPECT_EQ(sync->error().code, HCErrorAuthentication);
    EXPECT_FALSE(HCAuthenticationDialog::currentDialog());

    window->setHidden(true);
    Outcome outcome;
    auto r = start(server.url("/a"), outcome);
    ASSERT_TRUE(runUntil([&] { return outcome.ended(); }, 60));
    EXPECT_EQ(r->error().code, HCErrorAuthentication) << "failed as if cancelled, never left waiting";
    EXPECT_FALSE(HCAuthenticationDialog::currentDialog());
}

// Requests that are never sent: each stands for one that met a challenge.
std::shared_ptr<HCHTTPRequest> challenged(const std::string& url, int kind, const std::string& scheme,
                                          const std::string& realm) {
    auto r = HCHTTPRequest::requestWithURL(url);
    r->setAuthenticationNeeded(kind);
    if (kind == 2) {
        r->setProxyHost("proxy.test");
        r->setProxyPort(3128);
        r->setProxyAuthenticationScheme(scheme);
        r->setProxyAuthenticationRealm(realm);
    } else {
        r->setAuthenticationScheme(scheme);
        r->setAuthenticationRealm(realm);
    }
    return r;
}

TEST_F(LoginDialog, TheTableSaysHowThePasswordTravelsAndAsksForADomainForNTLM) {
    const struct {
        const char* name;
        std::string url;
        int kind;
        const char* scheme;
        const char* footer;
        bool domain;
    } cases[] = {
        {"Basic over http", "http://h.test/x", 1, "Basic", "Password will be sent in the clear.", false},
        {"Basic over https", "https://h.test/x", 1, "Basic", "Password will be sent securely.", false},
        {"Digest over http", "http://h.test/x", 1, "Digest", "Password will be sent securely.", false},
        {"NTLM", "http://h.test/x", 1, "NTLM", "Password will be sent securely.", true},
        {"proxy Basic, https behind it", "https://h.test/x", 2, "Basic", "Password will be sent in the clear.", false},
        {"proxy NTLM", "http://h.test/x", 2, "NTLM", "Password will be sent securely.", true},
    };
    // The footer follows the rows. Basic to the server is in the clear on http and secure on
    // https, while proxy Basic is in the clear even for an https URL. Digest and NTLM are secure,
    // and only NTLM adds a Domain field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = challenged(c.url, c.kind, c.scheme, "realm");
        Outcome outcome;
        outcome.watch(*r);
        HCAuthenticationDialog::presentAuthenticationDialogForRequest(r);
        ASSERT_TRUE(runUntil(dialogShown));
        EXPECT_TRUE(shows(std::string("(") + c.footer + ")")) << screen();
        EXPECT_EQ(shows("Field \"Domain\""), c.domain) << screen();
        EXPECT_TRUE(shows(c.kind == 2 ? "Login to this secure proxy server. / proxy.test" : "Login to this secure server. / h.test"))
            << screen();
        // Each row is cancelled, and the dialog must be gone before the next row presents its own.
        act("tap \"Cancel\"");
        ASSERT_TRUE(runUntil([&] { return outcome.ended(); }, 60));
        EXPECT_EQ(r->error().code, HCErrorAuthentication);
        ASSERT_TRUE(runUntil([] { return !HCAuthenticationDialog::currentDialog(); }));
    }
}

TEST_F(LoginDialog, EmptyFieldsGiveEmptyCredentialsAndADomainOnlyForNTLM) {
    for (const char* scheme : {"Basic", "NTLM"}) {
        SCOPED_TRACE(scheme);
        // Port 1 refuses: the retry ends at once.
        auto r = challenged("http://127.0.0.1:1/x", 1, scheme, "realm");
        // Old values are set first, so the asserts show that the dialog overwrote them with what
        // its fields held.
        r->setUsername("old user");
        r->setPassword("old password");
        r->setDomain("OLD");
        Outcome outcome;
        outcome.watch(*r);
        HCAuthenticationDialog::presentAuthenticationDialogForRequest(r);
        ASSERT_TRUE(runUntil(dialogShown));
        const bool ntlm = std::string(scheme) == "NTLM";
        if (ntlm) {
            act("tap \"Domain\"");
            act("type \"CORP\"");
        }
        act("tap \"Login\"");
        // Checked right after the tap, before the retry to the refusing port ends. Empty fields
        // give empty strings, not the old values.
        EXPECT_EQ(r->username(), "");
        EXPECT_EQ(r->password(), "");
        // The domain is replaced only for NTLM. Basic shows no Domain field and keeps "OLD".
        EXPECT_EQ(r->domain(), ntlm ? "CORP" : "OLD");
        ASSERT_TRUE(runUntil([&] { return outcome.ended(); }, 60));
        ASSERT_TRUE(runUntil([] { return !HCAuthenticationDialog::currentDialog(); }));
    }
}

TEST_F(LoginDialog, ClosingTwiceWhileItGoesIsHarmless) {
    auto r = challenged("http://h.test/x", 1, "Basic", "realm");
    Outcome outcome;
    outcome.watch(*r);
    HCAuthenticationDialog::presentAuthenticationDialogForRequest(r);
    ASSERT_TRUE(runUntil(dialogShown));
    auto dialog = HCAuthenticationDialog::currentDialog();
    // Cancel, the static dismiss and the instance dismiss come in a row. The request must still
    // fail exactly once, and the dialog must still go away.
    dialog->cancelAuthenticationFromDialog();
    HCAuthenticationDialog::dismiss();
    dialog->dismissDialog();
    ASSERT_TRUE(runUntil([] { return !HCAuthenticationDialog::currentDialog(); }));
    ASSERT_TRUE(runUntil([&] { return outcome.ended(); }, 60));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_FALSE(shows("Login"));
}

TEST_F(LoginDialog, ThePromptShowsInPortraitOnly) {
    auto r = challenged("http://h.test/x", 1, "Basic", "realm");
    Outcome outcome;
    outcome.watch(*r);
    HCAuthenticationDialog::presentAuthenticationDialogForRequest(r);
    ASSERT_TRUE(runUntil(dialogShown));
    EXPECT_TRUE(shows("Login to this secure server."));
    // In landscape the prompt line is dropped and only the host sits between the buttons. Portrait
    // brings the prompt back.
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft);
    spin(1);
    EXPECT_FALSE(shows("Login to this secure server.")) << screen();
    EXPECT_TRUE(shows("[Cancel] h.test [Login]")) << screen();
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::InterfaceOrientation::Portrait);
    spin(1);
    EXPECT_TRUE(shows("Login to this secure server.")) << screen();
    // Cancelling ends the request, so the dialog is gone when TearDown checks.
    act("tap \"Cancel\"");
    ASSERT_TRUE(runUntil([&] { return outcome.ended(); }, 60));
}

}  // namespace
