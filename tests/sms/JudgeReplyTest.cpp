/*
 * Table-driven check of the four accounts' judgeSendReply functions, each turning an HTTP status
 * and a parsed reply into a pf::Error. Each row names a judge, a status and a JSON body. The loop
 * parses the body, or leaves the value empty when the body is "", calls the judge, and checks
 * whether it accepted the message. For rows it did not accept, the loop also checks the code, the
 * text and the may-have-been-sent flag. The rows cover created resources and their statuses,
 * refusals with codes as numbers or text, gateway statuses, unreadable bodies, Nexmo messages
 * split into parts, and HTML entities in a Telapi message.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "sms/GVServiceAccount.h"
#include "sms/NexmoServiceAccount.h"
#include "sms/TelapiServiceAccount.h"
#include "sms/TwilioServiceAccount.h"

namespace {

using Judge = std::function<pf::Error(int, const pf::Value&)>;

TEST(JudgeSendReply, EachReplyKind) {
    // Wrapping each static member in std::function lets rows for different account classes share
    // one field. All four have the signature (int, const pf::Value&) -> pf::Error.
    const Judge twilio = TwilioServiceAccount::judgeSendReply;
    const Judge nexmo = NexmoServiceAccount::judgeSendReply;
    const Judge telapi = TelapiServiceAccount::judgeSendReply;
    const Judge gv = GVServiceAccount::judgeSendReply;
    // The text expected for a reply that neither confirms nor refuses. Every row using it also
    // expects maybeSent and the HTTP status as the code, e.g. a truncated 201 gives code 201.
    const char* kUnknown = "The service's reply does not say that it took the message.";
    // Each field has a default member initializer, so designated initializers can leave fields
    // out. Fields must still appear in declaration order, and an accepted row may omit code and
    // message because the loop never reads them.
    const struct {
        const char* name = {};
        Judge judge = {};
        int status = {};
        const char* body = {};  // JSON; "" for a body that is not JSON
        bool accepted = {};
        // long, because service codes such as 30008 and 21211 go past what small types hold, and
        // the judges must turn codes given as text ("20003") into numbers.
        long code = {};
        std::string message = {};
        bool maybeSent = false;  // the failure leaves the message possibly sent
    } cases[] = {
        {.name = "twilio created", .judge = twilio, .status = 201, .body = R"({"sid":"SM1","status":"queued"})",
         .accepted = true, .code = 0, .message = ""},
        {.name = "twilio refusal", .judge = twilio, .status = 400,
         .body = R"({"code":21211,"message":"The 'To' number is not valid."})", .code = 21211,
         .message = "The 'To' number is not valid."},
        {.name = "twilio code as text", .judge = twilio, .status = 401,
         .body = R"({"code":"20003","message":"Authenticate"})", .code = 20003, .message = "Authenticate"},
        // The reply says no even under a 2xx status.
        {.name = "twilio refusal under 200", .judge = twilio, .status = 200, .body = R"({"code":1,"message":"no"})",
         .code = 1, .message = "no"},
        {.name = "twilio html 500", .judge = twilio, .status = 500, .body = "", .code = 500,
         .message = "The service refused the message (HTTP status 500)."},
        {.name = "twilio 400 without message", .judge = twilio, .status = 400, .body = R"({"more_info":"x"})",
         .code = 400, .message = "The service refused the message (HTTP status 400)."},
        {.name = "twilio truncated", .judge = twilio, .status = 201, .body = "", .code = 201, .message = kUnknown,
         .maybeSent = true},
        {.name = "twilio array", .judge = twilio, .status = 201, .body = "[]", .code = 201, .message = kUnknown,
         .maybeSent = true},
        // Only the message resource the service made says it took it.
        {.name = "twilio object without a sid", .judge = twilio, .status = 201, .body = R"({"status":"queued"})",
         .code = 201, .message = kUnknown, .maybeSent = true},
        {.name = "twilio empty sid", .judge = twilio, .status = 201, .body = R"({"sid":"","status":"queued"})",
         .code = 201, .message = kUnknown, .maybeSent = true},
        {.name = "twilio without a status", .judge = twilio, .status = 201, .body = R"({"sid":"SM1"})", .code = 201,
         .message = kUnknown, .maybeSent = true},
        {.name = "twilio sid as a number", .judge = twilio, .status = 201, .body = R"({"sid":1,"status":"queued"})",
         .code = 201, .message = kUnknown, .maybeSent = true},
        {.name = "twilio some other object", .judge = twilio, .status = 200, .body = R"({"ok":true})", .code = 200,
         .message = kUnknown, .maybeSent = true},
        // A resource is judged by its own status, whatever else it holds.
        {.name = "twilio resource with a stray message", .judge = twilio, .status = 201,
         .body = R"({"sid":"SM1","status":"queued","message":42,"code":21211})", .accepted = true},
        {.name = "telapi resource with a stray message", .judge = telapi, .status = 201,
         .body = R"({"sid":"SM1","status":"sent","message":"&lt;b&gt;"})", .accepted = true},
        // The resource's status says whether the service took the message.
        {.name = "twilio accepted", .judge = twilio, .status = 201, .body = R"({"sid":"SM1","status":"accepted"})",
         .accepted = true},
        {.name = "twilio sending", .judge = twilio, .status = 201, .body = R"({"sid":"SM1","status":"sending"})",
         .accepted = true},
        {.name = "twilio sent", .judge = twilio, .status = 200, .body = R"({"sid":"SM1","status":"sent"})",
         .accepted = true},
        {.name = "twilio delivered in capitals", .judge = twilio, .status = 200,
         .body = R"({"sid":"SM1","status":" Delivered "})", .accepted = true},
        {.name = "twilio failed", .judge = twilio, .status = 201,
         .body = R"({"sid":"SM1","status":"failed","error_code":30008,"error_message":"Unknown error"})",
         .code = 30008,
         .message = "The service did not send the message (status \"failed\", error 30008). Unknown error."},
        {.name = "twilio undelivered, code as text", .judge = twilio, .status = 200,
         .body = R"({"sid":"SM1","status":"undelivered","error_code":"30003","error_message":null})", .code = 30003,
         .message = "The service did not send the message (status \"undelivered\", error 30003)."},
        {.name = "twilio canceled without a code", .judge = twilio, .status = 201,
         .body = R"({"sid":"SM1","status":"canceled","error_code":null})", .code = 0,
         .message = "The service did not send the message (status \"canceled\")."},
        {.name = "twilio failed, nothing more", .judge = twilio, .status = 201,
         .body = R"({"sid":"SM1","status":"failed"})", .code = 0,
         .message = "The service did not send the message (status \"failed\")."},
        // A status that says neither: the message may have gone out.
        {.name = "twilio unknown status", .judge = twilio, .status = 201,
         .body = R"({"sid":"SM1","status":"pondering"})", .code = 201, .message = kUnknown, .maybeSent = true},
        // A gateway that got no answer from the service: the request may have
        // reached it, whatever the gateway's page says.
        {.name = "twilio 502 page", .judge = twilio, .status = 502, .body = "", .code = 502,
         .message = "The service's answer did not come back (HTTP status 502).", .maybeSent = true},
        {.name = "twilio 504 with a refusal's shape", .judge = twilio, .status = 504,
         .body = R"({"code":504,"message":"Gateway Timeout"})", .code = 504,
         .message = "The service's answer did not come back (HTTP status 504).", .maybeSent = true},
        {.name = "twilio 502 with a resource", .judge = twilio, .status = 502,
         .body = R"({"sid":"SM1","status":"queued"})", .code = 502,
         .message = "The service's answer did not come back (HTTP status 502).", .maybeSent = true},
        // The service's own no: certainly not sent.
        {.name = "twilio 429", .judge = twilio, .status = 429,
         .body = R"({"code":20429,"message":"Too Many Requests"})", .code = 20429, .message = "Too Many Requests"},
        {.name = "twilio 503 page", .judge = twilio, .status = 503, .body = "", .code = 503,
         .message = "The service refused the message (HTTP status 503)."},
        {.name = "nexmo 504", .judge = nexmo, .status = 504, .body = "", .code = 504,
         .message = "The service's answer did not come back (HTTP status 504).", .maybeSent = true},
        {.name = "nexmo 429", .judge = nexmo, .status = 429, .body = "", .code = 429,
         .message = "The service refused the message (HTTP status 429)."},
        {.name = "nexmo accepted", .judge = nexmo, .status = 200,
         .body = R"({"message-count":"1","messages":[{"status":"0","message-id":"0A"}]})", .accepted = true, .code = 0,
         .message = ""},
        // Some parts taken, some refused: the recipient has part of it.
        {.name = "nexmo partly sent", .judge = nexmo, .status = 200,
         .body = R"({"messages":[{"status":"0"},{"status":"9","error-text":"Quota"},{"status":"4","error-text":"Bad"}]})",
         .code = 9, .message = "Partly sent: the service took 1 of the message's 3 parts and refused the others. Quota.",
         .maybeSent = true},
        {.name = "nexmo every part refused", .judge = nexmo, .status = 200,
         .body = R"({"messages":[{"status":"9","error-text":"Quota"},{"status":"6","error-text":"Unroutable"}]})",
         .code = 9, .message = "Quota"},
        {.name = "nexmo no messages", .judge = nexmo, .status = 200, .body = R"({"messages":[]})", .code = 200,
         .message = kUnknown, .maybeSent = true},
        {.name = "nexmo status without text", .judge = nexmo, .status = 200, .body = R"({"messages":[{"status":"1"}]})",
         .code = 200, .message = kUnknown, .maybeSent = true},
        {.name = "nexmo 500", .judge = nexmo, .status = 500, .body = "", .code = 500,
         .message = "The service refused the message (HTTP status 500)."},
        {.name = "telapi created", .judge = telapi, .status = 201, .body = R"({"sid":"SM1","status":"queued"})",
         .accepted = true, .code = 0, .message = ""},
        {.name = "telapi without a status", .judge = telapi, .status = 201, .body = R"({"sid":"SM1"})", .code = 201,
         .message = kUnknown, .maybeSent = true},
        {.name = "telapi failed", .judge = telapi, .status = 201, .body = R"({"sid":"SM1","status":"failed"})",
         .code = 0, .message = "The service did not send the message (status \"failed\")."},
        {.name = "telapi refusal decoded", .judge = telapi, .status = 400,
         .body = R"({"code":"11","message":"Bad &quot;To&quot; &amp; &#65;"})", .code = 11,
         .message = "Bad \"To\" & A"},
        {.name = "gv accepted", .judge = gv, .status = 200, .body = R"({"ok":true})", .accepted = true, .code = 0,
         .message = ""},
        {.name = "gv refusal", .judge = gv, .status = 200,
         .body = R"({"ok":false,"errorcode":20,"errormessage":"Text not sent."})", .code = 20,
         .message = "Text not sent."},
    };
    // Each row is judged on its own; SCOPED_TRACE names the row in any failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Value reply;
        // *c.body tests the first character, so only an empty body skips parsing, and the judge
        // then gets a default pf::Value.
        if (*c.body) {
            auto parsed = pf::Json::valueFromText(c.body);
            // An ASSERT here ends the whole test at the first row whose JSON does not parse, not
            // just that row.
            ASSERT_TRUE(parsed);
            reply = *parsed;
        }
        pf::Error e = c.judge(c.status, reply);
        // Accepted means the judge returned no error at all. A row expecting acceptance fails on
        // any error, whatever its code.
        EXPECT_EQ(!e.isError(), c.accepted);
        // For accepted rows, nothing else is checked: the code, text and flag of a non-error are
        // not part of the contract here.
        if (c.accepted) continue;
        // Every judge, Google Voice's included, is expected to leave the domain empty. That is how
        // a service's own answer is told apart from errors in a named domain such as the
        // transport's.
        EXPECT_EQ(e.domain, "");
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.localizedDescription, c.message);
        // The flag is read from userInfo under kMayHaveBeenSentKey, and a missing key counts as
        // false. A certain failure may therefore leave the key out, while a possible send must set
        // it to true.
        const auto maybe = e.userInfo.find(VTSMSServiceAccount::kMayHaveBeenSentKey);
        EXPECT_EQ(maybe != e.userInfo.end() && maybe->second.boolValue(), c.maybeSent);
    }
}

}  // namespace
