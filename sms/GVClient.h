#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "sms/GVClientAllSettings.h"
#include "sms/GVClientGroup.h"

namespace pf::net {
class URL;
}

// A client of the Google Voice web service: logs in with a user name and
// password, reads the page token the service's pages carry ("_rnr_se"), then
// sends texts, places and cancels calls, reads the message lists and changes
// settings, each with one synchronous request (pf::net::URLLoader, which
// follows no redirect) on the calling thread.
//
// The service's address is $TABULINK_GVOICE_URL when set, else its real
// HTTPS host; requests go to paths under it. Every request carries the
// "User-agent" header below and, after login, "Authorization: GoogleLogin
// auth=<token>".
//
// Failures are kept, never thrown or shown: an operation reports failure by
// its result and leaves the reason in errorCode() and errorDescription().
// Code 5 is also the code of every failed fetch or post; its text is the
// page or message the service gave (cut to a readable length) or the
// general text.
//
// Thread safety: one thread at a time (the account's per-number worker or
// the account editor's verification thread). No secret is ever logged.
class GVClient {
public:
    // Error codes.
    static constexpr int kNoError = 0;
    static constexpr int kBadAuthentication = 1;
    static constexpr int kNotVerified = 2;
    static constexpr int kTermsNotAgreed = 3;
    static constexpr int kCaptchaRequired = 4;
    static constexpr int kUnknown = 5;
    static constexpr int kAccountDeleted = 6;
    static constexpr int kAccountDisabled = 7;
    static constexpr int kServiceDisabled = 8;
    static constexpr int kServiceUnavailable = 9;
    static constexpr int kTooManyRedirects = 10;

    // The redirect answer that ends in kTooManyRedirects (counted across
    // fetches; the count starts again after it).
    static constexpr std::int64_t kMaxRedirects = 6;
    // The quota refusal of a send.
    static constexpr int kQuotaExceededCode = 58;
    // A service text longer than this many characters is cut, with "…".
    static constexpr std::size_t kMaxErrorTextCharacters = 200;
    // Each request's own time limit, in clock seconds.
    static constexpr double kRequestTimeoutSeconds = 60;

    static constexpr const char* kUserAgent =
        "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US) AppleWebKit/525.13 (KHTML, like Gecko) Chrome/0.A.B.C "
        "Safari/525.13";
    static constexpr const char* kDefaultBaseURL = "https://www.google.com";
    static constexpr const char* kBaseURLVariable = "TABULINK_GVOICE_URL";
    static constexpr const char* kService = "grandcentral";
    static constexpr const char* kJsonStart = "<json><![CDATA[";
    static constexpr const char* kJsonEnd = "]]></json>";

    // Paths.
    static constexpr const char* kLoginPath = "/accounts/ClientLogin";
    static constexpr const char* kGeneralPath = "/voice/b/0/";
    static constexpr const char* kSettingsPath = "/voice/b/0/settings/tab/groups";
    static constexpr const char* kPhonesInfoPath = "/voice/b/0/settings/tab/phones";
    static constexpr const char* kSmsSendPath = "/voice/b/0/sms/send/";
    static constexpr const char* kGeneralSettingsPath = "/voice/b/0/settings/editGeneralSettings/";
    static constexpr const char* kDefaultForwardingPath = "/voice/b/0/settings/editDefaultForwarding/";
    static constexpr const char* kCallConnectPath = "/voice/b/0/call/connect/";
    static constexpr const char* kCallCancelPath = "/voice/b/0/call/cancel/";
    static constexpr const char* kEditGroupPath = "/voice/b/0/settings/editGroup/";

    // The service's address ($TABULINK_GVOICE_URL, else kDefaultBaseURL),
    // without a trailing "/".
    static std::string serviceBaseURL();

    // accountType: 0 "GOOGLE", 1 "HOSTED", 2 "HOSTED_OR_GOOGLE". The
    // service's address is read here, once for the client's life.
    GVClient(std::string user, std::string password, std::string source, int accountType);

    // Sets errorCode from a login reply's error name; an unknown name leaves
    // it unchanged.
    void setErrorCodeFromReturnValue(const std::string& value);
    std::string accountTypeAsString() const;
    // The text of errorCode() ("" for a code without one).
    std::string errorDescription() const;

    // Logs in: the token, then the main page with its page token, then the
    // settings. False when the service refused, the reply held no usable
    // token, or the main page or its page token could not be had.
    bool login();
    // The same, answering a CAPTCHA when both are given.
    bool loginWithCaptchaResponse(const std::optional<std::string>& captchaResponse,
                                  const std::optional<std::string>& captchaToken);
    // "GoogleLogin auth=<token>".
    std::string fullAuthString() const;
    void clearError();
    // "[58]Quota exceeded." for 58, "[<code>]Unknown or unspecified error." otherwise.
    static std::string composeErrorMessage(int code);
    // A changing request failed: code 5, and the reply's "data" "code" as the
    // text when it has one.
    void signalError(const pf::Value& reply);

    // GET `path` (page n above 0 appends "?page=p<n>"): as a dictionary the
    // JSON the page carries between kJsonStart and kJsonEnd (the whole text
    // without them), otherwise { "RAW_DATA": text }. Null on failure.
    pf::Value fetchPage(int page, const std::string& path, bool asDictionary);
    pf::Value fetchPage(int page, const std::string& path) { return fetchPage(page, path, true); }
    pf::Value fetchFromUrl(const std::string& path, bool asDictionary) { return fetchPage(0, path, asDictionary); }
    pf::Value fetchFromUrl(const std::string& path) { return fetchPage(0, path, true); }
    // POST the form `parameters` to `path`: the JSON of the reply, or null.
    pf::Value postParameters(const std::string& parameters, const std::string& path);
    // What the last post came to: its transport failure (then no status),
    // else the reply's HTTP status and the JSON it carried (null when it
    // carried none: a status other than 2xx, or a body that is not the
    // service's JSON).
    struct Post {
        pf::Error transportError;
        int statusCode = 0;
        pf::Value reply;
    };
    const Post& lastPost() const { return lastPost_; }
    // Takes a post's reply (HTTP `statusCode`, `body`) as postParameters
    // does: lastPost(), errorCode() and the error text are set from it.
    pf::Value readPostReply(int statusCode, const std::string& body);
    // The JSON a reply's text carries between kJsonStart and kJsonEnd (the
    // whole text without them), as a dictionary; null when it has none.
    static pf::Value jsonIn(const std::string& text);
    // Whether the reply to a changing request says it was done ("ok");
    // when not, a reply the service gave sets the error (signalError).
    bool changeAccepted(const pf::Value& reply);
    // The page token in general(): the text after "'_rnr_se': '" up to the
    // next "',"; nullopt when either is missing.
    std::optional<std::string> discoverRNRSE() const;

    // One enablePhone/disablePhone per id, in order.
    std::vector<bool> enableOrDisable(bool enable, const std::vector<int>& phones);
    // False when the id is among the disabled ones.
    bool isPhoneEnabled(int phoneId) const;

    // The settings page, read once (or again when forced); null on failure.
    std::shared_ptr<GVClientAllSettings> fetchSettings() { return forceFetchSettings(false); }
    std::shared_ptr<GVClientAllSettings> forceFetchSettings(bool force);
    pf::Value fetchGeneral();
    bool disablePhone(int phoneId);
    bool enablePhone(int phoneId);
    std::vector<bool> disablePhones(const std::vector<int>& phoneIds) { return enableOrDisable(false, phoneIds); }
    std::vector<bool> enablePhones(const std::vector<int>& phoneIds) { return enableOrDisable(true, phoneIds); }
    pf::Value fetchInbox() { return fetchInboxPage(0); }
    pf::Value fetchInboxPage(int page);
    pf::Value fetchMissed() { return fetchMissedPage(0); }
    pf::Value fetchMissedPage(int page);
    pf::Value fetchPlaced() { return fetchPlacedPage(0); }
    pf::Value fetchPlacedPage(int page);
    pf::Value fetchRawPhonesInfo();
    pf::Value fetchReceived() { return fetchReceivedPage(0); }
    pf::Value fetchReceivedPage(int page);
    pf::Value fetchRecent() { return fetchRecentPage(0); }
    pf::Value fetchRecentPage(int page);
    pf::Value fetchRecorded() { return fetchRecordedPage(0); }
    pf::Value fetchRecordedPage(int page);
    pf::Value fetchSms() { return fetchSmsPage(0); }
    pf::Value fetchSmsPage(int page);
    pf::Value fetchSpam() { return fetchSpamPage(0); }
    pf::Value fetchSpamPage(int page);
    pf::Value fetchStarred() { return fetchStarredPage(0); }
    pf::Value fetchStarredPage(int page);
    // True when the service answered "ok".
    bool sendSmsText(const std::string& text, const std::string& toNumber);
    bool enableCallPresentation(bool enable);
    bool enableDoNotDisturb(bool enable);
    bool doNotDisturbEnabled() const;
    bool selectGreeting(int greetingId);
    bool directConnectEnabled() const;
    std::int64_t defaultGreetingId() const;
    pf::Array greetings() const;
    pf::Array groupList() const;
    std::map<std::string, std::shared_ptr<GVClientGroup>> groups() const;  // copies
    // A copy of the stored group, or null.
    std::shared_ptr<GVClientGroup> group(const std::string& groupId) const;
    // False without a request when the phone id is not among the phones.
    bool callNumber(const std::string& number, int fromPhoneId);
    bool cancelCallToNumber(const std::string& number, int fromPhoneId);
    // On success the group replaces the stored one.
    bool saveSettingsForGroup(const GVClientGroup& group);
    // The recent list can be read.
    bool isLoggedIn();
    std::string getPrimaryDid() const { return allSettings_ ? allSettings_->getPrimaryDid() : std::string(); }

    // Ends every request by this clock time: a request is given the time
    // left (in place of its own limit), and none starts after it. Unset:
    // each request has kRequestTimeoutSeconds.
    void setDeadline(std::optional<double> clockTime) { deadline_ = clockTime; }

    int accountType() const { return accountType_; }
    const std::string& source() const { return source_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& authToken() const { return authToken_; }
    const std::string& captchaToken() const { return captchaToken_; }
    const std::string& captchaUrl() const { return captchaUrl_; }
    const std::string& captchaUrl2() const { return captchaUrl2_; }
    std::int64_t redirectCounter() const { return redirectCounter_; }
    int errorCode() const { return errorCode_; }
    bool logToConsole() const { return logToConsole_; }
    void setLogToConsole(bool log) { logToConsole_ = log; }
    const std::string& general() const { return general_; }
    const std::optional<std::string>& rnrSe() const { return rnrSe_; }
    const std::shared_ptr<GVClientAllSettings>& allSettings() const { return allSettings_; }
    const std::string& rawErrorText() const { return rawErrorText_; }

private:
    struct Reply;
    // One request; `body` is sent as a form when `post`.
    Reply send(const std::string& path, bool post, const std::string& body);
    // A changing request: POST, then "ok" in the reply; signalError when not.
    bool postChange(const std::string& path, const std::string& parameters);
    const std::string& token() const;  // rnrSe or ""

    int accountType_ = 0;
    std::string source_;
    std::string user_;
    std::string password_;
    std::string authToken_;
    std::string captchaToken_;  // nothing fills it
    std::string captchaUrl_;    // nothing fills it
    std::string captchaUrl2_;   // nothing fills it
    std::int64_t redirectCounter_ = 0;
    int errorCode_ = kNoError;
    bool logToConsole_ = false;
    std::string general_;
    std::optional<std::string> rnrSe_;
    std::shared_ptr<GVClientAllSettings> allSettings_;
    std::string rawErrorText_;
    std::optional<double> deadline_;
    std::string baseURL_;
    Post lastPost_;
};
