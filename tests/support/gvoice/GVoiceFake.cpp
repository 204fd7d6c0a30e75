/*
 * Fakes the voice service on a local test server. The constructor registers handlers for the
 * login, main page, settings and text-sending paths, and each one answers according to a mode the
 * case sets. The modes and the record of logins and sent texts live in a State shared by pointer
 * with every handler and guarded by its mutex, so handlers and the case's setters and readers
 * never touch it at once. Every path except the login checks the Authorization header for the
 * token the login hands out and otherwise redirects to the login page. useServiceAddress points
 * the program at the server through an environment variable, which the destructor removes.
 */
#include "tests/support/gvoice/GVoiceFake.h"

#include <cstdlib>

#include "platform/foundation/Strings.h"
#include "platform/net/PercentEncoding.h"

namespace tabulink::test {

// Held by shared_ptr so each handler lambda owns a reference of its own rather than reaching
// through the fake.
struct GVoiceFake::State {
    std::mutex mutex;  // guards everything below
    Login login = Login::Account;
    Page mainPage = Page::WithToken;
    Page settingsPage = Page::WithToken;
    Send send = Send::Accepted;
    std::vector<SentText> sent;
    // Email and password of every login attempt, in order of arrival.
    std::vector<std::pair<std::string, std::string>> logins;
};

namespace {

constexpr const char* kClientLoginPath = "/accounts/ClientLogin";
constexpr const char* kLoginPage = "/accounts/ServiceLogin";

TestReply page(int status, std::string body, const char* type) {
    TestReply r = TestReply::text(status, std::move(body));
    // Default headers are cleared so the reply carries exactly one Content-Type, the one given.
    r.headers.clear();
    r.headers.emplace_back("Content-Type", type);
    return r;
}

TestReply json(const std::string& body) { return page(200, body, "application/json; charset=utf-8"); }

bool loggedIn(const RecordedRequest& request) {
    // A missing header gives nullopt, which never equals the expected value, so unauthenticated
    // requests are redirected.
    return request.header("Authorization") == std::optional<std::string>(std::string("GoogleLogin auth=") +
                                                                          GVoiceFake::kAuthToken);
}

std::string mainPageWithToken() {
    return std::string("<html><head><script>var _gcData = {\n  'flags': {},\n  '_rnr_se': '") +
           GVoiceFake::kPageToken + "',\n  'user': {}\n};</script></head><body>Google Voice</body></html>";
}

std::string settingsJson() {
    return std::string("{\"phones\":{\"3\":{\"id\":3,\"phoneNumber\":\"+15550001111\",\"type\":2,\"name\":\"Mobile\"},"
                       "\"7\":{\"id\":7,\"phoneNumber\":\"+15550002222\",\"type\":1,\"name\":\"Home\"}},"
                       "\"phoneList\":[3,7],"
                       "\"settings\":{\"primaryDid\":\"") +
           GVoiceFake::kPrimaryNumber +
           "\",\"baseUrl\":\"https://www.google.com/voice\",\"credits\":250,\"defaultGreetingId\":2,"
           "\"directConnect\":true,\"doNotDisturb\":false,\"disabledIdMap\":{\"7\":true},"
           "\"emailAddresses\":[\"ann@example.com\"],\"greetings\":[{\"id\":0},{\"id\":2}],"
           "\"groupList\":[\"15\"],"
           "\"groups\":{\"15\":{\"id\":\"15\",\"name\":\"Friends\",\"isCustomForwarding\":true,"
           "\"disabledForwardingIds\":{\"7\":true},\"isCustomDirectConnect\":false,\"directConnect\":false,"
           "\"isCustomGreeting\":true,\"greetingId\":2}},"
           "\"language\":\"en\",\"screenBehavior\":1,\"showTranscripts\":true,\"spam\":0,"
           "\"timezone\":\"America/New_York\",\"useDidAsCallerId\":false,\"useDidAsSource\":true}}";
}

std::string longErrorPage() {
    std::string body = "<html><head><title>Error 500 (Server Error)!!1</title></head><body><p>";
    for (int i = 0; i < 40; ++i) body += "We're sorry, but your computer or network may be sending automated queries. ";
    return body + "</p></body></html>";
}

}  // namespace

GVoiceFake::GVoiceFake() : state_(std::make_shared<State>()) {
    // Each lambda captures this copy by value, not `this`.
    std::shared_ptr<State> state = state_;

    server_.onRequest(kClientLoginPath, [state](const RecordedRequest& request) {
        // The body is parsed before taking the lock, so the critical section covers only the
        // shared state.
        auto form = formFields(request.body);
        std::lock_guard<std::mutex> lock(state->mutex);
        // Every attempt is recorded before the mode is consulted, the rejected ones too.
        state->logins.emplace_back(form["Email"], form["Passwd"]);
        // True only when all four fields match exactly; only the Account mode looks at it, and the
        // other modes answer the same whatever was sent.
        const bool account = form["Email"] == kUser && form["Passwd"] == kPassword &&
                             form["service"] == "grandcentral" && form["accountType"] == "GOOGLE";
        const std::string token = kAuthToken;
        switch (state->login) {
        case Login::Account:
            if (account) return page(200, "SID=DQAAAGsid\nLSID=DQAAAGlsid\nAuth=" + token + "\n", "text/plain");
            return page(403, "Url=https://www.google.com/accounts/ErrorMsg?id=unknown\nError=BadAuthentication\n",
                        "text/plain");
        case Login::CaptchaRequired:
            return page(403,
                        "Url=https://www.google.com/accounts/ErrorMsg?Email=ann&service=grandcentral\n"
                        "Error=CaptchaRequired\nCaptchaToken=ctok123\nCaptchaUrl=Captcha?ctoken=ctok123\n",
                        "text/plain");
        case Login::Garbage:
            return page(200, "<html><body>Sign in with your Google Account (Authentication)</body></html>",
                        "text/html");
        // The same fields as a successful Account login, but with CR LF line ends.
        case Login::CrLf: return page(200, "SID=DQAAAGsid\r\nLSID=DQAAAGlsid\r\nAuth=" + token + "\r\n", "text/plain");
        case Login::TokenWithLineBreak:
            // A bare carriage return right after the token, followed by header-like text, on the
            // same line.
            return page(200, "SID=sid\nAuth=" + token + "\rX-Injected: yes\n", "text/plain");
        case Login::UnknownError: return page(403, "Error=SomethingNew\n", "text/plain");
        }
        // Reached only for a value outside the enumeration.
        return page(500, "", "text/plain");
    });

    server_.onRequest("/voice/b/0/", [state](const RecordedRequest& request) {
        if (!loggedIn(request)) return TestReply::redirect(302, kLoginPage);
        std::lock_guard<std::mutex> lock(state->mutex);
        switch (state->mainPage) {
        case Page::WithToken: return page(200, mainPageWithToken(), "text/html; charset=utf-8");
        case Page::WithoutToken:
            return page(200, "<html><body>Google Voice is not available in your country.</body></html>",
                        "text/html; charset=utf-8");
        case Page::Redirect: return TestReply::redirect(302, kLoginPage);
        case Page::ErrorPage: return page(500, longErrorPage(), "text/html");
        }
        return page(500, "", "text/plain");
    });

    server_.onRequest("/voice/b/0/settings/tab/groups", [state](const RecordedRequest& request) {
        if (!loggedIn(request)) return TestReply::redirect(302, kLoginPage);
        std::lock_guard<std::mutex> lock(state->mutex);
        switch (state->settingsPage) {
        case Page::WithToken:
        case Page::WithoutToken:
            // WithoutToken still returns the full settings here; that mode changes only the main
            // page.
            return page(200, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<response>\n  <json><![CDATA[" +
                                 settingsJson() + "]]></json>\n  <html><![CDATA[<div>settings</div>]]></html>\n</response>",
                        "text/xml; charset=utf-8");
        case Page::Redirect: return TestReply::redirect(302, kLoginPage);
        // The settings error page comes with status 200, unlike the main page's 500.
        case Page::ErrorPage: return page(200, longErrorPage(), "text/html; charset=utf-8");
        }
        return page(500, "", "text/plain");
    });

    server_.onRequest("/voice/b/0/sms/send/", [state](const RecordedRequest& request) {
        if (!loggedIn(request)) return TestReply::redirect(302, kLoginPage);
        auto form = formFields(request.body);
        std::lock_guard<std::mutex> lock(state->mutex);
        SentText sent{form["phoneNumber"], form["text"], form["_rnr_se"], false};
        // A wrong or missing page token is recorded as not accepted and answered with code 20,
        // whatever the send mode.
        if (sent.pageToken != kPageToken) {
            state->sent.push_back(sent);
            return json("{\"ok\":false,\"data\":{\"code\":20}}");
        }
        switch (state->send) {
        case Send::Accepted:
            // Accepted is the only branch that marks the text accepted.
            sent.accepted = true;
            state->sent.push_back(sent);
            return json("{\"ok\":true,\"data\":{\"code\":0}}");
        case Send::QuotaExceeded:
            state->sent.push_back(sent);
            return json("{\"ok\":false,\"data\":{\"code\":58}}");
        case Send::Silent: {
            state->sent.push_back(sent);
            TestReply silent;
            // The reply is only marked silent; no status or body is set here.
            silent.silent = true;
            return silent;
        }
        }
        return page(500, "", "text/plain");
    });
}

GVoiceFake::~GVoiceFake() {
    // The server stops before the variable is removed.
    server_.stop();
    // Only a variable this fake set is removed, so one set by something else stays.
    if (setAddress_) ::unsetenv("TABULINK_GVOICE_URL");
}

void GVoiceFake::useServiceAddress() {
    ::setenv("TABULINK_GVOICE_URL", baseURL().c_str(), 1);
    setAddress_ = true;
}

void GVoiceFake::setLogin(Login mode) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->login = mode;
}

void GVoiceFake::setMainPage(Page mode) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->mainPage = mode;
}

void GVoiceFake::setSettingsPage(Page mode) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->settingsPage = mode;
}

void GVoiceFake::setSend(Send mode) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->send = mode;
}

void GVoiceFake::addRedirectChain(const std::string& from, int hops, const std::string& to) {
    // With hops 2: from -> /hop/1 -> /hop/2 -> to; with hops 0: from -> to directly. The /hop/
    // paths are the same for every chain.
    std::string next = hops > 0 ? "/hop/1" : to;
    server_.on(from, TestReply::redirect(302, next));
    for (int i = 1; i <= hops; ++i)
        server_.on("/hop/" + std::to_string(i),
                   TestReply::redirect(302, i < hops ? "/hop/" + std::to_string(i + 1) : to));
}

std::vector<GVoiceFake::SentText> GVoiceFake::sentTexts() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Returns a copy taken under the lock, so the caller can read it while requests keep arriving.
    return state_->sent;
}

std::vector<std::pair<std::string, std::string>> GVoiceFake::logins() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->logins;
}

std::map<std::string, std::string> GVoiceFake::formFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    for (const std::string& pair : pf::split(body, "&")) {
        const std::size_t equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
        // "a=1&b=x%20y&c" gives a "1", b "x y", c ""; a value that fails to decode is kept as
        // sent, and for a repeated name the last value wins.
        fields[name] = pf::net::percentDecode(value).value_or(value);
    }
    return fields;
}

}  // namespace tabulink::test
