// One table of replies per service, over the services' fakes: a kind of
// reply per row, and what the account records of the number: sent, not sent
// (certainly; a refused login or a rate limit among them), may have been
// sent, or partly sent (counted with may have been sent).
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sms/GVClient.h"
#include "sms/GVServiceAccount.h"
#include "sms/VTSMSServiceAccount.h"
#include "tests/sms/SmsServiceTestSupport.h"

using namespace tabulink::test;

namespace service_reply_table {

using State = VTSMSServiceAccount::NumberState;

constexpr const char* kAccountFrom = "+15550000000";
constexpr const char* kTo = "+15551234567";

// What the account records of one number, and why.
struct Expected {
    State state = State::Accepted;
    const char* said = "";     // a part of the error's text ("" : not looked at)
    bool loginRefused = false;
    bool rateLimited = false;
    double retryAfter = 0;     // with rateLimited: the wait the service asked for
};

// One row: a reply the service gives to the message, and the record.
struct Row {
    const char* name = {};
    TestReply reply = {};
    Expected expected = {};
};

TestReply json(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    TestReply r = TestReply::text(status, std::move(body));
    r.headers.insert(r.headers.begin(), {"Content-Type", "application/json; charset=utf-8"});
    for (auto& h : headers) r.headers.push_back(std::move(h));
    return r;
}

TestReply raw(std::string bytes) {
    TestReply r;
    r.raw = std::move(bytes);
    return r;
}

TestReply resetAfterTheRequest() {
    TestReply r;
    r.reset = true;
    return r;
}

TestReply cutMidReply(TestReply r, std::size_t at) {
    r.truncateAt = at;
    return r;
}

// The same reply under a status line no server may send.
TestReply underStatus999(const std::string& body) {
    return raw("HTTP/1.1 999 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body);
}

const std::string kTwilioQueued =
    R"({"sid":"SM0123456789abcdef0123456789abcdef","account_sid":"AC0123456789abcdef","to":"+15551234567",)"
    R"("from":"+15550000000","body":"Hi","status":"queued","num_segments":"1"})";
const std::string kNexmoAccepted =
    R"({"message-count":"1","messages":[{"to":"15551234567","message-id":"0A01","status":"0","remaining-balance":"3.1"}]})";

class ServiceReplyTableTest : public ServiceTest {
protected:
    // Sends one message through an account of `kind` to its fake, answered
    // with each row's reply, and checks what the account records.
    void check(const ServiceKind& kind, const std::vector<Row>& rows) {
        SCOPED_TRACE(kind.name);
        auto fake = kind.makeFake();
        fake->useServiceAddress();
        fake->setMode(SmsServiceFake::Mode::Scripted);
        auto account = kind.makeAccount(fake->user(), fake->secret(), kAccountFrom);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            fake->setScriptedReply(row.reply);
            const std::size_t before = fake->messages().size();
            account->sendTextMessage("Hi", {kTo}, [](const pf::Error&, const pf::Error&) {});
            // Every reply answered one message that reached the service.
            EXPECT_EQ(fake->messages().size(), before + 1);
            ASSERT_EQ(account->numberReports().size(), 1u);
            expect(account->numberReports()[0], row.expected);
        }
    }

    static void expect(const VTSMSServiceAccount::NumberReport& report, const Expected& e) {
        EXPECT_EQ(report.state, e.state) << report.error.localizedDescription;
        if (*e.said)
            EXPECT_NE(report.error.localizedDescription.find(e.said), std::string::npos)
                << report.error.localizedDescription;
        EXPECT_EQ(VTSMSServiceAccount::isLoginRefusal(report.error), e.loginRefused);
        double wait = -1;
        EXPECT_EQ(VTSMSServiceAccount::isRateLimit(report.error, &wait), e.rateLimited);
        if (e.rateLimited) EXPECT_DOUBLE_EQ(wait, e.retryAfter);
    }
};

const Expected kSent{State::Accepted};
const Expected kMaybe{State::MaybeSent};
Expected refused(const char* said) { return {State::Refused, said}; }
Expected loginRefused(const char* said) { return {State::NotSent, said, true}; }
Expected rateLimited(const char* said, double wait = 0) { return {State::NotSent, said, false, true, wait}; }

TEST_F(ServiceReplyTableTest, Twilio) {
    const std::string failed = R"({"sid":"SM1","status":"failed","error_code":30008,"error_message":"Unknown error"})";
    check(serviceKinds()[0],
          {
              {"the message resource", json(201, kTwilioQueued), kSent},
              // A stray key beside the resource says nothing of the message.
              {"the resource with a stray \"message\"",
               json(201, kTwilioQueued.substr(0, kTwilioQueued.size() - 1) + R"(,"message":42})"), kSent},
              {"a resource whose status says it failed", json(201, failed), refused("status \"failed\", error 30008")},
              {"the service's refusal", json(400, R"({"code":21211,"message":"The 'To' number is not valid."})"),
               refused("The 'To' number is not valid.")},
              {"a 401 without a challenge",
               json(401, R"({"code":20003,"message":"Authenticate","status":401})"),
               loginRefused("did not accept the account's login (HTTP status 401). Authenticate.")},
              {"a 403 with the service's reason", json(403, R"({"code":20003,"message":"Forbidden"})"),
               refused("Forbidden")},
              {"a 429 with Retry-After", json(429, R"({"code":20429,"message":"Too Many Requests"})", {{"Retry-After", "30"}}),
               rateLimited("It asks to wait 30 seconds.", 30)},
              {"a 429 without Retry-After", json(429, R"({"code":20429,"message":"Too Many Requests"})"),
               rateLimited("Too Many Requests.")},
              {"a Retry-After past the bound", json(429, "", {{"Retry-After", "86400"}}),
               rateLimited("(HTTP status 429)", VTSMSServiceClient::kLongestRetryAfter)},
              {"a 503", TestReply::text(503, "busy"), rateLimited("too busy to take the message now (HTTP status 503)")},
              {"a 502", TestReply::text(502, "bad gateway"), {State::MaybeSent, "(HTTP status 502)"}},
              {"a 504", TestReply::text(504, "gateway timeout"), {State::MaybeSent, "(HTTP status 504)"}},
              {"an empty 201", json(201, ""), {State::MaybeSent, "does not say that it took the message"}},
              {"broken JSON", json(201, kTwilioQueued.substr(0, 40)), kMaybe},
              {"status 999 with a valid body", underStatus999(kTwilioQueued), kMaybe},
              {"a reset after the request was read", resetAfterTheRequest(), kMaybe},
              {"a reset mid-reply", cutMidReply(json(201, kTwilioQueued), 60), kMaybe},
          });
}

TEST_F(ServiceReplyTableTest, Nexmo) {
    const auto parts = [](const std::vector<std::pair<const char*, const char*>>& statuses) {
        std::string body = R"({"message-count":")" + std::to_string(statuses.size()) + R"(","messages":[)";
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            if (i) body += ",";
            body += std::string(R"({"to":"15551234567","status":")") + statuses[i].first + "\"";
            if (*statuses[i].second) body += std::string(R"(,"error-text":")") + statuses[i].second + "\"";
            body += "}";
        }
        return json(200, body + "]}");
    };
    check(serviceKinds()[1],
          {
              {"one part taken", json(200, kNexmoAccepted), kSent},
              {"two parts taken", parts({{"0", ""}, {"0", ""}}), kSent},
              // The recipient has the first part: never a certain non-delivery.
              {"part 1 taken, parts 2-3 refused",
               parts({{"0", ""}, {"9", "Partner quota exceeded"}, {"9", "Partner quota exceeded"}}),
               {State::MaybeSent, "Partly sent: the service took 1 of the message's 3 parts and refused the others. "
                                  "Partner quota exceeded."}},
              {"every part refused", parts({{"6", "Unroutable message - rejected"}, {"6", "Unroutable"}}),
               refused("Unroutable message - rejected")},
              {"throttled", parts({{"1", "Throughput Rate Exceeded - please wait [ 1000 ] and retry"}}),
               rateLimited("Throughput Rate Exceeded")},
              {"bad credentials", parts({{"4", "Bad Credentials"}}),
               loginRefused("did not accept the account's login. Bad Credentials.")},
              {"an empty 401", TestReply::text(401, ""), loginRefused("(HTTP status 401)")},
              {"a 429", TestReply::text(429, ""), rateLimited("(HTTP status 429)")},
              {"a 503", TestReply::text(503, ""), rateLimited("(HTTP status 503)")},
              {"no parts", json(200, R"({"message-count":"0","messages":[]})"), kMaybe},
              {"status 999 with a valid body", underStatus999(kNexmoAccepted), kMaybe},
              {"a reset after the request was read", resetAfterTheRequest(), kMaybe},
          });
}

TEST_F(ServiceReplyTableTest, Telapi) {
    check(serviceKinds()[2],
          {
              {"the message resource", json(201, R"({"sid":"SM1","status":"queued","message":"ok"})"), kSent},
              {"the service's refusal", json(400, R"({"code":14101,"message":"Bad &quot;To&quot;"})"),
               refused("Bad \"To\"")},
              {"a 401 without a challenge", json(401, R"({"code":10003,"message":"Authenticate"})"),
               loginRefused("Authenticate.")},
              {"a 429", json(429, "", {{"Retry-After", "5"}}), rateLimited("It asks to wait 5 seconds.", 5)},
              {"status 999 with a valid body", underStatus999(R"({"sid":"SM1","status":"queued"})"), kMaybe},
          });
}

// A refusal's text as the service wrote it, whatever the reply's
// Content-Type says of its charset: a reply that names none it can decode
// (none, an unknown one, application/octet-stream) is UTF-8 (JSON is), and
// only bytes that are no valid UTF-8 are read as ISO Latin 1.
TEST_F(ServiceReplyTableTest, ARefusalsTextIsReadInTheCharsetItsReplyNamesElseAsUTF8) {
    const std::string accented = "Le num\xc3\xa9ro \xc2\xab +1 \xc2\xbb n'est pas valide \xe2\x80\x94 r\xc3\xa9" "essayez";
    const std::string inLatin1 = "Le num\xe9ro \xab +1 \xbb n'est pas valide - r\xe9" "essayez";
    const std::string latin1Read = "Le num\xc3\xa9ro \xc2\xab +1 \xc2\xbb n'est pas valide - r\xc3\xa9" "essayez";
    const struct {
        const char* contentType;  // "": none
        bool latin1Bytes;         // the text's bytes are ISO Latin 1, else UTF-8
    } replies[] = {
        {"application/json", false},
        {"application/json; charset=utf-8", false},
        {"application/json;charset=UTF-8", false},
        {"text/plain", false},
        {"", false},
        {"application/octet-stream", false},
        {"application/json; charset=no-such-set", false},
        {"application/json", true},  // no valid UTF-8: read as ISO Latin 1
        {"application/json; charset=iso-8859-1", true},
        {"text/plain", true},
        {"application/octet-stream", true},
    };
    // Twilio refuses with a 400 and {"code","message"}, Nexmo with a 200 and
    // the part's "error-text".
    const auto bodyOf = [](std::size_t service, const std::string& text) {
        return service == 0 ? R"({"code":21211,"message":")" + text + R"("})"
                            : R"({"message-count":"1","messages":[{"to":"15551234567","status":"6","error-text":")" +
                                  text + R"("}]})";
    };
    for (std::size_t service : {0u, 1u}) {
        std::vector<std::string> names, said;  // the rows point into them
        names.reserve(std::size(replies));
        said.reserve(std::size(replies));
        std::vector<Row> rows;
        for (const auto& r : replies) {
            TestReply reply;
            reply.status = service == 0 ? 400 : 200;
            reply.body = bodyOf(service, r.latin1Bytes ? inLatin1 : accented);
            if (*r.contentType) reply.headers.emplace_back("Content-Type", r.contentType);
            names.push_back(std::string(*r.contentType ? r.contentType : "no Content-Type") +
                            (r.latin1Bytes ? ", Latin 1 bytes" : ", UTF-8 bytes"));
            said.push_back(r.latin1Bytes ? latin1Read : accented);
            rows.push_back(Row{names.back().c_str(), reply, {State::Refused, said.back().c_str()}});
        }
        check(serviceKinds()[service], rows);
    }
}

// A Retry-After may name the moment instead of the seconds.
TEST_F(ServiceReplyTableTest, ARetryAfterDateIsTheWaitUntilThen) {
    EXPECT_EQ(VTSMSServiceClient::retryAfterSeconds("120").value_or(-1), 60);  // at most the bound
    EXPECT_EQ(VTSMSServiceClient::retryAfterSeconds(" 7 ").value_or(-1), 7);
    EXPECT_EQ(VTSMSServiceClient::retryAfterSeconds("0").value_or(-1), 0);
    EXPECT_FALSE(VTSMSServiceClient::retryAfterSeconds("soon"));
    EXPECT_FALSE(VTSMSServiceClient::retryAfterSeconds("-5"));
    EXPECT_FALSE(VTSMSServiceClient::retryAfterSeconds(""));
    // The virtual clock of the case stands at 1,700,000,000 (14 Nov 2023 22:13:20 GMT).
    EXPECT_EQ(VTSMSServiceClient::retryAfterSeconds("Tue, 14 Nov 2023 22:13:45 GMT").value_or(-1), 25);
    EXPECT_EQ(VTSMSServiceClient::retryAfterSeconds("Tue, 14 Nov 2023 22:00:00 GMT").value_or(-1), 0);
}

// Google Voice's replies to the text's post, once its login has worked.
TEST_F(ServiceReplyTableTest, GoogleVoice) {
    GVoiceFake gv;
    gv.useServiceAddress();
    auto account = std::make_shared<GVServiceAccount>("1", GVoiceFake::kUser, GVoiceFake::kPassword);
    const auto wrapped = [](const std::string& body) { return "<json><![CDATA[" + body + "]]></json>"; };
    const std::vector<Row> rows = {
        {"ok", TestReply::text(200, wrapped(R"({"ok":true,"data":{"code":0}})")), kSent},
        {"the quota refusal", TestReply::text(200, wrapped(R"({"ok":false,"data":{"code":58}})")),
         refused("[58]Quota exceeded.")},
        {"a 500", TestReply::text(500, "<html>error</html>"), refused("HTTP status 500")},
        {"a 502", TestReply::text(502, "bad gateway"), {State::MaybeSent, "(HTTP status 502)"}},
        {"a 504", TestReply::text(504, "gateway timeout"), {State::MaybeSent, "(HTTP status 504)"}},
        {"an empty 200", TestReply::text(200, ""), {State::MaybeSent, "could not be read (HTTP status 200)"}},
        {"broken JSON", TestReply::text(200, wrapped(R"({"ok":tr)")), kMaybe},
        {"a reset after the request was read", resetAfterTheRequest(), kMaybe},
        {"a reset mid-reply", cutMidReply(TestReply::text(200, wrapped(R"({"ok":true})")), 30), kMaybe},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto isSend = [](const RecordedRequest& r) { return r.path() == GVClient::kSmsSendPath; };
        const auto sends = [&] {
            const auto all = gv.requests();
            return std::count_if(all.begin(), all.end(), isSend);
        };
        const auto before = sends();
        gv.server().onSequence(GVClient::kSmsSendPath, {row.reply});
        account->sendTextMessage("Hi", {kTo}, [](const pf::Error&, const pf::Error&) {});
        EXPECT_EQ(sends(), before + 1);
        ASSERT_EQ(account->numberReports().size(), 1u);
        expect(account->numberReports()[0], row.expected);
    }
    // A refused login: nothing went, and the account's login is named as refused.
    auto wrong = std::make_shared<GVServiceAccount>("2", GVoiceFake::kUser, "wrong");
    wrong->sendTextMessage("Hi", {kTo}, [](const pf::Error&, const pf::Error&) {});
    ASSERT_EQ(wrong->numberReports().size(), 1u);
    expect(wrong->numberReports()[0], loginRefused("Wrong username or password."));
}

}  // namespace service_reply_table
