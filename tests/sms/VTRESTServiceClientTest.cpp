// The REST client built from a description alone: the paths with the
// login's halves filled in as single path segments, every kind of form field
// in the described order, and the login as HTTP credentials only where the
// description puts it there.
#include "sms/VTRESTServiceClient.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "http/HCFormDataRequest.h"

namespace {

using Source = VTRESTServiceClient::Source;
using Fields = std::vector<std::pair<std::string, std::string>>;

// One field of each Source in a mixed order, so the test shows that fields follow this array, not
// the kind of source. Only Fixed carries its own value.
constexpr VTRESTServiceClient::Field kEveryField[] = {
    {"t", Source::Text}, {"k", Source::Fixed, "fixed"}, {"s", Source::Secret},
    {"f", Source::From}, {"u", Source::User},           {"o", Source::To}};

// Not set in any test's environment: the default address holds.
const VTRESTServiceClient::Service kInRequest = {
    .baseURLVariable = "TABULINK_TEST_NO_SUCH_URL", .defaultBaseURL = "https://rest.example/",
    .sendPath = "/send/{user}/x{secret}y/{user}", .verifyPath = "/{user}{secret}/end",
    .sendFields = kEveryField, .credentials = VTRESTServiceClient::Credentials::InRequest,
    .refusal = {.codeKey = "c", .textKey = "t"}, .readSendReply = VTRESTServiceClient::readMessageResource};

// This base has no trailing slash, while kInRequest's base has one and its paths start with one;
// both must join with a single slash, as the expected URLs show.
const VTRESTServiceClient::Service kHTTPBasic = {
    .baseURLVariable = "TABULINK_TEST_NO_SUCH_URL", .defaultBaseURL = "https://rest.example",
    .sendPath = "/m.json", .verifyPath = "/a/{user}.json",
    .sendFields = VTRESTServiceClient::kFromToBodyFields,
    .credentials = VTRESTServiceClient::Credentials::HTTPBasic,
    .refusal = {.codeKey = "c", .textKey = "t"}, .readSendReply = VTRESTServiceClient::readMessageResource};

// Missing post data reads as an empty list; key and value pairs keep the request's order.
Fields fieldsOf(const HCFormDataRequest& request) {
    Fields fields;
    for (const auto& v : request.postData().value_or(std::vector<HCFormDataRequest::PostValue>{}))
        fields.emplace_back(v.key, v.value);
    return fields;
}

TEST(VTRESTServiceClient, TheDescriptionMakesTheRequests) {
    // Stops early if the variable is set, because the base URL would then come from the
    // environment and every expected URL would differ.
    ASSERT_EQ(std::getenv("TABULINK_TEST_NO_SUCH_URL"), nullptr);
    const struct {
        const char* name = {};
        const VTRESTServiceClient::Service& service;
        const char* user = {};
        const char* secret = {};
        std::string sendURL = {};
        std::string verifyURL = {};
        Fields fields = {};
        bool credentials = false;  // the login as HTTP credentials
    } cases[] = {
        {.name = "every field, the login in the paths", .service = kInRequest, .user = "AC/1?", .secret = "s e#",
         .sendURL = "https://rest.example/send/AC%2F1%3F/xs%20e%23y/AC%2F1%3F",
         .verifyURL = "https://rest.example/AC%2F1%3Fs%20e%23/end",
         .fields = {{"t", "Hi {Name}"}, {"k", "fixed"}, {"s", "s e#"}, {"f", "+1555"}, {"u", "AC/1?"}, {"o", "+1666"}}},
        {.name = "the login as HTTP credentials", .service = kHTTPBasic, .user = "AC1", .secret = "token",
         .sendURL = "https://rest.example/m.json", .verifyURL = "https://rest.example/a/AC1.json",
         .fields = {{"From", "+1555"}, {"To", "+1666"}, {"Body", "Hi {Name}"}}, .credentials = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The from number "+1555" fills the From field, or the "f" field, in both cases.
        const VTRESTServiceClient client(c.service, c.user, c.secret, "+1555");
        const auto send = client.sendRequest("Hi {Name}", "+1666");
        // In the first case the user "AC/1?" becomes "AC%2F1%3F" and the secret "s e#" becomes
        // "s%20e%23", each as one whole segment, so a slash or question mark cannot split the path
        // or start a query. The form fields keep the raw values.
        EXPECT_EQ(send->url().absoluteString(), c.sendURL);
        EXPECT_EQ(fieldsOf(*send), c.fields);
        // Neither request follows redirects.
        EXPECT_FALSE(send->shouldRedirect());
        const auto verify = client.verifyRequest();
        EXPECT_EQ(verify->url().absoluteString(), c.verifyURL);
        // The verify request carries no form body.
        EXPECT_FALSE(verify->postData());
        // For InRequest the login must not also reach the request as credentials; for HTTPBasic it
        // is there on both requests.
        for (const auto& request : {send, verify}) {
            EXPECT_EQ(request->username(), c.credentials ? c.user : "");
            EXPECT_EQ(request->password(), c.credentials ? c.secret : "");
        }
    }
}

}  // namespace
