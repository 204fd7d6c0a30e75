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
        const char* name;
        Judge judge;
        int status;
        const char* body;  // JSON; "" for a body that is not JSON
        bool accepted;
        long code;
        std::string message;
    } cases[] = {
        {"twilio created", twilio, 201, R"({"sid":"SM1","status":"queued"})", true, 0, ""},
        {"twilio refusal", twilio, 400, R"({"code":21211,"message":"The 'To' number is not valid."})", false, 21211,
         "The 'To' number is not valid."},
        {"twilio code as text", twilio, 401, R"({"code":"20003","message":"Authenticate"})", false, 20003,
         "Authenticate"},
        // The reply says no even under a 2xx status.
        {"twilio refusal under 200", twilio, 200, R"({"code":1,"message":"no"})", false, 1, "no"},
        {"twilio html 500", twilio, 500, "", false, 500, "The service refused the message (HTTP status 500)."},
        {"twilio 400 without message", twilio, 400, R"({"more_info":"x"})", false, 400,
         "The service refused the message (HTTP status 400)."},
        {"twilio truncated", twilio, 201, "", false, 201, kUnknown},
        {"twilio array", twilio, 201, "[]", false, 201, kUnknown},
        // Only the message resource the service made says it took it.
        {"twilio object without a sid", twilio, 201, R"({"status":"queued"})", false, 201, kUnknown},
        {"twilio empty sid", twilio, 201, R"({"sid":"","status":"queued"})", false, 201, kUnknown},
        {"twilio without a status", twilio, 201, R"({"sid":"SM1"})", false, 201, kUnknown},
        {"twilio sid as a number", twilio, 201, R"({"sid":1,"status":"queued"})", false, 201, kUnknown},
        {"twilio some other object", twilio, 200, R"({"ok":true})", false, 200, kUnknown},
        {"nexmo accepted", nexmo, 200, R"({"message-count":"1","messages":[{"status":"0","message-id":"0A"}]})", true,
         0, ""},
        {"nexmo first error", nexmo, 200,
         R"({"messages":[{"status":"0"},{"status":"4","error-text":"Bad Credentials"},{"status":"9","error-text":"Quota"}]})",
         false, 4, "Bad Credentials"},
        {"nexmo no messages", nexmo, 200, R"({"messages":[]})", false, 200, kUnknown},
        {"nexmo status without text", nexmo, 200, R"({"messages":[{"status":"1"}]})", false, 200, kUnknown},
        {"nexmo 500", nexmo, 500, "", false, 500, "The service refused the message (HTTP status 500)."},
        {"telapi created", telapi, 201, R"({"sid":"SM1","status":"queued"})", true, 0, ""},
        {"telapi without a status", telapi, 201, R"({"sid":"SM1"})", false, 201, kUnknown},
        {"telapi refusal decoded", telapi, 400, R"({"code":"11","message":"Bad &quot;To&quot; &amp; &#65;"})", false,
         11, "Bad \"To\" & A"},
        {"gv accepted", gv, 200, R"({"ok":true})", true, 0, ""},
        {"gv refusal", gv, 200, R"({"ok":false,"errorcode":20,"errormessage":"Text not sent."})", false, 20,
         "Text not sent."},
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
