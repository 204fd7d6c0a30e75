// What the program concludes from a text-message service's reply to a send,
// from the bytes the service sent: the reply's text read as the clients read
// it, then judged as the accounts judge it (Twilio, Nexmo, Telapi, Google
// Voice). The input is
//
//   byte 0   the service (mod 4): Twilio, Nexmo, Telapi, Google Voice
//   byte 1   the kind (mod 3): the bytes as a reply; a refusal the harness
//            builds; an acceptance the harness builds
//   2 bytes  the HTTP status (big-endian; a raw reply's, else a choice)
//   1 byte   n, then n bytes of a "Retry-After" value (n mod 32)
//   the rest the reply's body, or what the harness builds one from
//
// Properties: nothing is ever taken for sent without a 2xx status; a reply
// built as a refusal is never taken for sent; one built as an acceptance is
// taken for sent (never a certain refusal); a Telapi refusal's text reads
// back as it was written before its HTML escaping; a Retry-After wait stays
// within its bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"
#include "platform/foundation/Value.h"
#include "sms/GVClient.h"
#include "sms/GVServiceAccount.h"
#include "sms/GVnator.h"
#include "sms/HTMLEntityAdditions.h"
#include "sms/NexmoServiceAccount.h"
#include "sms/TelapiServiceAccount.h"
#include "sms/TwilioServiceAccount.h"
#include "sms/VTRESTServiceClient.h"
#include "sms/VTSMSServiceClient.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using State = VTSMSServiceAccount::NumberState;

enum Service { kTwilio, kNexmo, kTelapi, kGoogleVoice };
enum Kind { kRaw, kRefusal, kAcceptance };

// Takes what it is asked for from the input, and zeros once it runs out.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string bytes(std::size_t n) {
        n = std::min(n, size_ - at_);
        std::string out(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return out;
    }
    // Text of up to 31 bytes, its length first; bytes that are not UTF-8
    // read as Windows-1252, as a service's JSON holds text only. Without
    // Google Voice's markers around its JSON: no reply of it holds them.
    std::string text() { return withoutMarkers(pf::utf8OrWindows1252(bytes(byte() % 32))); }
    static std::string withoutMarkers(std::string text) {
        for (std::string_view marker : {std::string_view(GVClient::kJsonStart), std::string_view(GVClient::kJsonEnd)})
            for (std::size_t at; (at = text.find(marker)) != std::string::npos;) text.erase(at, marker.size());
        return text;
    }
    long number() {
        long n = 0;
        for (int i = 0; i < 3; ++i) n = n * 256 + byte();
        return (byte() & 1) ? -n : n;
    }
    std::string rest() { return bytes(size_ - at_); }
    template <class T, std::size_t N>
    const T& pick(const T (&options)[N]) {
        return options[byte() % N];
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::string json(const pf::Value& value) { return pf::Json::textFromValue(value).value_or("{}"); }

// Up to three keys beside those that make a reply what it is; named like a
// refusal's, like a resource's, or anything, with any value.
void addStrayKeys(Input& in, pf::Dictionary& object, std::initializer_list<std::string_view> reserved) {
    static const char* const kNames[] = {"message", "code", "error_code", "error_message", "error-text",
                                         "errorcode", "errormessage", "more_info", "data", "messages", ""};
    const int count = in.byte() % 4;
    for (int i = 0; i < count; ++i) {
        std::string name = in.pick(kNames);
        if (name.empty()) name = in.text();
        bool kept = true;
        for (std::string_view r : reserved) kept = kept && name != r;
        if (!kept) continue;
        switch (in.byte() % 4) {
            case 0: object[name] = pf::Value(in.text()); break;
            case 1: object[name] = pf::Value(static_cast<long long>(in.number())); break;
            case 2: object[name] = pf::Value(pf::Dictionary{{in.text(), pf::Value(in.text())}}); break;
            default: object[name] = pf::Value(); break;
        }
    }
}

// A word written as a service might: another letter case, blanks around.
std::string looselyWritten(Input& in, std::string word) {
    const std::uint8_t how = in.byte();
    if (how & 1)
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (how & 2) word = " " + word + "\t";
    return word;
}

std::string nonEmpty(std::string text) { return pf::trim(text).empty() ? "x" + text : text; }

// Google Voice's wrapping of its JSON, with whatever stands around it (not
// its markers, which would move what is read).
std::string wrappedForGoogleVoice(Input& in, const std::string& body) {
    if (in.byte() & 1) return body;
    return in.text() + GVClient::kJsonStart + body + GVClient::kJsonEnd + in.text();
}

struct Reply {
    int status = 200;
    std::string body;
    std::string telapiRefusalText;  // a built Telapi refusal: its text before escaping
};

int errorStatus(Input& in) {
    // 502 and 504 are a gateway's word that the answer is unknown.
    static const int kStatuses[] = {400, 401, 403, 404, 409, 422, 429, 500, 503, 505, 599};
    return in.pick(kStatuses);
}

Reply buildRefusal(Service service, Input& in) {
    Reply r;
    const int variant = in.byte() % 3;
    if (variant == 2) {
        r.status = errorStatus(in);
        r.body = in.text();
        return r;
    }
    switch (service) {
        case kTwilio:
        case kTelapi: {
            static const int kStatuses[] = {200, 201, 400, 404, 422, 500};
            r.status = in.pick(kStatuses);
            pf::Dictionary object;
            if (variant == 0) {
                std::string text = nonEmpty(in.text());
                if (service == kTelapi) {
                    r.telapiRefusalText = text;
                    text = he_stringByEscapingForAsciiHTML(text).value_or(text);
                }
                object["message"] = pf::Value(text);
                object["code"] = pf::Value(static_cast<long long>(in.number()));
                addStrayKeys(in, object, {"message", "code", "sid", "status"});
            } else {
                static const char* const kFailed[] = {"failed", "undelivered", "canceled", "cancelled"};
                object["sid"] = pf::Value(nonEmpty(in.text()));
                object["status"] = pf::Value(looselyWritten(in, in.pick(kFailed)));
                addStrayKeys(in, object, {"sid", "status"});
            }
            r.body = json(pf::Value(std::move(object)));
            return r;
        }
        case kNexmo: {
            pf::Dictionary object;
            if (variant == 0) {
                pf::Array parts;
                const int count = 1 + in.byte() % 4;
                for (int i = 0; i < count; ++i) {
                    std::string status = std::to_string(1 + in.byte() % 99);
                    pf::Dictionary part{{"status", pf::Value(status)}, {"error-text", pf::Value(in.text())}};
                    addStrayKeys(in, part, {"status", "error-text"});
                    parts.emplace_back(std::move(part));
                }
                object["messages"] = pf::Value(std::move(parts));
            } else {
                object["error-code"] = pf::Value(in.text());
                object["error-code-label"] = pf::Value(in.text());
            }
            addStrayKeys(in, object, {"messages"});
            r.body = json(pf::Value(std::move(object)));
            return r;
        }
        case kGoogleVoice: {
            pf::Dictionary object{{"ok", pf::Value(false)}};
            if (variant == 0) object["data"] = pf::Value(pf::Dictionary{{"code", pf::Value(static_cast<long long>(in.number()))}});
            addStrayKeys(in, object, {"ok", "data"});
            r.body = wrappedForGoogleVoice(in, json(pf::Value(std::move(object))));
            return r;
        }
    }
    return r;
}

Reply buildAcceptance(Service service, Input& in) {
    Reply r;
    static const int kStatuses[] = {200, 201, 202};
    r.status = in.pick(kStatuses);
    pf::Dictionary object;
    switch (service) {
        case kTwilio:
        case kTelapi: {
            static const char* const kTaken[] = {"accepted", "scheduled", "queued", "sending", "sent", "delivered"};
            object["sid"] = pf::Value(nonEmpty(in.text()));
            object["status"] = pf::Value(looselyWritten(in, in.pick(kTaken)));
            addStrayKeys(in, object, {"sid", "status"});
            break;
        }
        case kNexmo: {
            pf::Array parts;
            const int count = 1 + in.byte() % 4;
            for (int i = 0; i < count; ++i) {
                pf::Dictionary part{{"status", pf::Value(looselyWritten(in, "0"))},
                                    {"message-id", pf::Value(in.text())}};
                addStrayKeys(in, part, {"status"});
                parts.emplace_back(std::move(part));
            }
            object["messages"] = pf::Value(std::move(parts));
            object["message-count"] = pf::Value(std::to_string(count));
            break;
        }
        case kGoogleVoice:
            object["ok"] = pf::Value(true);
            addStrayKeys(in, object, {"ok"});
            break;
    }
    r.body = json(pf::Value(std::move(object)));
    if (service == kGoogleVoice) r.body = wrappedForGoogleVoice(in, r.body);
    return r;
}

// A REST service's reply, the way its client and account take it: the text
// decoded as JSON, the client's failures (refused login, rate limit), then
// the account's judgement. Also the refusal's text, when there is one.
template <class Account>
State judgeREST(const Reply& r, const std::string& retryAfter, std::string* refusalText) {
    const pf::Value reply = pf::isValidUtf8(r.body) ? VTSMSServiceClient::replyFromText(r.body) : pf::Value();
    using Client = typename Account::ServiceClient;
    const pf::Error failure = VTRESTServiceClient::sendFailure(Client::service(), r.status, reply, retryAfter);
    double wait = -1;
    if (VTSMSServiceAccount::isRateLimit(failure, &wait))
        FUZZ_CHECK(wait >= 0 && wait <= VTSMSServiceClient::kLongestRetryAfter);
    const pf::Error refusal = failure ? pf::Error() : Account::judgeSendReply(r.status, reply);
    if (refusalText) *refusalText = refusal.localizedDescription;
    return VTSMSServiceAccount::stateOf(refusal, failure);
}

// Google Voice's reply to a send, the way its web client, adapter and
// account take it.
State judgeGoogleVoice(const Reply& r) {
    GVClient gv("user@example.org", "password", GVnator::kSource, 0);
    if (gv.changeAccepted(gv.readPostReply(r.status, r.body))) return State::Accepted;
    pf::Value reply;
    pf::Error error;
    GVnator::unconfirmedSend(gv, reply, error);
    const pf::Error refusal = !error && reply.has("errormessage") ? GVServiceAccount::judgeSendReply(200, reply)
                                                                  : pf::Error();
    return VTSMSServiceAccount::stateOf(refusal, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const auto service = static_cast<Service>(in.byte() % 4);
    const auto kind = static_cast<Kind>(in.byte() % 3);
    const int selector = in.byte() * 256 + in.byte();
    const std::string retryAfter = in.bytes(in.byte() % 32);

    Reply r;
    if (kind == kRaw) {
        r.status = selector >= 100 && selector <= 599 ? selector : 100 + selector % 500;
        r.body = in.rest();
    } else if (kind == kRefusal) {
        r = buildRefusal(service, in);
    } else {
        r = buildAcceptance(service, in);
    }

    std::string refusalText;
    State state = State::NotTried;
    switch (service) {
        case kTwilio: state = judgeREST<TwilioServiceAccount>(r, retryAfter, nullptr); break;
        case kNexmo: state = judgeREST<NexmoServiceAccount>(r, retryAfter, nullptr); break;
        case kTelapi: state = judgeREST<TelapiServiceAccount>(r, retryAfter, &refusalText); break;
        case kGoogleVoice: state = judgeGoogleVoice(r); break;
    }
    FUZZ_CHECK(state != State::NotTried);

    // Sent only on the service's word under a 2xx status.
    if (state == State::Accepted) FUZZ_CHECK(r.status >= 200 && r.status <= 299);
    if (kind == kRefusal) FUZZ_CHECK(state != State::Accepted);
    if (kind == kAcceptance) FUZZ_CHECK(state == State::Accepted);

    // A Telapi refusal reads as it was written, its references decoded
    // (numbers stand for UTF-16 units below U+FFFF only).
    if (!r.telapiRefusalText.empty() && state == State::Refused && r.status != 429 && r.status != 503) {
        bool decodable = pf::isValidUtf8(r.telapiRefusalText);
        for (unsigned char c : r.telapiRefusalText) decodable = decodable && c < 0xEF;
        if (decodable) FUZZ_CHECK(refusalText == r.telapiRefusalText);
    }

    // Reading HTML references never fails, and its text is always UTF-8.
    const std::string unescaped = he_stringByUnescapingFromHTML(r.body);
    FUZZ_CHECK(pf::isValidUtf8(unescaped) || !pf::isValidUtf8(r.body));
    return 0;
}
