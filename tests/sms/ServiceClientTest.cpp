// The Twilio, Nexmo and Telapi clients against their fakes over TLS: the
// exact requests, when credentials go out, and what the completions get.
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "http/HCError.h"
#include "platform/foundation/Base64.h"
#include "sms/Nexmonator.h"
#include "sms/Telapinator.h"
#include "sms/Twilinator.h"
#include "tests/sms/SmsServiceTestSupport.h"

using namespace tabulink::test;

namespace {

// The sender number given to every client in this file.
constexpr const char* kClientFrom = "+15550000000";
constexpr const char* kTo = "+15551234567";

// The message request's path, and its form in order, as each service takes it.
std::string messagePath(const std::string& service, const std::string& user) {
    // Twilio and Telapi put the account user in the path. Any other name, here Nexmo, uses
    // /sms/json. The user is inserted unencoded, which suits the fakes' default users.
    if (service == "Twilio") return "/2010-04-01/Accounts/" + user + "/Messages.json";
    if (service == "Telapi") return "/v1/Accounts/" + user + "/SMS/Messages.json";
    return "/sms/json";
}

std::string messageBody(const std::string& service, const std::string& user, const std::string& secret,
                        const std::string& text) {
    // Nexmo carries its key and secret in the form, with type=unicode. The others send From, To
    // and Body in that order. Order matters because bodies are compared as whole strings.
    if (service == "Nexmo")
        return "api_key=" + formEncoded(user) + "&api_secret=" + formEncoded(secret) + "&from=" + formEncoded(kClientFrom) +
               "&to=" + formEncoded(kTo) + "&type=unicode&text=" + formEncoded(text);
    return "From=" + formEncoded(kClientFrom) + "&To=" + formEncoded(kTo) + "&Body=" + formEncoded(text);
}

class ServiceClientTest : public ServiceTest {};

// Texts cover form-reserved characters, several multi-byte encodings, a line break and an empty
// string. Each must reach the fake byte for byte.
TEST_F(ServiceClientTest, TheMessageRequestCarriesTheTextExactlyAndInOrder) {
    const struct {
        const char* name;
        std::string text;
    } texts[] = {
        {"plain", "Hello Ann"},
        {"form characters", "a&b=c%d#"},
        {"accented", "Gr\xc3\xbc\xc3\x9f" "e, caf\xc3\xa9"},
        {"CJK", "\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c"},
        {"emoji", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ok"},
        {"a line break", "line one\nline two"},
        {"empty", ""},
    };
    for (const ServiceKind& kind : serviceKinds()) {
        SCOPED_TRACE(kind.name);
        auto fake = kind.makeFake();
        fake->useServiceAddress();
        const AnyClient client = kind.makeClient(fake->user(), fake->secret(), kClientFrom);
        for (const auto& t : texts) {
            SCOPED_TRACE(t.name);
            const std::size_t before = fake->requests().size();
            const Completed sent = syncSendOnWorker(client, t.text, kTo);
            EXPECT_EQ(sent.calls, 1);
            EXPECT_TRUE(sent.onExpectedThread);
            EXPECT_FALSE(sent.error) << sent.error.localizedDescription;
            EXPECT_EQ(sent.status, kind.acceptStatus);
            EXPECT_TRUE(sent.reply.isDictionary());

            const auto requests = fake->requests();
            ASSERT_GT(requests.size(), before);
            // The last request is the message. For basic-auth kinds, an earlier unsigned request
            // may precede it.
            const RecordedRequest& r = requests.back();
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.target, messagePath(kind.name, fake->user()));
            EXPECT_EQ(r.body, messageBody(kind.name, fake->user(), fake->secret(), t.text));
            // value_or gives a readable value in the failure output when the header is absent.
            EXPECT_EQ(r.header("Content-Type").value_or("<none>"), "application/x-www-form-urlencoded; charset=utf-8");
            // The service read back exactly what was typed.
            const auto messages = fake->messages();
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.back().to, kTo);
            EXPECT_EQ(messages.back().from, kClientFrom);
            EXPECT_EQ(messages.back().text, t.text);
        }
        // One message per text, with none duplicated by the challenge and retry.
        EXPECT_EQ(fake->messages().size(), std::size(texts));
    }
}

// Basic-auth kinds make 3 requests for 2 messages. The first goes unsigned and is challenged. The
// second repeats its body with Authorization. The third is signed at once. Nexmo makes 2 requests
// with no header.
TEST_F(ServiceClientTest, BasicCredentialsGoOutOnlyAfterTheChallengeThenAtOnce) {
    for (const ServiceKind& kind : serviceKinds()) {
        SCOPED_TRACE(kind.name);
        // Clears stored credentials, so the first request is made unsigned again.
        HCHTTPRequest::clearSession();
        auto fake = kind.makeFake();
        fake->useServiceAddress();
        const AnyClient client = kind.makeClient(fake->user(), fake->secret(), kClientFrom);
        EXPECT_FALSE(syncSendOnWorker(client, "one", kTo).error);
        EXPECT_FALSE(syncSendOnWorker(client, "two", kTo).error);
        const auto requests = fake->requests();
        EXPECT_EQ(fake->messages().size(), 2u);
        if (!kind.basicAuthentication) {
            // The key and the secret travel in the form; no header carries them.
            ASSERT_EQ(requests.size(), 2u);
            for (const auto& r : requests) EXPECT_FALSE(r.header("Authorization"));
            continue;
        }
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_FALSE(requests[0].header("Authorization"));  // asked first
        const std::string pair = fake->user() + ":" + fake->secret();
        // The header is "Basic " followed by the base64 of "user:secret".
        const std::string expected = "Basic " + pf::base64Encode(pf::Data{{pair.begin(), pair.end()}});
        EXPECT_EQ(requests[1].header("Authorization"), expected);
        EXPECT_EQ(requests[2].header("Authorization"), expected);  // at once the next time
        EXPECT_EQ(requests[1].body, requests[0].body);
    }
}

// With a wrong secret, basic-auth kinds end in a 401 with the service's code (20003 for Twilio,
// otherwise 10003), a description, a true kNotDeliveredKey and a null reply. Nexmo answers 200
// with its bad-credentials code in the body.
TEST_F(ServiceClientTest, AWrongSecretIsNeverTakenForASentMessage) {
    for (const ServiceKind& kind : serviceKinds()) {
        SCOPED_TRACE(kind.name);
        HCHTTPRequest::clearSession();
        auto fake = kind.makeFake();
        fake->useServiceAddress();
        const AnyClient client = kind.makeClient(fake->user(), "wrong token", kClientFrom);
        const Completed sent = syncSendOnWorker(client, "Hello", kTo);
        EXPECT_TRUE(fake->messages().empty());
        if (kind.basicAuthentication) {
            // Refused credentials end the request with the service's own
            // reason; the service certainly does not have the message, so it
            // is "not sent", never "may have been sent".
            EXPECT_EQ(sent.error.domain, kHCHTTPRequestErrorDomain);
            EXPECT_EQ(sent.status, 401);
            EXPECT_EQ(sent.error.code, std::string(kind.name) == "Twilio" ? 20003 : 10003);
            EXPECT_NE(sent.error.localizedDescription.find("did not accept the account's login (HTTP status 401)"),
                      std::string::npos)
                << sent.error.localizedDescription;
            EXPECT_NE(sent.error.localizedDescription.find("Authenticate."), std::string::npos);
            EXPECT_TRUE(sent.error.userInfo.at(VTSMSServiceClient::kNotDeliveredKey).boolValue());
            EXPECT_TRUE(sent.reply.isNull());
        } else {
            // The service's own refusal of the login, in its reply.
            EXPECT_EQ(sent.status, 200);
            EXPECT_EQ(sent.error.code, NexmoFake::kBadCredentialsCode);
            EXPECT_EQ(sent.error.localizedDescription,
                      "The service did not accept the account's login. Bad Credentials.");
        }
        // Either way a refused login, which certainly left the service
        // without the message.
        EXPECT_TRUE(VTSMSServiceAccount::isLoginRefusal(sent.error));
        EXPECT_EQ(VTSMSServiceAccount::stateAfterTransportError(sent.error),
                  VTSMSServiceAccount::NumberState::NotSent);
    }
}

// Credentials belong to their account: a service whose login travels in its
// form gets none of another service's on the same scheme, host and port.
TEST_F(ServiceClientTest, ANexmoRequestWhereATwilioLoginIsStoredCarriesNoAuthorization) {
    // The Nexmo client is pointed at this Twilio fake through its environment variable, so both
    // share a scheme, host and port.
    TwilioFake twilio;
    twilio.useServiceAddress();
    ::setenv("TABULINK_NEXMO_URL", twilio.baseURL().c_str(), 1);
    const AnyClient twilioClient = anyClient<Twilinator>(twilio.user(), twilio.secret(), kClientFrom);
    ASSERT_FALSE(syncSendOnWorker(twilioClient, "one", kTo).error);
    ASSERT_FALSE(syncSendOnWorker(twilioClient, "two", kTo).error);
    // After two sends the Twilio login is stored and sent without a challenge.
    ASSERT_TRUE(twilio.requests().back().header("Authorization"));  // stored, and sent at once

    const AnyClient nexmoClient = anyClient<Nexmonator>(NexmoFake::kApiKey, NexmoFake::kApiSecret, kClientFrom);
    syncSendOnWorker(nexmoClient, "three", kTo);
    // Both the Nexmo send and its account check reach the Twilio fake.
    runAsync(nexmoClient.verify);
    ::unsetenv("TABULINK_NEXMO_URL");
    const auto requests = twilio.requests();
    int nexmoRequests = 0;
    for (const auto& r : requests) {
        // rfind(..., 0) == 0 is a prefix test, so only Nexmo's message and account paths are
        // counted, 2 in all.
        if (r.path() != "/sms/json" && r.path().rfind("/account/", 0) != 0) continue;
        ++nexmoRequests;
        EXPECT_FALSE(r.header("Authorization")) << r.target;
    }
    EXPECT_EQ(nexmoRequests, 2);
}

// For each redirect status, the client must report the redirect as an error naming the other
// origin. The number must be marked NotSent, and the other server must receive nothing.
TEST_F(ServiceClientTest, AMessageIsNeverSentOnWhereARedirectPoints) {
    // Another origin, over plain http: a message must never go there.
    TestServer elsewhere;
    const struct {
        const char* name;
        int status;
    } cases[] = {{"307 keeps the method", 307}, {"302", 302}, {"301", 301}, {"308", 308}};
    for (const ServiceKind& kind : serviceKinds()) {
        SCOPED_TRACE(kind.name);
        auto fake = kind.makeFake();
        fake->useServiceAddress();
        const AnyClient client = kind.makeClient(fake->user(), fake->secret(), kClientFrom);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string target = elsewhere.url(fake->messagePath());
            fake->setRedirect(c.status, target);
            fake->setMode(SmsServiceFake::Mode::Redirect);
            const Completed sent = syncSendOnWorker(client, "Hello", kTo);
            EXPECT_EQ(sent.calls, 1);
            EXPECT_EQ(sent.status, c.status);
            // Named by its place: its scheme, host and port.
            EXPECT_NE(sent.error.localizedDescription.find("sent the request on to " + elsewhere.baseURL() + " (HTTP"),
                      std::string::npos)
                << sent.error.localizedDescription;
            EXPECT_EQ(VTSMSServiceAccount::stateAfterTransportError(sent.error),
                      VTSMSServiceAccount::NumberState::NotSent);
        }
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(ServiceClientTest, IdsKeysAndSecretsInAPathArePercentEncoded) {
    // The user and secret contain a space, slash, question mark, hash, percent sign and ampersand.
    // The expected targets show each encoded as %20, %2F, %3F, %23, %25 and %26.
    const std::string user = "AC 1/2?x#y%z";
    const std::string secret = "s/e?c#r e%t&";
    const struct {
        const char* name;
        std::function<std::unique_ptr<SmsServiceFake>()> makeFake;
        std::function<AnyClient()> makeClient;
        std::string messageTarget;
        std::string verifyTarget;
    } cases[] = {
        {"Twilio", [&] { return std::make_unique<TwilioFake>(user, secret); },
         [&] { return anyClient<Twilinator>(user, secret, kClientFrom); },
         "/2010-04-01/Accounts/AC%201%2F2%3Fx%23y%25z/Messages.json", "/2010-04-01/Accounts/AC%201%2F2%3Fx%23y%25z.json"},
        {"Telapi", [&] { return std::make_unique<TelapiFake>(user, secret); },
         [&] { return anyClient<Telapinator>(user, secret, kClientFrom); },
         "/v1/Accounts/AC%201%2F2%3Fx%23y%25z/SMS/Messages.json", "/v1/Accounts/AC%201%2F2%3Fx%23y%25z"},
        {"Nexmo", [&] { return std::make_unique<NexmoFake>(user, secret); },
         [&] { return anyClient<Nexmonator>(user, secret, kClientFrom); }, "/sms/json",
         "/account/get-balance/AC%201%2F2%3Fx%23y%25z/s%2Fe%3Fc%23r%20e%25t%26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = c.makeFake();
        fake->useServiceAddress();
        const AnyClient client = c.makeClient();
        const Completed sent = syncSendOnWorker(client, "Hello", kTo);
        EXPECT_FALSE(sent.error) << sent.error.localizedDescription;
        EXPECT_EQ(fake->requests().back().target, c.messageTarget);
        EXPECT_EQ(fake->messages().size(), 1u);

        const Completed checked = runAsync(client.verify);
        // judgeVerification returns an error. A false value means the check passed.
        EXPECT_FALSE(client.judgeVerification(checked.reply, checked.error, checked.status))
            << checked.error.localizedDescription;
        EXPECT_EQ(fake->requests().back().target, c.verifyTarget);
    }
}

// The account check must be a POST with an empty body, answered once on the expected thread with
// status 200, counted as one verification, and must create no message.
TEST_F(ServiceClientTest, TheAccountCheckIsAnEmptyPostAnsweredOnTheMainThread) {
    for (const ServiceKind& kind : serviceKinds()) {
        SCOPED_TRACE(kind.name);
        auto fake = kind.makeFake();
        fake->useServiceAddress();
        const AnyClient client = kind.makeClient(fake->user(), fake->secret(), kClientFrom);
        const Completed checked = runAsync(client.verify);
        EXPECT_EQ(checked.calls, 1);
        EXPECT_TRUE(checked.onExpectedThread);
        EXPECT_FALSE(checked.error);
        EXPECT_EQ(checked.status, 200);
        EXPECT_FALSE(client.judgeVerification(checked.reply, checked.error, checked.status));
        EXPECT_EQ(fake->verifications(), 1);
        for (const auto& r : fake->requests()) {
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.body, "");
        }
        EXPECT_TRUE(fake->messages().empty());
    }
}

// The check passes only on Accept. code -1 means the code is not compared, because each service's
// own refusal code differs. An empty text is not compared either.
TEST_F(ServiceClientTest, AnAccountCheckPassesOnlyWhenTheServiceConfirmsTheAccount) {
    using Mode = SmsServiceFake::Mode;
    const struct {
        const char* name = {};
        Mode mode = {};
        bool passes = {};
        const char* domain = {};  // of the error
        long code = {};
        const char* text = {};  // "" : not compared
    } cases[] = {
        {.name = "the account", .mode = Mode::Accept, .passes = true, .domain = "", .code = 0, .text = ""},
        {.name = "the service refuses", .mode = Mode::Refuse, .domain = "", .code = -1, .text = ""},
        {.name = "an HTML 500 page", .mode = Mode::Html500, .domain = "", .code = 500,
         .text = "The service did not accept the account (HTTP status 500)."},
        {.name = "truncated JSON", .mode = Mode::TruncatedJson, .domain = "", .code = 200,
         .text = "The service's reply could not be read."},
        {.name = "an empty body", .mode = Mode::EmptyBody, .domain = "", .code = 200,
         .text = "The service's reply could not be read."},
        {.name = "a reset", .mode = Mode::Reset, .domain = kHCHTTPRequestErrorDomain, .code = HCErrorConnectionFailure,
         .text = ""},
        {.name = "silence", .mode = Mode::Silent, .domain = kHCHTTPRequestErrorDomain, .code = HCErrorTimedOut,
         .text = ""},
    };
    for (const ServiceKind& kind : serviceKinds()) {
        SCOPED_TRACE(kind.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            HCHTTPRequest::clearSession();
            auto fake = kind.makeFake();
            fake->useServiceAddress();
            fake->setVerifyMode(c.mode);
            const AnyClient client = kind.makeClient(fake->user(), fake->secret(), kClientFrom);
            const Completed checked = runAsync(client.verify);
            const pf::Error verdict = client.judgeVerification(checked.reply, checked.error, checked.status);
            // !verdict is true exactly when the check passed.
            EXPECT_EQ(!verdict, c.passes) << verdict.localizedDescription;
            if (c.passes) continue;
            EXPECT_EQ(verdict.domain, c.domain);
            EXPECT_FALSE(verdict.localizedDescription.empty());
            if (c.code >= 0) {
                EXPECT_EQ(verdict.code, c.code);
            }
            if (*c.text) {
                EXPECT_EQ(verdict.localizedDescription, c.text);
            }
        }
    }
}

// For each service, a refused account check shows the service's own code and reason. Telapi's
// reason has its HTML references decoded. With a wrong secret, the description names the refused
// login the same way a send does.
TEST_F(ServiceClientTest, TheServicesOwnRefusalOfAnAccountIsWhatTheUserSees) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<SmsServiceFake>()> makeFake;
        std::function<AnyClient(const std::string&, const std::string&)> makeClient;
        bool wrongSecret;
        long code;
        const char* text;
    } cases[] = {
        {"Twilio", [] { return std::make_unique<TwilioFake>(); },
         [](const std::string& u, const std::string& s) { return anyClient<Twilinator>(u, s, kClientFrom); }, false, 20404,
         "The requested resource was not found"},
        // HTML references decoded, as in its message refusals.
        {"Telapi", [] { return std::make_unique<TelapiFake>(); },
         [](const std::string& u, const std::string& s) { return anyClient<Telapinator>(u, s, kClientFrom); }, false, 10404,
         "No account & no resource here"},
        {"Nexmo", [] { return std::make_unique<NexmoFake>(); },
         [](const std::string& u, const std::string& s) { return anyClient<Nexmonator>(u, s, kClientFrom); }, false, 401,
         "authentication failed"},
        // Wrong credentials are named as the send names them: the service's
        // code and reason when it gave them.
        {"Twilio, wrong token", [] { return std::make_unique<TwilioFake>(); },
         [](const std::string& u, const std::string& s) { return anyClient<Twilinator>(u, s, kClientFrom); }, true,
         20003, "The service did not accept the account's login (HTTP status 401). Authenticate."},
        // The key and secret do not name an account: an empty 401.
        {"Nexmo, wrong secret", [] { return std::make_unique<NexmoFake>(); },
         [](const std::string& u, const std::string& s) { return anyClient<Nexmonator>(u, s, kClientFrom); }, true, 401,
         "The service did not accept the account's login (HTTP status 401)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HCHTTPRequest::clearSession();
        auto fake = c.makeFake();
        fake->useServiceAddress();
        fake->setVerifyMode(SmsServiceFake::Mode::Refuse);
        // Replaces the secret only for the wrong-secret cases.
        const AnyClient client = c.makeClient(fake->user(), c.wrongSecret ? "wrong" : fake->secret());
        const Completed checked = runAsync(client.verify);
        const pf::Error verdict = client.judgeVerification(checked.reply, checked.error, checked.status);
        EXPECT_EQ(verdict.code, c.code);
        EXPECT_EQ(verdict.localizedDescription, c.text);
    }
}

// The asynchronous send reports on the expected thread. An accepted reply is a dictionary. An HTML
// 500 finishes with no error and a null reply, leaving the judgement to the caller. A reset gives
// HCErrorConnectionFailure.
TEST_F(ServiceClientTest, AnAsynchronousSendReportsOnTheMainThread) {
    for (const ServiceKind& kind : serviceKinds()) {
        SCOPED_TRACE(kind.name);
        auto fake = kind.makeFake();
        fake->useServiceAddress();
        const AnyClient client = kind.makeClient(fake->user(), fake->secret(), kClientFrom);
        Completed sent = runAsync([&](AnyClient::Completion done) { return client.send("Hi", kTo, std::move(done)); });
        EXPECT_EQ(sent.calls, 1);
        EXPECT_TRUE(sent.onExpectedThread);
        EXPECT_FALSE(sent.error);
        EXPECT_EQ(sent.status, kind.acceptStatus);
        EXPECT_TRUE(sent.reply.isDictionary());
        EXPECT_EQ(fake->messagesTo(kTo), 1);

        // A body that is not JSON: finished, with no reply.
        fake->setMode(SmsServiceFake::Mode::Html500);
        sent = runAsync([&](AnyClient::Completion done) { return client.send("Hi", kTo, std::move(done)); });
        EXPECT_FALSE(sent.error);
        EXPECT_EQ(sent.status, 500);
        EXPECT_TRUE(sent.reply.isNull());

        fake->setMode(SmsServiceFake::Mode::Reset);
        sent = runAsync([&](AnyClient::Completion done) { return client.send("Hi", kTo, std::move(done)); });
        EXPECT_EQ(sent.calls, 1);
        EXPECT_EQ(sent.error.code, HCErrorConnectionFailure);
        EXPECT_TRUE(sent.reply.isNull());
    }
}

TEST_F(ServiceClientTest, TheServicesAddressComesFromTheEnvironmentElseTheRealHost) {
    const struct {
        const char* variable;
        std::function<std::string()> baseURL;
        const char* real;
    } cases[] = {
        {"TABULINK_TWILIO_URL", [] { return Twilinator("a", "b", "c").baseURL(); }, "https://api.twilio.com"},
        {"TABULINK_NEXMO_URL", [] { return Nexmonator("a", "b", "c").baseURL(); }, "https://rest.nexmo.com"},
        {"TABULINK_TELAPI_URL", [] { return Telapinator("a", "b", "c").baseURL(); }, "https://api.telapi.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        ::unsetenv(c.variable);
        EXPECT_EQ(c.baseURL(), c.real);
        ::setenv(c.variable, "", 1);
        EXPECT_EQ(c.baseURL(), c.real);
        ::setenv(c.variable, "https://127.0.0.1:8443//", 1);
        EXPECT_EQ(c.baseURL(), "https://127.0.0.1:8443");
        ::unsetenv(c.variable);
    }
}

TEST_F(ServiceClientTest, AServiceThatCannotBeReachedIsATransportError) {
    std::string gone;
    {
        // The server is destroyed at the end of the block, so its address refuses connections
        // afterwards.
        TestServer closed;
        gone = closed.baseURL();
    }
    ::setenv("TABULINK_TWILIO_URL", gone.c_str(), 1);
    const Completed sent = syncSendOnWorker(anyClient<Twilinator>("AC1", "token", kClientFrom), "Hi", kTo);
    ::unsetenv("TABULINK_TWILIO_URL");
    EXPECT_EQ(sent.calls, 1);
    EXPECT_EQ(sent.error.code, HCErrorConnectionFailure);
    EXPECT_TRUE(sent.reply.isNull());
    // Status 0 with a null reply shows no HTTP exchange took place.
    EXPECT_EQ(sent.status, 0);
}

}  // namespace
