/*
 * Keeps a text-message account: its login, with the password in the keychain, the sender number,
 * the count of messages sent and an expiry, archived with a keyed coder. A send goes to the
 * numbers one at a time: startNumber runs each number on its own detached worker through the
 * subclass's syncSendTextMessage, and runSend waits for each up to kNumberTimeLimit, cancels and
 * records a timeout once that passes, and stops at the first transport error. takeOutcome folds
 * each outcome into a SendRun; endSend logs it, stores it on the account, calls the completion
 * with the first refusal and the transport error, then adds the completed numbers to sentCount.
 * startSendingTextMessage does this off the main thread and ends on it.
 */
#include "sms/VTSMSServiceAccount.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>

#include "core/util/Translate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/security/Keychain.h"

namespace {

// Registered when the program's static data is set up, so unarchiving can make the base class by
// this name.
const bool registeredVTSMSServiceAccount = [] {
    pf::registerArchivableClass("VTSMSServiceAccount", [] { return std::make_shared<VTSMSServiceAccount>(); });
    return true;
}();

// An error with the errors under it, for the log: the real reason of a
// transport failure is often only in the deepest one.
std::string withCauses(const pf::Error& error) {
    // Follows the chain of underlying errors at most eight levels below the top, so a chain that
    // loops still ends; a timeout over a socket error gives "outer (domain code): inner (domain
    // code)".
    std::string text = pf::format("%@ (%@ %@)", error.localizedDescription, error.domain, std::to_string(error.code));
    std::optional<pf::Error> under = pf::underlyingError(error, VTSMSServiceAccount::kUnderlyingErrorKey);
    for (int depth = 0; under && depth < 8; ++depth) {
        text += pf::format(": %@ (%@ %@)", under->localizedDescription, under->domain, std::to_string(under->code));
        under = pf::underlyingError(*under, VTSMSServiceAccount::kUnderlyingErrorKey);
    }
    return text;
}

}  // namespace

// Shared by the worker that sends and the thread that waits; a waiter that gives up and a worker
// that finishes late each keep it alive.
struct VTSMSServiceAccount::NumberSend {
    std::mutex mutex;
    pf::Condition finished;
    bool done = false;                                 // guarded by mutex
    // Written before `done` under the mutex, so a waiter that sees `done` reads the whole outcome.
    NumberOutcome outcome;                             // guarded by mutex; set before done
    VTSendCancellation cancellation;                   // thread-safe itself
};

VTSMSServiceAccount::VTSMSServiceAccount(std::string accountId, std::string server, std::string username,
                                         std::string password, std::string fromNumber)
    : VTKeychainAccount(std::move(accountId), std::move(server), std::move(username), std::move(password)),
      fromNumber(std::move(fromNumber)) {}

// The stored results of the last send stay as they were; only the login, sender number, count and
// expiry are copied.
void VTSMSServiceAccount::copyFrom(const VTSMSServiceAccount& other) {
    copyLogin(other);
    fromNumber = other.fromNumber;
    sentCount = other.sentCount;
    expiry = other.expiry;
}

void VTSMSServiceAccount::encodeWithCoder(pf::KeyedArchiver& coder) const {
    encodeLogin(coder);
    coder.encodeString("fromNumber", fromNumber);
    coder.encodeInteger("sentCount", sentCount);
    if (expiry) coder.encodeDate("expiry", *expiry);
    // Each archiving also saves the password to the keychain; a failure there is logged, not
    // returned.
    savePasswordLoggingFailure();
}

void VTSMSServiceAccount::initWithCoder(const pf::KeyedUnarchiver& coder) {
    decodeLogin(coder);
    fromNumber = coder.decodeString("fromNumber");
    sentCount = coder.decodeInteger("sentCount");
    expiry = coder.decodeDate("expiry");
    loadPassword();
}

void VTSMSServiceAccount::sendTextMessage(const std::string&, const std::vector<std::string>&,
                                          const CompletionHandler&) {
    // Only the service accounts send.
}

VTSMSServiceAccount::NumberOutcome VTSMSServiceAccount::syncSendTextMessage(const std::string&, const std::string&,
                                                                            VTSendCancellation&) {
    // The base class has no client, so every number fails as not sent (clientMissing).
    return clientMissing();
}

VTSMSServiceAccount::NumberOutcome VTSMSServiceAccount::clientMissing() const {
    NumberOutcome outcome;
    // kRequestSentKey set to false makes stateAfterTransportError report the number as not sent
    // rather than as maybe sent.
    outcome.sendError = pf::Error{kHTTPErrorDomain, kInternalErrorCode,
                                  pf::format(tr("Sending through %@ is not available in this version."), server),
                                  {{kRequestSentKey, pf::Value(false)}}};
    return outcome;
}

// An error marked not delivered is NotSent at once. Otherwise the first boolean kRequestSentKey
// found, going down at most eight levels of nested userInfo, decides: true is MaybeSent, false
// NotSent. Without one the message is taken as possibly sent.
VTSMSServiceAccount::NumberState VTSMSServiceAccount::stateAfterTransportError(const pf::Error& sendError) {
    if (auto it = sendError.userInfo.find(kNotDeliveredKey); it != sendError.userInfo.end() && it->second.boolValue())
        return NumberState::NotSent;
    // The errors under an error are nested dictionaries; a few levels are
    // all any client makes.
    const pf::Dictionary* info = &sendError.userInfo;
    for (int depth = 0; info && depth < 8; ++depth) {
        auto sent = info->find(kRequestSentKey);
        if (sent != info->end() && sent->second.isBoolean())
            return sent->second.boolValue() ? NumberState::MaybeSent : NumberState::NotSent;
        auto under = info->find(kUnderlyingErrorKey);
        if (under == info->end() || !under->second.isDictionary()) break;
        info = &under->second["userInfo"].dictionaryValue();
    }
    return NumberState::MaybeSent;
}

VTSMSServiceAccount::NumberState VTSMSServiceAccount::stateOf(const pf::Error& responseError,
                                                              const pf::Error& sendError) {
    // A transport error decides first; then no refusal is Accepted, and a refusal marked
    // may-have-been-sent (a 502, say, from judgeReply) is MaybeSent, any other Refused.
    if (sendError) return stateAfterTransportError(sendError);
    if (!responseError) return NumberState::Accepted;
    auto maybe = responseError.userInfo.find(kMayHaveBeenSentKey);
    return maybe != responseError.userInfo.end() && maybe->second.boolValue() ? NumberState::MaybeSent
                                                                              : NumberState::Refused;
}

bool VTSMSServiceAccount::isLoginRefusal(const pf::Error& sendError) {
    auto it = sendError.userInfo.find(VTSMSServiceClient::kLoginRefusedKey);
    return it != sendError.userInfo.end() && it->second.boolValue();
}

bool VTSMSServiceAccount::isRateLimit(const pf::Error& sendError, double* retryAfter) {
    auto it = sendError.userInfo.find(VTSMSServiceClient::kRateLimitedKey);
    if (it == sendError.userInfo.end() || !it->second.boolValue()) return false;
    if (retryAfter) {
        auto wait = sendError.userInfo.find(VTSMSServiceClient::kRetryAfterKey);
        *retryAfter = wait == sendError.userInfo.end()
                          ? 0
                          : std::clamp(wait->second.doubleValue(), 0.0, VTSMSServiceClient::kLongestRetryAfter);
    }
    return true;
}

// The order matters: a 502 or 504 is judged before any refusal, so a gateway's page that reads
// like a refusal still counts as may have been sent. Then the service's refusal, then any status
// outside 200 to 299, then a 2xx reply that does not confirm, which may have gone out too; e.g.
// 200 without confirmation gives code 200 marked may-have-been-sent.
pf::Error VTSMSServiceAccount::judgeReply(int statusCode, const pf::Error& refusal, bool confirms) {
    // A gateway's word that the service's answer never came back: the request
    // may have reached the service all the same, whatever the gateway's page
    // says.
    if (statusCode == 502 || statusCode == 504)
        return pf::Error{"", statusCode,
                         pf::format(tr("The service's answer did not come back (HTTP status %d)."), statusCode),
                         {{kMayHaveBeenSentKey, pf::Value(true)}}};
    if (refusal) return refusal;
    if (statusCode < 200 || statusCode > 299)
        return pf::Error{"", statusCode, pf::format(tr("The service refused the message (HTTP status %d)."), statusCode),
                         {}};
    if (!confirms)
        return pf::Error{"", statusCode, tr("The service's reply does not say that it took the message."),
                         {{kMayHaveBeenSentKey, pf::Value(true)}}};
    return {};
}

std::shared_ptr<VTSMSServiceAccount::NumberSend> VTSMSServiceAccount::startNumber(
    const std::shared_ptr<VTSMSServiceAccount>& self, const std::string& text, const std::string& number,
    const std::shared_ptr<pf::net::RequestGate>& gate, std::function<void(const NumberOutcome&)> then) {
    auto state = std::make_shared<NumberSend>();
    // The gate goes to the cancellation before the worker starts, so the request is under it from
    // the first.
    if (gate) state->cancellation.setGate(gate);
    // The worker holds the account: one that runs past the time limit ends
    // after the send has been given up.
    pf::detachNewThread(
        [self, state, text, number, then = std::move(then)] {
            NumberOutcome outcome = self->syncSendTextMessage(text, number, state->cancellation);
            // The outcome is stamped when the worker ends, which for a send already given up comes
            // after the time limit.
            outcome.endedAt = pf::Clock::now();
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->outcome = outcome;
                state->done = true;
            }
            // Waiters are woken after the lock is released; `then` runs afterwards on this worker
            // thread.
            state->finished.notifyAll();
            if (then) then(outcome);
        },
        "sms.send");
    return state;
}

bool VTSMSServiceAccount::takeOutcome(SendRun& run, std::size_t index, const NumberOutcome& outcome) {
    NumberReport& report = run.reports[index];
    // The error kept is the transport error when there is one, else the refusal.
    report = {stateOf(outcome.responseError, outcome.sendError),
              outcome.sendError ? outcome.sendError : outcome.responseError, outcome.endedAt};
    // Overwritten for every number, so it holds the last number's refusal, empty when the last was
    // accepted; firstRefusal keeps the first non-empty one.
    run.lastRefusal = outcome.responseError;
    if (outcome.responseError && !run.firstRefusal) run.firstRefusal = outcome.responseError;
    if (outcome.sendError) {
        run.sendError = outcome.sendError;
        // True tells runSend to stop: no later number is tried after a transport error.
        return true;
    }
    // A refused number counts as completed too; only a transport error leaves the count alone.
    ++run.completed;
    return false;
}

VTSMSServiceAccount::NumberOutcome VTSMSServiceAccount::timedOut() {
    NumberOutcome outcome;
    // Carries no kRequestSentKey, so stateAfterTransportError treats a timed-out number as maybe
    // sent.
    outcome.sendError = pf::Error{kHTTPErrorDomain, kTimedOutErrorCode, tr("The request timed out"), {}};
    return outcome;
}

VTSMSServiceAccount::SendRun VTSMSServiceAccount::runSend(const std::shared_ptr<VTSMSServiceAccount>& self,
                                                          const std::string& text,
                                                          const std::vector<std::string>& toPhoneNumbers,
                                                          const std::shared_ptr<pf::net::RequestGate>& gate,
                                                          std::shared_ptr<NumberSend> first) {
    SendRun run;
    // Numbers after a stop keep these default reports, which logSend skips as not tried.
    run.reports.assign(toPhoneNumbers.size(), NumberReport{});
    for (std::size_t index = 0; index < toPhoneNumbers.size(); ++index) {
        // The first number's send reuses `first` when the caller already started it.
        const std::shared_ptr<NumberSend> state = index == 0 && first
                                                      ? first
                                                      : startNumber(self, text, toPhoneNumbers[index], gate);

        NumberOutcome outcome;
        bool done;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            // Waits at most kNumberTimeLimit for this number only, so n numbers can take up to n
            // times that limit.
            done = state->finished.waitFor(lock, kNumberTimeLimit, [&] { return state->done; });
            if (done) outcome = state->outcome;
        }
        if (!done) {
            // The worker may still be running; cancelling stops its request, and the shared state
            // outlives this wait.
            state->cancellation.cancel();
            outcome = timedOut();
        }
        if (takeOutcome(run, index, outcome)) break;
    }
    return run;
}

void VTSMSServiceAccount::takeSend(const SendRun& run, std::size_t numbers) {
    // The count of numbers asked for, whether or not each was tried.
    exceptedCount_ = static_cast<int>(numbers);
    completedCount_ = run.completed;
    numberReports_ = run.reports;
    responseError_ = run.lastRefusal;
    sendError_ = run.sendError;
}

void VTSMSServiceAccount::sendToEachNumber(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                                           const CompletionHandler& completionHandler) {
    // Blocks the calling thread for the whole send. An empty list still ends the send: the
    // completion gets two empty errors and sentCount is unchanged.
    const SendRun run = toPhoneNumbers.empty() ? SendRun{} : runSend(shared_from_this(), text, toPhoneNumbers);
    endSend(run, toPhoneNumbers.size(), completionHandler);
}

void VTSMSServiceAccount::logSend(const SendRun& run) const {
    for (std::size_t i = 0; i < run.reports.size(); ++i) {
        const NumberReport& report = run.reports[i];
        std::string what;
        switch (report.state) {
            case NumberState::NotTried: continue;
            case NumberState::Accepted: what = "taken by the service"; break;
            case NumberState::Refused: what = "refused by the service: " + withCauses(report.error); break;
            case NumberState::NotSent: what = "not sent: " + withCauses(report.error); break;
            case NumberState::MaybeSent: what = "may have been sent: " + withCauses(report.error); break;
        }
        pf::log(pf::LogLevel::Info,
                pf::format("send: %@: number %d of %d %@", logName(), static_cast<int>(i + 1),
                           static_cast<int>(run.reports.size()), what));
    }
}

void VTSMSServiceAccount::endSend(const SendRun& run, std::size_t numbers, const CompletionHandler& completionHandler) {
    logSend(run);
    takeSend(run, numbers);
    // The completion runs before sentCount grows, so it still sees the count from before this
    // send.
    if (completionHandler) completionHandler(run.firstRefusal, run.sendError);
    sentCount += run.completed;
}

// A single number waits on no thread: the worker's outcome is posted to the main thread, the limit
// is a main-thread timer, and whichever reaches `end` first ends the send. Both run on the main
// thread, so `ended` needs no lock.
void VTSMSServiceAccount::startSendingToOneNumber(const std::string& text, const std::string& number,
                                                  CompletionHandler completionHandler,
                                                  std::shared_ptr<pf::net::RequestGate> gate) {
    std::shared_ptr<VTSMSServiceAccount> self = shared_from_this();
    // Main thread only: whichever of the outcome and the time limit comes
    // first ends the send; the other then does nothing.
    struct Ending {
        bool ended = false;
        std::shared_ptr<pf::Timer> limit;
        CompletionHandler handler;
    };
    auto ending = std::make_shared<Ending>();
    ending->handler = std::move(completionHandler);
    auto end = [self, ending](const NumberOutcome& outcome) {
        if (ending->ended) return;
        ending->ended = true;
        // An outcome that arrives before the timer exists finds no limit to stop.
        if (ending->limit) ending->limit->invalidate();
        SendRun run;
        run.reports.assign(1, NumberReport{});
        takeOutcome(run, 0, outcome);
        // std::exchange hands the handler over once and leaves none behind in the shared ending.
        self->endSend(run, 1, std::exchange(ending->handler, nullptr));
    };
    std::shared_ptr<NumberSend> send = startNumber(self, text, number, gate, [end](const NumberOutcome& outcome) {
        pf::performOnMain([end, outcome] { end(outcome); }, false);
    });
    ending->limit = pf::RunLoop::main().performAfter(kNumberTimeLimit, [end, send] {
        // The request is cancelled before the timeout is reported, so a late outcome only reaches
        // `end`, which then does nothing.
        send->cancellation.cancel();
        end(timedOut());
    });
}

void VTSMSServiceAccount::startSendingTextMessage(const std::string& text, std::vector<std::string> toPhoneNumbers,
                                                  CompletionHandler completionHandler,
                                                  std::shared_ptr<pf::net::RequestGate> gate) {
    // Must be called on the main thread; endSend is always posted back to it.
    assert(pf::isMainThread());
    if (toPhoneNumbers.size() == 1) {
        startSendingToOneNumber(text, toPhoneNumbers.front(), std::move(completionHandler), std::move(gate));
        return;
    }
    std::shared_ptr<VTSMSServiceAccount> self = shared_from_this();
    // The first number's request starts from here, one hand-off sooner than
    // the worker that waits for it could start it.
    std::shared_ptr<NumberSend> first =
        toPhoneNumbers.empty() ? nullptr : startNumber(self, text, toPhoneNumbers.front(), gate);
    pf::detachNewThread(
        [self, text, numbers = std::move(toPhoneNumbers), handler = std::move(completionHandler),
         gate = std::move(gate), first = std::move(first)] {
            SendRun run = numbers.empty() ? SendRun{} : runSend(self, text, numbers, gate, first);
            pf::performOnMain([self, run = std::move(run), count = numbers.size(),
                               handler] { self->endSend(run, count, handler); },
                              false);
        },
        "sms.account");
}

pf::Error VTSMSServiceAccount::secretProblem() const {
    // A keychain lookup that failed is reported before an empty password, since it explains why
    // the password is empty; with neither, there is no problem.
    const pf::Error lookup = passwordWrapper_ ? passwordWrapper_->lookupError() : pf::Error();
    if (lookup)
        return pf::Error{pf::security::kOSStatusErrorDomain, lookup.code,
                         pf::format(tr("The keychain could not be opened, so the password of the %@ account %@ cannot "
                                       "be read. %@ Nothing was sent."),
                                    server, username, pf::sentence(lookup.localizedDescription)),
                         {}};
    if (password.empty())
        return pf::Error{pf::security::kOSStatusErrorDomain, pf::security::kErrSecItemNotFound,
                         pf::format(tr("The keychain holds no password for the %@ account %@ (%@). Edit the account "
                                       "and enter it, then send again. Nothing was sent."),
                                    server, username, pf::security::Keychain::store()->description()),
                         {}};
    return {};
}
