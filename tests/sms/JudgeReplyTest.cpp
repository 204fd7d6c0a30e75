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
    const Judge twilio = TwilioServiceAccount::judgeSendReply;
    const Judge nexmo = NexmoServiceAccount::judgeSendReply;
    const Judge telapi = TelapiServiceAccount::judgeSendReply;
    const Judge gv = GVServiceAccount::judgeSendReply;
    const char* kUnknown = "The service's reply does not say that it took the message.";
    const struct {
        const char* name = {};
        Judge judge = {};
        int status = {};
        const char* body = {};  // JSON; "" for a body that is not JSON
        bool accepted = {};
        long code = {};
        std::string message = {};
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
        {.name = "twilio truncated", .judge = twilio, .status = 201, .body = "", .code = 201, .message = kUnknown},
        {.name = "twilio array", .judge = twilio, .status = 201, .body = "[]", .code = 201, .message = kUnknown},
        // Only the message resource the service made says it took it.
        {.name = "twilio object without a sid", .judge = twilio, .status = 201, .body = R"({"status":"queued"})",
         .code = 201, .message = kUnknown},
        {.name = "twilio empty sid", .judge = twilio, .status = 201, .body = R"({"sid":"","status":"queued"})",
         .code = 201, .message = kUnknown},
        {.name = "twilio without a status", .judge = twilio, .status = 201, .body = R"({"sid":"SM1"})", .code = 201,
         .message = kUnknown},
        {.name = "twilio sid as a number", .judge = twilio, .status = 201, .body = R"({"sid":1,"status":"queued"})",
         .code = 201, .message = kUnknown},
        {.name = "twilio some other object", .judge = twilio, .status = 200, .body = R"({"ok":true})", .code = 200,
         .message = kUnknown},
        {.name = "nexmo accepted", .judge = nexmo, .status = 200,
         .body = R"({"message-count":"1","messages":[{"status":"0","message-id":"0A"}]})", .accepted = true, .code = 0,
         .message = ""},
        {.name = "nexmo first error", .judge = nexmo, .status = 200,
         .body = R"({"messages":[{"status":"0"},{"status":"4","error-text":"Bad Credentials"},{"status":"9","error-text":"Quota"}]})",
         .code = 4, .message = "Bad Credentials"},
        {.name = "nexmo no messages", .judge = nexmo, .status = 200, .body = R"({"messages":[]})", .code = 200,
         .message = kUnknown},
        {.name = "nexmo status without text", .judge = nexmo, .status = 200, .body = R"({"messages":[{"status":"1"}]})",
         .code = 200, .message = kUnknown},
        {.name = "nexmo 500", .judge = nexmo, .status = 500, .body = "", .code = 500,
         .message = "The service refused the message (HTTP status 500)."},
        {.name = "telapi created", .judge = telapi, .status = 201, .body = R"({"sid":"SM1","status":"queued"})",
         .accepted = true, .code = 0, .message = ""},
        {.name = "telapi without a status", .judge = telapi, .status = 201, .body = R"({"sid":"SM1"})", .code = 201,
         .message = kUnknown},
        {.name = "telapi refusal decoded", .judge = telapi, .status = 400,
         .body = R"({"code":"11","message":"Bad &quot;To&quot; &amp; &#65;"})", .code = 11,
         .message = "Bad \"To\" & A"},
        {.name = "gv accepted", .judge = gv, .status = 200, .body = R"({"ok":true})", .accepted = true, .code = 0,
         .message = ""},
        {.name = "gv refusal", .judge = gv, .status = 200,
         .body = R"({"ok":false,"errorcode":20,"errormessage":"Text not sent."})", .code = 20,
         .message = "Text not sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Value reply;
        if (*c.body) {
            auto parsed = pf::Json::valueFromText(c.body);
            ASSERT_TRUE(parsed);
            reply = *parsed;
        }
        pf::Error e = c.judge(c.status, reply);
        EXPECT_EQ(!e.isError(), c.accepted);
        if (c.accepted) continue;
        EXPECT_EQ(e.domain, "");
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.localizedDescription, c.message);
    }
}

}  // namespace
