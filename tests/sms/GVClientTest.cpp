// The Google Voice web client against the fake service: each login reply,
// the page token, redirects, the send and its refusal, settings and groups,
// and the form encoding.
#include "sms/GVClient.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Unicode.h"
#include "sms/GVClientStringAdditions.h"
#include "sms/ParsingUtils.h"
#include "tests/sms/GVoiceTestSupport.h"

using tabulink::test::GVoiceFake;

namespace {

// Fixture over the shared test base. `fake` comes from that base and logs every request the client
// sends, so the tests compare request counts and targets before and after each call.
class GVClientTest : public tabulink::test::GVoiceTest {
protected:
    // Defaults to the fake's own credentials. The third argument becomes the login form's "source"
    // field. The fourth, 0, is the account type that ErrorTextsAndAccountTypes shows as "GOOGLE".
    GVClient client(const std::string& user = GVoiceFake::kUser, const std::string& password = GVoiceFake::kPassword) {
        return GVClient(user, password, "Veltro-tabulink-1.0", 0);
    }
    // Flattens the logged requests, in arrival order, to "METHOD target" strings so that a whole
    // exchange can be compared as one vector.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : fake->requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
};

}  // namespace

// A good login makes three requests in a fixed order. The form POST yields the auth token, the
// main page yields the page token, and the groups settings tab yields the primary number.
TEST_F(GVClientTest, ALoginSendsTheFormThenReadsTheMainPageAndTheSettings) {
    GVClient gv = client();
    ASSERT_TRUE(gv.login()) << gv.errorDescription();
    EXPECT_EQ(gv.errorCode(), GVClient::kNoError);
    EXPECT_EQ(gv.authToken(), GVoiceFake::kAuthToken);
    EXPECT_EQ(gv.rnrSe(), std::optional<std::string>(GVoiceFake::kPageToken));
    EXPECT_EQ(gv.getPrimaryDid(), GVoiceFake::kPrimaryNumber);
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /accounts/ClientLogin", "GET /voice/b/0/",
                                                 "GET /voice/b/0/settings/tab/groups"}));

    const auto requests = fake->requests();
    // The password holds a blank, "&", "=" and "%": each arrives whole.
    const auto form = GVoiceFake::formFields(requests[0].body);
    // The form holds exactly five fields, as the size check below confirms, so every credential
    // round-trips through the encoding unchanged.
    EXPECT_EQ(form.at("accountType"), "GOOGLE");
    EXPECT_EQ(form.at("Email"), GVoiceFake::kUser);
    EXPECT_EQ(form.at("Passwd"), GVoiceFake::kPassword);
    EXPECT_EQ(form.at("service"), "grandcentral");
    EXPECT_EQ(form.at("source"), "Veltro-tabulink-1.0");
    EXPECT_EQ(form.size(), 5u);
    EXPECT_EQ(requests[0].header("Content-Type"), std::optional<std::string>("application/x-www-form-urlencoded"));
    // The login itself carries no token; everything after it does.
    EXPECT_FALSE(requests[0].header("Authorization"));
    // Every request carries the client's user agent, the login POST included.
    for (const auto& r : requests) EXPECT_EQ(r.header("User-agent"), std::optional<std::string>(GVClient::kUserAgent));
    // The second request shows the token from the login reply going back with the "GoogleLogin
    // auth=" prefix.
    EXPECT_EQ(requests[1].header("Authorization"),
              std::optional<std::string>(std::string("GoogleLogin auth=") + GVoiceFake::kAuthToken));
}

// Table-driven. Each case sets how the fake answers the login, then checks the return value, the
// numeric code and the text.
TEST_F(GVClientTest, EachLoginReplyGivesItsCodeAndText) {
    // Every field defaults to zero, so failing cases may leave out loggedIn and it stays false.
    const struct {
        const char* name = {};
        GVoiceFake::Login mode = {};
        const char* password = {};
        bool loggedIn = {};
        int code = {};
        const char* description = {};
    } cases[] = {
        {.name = "the account's token", .mode = GVoiceFake::Login::Account, .password = GVoiceFake::kPassword,
         .loggedIn = true, .code = 0, .description = ""},
        {.name = "a wrong password", .mode = GVoiceFake::Login::Account, .password = "guess", .code = 1,
         .description = "Wrong username or password."},
        // Its first line names "ErrorMsg" in a URL: only the line named Error counts.
        {.name = "a CAPTCHA demand", .mode = GVoiceFake::Login::CaptchaRequired, .password = GVoiceFake::kPassword,
         .code = 4,
         .description = "A CAPTCHA is required. (A response with this error code will also contain an image URL and a "
                        "CAPTCHA token.)"},
        // Words like "Authentication" in a page are no token.
        {.name = "a page of garbage", .mode = GVoiceFake::Login::Garbage, .password = GVoiceFake::kPassword, .code = 5,
         .description = "Unknown or unspecified error; the request contained invalid input or was malformed."},
        {.name = "an error the client does not know", .mode = GVoiceFake::Login::UnknownError,
         .password = GVoiceFake::kPassword, .code = 5,
         .description = "Unknown or unspecified error; the request contained invalid input or was malformed."},
        {.name = "lines ending in CR LF", .mode = GVoiceFake::Login::CrLf, .password = GVoiceFake::kPassword,
         .loggedIn = true, .code = 0, .description = ""},
        {.name = "a token holding a line break", .mode = GVoiceFake::Login::TokenWithLineBreak,
         .password = GVoiceFake::kPassword, .code = 5,
         .description = "The login reply of Google Voice could not be used."},
    };
    // Each case builds a fresh client, but the fake's request log keeps growing across cases, so
    // counts are taken relative to `before`.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->setLogin(c.mode);
        const std::size_t before = fake->requests().size();
        GVClient gv = client(GVoiceFake::kUser, c.password);
        EXPECT_EQ(gv.login(), c.loggedIn);
        EXPECT_EQ(gv.errorCode(), c.code);
        EXPECT_EQ(gv.errorDescription(), c.description);
        const auto requests = fake->requests();
        if (c.loggedIn) {
            // The token exactly, without the CR of its line.
            EXPECT_EQ(gv.authToken(), GVoiceFake::kAuthToken);
            // Three requests on success: login, main page and settings, as in the first test.
            EXPECT_EQ(requests.size(), before + 3);
        } else {
            // After a failure the stored token is an empty string, not any text taken from the
            // reply.
            EXPECT_EQ(gv.authToken(), "");
            // Nothing goes out after a failed login: no token, and no
            // header a reply could have put into the next request.
            EXPECT_EQ(requests.size(), before + 1);
        }
    }
}

// Here the login form succeeds, but the main page yields no page token, either because it has none
// or because it redirects. Both give code 5 but different descriptions.
TEST_F(GVClientTest, AMissingPageTokenFailsTheLogin) {
    const struct {
        const char* name;
        GVoiceFake::Page page;
        int code;
        const char* description;
    } cases[] = {
        {"a page without the token", GVoiceFake::Page::WithoutToken, 5,
         "The Google Voice page carries no page token, so no message can be sent."},
        {"the page sends the client away", GVoiceFake::Page::Redirect, 5,
         "Unknown or unspecified error; the request contained invalid input or was malformed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->setMainPage(c.page);
        GVClient gv = client();
        EXPECT_FALSE(gv.login());
        EXPECT_EQ(gv.errorCode(), c.code);
        EXPECT_EQ(gv.errorDescription(), c.description);
        // In both cases the page token stays empty (no value at all).
        EXPECT_FALSE(gv.rnrSe());
        // And so nothing can be sent with "(null)" for a token.
        EXPECT_FALSE(gv.sendSmsText("Hello", "+15550001111"));
    }
    // Whatever reached the fake's send handler was refused, so no text went out under a missing
    // token.
    for (const auto& sent : fake->sentTexts()) EXPECT_FALSE(sent.accepted);
}

// The fake answers "/moved" with a redirect, and the client never follows it. Its counter is kept
// across calls on the same client, trips the limit on the sixth fetch and resets to 0 there.
TEST_F(GVClientTest, TheSixthRedirectIsTooManyAndNoneIsFollowed) {
    fake->addRedirectChain("/moved", 3, "/voice/b/0/");
    GVClient gv = client();
    // Worked counts: fetch 3 leaves the counter at 3, fetch 6 reports kTooManyRedirects with
    // counter 0, and fetch 7 starts again at 1.
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i);
        // Every fetch returns a null value, whether or not the limit was hit.
        EXPECT_TRUE(gv.fetchFromUrl("/moved").isNull());
        if (i == 6) {
            EXPECT_EQ(gv.errorCode(), GVClient::kTooManyRedirects);
            EXPECT_EQ(gv.errorDescription(), "Too many redirects to handle.");
            EXPECT_EQ(gv.redirectCounter(), 0);
        } else {
            // Below the limit the failure is kUnknown with empty raw text, since the redirect
            // reply supplies none.
            EXPECT_EQ(gv.errorCode(), GVClient::kUnknown);
            EXPECT_EQ(gv.rawErrorText(), "");
            // For i below 6 the counter equals i. For i = 7 it is 7 - 6 = 1.
            EXPECT_EQ(gv.redirectCounter(), i < 6 ? i : i - 6);
        }
    }
    // Seven requests, all to the first address of the chain.
    const auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 7u);
    for (const auto& r : requests) EXPECT_EQ(r.target, "/moved");
}

TEST_F(GVClientTest, ASentTextCarriesThePageTokenAndARefusalItsCode) {
    GVClient gv = client();
    ASSERT_TRUE(gv.login());
    // The text holds every form delimiter, a three-byte UTF-8 character and a line break. The fake
    // must decode it back byte for byte, as checked at sent[0].text.
    const std::string text = "Hi Ann & Bob = 100% + \xE2\x82\xAC 5?\nBye";
    // The number goes out with its blanks and brackets exactly as given, as the fake's record
    // shows.
    EXPECT_TRUE(gv.sendSmsText(text, "+1 (555) 000-1111"));
    EXPECT_EQ(gv.errorCode(), 0);

    // A refusal is reported as kUnknown. The service's own code, 58, survives only inside the
    // "[code]text" description from composeErrorMessage.
    fake->setSend(GVoiceFake::Send::QuotaExceeded);
    EXPECT_FALSE(gv.sendSmsText("Again", "+15550002222"));
    EXPECT_EQ(gv.errorCode(), GVClient::kUnknown);
    EXPECT_EQ(gv.errorDescription(), "[58]Quota exceeded.");

    const auto sent = fake->sentTexts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, text);
    EXPECT_EQ(sent[0].phoneNumber, "+1 (555) 000-1111");
    EXPECT_EQ(sent[0].pageToken, GVoiceFake::kPageToken);
    EXPECT_TRUE(sent[0].accepted);
    EXPECT_EQ(sent[1].phoneNumber, "+15550002222");
    EXPECT_FALSE(sent[1].accepted);
    const auto requests = fake->requests();
    // The send form has three fields, checked on the last request, which is the refused send.
    EXPECT_EQ(GVoiceFake::formFields(requests.back().body).size(), 3u);
}

// An error page over 2000 UTF-16 units is kept whole as raw text. The description is cut to
// kMaxErrorTextCharacters units plus one ellipsis, all counted in UTF-16 units.
TEST_F(GVClientTest, AServiceErrorPageIsCutToAReadableLength) {
    GVClient gv = client();
    ASSERT_TRUE(gv.login());
    fake->setSettingsPage(GVoiceFake::Page::ErrorPage);
    // The refetch fails but returns the settings read at login rather than null.
    EXPECT_FALSE(gv.forceFetchSettings(true) == nullptr);  // the earlier settings stay
    EXPECT_EQ(gv.errorCode(), GVClient::kUnknown);
    EXPECT_GT(pf::utf16Length(gv.rawErrorText()), 2000u);
    const std::string shown = gv.errorDescription();
    EXPECT_EQ(pf::utf16Length(shown), GVClient::kMaxErrorTextCharacters + 1);
    // U+2026 takes three bytes in UTF-8, hence the last three bytes of the string.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    // The cut keeps the start of the raw text.
    EXPECT_EQ(shown.substr(0, 20), gv.rawErrorText().substr(0, 20));

    // A text already short enough is shown whole.
    fake->server().on("/short", tabulink::test::TestReply::text(200, "Not JSON"));
    // A non-JSON body fails the fetch. A text under the limit is shown unchanged, with no
    // ellipsis.
    EXPECT_TRUE(gv.fetchFromUrl("/short").isNull());
    EXPECT_EQ(gv.errorDescription(), "Not JSON");
}

TEST_F(GVClientTest, TheSettingsPageFillsTheRecords) {
    GVClient gv = client();
    ASSERT_TRUE(gv.login());
    const auto all = gv.allSettings();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->phoneList.size(), 2u);
    // Phones are keyed by their id as a string. Phone 3's number here is the forwardingNumber that
    // callNumber sends later in ChangingRequests.
    EXPECT_EQ(all->phones.at("3")["phoneNumber"].stringValue(), "+15550001111");
    const GVClientSettings& s = *all->settings;
    EXPECT_EQ(s.primaryDid, GVoiceFake::kPrimaryNumber);
    EXPECT_EQ(s.baseUrl, "https://www.google.com/voice");
    EXPECT_EQ(s.credits, 250);
    EXPECT_EQ(s.defaultGreetingId, 2);
    EXPECT_TRUE(s.directConnect);
    EXPECT_FALSE(s.doNotDisturb);
    EXPECT_EQ(s.emailAddresses.size(), 1u);
    EXPECT_EQ(s.greetings.size(), 2u);
    EXPECT_EQ(s.language, "en");
    EXPECT_EQ(s.screenBehavior, 1);
    EXPECT_TRUE(s.showTranscripts);
    EXPECT_EQ(s.timezone, "America/New_York");
    EXPECT_TRUE(s.useDidAsSource);
    EXPECT_FALSE(s.useDidAsCallerId);
    EXPECT_TRUE(gv.isPhoneEnabled(3));
    EXPECT_FALSE(gv.isPhoneEnabled(7));
    EXPECT_TRUE(gv.directConnectEnabled());
    EXPECT_EQ(gv.defaultGreetingId(), 2);

    ASSERT_EQ(gv.groups().size(), 1u);
    // group() hands back a copy reached through a pointer-like value, and yields null for an
    // unknown id, as checked for "16".
    auto friends = gv.group("15");
    ASSERT_TRUE(friends);
    EXPECT_EQ(friends->description(), "Group 15, Name: Friends");
    EXPECT_TRUE(friends->customForwarding);
    EXPECT_TRUE(friends->customGreeting);
    EXPECT_EQ(friends->greetingId, 2);
    EXPECT_EQ(friends->disabledForwardingIds.size(), 1u);
    EXPECT_EQ(gv.group("16"), nullptr);

    // A copy: changing it leaves the stored group until a save succeeds.
    friends->name = "Family";
    friends->directConnect = true;
    EXPECT_EQ(gv.group("15")->name, "Friends");
    EXPECT_FALSE(gv.saveSettingsForGroup(*friends));  // the service has no answer for it yet: 404
    EXPECT_EQ(gv.group("15")->name, "Friends");

    fake->server().on(GVClient::kEditGroupPath, tabulink::test::TestReply::text(200, "{\"ok\":true}"));
    // Only after a successful save does the stored group take the copy's values.
    EXPECT_TRUE(gv.saveSettingsForGroup(*friends));
    EXPECT_EQ(gv.group("15")->name, "Family");
    // The fields go out in a fixed order with the URL-encoded page token last. directConnect=1
    // reflects the edit above, while greetingId 2 and disabled phone 7 come from the stored group.
    EXPECT_EQ(fake->requests().back().body,
              std::string("isCustomGreeting=1&greetingId=2&disabledPhoneIds=7&directConnect=1&isCustomDirectConnect=0"
                          "&isCustomForwarding=1&id=15&_rnr_se=") +
                  urlEncoded(GVoiceFake::kPageToken));
}

// Each change posts its form, and on success it updates the cached settings so the getters agree
// without fetching the page again.
TEST_F(GVClientTest, ChangingRequestsPostTheirFormAndKeepTheSettingsInStep) {
    GVClient gv = client();
    ASSERT_TRUE(gv.login());
    const std::string token = urlEncoded(GVoiceFake::kPageToken);
    fake->server().on(GVClient::kGeneralSettingsPath, tabulink::test::TestReply::text(200, "{\"ok\":true}"));
    fake->server().on(GVClient::kDefaultForwardingPath, tabulink::test::TestReply::text(200, "{\"ok\":true}"));
    fake->server().on(GVClient::kCallConnectPath, tabulink::test::TestReply::text(200, "{\"ok\":true}"));
    // The cancel reply wraps its JSON in the CDATA envelope that removeTextSurrounding strips.
    // Inside, "ok" is false and the code is 7.
    fake->server().on(GVClient::kCallCancelPath,
                      tabulink::test::TestReply::text(200, "<json><![CDATA[{\"ok\":false,\"data\":{\"code\":7}}]]></json>"));

    // The posted value is the inverse of the argument: false sends directConnect=1, and afterwards
    // directConnectEnabled() reads false.
    EXPECT_TRUE(gv.enableCallPresentation(false));
    EXPECT_EQ(fake->requests().back().body, "directConnect=1&_rnr_se=" + token);
    EXPECT_FALSE(gv.directConnectEnabled());
    EXPECT_TRUE(gv.enableDoNotDisturb(true));
    EXPECT_EQ(fake->requests().back().body, "doNotDisturb=1&_rnr_se=" + token);
    EXPECT_TRUE(gv.doNotDisturbEnabled());
    // The stored default greeting moves from 2, read at login, to 0.
    EXPECT_TRUE(gv.selectGreeting(0));
    EXPECT_EQ(gv.defaultGreetingId(), 0);

    // One result per id in the order given. Phone 7, disabled at login, becomes enabled.
    EXPECT_EQ(gv.enablePhones({7, 3}), (std::vector<bool>{true, true}));
    EXPECT_TRUE(gv.isPhoneEnabled(7));
    EXPECT_EQ(gv.disablePhones({3}), (std::vector<bool>{true}));
    // Each phone gets its own request. The last body shows phone 3 sent with enabled=0.
    EXPECT_EQ(fake->requests().back().body, "enabled=0&phoneId=3&_rnr_se=" + token);
    EXPECT_FALSE(gv.isPhoneEnabled(3));

    // The forwarding number is looked up from phone 3's settings entry. Blanks in the outgoing
    // number become %20 and "+" becomes %2B.
    EXPECT_TRUE(gv.callNumber("+1 555 123", 3));
    EXPECT_EQ(fake->requests().back().body,
              "outgoingNumber=%2B1%20555%20123&forwardingNumber=%2B15550001111&subscriberNumber=undefined"
              "&phoneType=2&remember=0&_rnr_se=" + token);
    const std::size_t before = fake->requests().size();
    EXPECT_FALSE(gv.callNumber("+1 555 123", 99));  // no such phone: no request
    EXPECT_EQ(fake->requests().size(), before);

    // The cancel form sends "undefined" for both numbers whatever the arguments are. The refused
    // reply's code 7 becomes a bracketed description.
    EXPECT_FALSE(gv.cancelCallToNumber("+1 555 123", 3));
    EXPECT_EQ(fake->requests().back().body,
              "outgoingNumber=undefined&forwardingNumber=undefined&cancelType=C2C&_rnr_se=" + token);
    // Code 7 has no text of its own in composeErrorMessage, so the generic text follows it, as
    // with -3 in ErrorTextsAndAccountTypes.
    EXPECT_EQ(gv.errorDescription(), "[7]Unknown or unspecified error.");
}

// In Silent mode the fake never answers the send. The deadline, 15 seconds after start, ends the
// wait.
TEST_F(GVClientTest, AHungRequestEndsAtTheDeadline) {
    GVClient gv = client();
    ASSERT_TRUE(gv.login());
    fake->setSend(GVoiceFake::Send::Silent);
    const double start = pf::Clock::now();
    gv.setDeadline(start + 15);
    EXPECT_FALSE(gv.sendSmsText("Hello", "+15550001111"));
    // The wait must end within one second either side of the deadline.
    EXPECT_NEAR(pf::Clock::now() - start, 15, 1);
    EXPECT_EQ(gv.errorCode(), GVClient::kUnknown);
    // Past the deadline nothing more goes out.
    const std::size_t before = fake->requests().size();
    EXPECT_FALSE(gv.sendSmsText("Hello", "+15550001111"));
    // Once the deadline has passed, the send fails before any request is made.
    EXPECT_EQ(fake->requests().size(), before);
    fake->server().stop();
}

// Only letters, digits and "-._~" pass unchanged. Every other byte, each UTF-8 byte and CR LF
// included, becomes %XX with upper-case hex, and a blank becomes %20 rather than "+".
TEST(GVClientText, UrlEncodedEscapesEveryDelimiter) {
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"abcXYZ019-._~", "abcXYZ019-._~"},
        {"a b", "a%20b"},
        {"!*'\"();:@&=+$,/?%#[]", "%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"<>{}|\\^`", "%3C%3E%7B%7D%7C%5C%5E%60"},
        {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},
        {"line\r\nnext", "line%0D%0Anext"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(urlEncoded(c.text), c.encoded);
    }
}

// The text between the tokens is returned, or with the tokens when `including` is true. A missing
// start, a missing end, or an end before the start returns the input unchanged, and nothing
// between the tokens gives "".
TEST(GVClientText, RemoveTextSurroundingKeepsWhatLiesBetweenTheTokens) {
    const struct {
        const char* text;
        bool including;
        const char* result;
    } cases[] = {
        {"xx<json><![CDATA[{\"a\":1}]]></json>yy", false, "{\"a\":1}"},
        {"xx<json><![CDATA[{\"a\":1}]]></json>yy", true, "<json><![CDATA[{\"a\":1}]]></json>"},
        {"{\"a\":1}", false, "{\"a\":1}"},                                      // no start
        {"<json><![CDATA[{\"a\":1}", false, "<json><![CDATA[{\"a\":1}"},        // no end
        {"]]></json> then <json><![CDATA[x", false, "]]></json> then <json><![CDATA[x"},  // end before start
        {"<json><![CDATA[]]></json>", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParsingUtils::removeTextSurrounding(c.text, "<json><![CDATA[", "]]></json>", c.including), c.result);
    }
}

// Account types 0, 1 and 2 have their own names. Any other value, such as 7, falls back to
// "GOOGLE".
TEST(GVClientText, ErrorTextsAndAccountTypes) {
    GVClient gv("u", "p", "s", 0);
    EXPECT_EQ(gv.accountTypeAsString(), "GOOGLE");
    EXPECT_EQ(GVClient("u", "p", "s", 1).accountTypeAsString(), "HOSTED");
    EXPECT_EQ(GVClient("u", "p", "s", 2).accountTypeAsString(), "HOSTED_OR_GOOGLE");
    EXPECT_EQ(GVClient("u", "p", "s", 7).accountTypeAsString(), "GOOGLE");
    const struct {
        const char* value;
        int code;
    } names[] = {{"BadAuthentication", 1}, {"NotVerified", 2},    {"TermsNotAgreed", 3},
                 {"CaptchaRequired", 4},   {"Unknown", 5},        {"AccountDeleted", 6},
                 {"AccountDisabled", 7},   {"ServiceDisabled", 8}, {"ServiceUnavailable", 9}};
    // The login error names map to codes 1 through 9 in table order. Matching is case-sensitive,
    // so the lower-case name is ignored and leaves the previous code.
    for (const auto& n : names) {
        SCOPED_TRACE(n.value);
        gv.setErrorCodeFromReturnValue(n.value);
        EXPECT_EQ(gv.errorCode(), n.code);
        EXPECT_FALSE(gv.errorDescription().empty());
        // A name the table does not hold leaves the code as it was.
        gv.setErrorCodeFromReturnValue("badauthentication");
        EXPECT_EQ(gv.errorCode(), n.code);
    }
    // Codes are prefixed in brackets. A code without its own text, such as -3, gets the generic
    // text.
    EXPECT_EQ(GVClient::composeErrorMessage(58), "[58]Quota exceeded.");
    EXPECT_EQ(GVClient::composeErrorMessage(-3), "[-3]Unknown or unspecified error.");
    gv.clearError();
    EXPECT_EQ(gv.errorDescription(), "");
    // A dictionary holding only "ok": false, with no data code, gives the generic
    // malformed-request text rather than a bracketed one.
    gv.signalError(pf::Value(pf::Dictionary{{"ok", false}}));
    EXPECT_EQ(gv.errorDescription(), "Unknown or unspecified error; the request contained invalid input or was malformed.");
}
