/*
 * Stands up a loopback HTTPS server that imitates a text-message service's message and account
 * endpoints, using a certificate from the shared test authority. Each service subclass fills a
 * Service record with its paths, form field names, login check and reply builders. The base
 * constructor registers handlers that share one State with the test thread through a shared_ptr.
 * The message handler records each message that passes the login check, may hold its answer, may
 * SIGKILL a registered pid before or after answering, and builds its reply through answer() from
 * the chosen Mode. Test-side setters and readers take the same mutex, so a test can change modes
 * while the program runs.
 */
#include "tests/support/sms/SmsServiceFake.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Value.h"
#include "platform/net/PercentEncoding.h"
#include "tests/support/net/TestCertificateAuthority.h"

namespace tabulink::test {

using Fields = std::map<std::string, std::string>;

// Shared by the test thread and the server's handlers; each handler captures its own shared_ptr,
// so the state lives as long as any handler does.
struct SmsServiceFake::State {
    explicit State(Service s) : service(std::move(s)) {}

    const Service service;  // set before the server answers; never changed

    std::mutex mutex;  // guards everything below
    std::string secret;  // the account's present secret
    // Read only when a request is answered in Redirect mode.
    int redirectStatus = 307;
    std::string redirectLocation = "/";
    std::string refusalText;
    TestReply scripted;
    Mode mode = Mode::Accept;
    // Per-number modes override mode, keyed by the message's decoded to field exactly as sent.
    std::map<std::string, Mode> modes;
    Mode verifyMode = Mode::Accept;
    std::vector<Message> messages;
    int verifications = 0;
    pid_t killPid = 0;  // 0: no kill asked for
    // The 1-based message index to kill at, compared with Message::index.
    int killAt = 0;
    KillWhen killWhen = KillWhen::BeforeAnswer;
    // Set by killNow just before the signal and cleared by killAtMessage.
    bool killed = false;
    int holdAt = 0;                   // the message whose answer waits; 0: none
    std::condition_variable holdMoved;  // holdAt changed
    std::condition_variable messageArrived;  // messages grew
};

namespace {

using Mode = SmsServiceFake::Mode;

// Maps a Mode to a reply. accepted is taken by value and altered for Slow, TruncatedJson,
// EmptyBody and Trickle. refused is a callback, so a refusal body is built only in Refuse mode,
// and redirect and scripted are read only by their own modes.
TestReply answer(Mode mode, TestReply accepted, const std::function<TestReply()>& refused,
                 const std::pair<int, std::string>& redirect = {307, "/"}, const TestReply& scripted = {}) {
    switch (mode) {
    case Mode::Scripted: return scripted;
    case Mode::Redirect: return TestReply::redirect(redirect.first, redirect.second);
    case Mode::Slow: accepted.delay = SmsServiceFake::kSlowSeconds; return accepted;
    case Mode::Accept: return accepted;
    case Mode::Refuse: return refused();
    case Mode::Html500: {
        TestReply page = TestReply::text(500,
                                         "<html><head><title>500 Internal Server Error</title></head>"
                                         "<body><h1>Internal Server Error</h1></body></html>");
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        return page;
    }
    // Integer halving: a 41-byte body keeps its first 20 bytes, cutting the JSON mid-text, and a
    // 1-byte body becomes empty.
    case Mode::TruncatedJson: accepted.body.resize(accepted.body.size() / 2); return accepted;
    case Mode::EmptyBody: accepted.body.clear(); return accepted;
    case Mode::Silent: {
        TestReply silent;
        silent.silent = true;
        return silent;
    }
    case Mode::Reset: {
        TestReply reset;
        reset.reset = true;
        return reset;
    }
    case Mode::Trickle:
        accepted.trickleBytes = 1;
        accepted.trickleInterval = SmsServiceFake::kTrickleSeconds;
        return accepted;
    }
    // Reached only for a value outside the listed enumerators.
    return accepted;
}

// Falls back to "{}" when the value cannot be written as JSON text.
std::string jsonText(const pf::Value& value) { return pf::Json::textFromValue(value).value_or("{}"); }

// Marked before the signal goes: a test that sees the process end (waitpid)
// then always finds the mark.
void killNow(const std::shared_ptr<SmsServiceFake::State>& state, pid_t pid) {
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->killed = true;
    }
    ::kill(pid, SIGKILL);
}

}  // namespace

// The Service fields the test side reads are copied into members before the record moves into
// State. The server starts with the authority's valid certificate and key.
SmsServiceFake::SmsServiceFake(Service service)
    : variable_(service.variable),
      user_(service.user),
      secret_(service.secret),
      messagePath_(service.messagePath),
      verifyPath_(service.verifyPath) {
    const TestCertificateAuthority::Issued issued = TestCertificateAuthority::shared().valid();
    server_ = std::make_unique<TestServer>(TestServer::Options{issued.certificateFile, issued.privateKeyFile});
    state_ = std::make_shared<State>(std::move(service));
    // The secret starts as the service's own and can be replaced later by rotateSecret; the login
    // checks read it anew for each request.
    state_->secret = secret_;
    std::shared_ptr<State> state = state_;

    // Each locked section copies what it needs and releases the mutex before service callbacks
    // run, so login checks and reply builders run unlocked.
    server_->onRequest(state->service.messagePath, [state](const RecordedRequest& request) {
        const Service& s = state->service;
        Fields fields = formFields(request.body);
        std::string secret;
        std::pair<int, std::string> redirect;
        TestReply scripted;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            secret = state->secret;
            redirect = {state->redirectStatus, state->redirectLocation};
            scripted = state->scripted;
        }
        // A failed login returns its refusal before the message is recorded, so refused logins add
        // nothing to messages and do not advance the kill index.
        if (s.loginCheck)
            if (std::optional<TestReply> refusal = s.loginCheck(request, fields, secret)) return *refusal;
        Message message;
        // Fields absent from the form come out as empty strings, because operator[] inserts them
        // into this local map.
        message.to = fields[s.toField];
        message.from = fields[s.fromField];
        message.text = fields[s.textField];
        pid_t kill = 0;
        KillWhen when = KillWhen::BeforeAnswer;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Indexes are 1-based and follow arrival order; for example, the third message
            // recorded gets index 3. The mode and refusal text are fixed onto the message on
            // arrival, so later setMode calls do not change its answer.
            message.index = static_cast<int>(state->messages.size()) + 1;
            auto own = state->modes.find(message.to);
            message.answer = own != state->modes.end() ? own->second : state->mode;
            message.refusal = state->refusalText;
            state->messages.push_back(message);
            state->messageArrived.notify_all();
            // killPid is cleared when taken, so one killAtMessage call fires at most one kill.
            if (state->killPid > 0 && state->killAt == message.index) {
                kill = state->killPid;
                when = state->killWhen;
                state->killPid = 0;
            }
        }
        {
            // Held: the program sees this message on its way until the test
            // lets it go (or, should a test forget, for kHoldLimit).
            std::unique_lock<std::mutex> lock(state->mutex);
            // The predicate is checked first, so a message that is not held passes straight
            // through; a timeout also lets the answer go.
            state->holdMoved.wait_for(lock, std::chrono::duration<double>(kHoldLimitSeconds),
                                      [&] { return state->holdAt != message.index; });
        }
        // A before-answer kill comes after any hold ends, so the mark and the signal precede the
        // reply, which is still built and handed back to the server.
        if (kill > 0 && when == KillWhen::BeforeAnswer) killNow(state, kill);
        // A call posted now runs on a later turn of the server's loop, after
        // this answer has been written to the connection.
        if (kill > 0 && when == KillWhen::AfterAnswer) pf::RunLoop::current().post([state, kill] { killNow(state, kill); });
        // acceptMessage is called even when another mode is chosen, because answer takes the
        // accepted reply by value and alters it for several modes.
        return answer(message.answer, s.acceptMessage(message), [&] { return s.refuseMessage(message); }, redirect,
                      scripted);
    });

    server_->onRequest(state->service.verifyPath, [state](const RecordedRequest& request) {
        const Service& s = state->service;
        std::string secret;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            secret = state->secret;
        }
        // Services whose credentials travel in the account path skip the form login check here.
        // Every request that gets past this point is counted as a verification.
        if (s.loginCheck && !s.loginInAccountPath)
            if (std::optional<TestReply> refusal = s.loginCheck(request, formFields(request.body), secret))
                return *refusal;
        Mode mode;
        std::pair<int, std::string> redirect;
        TestReply scripted;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            ++state->verifications;
            mode = state->verifyMode;
            redirect = {state->redirectStatus, state->redirectLocation};
            scripted = state->scripted;
        }
        // refuseAccount is passed straight through as the refusal callback.
        return answer(mode, s.acceptAccount(), s.refuseAccount, redirect, scripted);
    });
    if (!state->service.wrongAccountPathsBelow.empty()) {
        // An account path with another login: the service's empty 401.
        server_->onRequestBelow(state->service.wrongAccountPathsBelow, [](const RecordedRequest&) {
            TestReply refused;
            refused.status = 401;
            return refused;
        });
    }
}

// Releases any held answer first, so a handler blocked in its hold wakes before stop() rather than
// waiting out kHoldLimitSeconds. The environment variable is removed only if useServiceAddress set
// it.
SmsServiceFake::~SmsServiceFake() {
    holdAnswerTo(0);
    server_->stop();
    if (setAddress_) ::unsetenv(variable_.c_str());
}

// Exports baseURL() under the service's variable name in this process's environment, replacing any
// value already there.
void SmsServiceFake::useServiceAddress() {
    ::setenv(variable_.c_str(), baseURL().c_str(), 1);
    setAddress_ = true;
}

std::string SmsServiceFake::certificateAuthorityFile() { return TestCertificateAuthority::shared().certificateFile(); }

// k is the 1-based index whose answer waits, and 0 holds none. Notifying after the lock is
// released wakes every held handler to check again.
void SmsServiceFake::holdAnswerTo(int k) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->holdAt = k;
    }
    state_->holdMoved.notify_all();
}

// True once at least k messages have arrived, counting those that came before the call, and false
// if limitSeconds passes first. A k of 0 or less returns true at once.
bool SmsServiceFake::waitForMessage(int k, double limitSeconds) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->messageArrived.wait_for(lock, std::chrono::duration<double>(limitSeconds), [&] {
        return static_cast<int>(state_->messages.size()) >= k;
    });
}

void SmsServiceFake::setMode(Mode mode) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->mode = mode;
}

// Overrides setMode for messages whose to field equals number, until another call replaces it.
void SmsServiceFake::setModeForNumber(const std::string& number, Mode mode) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->modes[number] = mode;
}

void SmsServiceFake::setRedirect(int status, const std::string& location) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->redirectStatus = status;
    state_->redirectLocation = location;
}

void SmsServiceFake::setRefusalText(const std::string& text) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->refusalText = text;
}

void SmsServiceFake::setScriptedReply(TestReply reply) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->scripted = std::move(reply);
}

void SmsServiceFake::rotateSecret(const std::string& secret) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->secret = secret;
}

void SmsServiceFake::setVerifyMode(Mode mode) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->verifyMode = mode;
}

// Returns a copy taken under the lock.
std::vector<SmsServiceFake::Message> SmsServiceFake::messages() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->messages;
}

int SmsServiceFake::messagesTo(const std::string& number) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    int count = 0;
    for (const Message& m : state_->messages)
        if (m.to == number) ++count;
    return count;
}

int SmsServiceFake::verifications() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->verifications;
}

// Arms one kill: when message k arrives, the handler takes the pid and clears the request. killed
// is reset here, so it reports only a kill since the latest arming.
void SmsServiceFake::killAtMessage(pid_t pid, int k, KillWhen when) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->killPid = pid;
    state_->killAt = k;
    state_->killWhen = when;
    state_->killed = false;
}

bool SmsServiceFake::killed() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->killed;
}

// Parses a form-encoded body. Pairs are split on &, a pair without = gets an empty value, and +
// becomes a space before percent-decoding. For example, "a=1%2B2&b=x+y" yields a "1+2" and b "x
// y". Names are not decoded, a repeated name keeps its last value, and an undecodable value is
// kept as it stands.
Fields SmsServiceFake::formFields(const std::string& body) {
    Fields fields;
    if (body.empty()) return fields;
    for (const std::string& pair : pf::split(body, "&")) {
        const std::size_t equals = pair.find('=');
        std::string name = pair.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
        for (char& c : value)
            if (c == '+') c = ' ';
        fields[name] = pf::net::percentDecode(value).value_or(value);
    }
    return fields;
}

// Percent-encodes the listed reserved characters, so an account name containing '/' stays a single
// path segment; if encoding fails, the raw text is used.
std::string SmsServiceFake::pathSegment(const std::string& text) {
    return pf::net::percentEncode(text, ":/?#[]@!$&'()*+,;=").value_or(text);
}

// Builds a reply with the given status and body, marked as UTF-8 JSON.
TestReply SmsServiceFake::json(int status, const std::string& body) {
    TestReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    return reply;
}


// --- The services ----------------------------------------------------------------------

namespace {

// The login check of the services that use HTTP Basic: a 401 challenge for a
// request without the account's credentials.
std::function<std::optional<TestReply>(const RecordedRequest&, const Fields&, const std::string&)> basicLogin(
    const std::string& user, const std::string& realm, int code) {
    // Compares the whole Authorization header with the Basic form built from user and the secret
    // current for this request, so after rotateSecret the old credentials fail. The challenge
    // carries the service's code in its body and the realm in WWW-Authenticate.
    return [user, realm, code](const RecordedRequest& request, const Fields&,
                               const std::string& secret) -> std::optional<TestReply> {
        const std::string pair = user + ":" + secret;
        // "Basic <base64 of user:password>".
        const std::string expected = "Basic " + pf::base64Encode(pf::Data{{pair.begin(), pair.end()}});
        if (request.header("Authorization") == std::optional<std::string>(expected)) return std::nullopt;
        TestReply challenge;
        challenge.status = 401;
        challenge.body = jsonText(pf::Value(pf::Dictionary{
            {"code", pf::Value(code)}, {"message", pf::Value("Authenticate")}, {"status", pf::Value(401)}}));
        challenge.headers = {{"Content-Type", "application/json; charset=utf-8"},
                             {"WWW-Authenticate", "Basic realm=\"" + realm + "\""}};
        return challenge;
    };
}

// `index` in decimal after `prefix`, padded with zeros to `width` digits.
std::string numbered(const std::string& prefix, int index, std::size_t width) {
    std::string digits = std::to_string(index);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return prefix + digits;
}

std::string messageSid(int index) { return numbered("SM", index, 32); }

}  // namespace

// The Service record is built in a lambda, so the base constructor receives it complete; the sid
// enters both paths through pathSegment.
TwilioFake::TwilioFake(const std::string& sid, const std::string& token)
    : SmsServiceFake([&] {
          Service s;
          s.variable = "TABULINK_TWILIO_URL";
          s.user = sid;
          s.secret = token;
          s.messagePath = "/2010-04-01/Accounts/" + pathSegment(sid) + "/Messages.json";
          s.verifyPath = "/2010-04-01/Accounts/" + pathSegment(sid) + ".json";
          s.loginCheck = basicLogin(sid, "Twilio API", 20003);
          s.toField = "To";
          s.fromField = "From";
          s.textField = "Body";
          // The reply echoes the recorded message with a sid derived from its index, so repeated
          // sends of the same text still get distinct sids.
          s.acceptMessage = [sid](const Message& m) {
              return json(201, jsonText(pf::Value(pf::Dictionary{{"sid", pf::Value(messageSid(m.index))},
                                                                  {"account_sid", pf::Value(sid)},
                                                                  {"to", pf::Value(m.to)},
                                                                  {"from", pf::Value(m.from)},
                                                                  {"body", pf::Value(m.text)},
                                                                  {"status", pf::Value("queued")},
                                                                  {"num_segments", pf::Value("1")}})));
          };
          // A text set through setRefusalText replaces the default message naming the recipient.
          s.refuseMessage = [](const Message& m) {
              return json(400, jsonText(pf::Value(pf::Dictionary{
                                   {"code", pf::Value(kRefusalCode)},
                                   {"message", pf::Value(!m.refusal.empty() ? m.refusal
                                                                 : "The 'To' number " + m.to + " is not a valid phone number.")},
                                   {"status", pf::Value(400)}})));
          };
          // The account's own record carries its token, as the service's does:
          // nothing may log it.
          s.acceptAccount = [sid, token] {
              return json(200, jsonText(pf::Value(pf::Dictionary{{"sid", pf::Value(sid)},
                                                                  {"friendly_name", pf::Value("Test Account")},
                                                                  {"status", pf::Value("active")},
                                                                  {"auth_token", pf::Value(token)}})));
          };
          s.refuseAccount = [] {
              return json(404, jsonText(pf::Value(pf::Dictionary{
                                   {"code", pf::Value(20404)},
                                   {"message", pf::Value("The requested resource was not found")},
                                   {"status", pf::Value(404)}})));
          };
          return s;
      }()) {}

// The recipient message written with HTML entities; decodedRefusal gives the same text with each
// entity written as its plain character.
std::string TelapiFake::refusal(const std::string& to) {
    return "&quot;To&quot; number &lt;" + to + "&gt; can&#39;t take texts &amp; calls";
}

std::string TelapiFake::decodedRefusal(const std::string& to) {
    return "\"To\" number <" + to + "> can't take texts & calls";
}

// Same shape as the first service, with its own paths, realm and codes. Its message refusal has no
// status field and defaults to refusal(to).
TelapiFake::TelapiFake(const std::string& sid, const std::string& token)
    : SmsServiceFake([&] {
          Service s;
          s.variable = "TABULINK_TELAPI_URL";
          s.user = sid;
          s.secret = token;
          s.messagePath = "/v1/Accounts/" + pathSegment(sid) + "/SMS/Messages.json";
          s.verifyPath = "/v1/Accounts/" + pathSegment(sid);
          s.loginCheck = basicLogin(sid, "Telapi", 10003);
          s.toField = "To";
          s.fromField = "From";
          s.textField = "Body";
          s.acceptMessage = [sid](const Message& m) {
              return json(201, jsonText(pf::Value(pf::Dictionary{{"sid", pf::Value(messageSid(m.index))},
                                                                  {"account_sid", pf::Value(sid)},
                                                                  {"to", pf::Value(m.to)},
                                                                  {"from", pf::Value(m.from)},
                                                                  {"body", pf::Value(m.text)},
                                                                  {"status", pf::Value("queued")},
                                                                  {"direction", pf::Value("outbound-api")}})));
          };
          s.refuseMessage = [](const Message& m) {
              return json(400, jsonText(pf::Value(pf::Dictionary{{"code", pf::Value(kRefusalCode)},
                                                                  {"message", pf::Value(!m.refusal.empty() ? m.refusal
                                                                                                          : refusal(m.to))}})));
          };
          s.acceptAccount = [sid, token] {
              return json(200, jsonText(pf::Value(pf::Dictionary{{"sid", pf::Value(sid)},
                                                                  {"friendly_name", pf::Value("Test Account")},
                                                                  {"status", pf::Value("active")},
                                                                  {"auth_token", pf::Value(token)}})));
          };
          s.refuseAccount = [] {
              return json(404, jsonText(pf::Value(pf::Dictionary{
                                   {"code", pf::Value(10404)},
                                   {"message", pf::Value("No account &amp; no resource here")}})));
          };
          return s;
      }()) {}

// Credentials travel in form fields for messages and in the account path for balance checks.
// loginInAccountPath therefore skips the verify handler's form check, and wrongAccountPathsBelow
// registers the empty-401 handler for that prefix.
NexmoFake::NexmoFake(const std::string& key, const std::string& secret)
    : SmsServiceFake([&] {
          Service s;
          s.variable = "TABULINK_NEXMO_URL";
          s.user = key;
          s.secret = secret;
          s.messagePath = "/sms/json";
          s.verifyPath = "/account/get-balance/" + pathSegment(key) + "/" + pathSegment(secret);
          s.loginInAccountPath = true;
          s.wrongAccountPathsBelow = "/account/get-balance/";
          // A failed login answers HTTP 200 with an error status inside the message list rather
          // than an HTTP error. The secret compared is the one current for the request.
          s.loginCheck = [key](const RecordedRequest&, const Fields& fields,
                               const std::string& secret) -> std::optional<TestReply> {
              auto value = [&](const char* name) {
                  auto it = fields.find(name);
                  return it == fields.end() ? std::string() : it->second;
              };
              if (value("api_key") == key && value("api_secret") == secret) return std::nullopt;
              return json(200, jsonText(pf::Value(pf::Dictionary{
                                   {"message-count", pf::Value("1")},
                                   {"messages", pf::Value(pf::Array{pf::Value(pf::Dictionary{
                                                    {"status", pf::Value(std::to_string(kBadCredentialsCode))},
                                                    {"error-text", pf::Value("Bad Credentials")}})})}})));
          };
          s.toField = "to";
          s.fromField = "from";
          s.textField = "text";
          // message-id is "0A" followed by the index padded to 14 digits.
          s.acceptMessage = [](const Message& m) {
              return json(200, jsonText(pf::Value(pf::Dictionary{
                                   {"message-count", pf::Value("1")},
                                   {"messages", pf::Value(pf::Array{pf::Value(pf::Dictionary{
                                                    {"to", pf::Value(m.to)},
                                                    {"message-id", pf::Value(numbered("0A", m.index, 14))},
                                                    {"status", pf::Value("0")},
                                                    {"remaining-balance", pf::Value("3.14")},
                                                    {"message-price", pf::Value("0.05")},
                                                    {"network", pf::Value("23410")}})})}})));
          };
          // Also HTTP 200: the refusal shows only in the per-message status and error text.
          s.refuseMessage = [](const Message& m) {
              return json(200, jsonText(pf::Value(pf::Dictionary{
                                   {"message-count", pf::Value("1")},
                                   {"messages", pf::Value(pf::Array{pf::Value(pf::Dictionary{
                                                    {"to", pf::Value(m.to)},
                                                    {"status", pf::Value(std::to_string(kRefusalCode))},
                                                    {"error-text", pf::Value(!m.refusal.empty() ? m.refusal
                                                                                                : kRefusalText)}})})}})));
          };
          s.acceptAccount = [] {
              return json(200, jsonText(pf::Value(pf::Dictionary{{"value", pf::Value(3.14)},
                                                                  {"autoReload", pf::Value(false)}})));
          };
          // An account refusal is likewise a 200 carrying its error code in the body.
          s.refuseAccount = [] {
              return json(200, jsonText(pf::Value(pf::Dictionary{{"error-code", pf::Value("401")},
                                                                  {"error-code-label",
                                                                   pf::Value("authentication failed")}})));
          };
          return s;
      }()) {}

}  // namespace tabulink::test
