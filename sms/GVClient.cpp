/*
 * A blocking client of the Google Voice web service. login posts the credentials, keeps the Auth
 * token, then reads the general page for the _rnr_se page token and fetches the settings; send
 * adds the token as an Authorization header to every later request. Each read or post clears
 * errorCode_ and rawErrorText_ first and sets them on failure, and errorDescription turns them
 * into text for the user. A change counts as made only when the JSON reply carries "ok" true, and
 * only then is the cached allSettings_ updated. An optional deadline_ bounds all requests of an
 * operation together.
 */
#include "sms/GVClient.h"

#include <algorithm>
#include <cstdlib>

#include "core/util/Translate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"
#include "platform/net/NetErrors.h"
#include "platform/net/URL.h"
#include "platform/net/URLLoader.h"
#include "sms/GVClientStringAdditions.h"
#include "sms/ParsingUtils.h"

namespace {

// Pairs an Error value from the login reply with the client's error code.
struct ErrorName {
    const char* value;  // as the login reply names it
    int code;
};
// setErrorCodeFromReturnValue scans this list; a value that matches no entry leaves errorCode_ as
// it was, and login then reports kUnknown.
constexpr ErrorName kErrorNames[] = {
    {"BadAuthentication", GVClient::kBadAuthentication}, {"NotVerified", GVClient::kNotVerified},
    {"TermsNotAgreed", GVClient::kTermsNotAgreed},       {"CaptchaRequired", GVClient::kCaptchaRequired},
    {"Unknown", GVClient::kUnknown},                     {"AccountDeleted", GVClient::kAccountDeleted},
    {"AccountDisabled", GVClient::kAccountDisabled},     {"ServiceDisabled", GVClient::kServiceDisabled},
    {"ServiceUnavailable", GVClient::kServiceUnavailable},
};

// A text from the service (often a whole web page) as much of it as a
// person reads in an alert.
std::string readableLength(const std::string& text) {
    // i moves forward one UTF-8 character per pass in decodeUtf8At, so the text is cut between
    // characters, never inside one.
    std::size_t i = 0;
    std::size_t characters = 0;
    while (i < text.size() && characters < GVClient::kMaxErrorTextCharacters) {
        pf::decodeUtf8At(text, i);
        ++characters;
    }
    // A text of at most kMaxErrorTextCharacters characters comes back whole, with no ellipsis; a
    // longer one keeps its first kMaxErrorTextCharacters characters followed by "…".
    if (i >= text.size()) return text;
    return text.substr(0, i) + "\u2026";
}

// A value the service gave that is to go back to it in a header: refused
// when empty or holding a line break or another control character.
bool usableInHeader(const std::string& value) {
    // An empty token would otherwise count as a login and add an empty Authorization header.
    if (value.empty()) return false;
    // Checked byte by byte: CR and LF would split the header, while bytes 0x80 and up, as in UTF-8
    // text, pass.
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Only these four statuses count as redirects; any other 3xx reply falls to the non-200 check in
// fetchPage.
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307; }

}  // namespace

// Only the part between kJsonStart and kJsonEnd is parsed. A parse failure, a value that is not a
// dictionary and an empty dictionary all give a null Value, which every caller treats as a
// failure.
pf::Value GVClient::jsonIn(const std::string& text) {
    const std::string json = ParsingUtils::removeTextSurrounding(text, kJsonStart, kJsonEnd, false);
    std::optional<pf::Value> value = pf::Json::valueFromText(json);
    if (!value || !value->isDictionary() || value->dictionaryValue().empty()) return {};
    return *value;
}

// statusCode stays 0 when no response was received.
struct GVClient::Reply {
    int statusCode = 0;
    std::string body;
    pf::Error error;  // transport failure
};

std::string GVClient::serviceBaseURL() {
    const char* configured = std::getenv(kBaseURLVariable);
    std::string base = configured && *configured ? configured : kDefaultBaseURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// The base URL is read once here; a later change to the environment does not reach an existing
// client.
GVClient::GVClient(std::string user, std::string password, std::string source, int accountType)
    : accountType_(accountType),
      source_(std::move(source)),
      user_(std::move(user)),
      password_(std::move(password)),
      baseURL_(serviceBaseURL()) {}

// --- Errors ----------------------------------------------------------------------------

void GVClient::setErrorCodeFromReturnValue(const std::string& value) {
    for (const ErrorName& e : kErrorNames)
        if (value == e.value) errorCode_ = e.code;
}

// Any value other than 1 or 2, including 0 and negative ones, is GOOGLE.
std::string GVClient::accountTypeAsString() const {
    switch (accountType_) {
    case 1: return "HOSTED";
    case 2: return "HOSTED_OR_GOOGLE";
    default: return "GOOGLE";
    }
}

// kNoError and any code not listed give an empty string.
std::string GVClient::errorDescription() const {
    switch (errorCode_) {
    case kBadAuthentication: return tr("Wrong username or password.");
    case kNotVerified:
        return tr("The account email address has not been verified. You need to access your Google account directly "
                  "to resolve the issue before logging in using google-voice-java.");
    case kTermsNotAgreed:
        return tr("You have not agreed to terms. You need to access your Google account directly to resolve the issue "
                  "before logging in using google-voice-java.");
    case kCaptchaRequired:
        return tr("A CAPTCHA is required. (A response with this error code will also contain an image URL and a "
                  "CAPTCHA token.)");
    case kUnknown:
        // A kUnknown with its own text shows that text, shortened by readableLength; without one
        // it shows the general text.
        if (!rawErrorText_.empty()) return readableLength(rawErrorText_);
        return tr("Unknown or unspecified error; the request contained invalid input or was malformed.");
    case kAccountDeleted: return tr("The user account has been deleted.");
    case kAccountDisabled: return tr("The user account has been disabled.");
    case kServiceDisabled:
        return tr("Your access to the voice service has been disabled. (Your user account may still be valid.)");
    case kServiceUnavailable: return tr("The service is not available; try again later.");
    case kTooManyRedirects: return tr("Too many redirects to handle.");
    default: return "";
    }
}

void GVClient::clearError() {
    errorCode_ = kNoError;
    rawErrorText_.clear();
}

// The code comes first in brackets, e.g. "[code]Quota exceeded.", so codes other than the quota
// one still show their number.
std::string GVClient::composeErrorMessage(int code) {
    if (code == kQuotaExceededCode) return pf::format(tr("[%d]Quota exceeded."), code);
    return pf::format(tr("[%d]Unknown or unspecified error."), code);
}

// A reply without "data" leaves rawErrorText_ as it was, which after readPostReply's clearing is
// empty, so the general kUnknown text is shown.
void GVClient::signalError(const pf::Value& reply) {
    errorCode_ = kUnknown;
    if (reply.has("data")) rawErrorText_ = composeErrorMessage(reply["data"]["code"].intValue());
}

// --- Requests --------------------------------------------------------------------------

std::string GVClient::fullAuthString() const { return pf::format("GoogleLogin auth=%@", authToken_); }

// Every request of the client goes through here and blocks the calling thread until it is
// answered, fails or times out.
GVClient::Reply GVClient::send(const std::string& path, bool post, const std::string& body) {
    Reply reply;
    std::optional<pf::net::URL> url = pf::net::URL::parse(baseURL_ + path);
    // A base URL that does not parse is reported as a transport error, so callers handle it like
    // any network failure and nothing is sent.
    if (!url) {
        reply.error = pf::Error{pf::net::kCFNetworkErrorDomain, pf::net::kURLErrorBadURL,
                                pf::format(tr("The Google Voice address %@ cannot be used."), baseURL_), {}};
        return reply;
    }
    pf::net::URLLoader::Request request;
    request.url = *url;
    request.method = post ? "POST" : "GET";
    request.headers.set("User-agent", kUserAgent);
    if (!authToken_.empty() && !request.headers.set("Authorization", fullAuthString())) {
        // Never reached with a token login() accepted; refused rather than
        // sent without the login.
        reply.error = pf::Error{pf::net::kCFNetworkErrorDomain, pf::net::kURLErrorBadURL,
                                tr("The Google Voice login token cannot be sent."), {}};
        return reply;
    }
    // A body and form content type are sent only with POST.
    if (post) {
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = body;
    }
    request.timeoutSeconds = kRequestTimeoutSeconds;
    if (deadline_) {
        const double left = *deadline_ - pf::Clock::now();
        // Once the deadline has passed the request is not sent and a timed-out error comes back.
        // Example: with 10 seconds set and a first request taking 7, the next gets 3 seconds.
        if (left <= 0) {
            reply.error = pf::Error{pf::net::kCFNetworkErrorDomain, pf::net::kURLErrorTimedOut,
                                    tr("The request timed out"), {}};
            return reply;
        }
        // The deadline bounds the whole operation; it replaces the request's own limit.
        request.timeoutSeconds = left;
    }
    // The reply's body and error are moved out, as nothing else holds the response.
    pf::net::URLLoader::Response response = pf::net::URLLoader::sendSynchronousRequest(request);
    reply.statusCode = response.statusCode;
    reply.body = std::move(response.body);
    reply.error = std::move(response.error);
    return reply;
}

// Page 0 or below asks for the first page with no query; page 2 appends "?page=p2".
pf::Value GVClient::fetchPage(int page, const std::string& path, bool asDictionary) {
    clearError();
    std::string target = path;
    if (page > 0) target += pf::format("?page=p%d", page);
    Reply reply = send(target, false, "");
    if (reply.error) {
        if (logToConsole_) pf::log(pf::LogLevel::Error, pf::format("GVClient Fetch Error: %@", reply.error.localizedDescription));
        errorCode_ = kUnknown;
        // The user is told what went wrong, not the general text.
        rawErrorText_ = reply.error.localizedDescription;
        return {};
    }
    // redirectCounter_ is not reset by a successful fetch, so redirects add up over the client's
    // life; the one that reaches kMaxRedirects reports kTooManyRedirects and sets the count back
    // to zero.
    if (isRedirect(reply.statusCode)) {
        // Not followed: the service sends a client that lost its login away.
        if (++redirectCounter_ >= kMaxRedirects) {
            redirectCounter_ = 0;
            errorCode_ = kTooManyRedirects;
        } else {
            errorCode_ = kUnknown;
        }
        return {};
    }
    // A non-200 status or a body that is not valid UTF-8 gives kUnknown with no text, so the
    // general message is shown.
    if (reply.statusCode != 200 || !pf::isValidUtf8(reply.body)) {
        errorCode_ = kUnknown;
        return {};
    }
    pf::Value result;
    // Without asDictionary the body is kept as text under "RAW_DATA", which is how login reads the
    // general page.
    if (asDictionary)
        result = jsonIn(reply.body);
    else
        result = pf::Value(pf::Dictionary{{"RAW_DATA", reply.body}});
    // Only a failed jsonIn gives null here; the body becomes the error text, shortened when shown.
    if (result.isNull()) {
        errorCode_ = kUnknown;
        rawErrorText_ = reply.body;
    }
    return result;
}

pf::Value GVClient::postParameters(const std::string& parameters, const std::string& path) {
    clearError();
    Reply reply = send(path, true, parameters);
    if (reply.error) {
        if (logToConsole_) pf::log(pf::LogLevel::Error, pf::format("GVClient POST Error: %@", reply.error.localizedDescription));
        errorCode_ = kUnknown;
        rawErrorText_ = reply.error.localizedDescription;
        // A post that never got a reply is kept in lastPost_ with its error and status 0.
        lastPost_ = Post{reply.error, 0, {}};
        return {};
    }
    return readPostReply(reply.statusCode, reply.body);
}

pf::Value GVClient::readPostReply(int statusCode, const std::string& body) {
    clearError();
    // lastPost_ gets the status at once and the parsed reply at the end; the reply stays null when
    // parsing fails.
    lastPost_ = Post{{}, statusCode, {}};
    // Only a 2xx reply can confirm a change (a redirect or an error page
    // says nothing was done).
    if (statusCode < 200 || statusCode > 299) {
        errorCode_ = kUnknown;
        rawErrorText_ = pf::format(tr("Google Voice answered with HTTP status %d."), statusCode);
        return {};
    }
    // A body that is not valid UTF-8 is converted by utf8OrWindows1252 before parsing.
    const std::string text = pf::isValidUtf8(body) ? body : pf::utf8OrWindows1252(body);
    pf::Value result = jsonIn(text);
    if (result.isNull()) {
        errorCode_ = kUnknown;
        rawErrorText_ = text;
    }
    lastPost_.reply = result;
    return result;
}

bool GVClient::postChange(const std::string& path, const std::string& parameters) {
    return changeAccepted(postParameters(parameters, path));
}

bool GVClient::changeAccepted(const pf::Value& reply) {
    // Any reply without "ok" set to true, including a null one, is a refusal.
    if (reply["ok"].boolValue()) return true;
    // A post that failed keeps its own reason; a refusal gets the service's.
    if (!reply.isNull()) signalError(reply);
    return false;
}

const std::string& GVClient::token() const {
    // The local static keeps the returned reference valid; without a page token every form carries
    // an empty _rnr_se.
    static const std::string none;
    return rnrSe_ ? *rnrSe_ : none;
}

// --- Login -----------------------------------------------------------------------------

bool GVClient::login() { return loginWithCaptchaResponse(std::nullopt, std::nullopt); }

bool GVClient::loginWithCaptchaResponse(const std::optional<std::string>& captchaResponse,
                                        const std::optional<std::string>& captchaToken) {
    // A login starts afresh: an earlier token or failure says nothing of it.
    clearError();
    authToken_.clear();
    rnrSe_.reset();
    // User, password, service and source are URL-encoded; the account type is one of three fixed
    // words and goes in as it is.
    std::string form = pf::format("accountType=%@&Email=%@&Passwd=%@&service=%@&source=%@", accountTypeAsString(),
                                  urlEncoded(user_), urlEncoded(password_), urlEncoded(kService), urlEncoded(source_));
    // The CAPTCHA pair is added only when both parts are given; one alone is ignored.
    if (captchaResponse && captchaToken)
        form += pf::format("&logintoken=%@&logincaptcha=%@", urlEncoded(*captchaToken), urlEncoded(*captchaResponse));
    Reply reply = send(kLoginPath, true, form);
    if (reply.error) {
        if (logToConsole_) pf::log(pf::LogLevel::Error, pf::format("GVClient Login Error: %@", reply.error.localizedDescription));
        errorCode_ = kUnknown;
        rawErrorText_ = reply.error.localizedDescription;
        return false;
    }

    // Lines of "Name=value", ending in LF or CR LF. Only a line that starts
    // with the name counts: "Url=.../ErrorMsg" is no error line.
    bool tokenRefused = false;
    // The loop stops at the first Error or Auth line and skips lines without "=". The value is
    // everything after the first "=", so "Auth=ab=c" gives "ab=c".
    for (std::string line : pf::split(reply.body, "\n")) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (name == "Error") {
            setErrorCodeFromReturnValue(value);
            break;
        }
        if (name == "Auth") {
            if (usableInHeader(value))
                authToken_ = value;
            else
                tokenRefused = true;
            break;
        }
    }
    // Three outcomes: a refused token gets its own text, a known Error name keeps its code, and a
    // reply with neither, or with an unlisted name, becomes kUnknown with the general text.
    if (authToken_.empty()) {
        // A reply that says nothing usable is still a failure to report.
        if (tokenRefused) {
            errorCode_ = kUnknown;
            rawErrorText_ = tr("The login reply of Google Voice could not be used.");
        } else if (errorCode_ == kNoError) {
            errorCode_ = kUnknown;
        }
        return false;
    }

    // The general page is fetched as raw text, not JSON, because the page token is found by
    // searching it.
    pf::Value page = fetchGeneral();
    if (page.isNull()) return false;  // the fetch's reason stays
    general_ = page["RAW_DATA"].stringValue();
    rnrSe_ = discoverRNRSE();
    if (!rnrSe_) {
        // Every send needs the token; without it nothing could be sent.
        errorCode_ = kUnknown;
        rawErrorText_ = tr("The Google Voice page carries no page token, so no message can be sent.");
        return false;
    }
    fetchSettings();
    // The settings are not needed to send; their failure is not the login's.
    clearError();
    return true;
}

// The token is the text between "'_rnr_se': '" and the next "',"; for "'_rnr_se': 'abc'," it is
// "abc". Either marker missing gives no token.
std::optional<std::string> GVClient::discoverRNRSE() const {
    static const std::string kStart = "'_rnr_se': '";
    const std::size_t start = general_.find(kStart);
    if (start == std::string::npos) return std::nullopt;
    const std::size_t from = start + kStart.size();
    const std::size_t end = general_.find("',", from);
    if (end == std::string::npos) return std::nullopt;
    return general_.substr(from, end - from);
}

// --- Reading ---------------------------------------------------------------------------

pf::Value GVClient::fetchGeneral() { return fetchFromUrl(kGeneralPath, false); }

std::shared_ptr<GVClientAllSettings> GVClient::forceFetchSettings(bool force) {
    // A cached copy is returned without a request unless force is set.
    if (allSettings_ && !force) return allSettings_;
    pf::Value page = fetchFromUrl(kSettingsPath);
    // A failed fetch keeps the previous cache, which may be null.
    if (page.isNull()) return allSettings_;
    allSettings_ = std::make_shared<GVClientAllSettings>(page);
    return allSettings_;
}

pf::Value GVClient::fetchRawPhonesInfo() { return fetchFromUrl(kPhonesInfoPath); }
// Each list is one fetchPage call on its own path, paged as fetchPage describes.
pf::Value GVClient::fetchInboxPage(int page) { return fetchPage(page, "/voice/b/0/inbox/recent/inbox/"); }
pf::Value GVClient::fetchMissedPage(int page) { return fetchPage(page, "/voice/b/0/inbox/recent/missed/"); }
pf::Value GVClient::fetchPlacedPage(int page) { return fetchPage(page, "/voice/b/0/inbox/recent/placed/"); }
pf::Value GVClient::fetchReceivedPage(int page) { return fetchPage(page, "/voice/b/0/inbox/recent/received/"); }
pf::Value GVClient::fetchRecentPage(int page) { return fetchPage(page, "/voice/b/0/inbox/recent/all/"); }
pf::Value GVClient::fetchRecordedPage(int page) { return fetchPage(page, "/voice/b/0/inbox/recent/recorded/"); }
pf::Value GVClient::fetchSmsPage(int page) { return fetchPage(page, "/voice/b/0/inbox/recent/sms/"); }
pf::Value GVClient::fetchSpamPage(int page) { return fetchPage(page, "/voice/b/0/inbox/recent/spam/"); }
pf::Value GVClient::fetchStarredPage(int page) { return fetchPage(page, "/voice/b/0/inbox/recent/starred/"); }

// Asks the service rather than looking at authToken_: each call is a network request, true only
// when fetchRecent returns a non-null value.
bool GVClient::isLoggedIn() { return !fetchRecent().isNull(); }

bool GVClient::isPhoneEnabled(int phoneId) const {
    // Before the settings are loaded every phone counts as enabled; disabled ids are kept as
    // decimal strings.
    if (!allSettings_) return true;
    return allSettings_->settings->disabledIds.count(pf::format("%d", phoneId)) == 0;
}

// Without settings these report false, 0 or an empty array.
bool GVClient::doNotDisturbEnabled() const { return allSettings_ && allSettings_->settings->doNotDisturb; }
bool GVClient::directConnectEnabled() const { return allSettings_ && allSettings_->settings->directConnect; }
std::int64_t GVClient::defaultGreetingId() const {
    return allSettings_ ? allSettings_->settings->defaultGreetingId : 0;
}
pf::Array GVClient::greetings() const { return allSettings_ ? allSettings_->settings->greetings : pf::Array{}; }
pf::Array GVClient::groupList() const { return allSettings_ ? allSettings_->settings->groupList : pf::Array{}; }

std::map<std::string, std::shared_ptr<GVClientGroup>> GVClient::groups() const {
    std::map<std::string, std::shared_ptr<GVClientGroup>> out;
    if (!allSettings_) return out;
    // Each returned group is built by groupWithGroup rather than handed out as the cached pointer;
    // null entries are skipped.
    for (const auto& [key, g] : allSettings_->settings->groups)
        if (g) out[key] = GVClientGroup::groupWithGroup(*g);
    return out;
}

std::shared_ptr<GVClientGroup> GVClient::group(const std::string& groupId) const {
    if (!allSettings_) return nullptr;
    auto it = allSettings_->settings->groups.find(groupId);
    if (it == allSettings_->settings->groups.end() || !it->second) return nullptr;
    return GVClientGroup::groupWithGroup(*it->second);
}

// --- Changing --------------------------------------------------------------------------

bool GVClient::sendSmsText(const std::string& text, const std::string& toNumber) {
    // The text, number and page token are all URL-encoded into the form.
    return postChange(kSmsSendPath, pf::format("phoneNumber=%@&text=%@&_rnr_se=%@", urlEncoded(toNumber),
                                               urlEncoded(text), urlEncoded(token())));
}

bool GVClient::enableCallPresentation(bool enable) {
    // The form's directConnect is the inverse of enable (true sends 0), while the cache stores
    // enable itself.
    const bool ok = postChange(kGeneralSettingsPath,
                               pf::format("directConnect=%d&_rnr_se=%@", enable ? 0 : 1, urlEncoded(token())));
    // The cache changes only after the service accepted the change, and only if settings were
    // loaded.
    if (ok && allSettings_) allSettings_->settings->directConnect = enable;
    return ok;
}

bool GVClient::enableDoNotDisturb(bool enable) {
    const bool ok = postChange(kGeneralSettingsPath,
                               pf::format("doNotDisturb=%d&_rnr_se=%@", enable ? 1 : 0, urlEncoded(token())));
    if (ok && allSettings_) allSettings_->settings->doNotDisturb = enable;
    return ok;
}

bool GVClient::selectGreeting(int greetingId) {
    const bool ok =
        postChange(kGeneralSettingsPath, pf::format("greetingId=%d&_rnr_se=%@", greetingId, urlEncoded(token())));
    if (ok && allSettings_) allSettings_->settings->defaultGreetingId = greetingId;
    return ok;
}

bool GVClient::disablePhone(int phoneId) {
    const bool ok = postChange(kDefaultForwardingPath,
                               pf::format("enabled=0&phoneId=%d&_rnr_se=%@", phoneId, urlEncoded(token())));
    // A disabled phone is added to disabledIds under its decimal id, so isPhoneEnabled then
    // reports it off.
    if (ok && allSettings_) allSettings_->settings->disabledIds[pf::format("%d", phoneId)] = pf::Value(true);
    return ok;
}

bool GVClient::enablePhone(int phoneId) {
    const bool ok = postChange(kDefaultForwardingPath,
                               pf::format("enabled=1&phoneId=%d&_rnr_se=%@", phoneId, urlEncoded(token())));
    // Enabling removes the id, so the phone counts as enabled again.
    if (ok && allSettings_) allSettings_->settings->disabledIds.erase(pf::format("%d", phoneId));
    return ok;
}

// One post per phone, in order; a failure does not stop the rest, the results line up with the
// input, and the error fields describe the last post.
std::vector<bool> GVClient::enableOrDisable(bool enable, const std::vector<int>& phones) {
    std::vector<bool> results;
    for (int id : phones) results.push_back(enable ? enablePhone(id) : disablePhone(id));
    return results;
}

bool GVClient::callNumber(const std::string& number, int fromPhoneId) {
    // Without loaded settings or with an unknown phone id, nothing is sent and the result is
    // false.
    if (!allSettings_) return false;
    auto it = allSettings_->phones.find(pf::format("%d", fromPhoneId));
    if (it == allSettings_->phones.end()) return false;
    const pf::Value& phone = it->second;
    // The forwarding number and phone type come from the cached phone, not from the caller.
    return postChange(kCallConnectPath,
                      pf::format("outgoingNumber=%@&forwardingNumber=%@&subscriberNumber=undefined&phoneType=%@"
                                 "&remember=0&_rnr_se=%@",
                                 urlEncoded(number), urlEncoded(phone["phoneNumber"].stringValue()),
                                 pf::format("%d", phone["type"].intValue()), urlEncoded(token())));
}

// Both arguments are ignored; the cancel names only the call type.
bool GVClient::cancelCallToNumber(const std::string&, int) {
    return postChange(kCallCancelPath,
                      pf::format("outgoingNumber=undefined&forwardingNumber=undefined&cancelType=%@&_rnr_se=%@",
                                 urlEncoded("C2C"), urlEncoded(token())));
}

bool GVClient::saveSettingsForGroup(const GVClientGroup& group) {
    std::vector<std::string> disabled;
    for (const auto& [id, flag] : group.disabledForwardingIds) disabled.push_back(id);
    // Each disabled id is repeated as its own field: ids "1" and "2" give
    // "&disabledPhoneIds=1&disabledPhoneIds=2". With none, a single empty field is sent.
    const std::string disabledPart = pf::format("&disabledPhoneIds=%@", pf::join(disabled, "&disabledPhoneIds="));
    const bool ok = postChange(
        kEditGroupPath,
        pf::format("isCustomGreeting=%d&greetingId=%d%@&directConnect=%d&isCustomDirectConnect=%d"
                   "&isCustomForwarding=%d&id=%@&_rnr_se=%@",
                   group.customGreeting ? 1 : 0, static_cast<long long>(group.greetingId), disabledPart,
                   group.directConnect ? 1 : 0, group.customDirectConnect ? 1 : 0, group.customForwarding ? 1 : 0,
                   urlEncoded(group.id), urlEncoded(token())));
    // The cache stores a copy made by groupWithGroup, not the caller's group.
    if (ok && allSettings_) allSettings_->settings->groups[group.id] = GVClientGroup::groupWithGroup(group);
    return ok;
}
