#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/net/TestServer.h"

namespace tabulink::test {

// Stand-ins for the HTTP text-message services (TwilioFake, NexmoFake,
// TelapiFake) on the loopback test server, speaking TLS with a certificate of
// the shared test authority (TestCertificateAuthority::shared(): trust it in
// the process, or give it to a program as $SSL_CERT_FILE). Each knows one
// account and answers its message and account-check requests; how it answers
// a message is chosen per number (setModeForNumber) or for all (setMode).
//
// A "message" is a send request that passed the service's login check: the
// one that could deliver a text. Requests asking for credentials or carrying
// wrong ones are recorded (requests()) but are no messages. The messages are
// numbered 1, 2, ... in order of arrival; killAtMessage() ends a process at
// one of them, before or after its answer, so a test can stop a program that
// sends (run as a child with the service's address variable set to
// baseURL()) at the moment that matters.
//
// Thread safety: every member from any thread; the server answers on its
// own thread.
class SmsServiceFake {
public:
    // How the service answers.
    enum class Mode {
        Accept,         // the service's acceptance (a message) or the account (a check)
        Refuse,         // the service's refusal, as each service words it
        Html500,        // status 500 with an HTML page
        TruncatedJson,  // the acceptance's status with its JSON cut in the middle
        EmptyBody,      // the acceptance's status without a body
        Silent,         // reads the request and never answers
        Reset,          // ends the connection with a TCP reset instead of an answer
        Trickle,        // the acceptance, one byte every kTrickleSeconds of clock time
        Redirect,       // a redirect (setRedirect) instead of an answer
        Slow,           // the acceptance, after kSlowSeconds of clock time
        Scripted,       // the reply given to setScriptedReply, whatever it holds
    };
    enum class KillWhen {
        BeforeAnswer,  // as the request arrives: the answer never reaches the sender
        AfterAnswer,   // once the answer has been handed to the connection
    };

    static constexpr double kTrickleSeconds = 5;
    static constexpr double kSlowSeconds = 4;
    // How long a held answer waits for the test at most (real seconds).
    static constexpr double kHoldLimitSeconds = 120;

    // One message, as the service read it (form values decoded).
    struct Message {
        int index = 0;  // 1, 2, ... in order of arrival
        std::string to;
        std::string from;
        std::string text;
        Mode answer = Mode::Accept;
        std::string refusal;  // the text of Mode::Refuse; empty: the service's own wording
    };

    virtual ~SmsServiceFake();
    SmsServiceFake(const SmsServiceFake&) = delete;
    SmsServiceFake& operator=(const SmsServiceFake&) = delete;

    // "https://127.0.0.1:<port>".
    std::string baseURL() const { return server_->baseURL(); }
    // The environment variable the service's client reads its address from.
    const std::string& addressVariable() const { return variable_; }
    // Sets the variable to baseURL() until the fake goes away.
    void useServiceAddress();
    // The test authority's certificate, for $SSL_CERT_FILE.
    static std::string certificateAuthorityFile();

    // The account the service knows: the SID or key, and the token or secret.
    const std::string& user() const { return user_; }
    const std::string& secret() const { return secret_; }
    // The paths of messages and of account checks, as the service expects them.
    const std::string& messagePath() const { return messagePath_; }
    const std::string& verifyPath() const { return verifyPath_; }

    // The answer to messages to numbers without a mode of their own
    // (Accept at first).
    void setMode(Mode mode);
    void setModeForNumber(const std::string& number, Mode mode);
    // The answer to account checks with the right login (Accept at first).
    void setVerifyMode(Mode mode);
    // The text of refusals from now on, in place of the service's own
    // wording ("" gives that back).
    void setRefusalText(const std::string& text);
    // The status and Location of Mode::Redirect (307 to "/" at first).
    void setRedirect(int status, const std::string& location);
    // The reply of Mode::Scripted (a 200 without a body at first): to a
    // message, once the login check has passed (the message is counted),
    // and to an account check.
    void setScriptedReply(TestReply reply);
    // The account's secret from now on: requests with the old one are
    // refused as with any wrong secret (the user rotated it at the service).
    void rotateSecret(const std::string& secret);

    std::vector<Message> messages() const;
    // The messages to `number`.
    int messagesTo(const std::string& number) const;
    // Account checks, with any login.
    int verifications() const;
    // Every request, in order.
    std::vector<RecordedRequest> requests() const { return server_->requests(); }
    TestServer& server() { return *server_; }

    // Ends process `pid` with SIGKILL at message `k` (1-based). One at a
    // time; a later call replaces an earlier one that has not fired.
    void killAtMessage(pid_t pid, int k, KillWhen when);
    // Whether the kill has been carried out.
    bool killed() const;

    // Waits until message `k` (1-based) has arrived, at most `limitSeconds`
    // real seconds (the sender is another process); false at the limit.
    bool waitForMessage(int k, double limitSeconds = kHoldLimitSeconds);
    // Holds the answer to message `k` (1-based) until another is held
    // instead or 0 is given, so that a test sees what a program shows while
    // that message is on its way. Answers to other messages go at once.
    void holdAnswerTo(int k);

    // "a=b&c=d" with its values decoded ("+" as a blank, then percent
    // escapes); an undecodable value stays as it is.
    static std::map<std::string, std::string> formFields(const std::string& body);

    struct State;

protected:
    // What makes one service: its address variable, its account, and its
    // answers. The builders run on the server's thread.
    struct Service {
        std::string variable;
        std::string user;
        std::string secret;
        std::string messagePath;
        std::string verifyPath;
        // The login check of a request against the account's present
        // secret: the credentials in its header or its form. Null: the
        // request passes.
        std::function<std::optional<TestReply>(const RecordedRequest&, const std::map<std::string, std::string>&,
                                               const std::string& secret)>
            loginCheck;
        // The account check's path holds the login: reaching it is the check.
        bool loginInAccountPath = false;
        // Paths below this one (not empty) that are not the account check's:
        // a check with another login, refused with an empty 401.
        std::string wrongAccountPathsBelow;
        // The message's To, From and text among the form's fields.
        std::string toField, fromField, textField;
        // Accept and Refuse of a message and of an account check.
        std::function<TestReply(const Message&)> acceptMessage;
        std::function<TestReply(const Message&)> refuseMessage;
        std::function<TestReply()> acceptAccount;
        std::function<TestReply()> refuseAccount;
    };
    explicit SmsServiceFake(Service service);

    // `text` as one path segment, every byte but unreserved ones escaped.
    static std::string pathSegment(const std::string& text);
    // A reply with a JSON body.
    static TestReply json(int status, const std::string& body);

private:
    std::unique_ptr<TestServer> server_;
    std::shared_ptr<State> state_;
    std::string variable_;
    std::string user_;
    std::string secret_;
    std::string messagePath_;
    std::string verifyPath_;
    bool setAddress_ = false;
};

// Twilio: HTTP Basic with the account SID and auth token, asked for by a 401
// challenge first; 201 with the message's JSON, or 400 {"code","message"}.
//   message  POST /2010-04-01/Accounts/<SID>/Messages.json  From, To, Body
//   account  POST /2010-04-01/Accounts/<SID>.json
class TwilioFake : public SmsServiceFake {
public:
    static constexpr const char* kSID = "AC0123456789abcdef";
    static constexpr const char* kAuthToken = "twilio tok&en=%/+";
    static constexpr int kRefusalCode = 21211;

    TwilioFake(const std::string& sid = kSID, const std::string& token = kAuthToken);
};

// Telapi: Twilio's twin, with other paths, and refusals whose message holds
// HTML character references.
//   message  POST /v1/Accounts/<SID>/SMS/Messages.json  From, To, Body
//   account  POST /v1/Accounts/<SID>
class TelapiFake : public SmsServiceFake {
public:
    static constexpr const char* kSID = "AC9876543210fedcba";
    static constexpr const char* kAuthToken = "telapi tok&en=%/+";
    static constexpr int kRefusalCode = 14101;
    // The refusal's message for `to` as the service writes it, and decoded.
    static std::string refusal(const std::string& to);
    static std::string decodedRefusal(const std::string& to);

    TelapiFake(const std::string& sid = kSID, const std::string& token = kAuthToken);
};

// Nexmo: key and secret as form fields or path segments; 200 with
// "messages", each with a "status" ("0" accepted) and, when refused, an
// "error-text"; the account check answers the balance.
//   message  POST /sms/json                            api_key, api_secret, from, to, type, text
//   account  POST /account/get-balance/<key>/<secret>
// Wrong credentials in a message are refused with status "4" ("Bad
// Credentials"); an account check with a wrong key or secret gets an empty
// 401, as the service answers it.
class NexmoFake : public SmsServiceFake {
public:
    static constexpr const char* kApiKey = "a1b2c3d4";
    static constexpr const char* kApiSecret = "nexmo sec/ret&=%+";
    static constexpr int kRefusalCode = 6;
    static constexpr const char* kRefusalText = "Unroutable message - rejected";
    static constexpr int kBadCredentialsCode = 4;

    NexmoFake(const std::string& key = kApiKey, const std::string& secret = kApiSecret);
};

}  // namespace tabulink::test
