#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/net/TestServer.h"

namespace tabulink::test {

// A stand-in for the Google Voice web service on the loopback test server:
// the form login, the main page holding the page token, the settings page,
// the text send, and chains of redirects. It knows one account (user and
// password); what it answers can be switched per case. Set
// $TABULINK_GVOICE_URL to baseURL() (useServiceAddress does) so the web
// client talks to it.
//
//   login      POST /accounts/ClientLogin: "SID=..\nLSID=..\nAuth=<kAuthToken>\n"
//              for the account, "Error=BadAuthentication" (403) for any other
//              login, or the reply the login mode says
//   main page  GET /voice/b/0/: a web page holding "'_rnr_se': '<kPageToken>',"
//   settings   GET /voice/b/0/settings/tab/groups: the settings JSON inside
//              "<json><![CDATA[" and "]]></json>", primary number kPrimaryNumber
//   send       POST /voice/b/0/sms/send/: {"ok":true,...} or the quota refusal
//              {"ok":false,"data":{"code":58}}
// A voice request without "Authorization: GoogleLogin auth=<kAuthToken>" is
// sent to the login page (302), as the service sends a client that lost its
// login; a send without the page token is refused (code 20).
//
// Thread safety: every member from any thread; the server answers on its own.
class GVoiceFake {
public:
    static constexpr const char* kUser = "ann@example.com";
    static constexpr const char* kPassword = "pass word&=%";
    static constexpr const char* kAuthToken = "DQAAAHgvAuthTokenOfAnn-_.";
    static constexpr const char* kPageToken = "AFpZAJQpageToken/+=";
    static constexpr const char* kPrimaryNumber = "+15557654321";
    static constexpr int kQuotaCode = 58;
    static constexpr int kBadTokenCode = 20;

    enum class Login {
        Account,             // the token for the account, BadAuthentication otherwise
        CaptchaRequired,     // an error page naming "ErrorMsg" first, then Error=CaptchaRequired
        Garbage,             // a page without any "Name=value" line the client knows
        CrLf,                // the account's token, lines ending in CR LF
        TokenWithLineBreak,  // a token holding a CR and a header of its own
        UnknownError,        // "Error=SomethingNew"
    };
    enum class Page {
        WithToken,     // the main page carries the page token
        WithoutToken,  // it does not
        Redirect,      // it answers 302 to the login page
        ErrorPage,     // settings: a long HTML error page with status 200 and no JSON
    };
    enum class Send {
        Accepted,       // {"ok":true}
        QuotaExceeded,  // {"ok":false,"data":{"code":58}}
        Silent,         // reads the request and never answers
    };

    GVoiceFake();
    ~GVoiceFake();
    GVoiceFake(const GVoiceFake&) = delete;
    GVoiceFake& operator=(const GVoiceFake&) = delete;

    std::string baseURL() const { return server_.baseURL(); }
    // Sets $TABULINK_GVOICE_URL to baseURL() until the fake goes away.
    void useServiceAddress();

    void setLogin(Login mode);
    void setMainPage(Page mode);
    void setSettingsPage(Page mode);
    void setSend(Send mode);
    // GET `from` answers 302 to "/hop/1", which answers 302 to "/hop/2", ...
    // and the last hop to `to`.
    void addRedirectChain(const std::string& from, int hops, const std::string& to);

    // One text the service took (or refused), as the form named it.
    struct SentText {
        std::string phoneNumber;
        std::string text;
        std::string pageToken;
        bool accepted = false;
    };
    std::vector<SentText> sentTexts() const;
    // The logins asked for, as the form named them: user and password.
    std::vector<std::pair<std::string, std::string>> logins() const;
    // Every request, in order.
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    TestServer& server() { return server_; }

    // "a=b&c=d" with its values percent-decoded (undecodable ones as they are).
    static std::map<std::string, std::string> formFields(const std::string& body);

    struct State;

private:
    TestServer server_;
    std::shared_ptr<State> state_;
    bool setAddress_ = false;
};

}  // namespace tabulink::test
