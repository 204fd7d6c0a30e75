/*
 * Test support for the send screen: a service account that plays a per-number script of outcomes
 * instead of calling a service, and a fixture that builds recipient lists, pushes send screens in
 * a window and reads the results back. The account's worker-thread calls record each request under
 * one mutex, and tests read copies and counts through locked getters; the hooks run outside that
 * lock. SetUp pins the class-wide sending settings and TearDown restores them, so every case runs
 * at a known pace. Reports and outbox files are read back from disk for the assertions.
 */
#include "tests/compose/SendTestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/model/VTGroupMessage.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Threads.h"
#include "platform/messageui/MessageComposeViewController.h"
#include "platform/messageui/Outbox.h"
#include "platform/security/Keychain.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "shell/ui/VTBaseViewController.h"

namespace fs = std::filesystem;

namespace tabulink::test {

// Each helper fills only the fields its kind uses; slow and rateLimited both store a time in
// seconds, which for rateLimited is the wait the service asks for.
Outcome accept() { return {Outcome::Accept}; }
Outcome refuse(long code) { return {Outcome::Refuse, code}; }
Outcome notSent() { return {Outcome::NotSent}; }
Outcome lostReply() { return {Outcome::LostReply}; }
Outcome unreadable() { return {Outcome::Unreadable}; }
Outcome hang() { return {Outcome::Hang}; }
Outcome slow(double seconds) { return {Outcome::Slow, 0, seconds}; }
Outcome kill() { return {Outcome::Kill}; }
Outcome closedWhileWaiting() { return {Outcome::Closed}; }
Outcome loginRefused() { return {Outcome::LoginRefused}; }
Outcome rateLimited(double retryAfter) { return {Outcome::RateLimited, 0, retryAfter}; }

namespace {

// Runs once during static initialisation and registers a factory, so an archived ScriptedAccount
// reads back as one; the flag only records that the registration ran.
const bool registeredScriptedAccount = [] {
    pf::registerArchivableClass("ScriptedAccount", [] { return std::make_shared<ScriptedAccount>(); });
    return true;
}();

}  // namespace

// Every instance gets the same fixed credentials and the Scripted server name; only the script
// differs between accounts.
ScriptedAccount::ScriptedAccount() : VTSMSServiceAccount("7", kServer, "user", "token", "+15550000000") {}

// Delegates to the default constructor first, then takes the script by move; any number absent
// from it is accepted on every request.
ScriptedAccount::ScriptedAccount(std::map<std::string, std::vector<Outcome>> script) : ScriptedAccount() {
    script_ = std::move(script);
}

// Hands the whole list to the inherited per-number sending, which calls syncSendTextMessage once
// per number; it also touches the registration flag so that object stays referenced.
void ScriptedAccount::sendTextMessage(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                                      const CompletionHandler& completionHandler) {
    (void)registeredScriptedAccount;
    sendToEachNumber(text, toPhoneNumbers, completionHandler);
}

// Returns a copy taken under the lock, so a test can iterate over it while the worker thread keeps
// appending.
std::vector<ScriptedAccount::Request> ScriptedAccount::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Counts from a locked copy, so the lock is not held during the loop. For example, one NotSent
// request and one accepted request for the same number give that number a count of 1.
std::map<std::string, int> ScriptedAccount::reachedCounts() const {
    std::map<std::string, int> out;
    for (const Request& r : requests())
        if (r.reached) ++out[r.number];
    return out;
}

int ScriptedAccount::startedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

int ScriptedAccount::heldBackCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldBack_;
}

void ScriptedAccount::setOnStart(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onStart_ = std::move(hook);
}

void ScriptedAccount::setOnRequest(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onRequest_ = std::move(hook);
}

// Runs on the worker thread once per number, in this order: start hook, the Closed check, the
// go-ahead, then taking the next scripted outcome and recording the request. A request that is
// closed or held back before its go-ahead therefore counts as started but never shows up in
// requests().
VTSMSServiceAccount::NumberOutcome ScriptedAccount::syncSendTextMessage(const std::string& text,
                                                                        const std::string& phoneNumber,
                                                                        VTSendCancellation& cancellation) {
    // The hook is copied under the lock and called outside it, so a hook that calls startedCount
    // or another locked getter cannot deadlock on the non-recursive mutex.
    std::function<void(const std::string&)> onStart;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onStart = onStart_;
    }
    if (onStart) onStart(phoneNumber);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++started_;
        // operator[] creates an empty queue for an unscripted number, and an empty queue means the
        // request is accepted.
        auto& queue = script_[phoneNumber];
        if (!queue.empty() && queue.front().kind == Outcome::Closed) {
            // As the HTTP client, which hears of the close before its go-ahead.
            queue.erase(queue.begin());
            NumberOutcome closed;
            closed.sendError = pf::Error{kHTTPErrorDomain, 1, "The connection was closed before the request",
                                         {{kRequestSentKey, pf::Value(false)}}};
            return closed;
        }
    }
    // As a request through the HTTP client: nothing reaches the service
    // before the go-ahead.
    if (!cancellation.waitForGoAhead()) {
        // A refused go-ahead leaves the script as it is, so the same outcome stays first in line
        // for a retry.
        std::lock_guard<std::mutex> lock(mutex_);
        ++heldBack_;
        NumberOutcome held;
        held.sendError = pf::Error{kHTTPErrorDomain, 4, "not let go", {{kRequestSentKey, pf::Value(false)}}};
        return held;
    }
    // A default Outcome has kind Accept, so once a number's queue runs out its requests are taken.
    Outcome o;
    std::function<void(const std::string&)> hook;
    std::size_t index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& queue = script_[phoneNumber];
        if (!queue.empty()) {
            o = queue.front();
            queue.erase(queue.begin());
        }
        // reached is false only for the three kinds in which the service never took the message.
        // LostReply, Hang, Slow and Kill all count as reached, because the request did go out.
        const bool taken = o.kind != Outcome::NotSent && o.kind != Outcome::LoginRefused &&
                           o.kind != Outcome::RateLimited;
        requests_.push_back({phoneNumber, text, pf::Clock::now(), taken});
        index = requests_.size() - 1;
        hook = onRequest_;
    }
    (void)index;
    // The request hook runs after the request is recorded and outside the lock, before the outcome
    // plays out, so it can already see the request in requests().
    if (hook) hook(phoneNumber);
    NumberOutcome outcome;
    switch (o.kind) {
        case Outcome::Accept: break;
        // A refusal is reported as a response error rather than a send error, with the scripted
        // code and an empty domain.
        case Outcome::Refuse: outcome.responseError = pf::Error{"", o.code, "refused " + phoneNumber, {}}; break;
        case Outcome::NotSent:
            // The request-sent flag is false here, the same marker the Closed and held-back paths
            // use.
            outcome.sendError = pf::Error{kHTTPErrorDomain, 1, "Could not connect to the service",
                                          {{kRequestSentKey, pf::Value(false)}}};
            break;
        case Outcome::LostReply:
            // The sent flag here sits inside a nested underlying-error dictionary and is true, so
            // the request counts as having gone out with no reply.
            outcome.sendError = pf::Error{kHTTPErrorDomain, 1, "The connection was lost",
                                          {{kUnderlyingErrorKey,
                                            pf::Value(pf::Dictionary{
                                                {"domain", pf::Value("kCFErrorDomainCFNetwork")},
                                                {"code", pf::Value(302)},
                                                {"userInfo", pf::Value(pf::Dictionary{{kRequestSentKey, pf::Value(true)}})}})}}};
            break;
        // The error is whatever judgeReply makes of a status 200 when its other arguments are
        // empty or false.
        case Outcome::Unreadable: outcome.responseError = judgeReply(200, {}, false); break;
        case Outcome::Hang: {
            struct Wait {
                std::mutex mutex;
                pf::Condition condition;
                bool stopped = false;
            };
            // The wait state is shared with the cancel handler, so it stays alive if the handler
            // runs after this frame ends. The worker blocks until cancellation sets stopped, then
            // reports a cancellation error.
            auto wait = std::make_shared<Wait>();
            cancellation.setCancelHandler([wait] {
                std::lock_guard<std::mutex> lock(wait->mutex);
                wait->stopped = true;
                wait->condition.notifyAll();
            });
            std::unique_lock<std::mutex> lock(wait->mutex);
            wait->condition.wait(lock, [&] { return wait->stopped; });
            outcome.sendError = pf::Error{kHTTPErrorDomain, 4, "cancelled", {}};
            break;
        }
        // Sleeps on the clock, then leaves the outcome empty, which means accepted.
        case Outcome::Slow: pf::Clock::sleepFor(o.seconds); break;
        // Ends the process at once, before any outcome is returned.
        case Outcome::Kill: std::raise(SIGKILL); break;
        case Outcome::Closed: break;  // taken before the go-ahead
        case Outcome::LoginRefused:
            // As the service client makes a 401 after the credentials.
            outcome.sendError = pf::Error{kHTTPErrorDomain, 20003,
                                          "The service did not accept the account's login (HTTP status 401).",
                                          {{kNotDeliveredKey, pf::Value(true)},
                                           {VTSMSServiceClient::kLoginRefusedKey, pf::Value(true)}}};
            break;
        case Outcome::RateLimited: {
            pf::Dictionary info{{kNotDeliveredKey, pf::Value(true)},
                                {VTSMSServiceClient::kRateLimitedKey, pf::Value(true)}};
            // rateLimited(0) leaves the retry-after key out, so the error only says that the
            // service is limiting.
            if (o.seconds > 0) info[VTSMSServiceClient::kRetryAfterKey] = pf::Value(o.seconds);
            outcome.sendError = pf::Error{"", 20429, "Too Many Requests (HTTP status 429).", std::move(info)};
            break;
        }
    }
    return outcome;
}

// --- Fixture ------------------------------------------------------------------

void SendScreenTest::SetUp() {
    // Saves the class-wide intervals and recipient cap before setting them to 3, 15 and 100, so
    // TearDown can restore whatever was there before.
    AppTest::SetUp();
    pf::security::Keychain::setStore(keychain_);
    pf::messageui::MessageComposeViewController::resetService();
    sendInterval_ = VTGroupMessages::getMessageSendInterval();
    groupInterval_ = VTGroupMessages::getMessageGroupInterval();
    maxRecipients_ = VTGroupMessages::getMaxRecipientsPerMessage();
    VTGroupMessages::setMessageSendInterval(3);
    VTGroupMessages::setMessageGroupInterval(15);
    VTGroupMessages::setMaxRecipientsPerMessage(100);
}

void SendScreenTest::TearDown() {
    // The navigation stack and the window are dropped before AppTest::TearDown runs; the compose
    // service and the keychain store are reset after it.
    nav_.reset();
    if (window_) window_->setHidden(true);
    window_.reset();
    AppTest::TearDown();
    pf::messageui::MessageComposeViewController::resetService();
    pf::security::Keychain::setStore(nullptr);
    VTGroupMessages::setMessageSendInterval(sendInterval_);
    VTGroupMessages::setMessageGroupInterval(groupInterval_);
    VTGroupMessages::setMaxRecipientsPerMessage(maxRecipients_);
}

// Ids run on across blocks. For example, blocks {{a, b}, {c}} give ids 1, 2 and 3, and the next
// contact id is set to 4.
std::shared_ptr<VTGroupMessages> SendScreenTest::makeList(const std::vector<std::vector<RowSpec>>& blocks) {
    auto list = std::make_shared<VTGroupMessages>();
    std::int64_t id = 1;
    for (const auto& rows : blocks) {
        auto block = std::make_shared<VTGroupMessage>();
        block->message = "Hello {Name}";
        block->columnHeaders = {"Name", "Mobile"};
        for (const RowSpec& row : rows) {
            auto r = std::make_shared<VTGroupRecipient>();
            r->contactId = id++;
            r->selected = true;
            r->mobile = row.mobile;
            r->mobiles = row.others;
            // The Mobile cell joins all of a row's numbers with newlines, for example "555\n556";
            // a row without a name gets "Person " plus its id, such as "Person 3".
            std::string cell = row.mobile;
            for (const auto& o : row.others) cell += "\n" + o;
            r->fieldValues = {row.name.empty() ? "Person " + std::to_string(r->contactId) : row.name, cell};
            block->contacts.push_back(r);
        }
        list->groupMessages.push_back(block);
    }
    list->setNextContactId(static_cast<std::int32_t>(id));
    return list;
}

void SendScreenTest::fill(VTSMSSendViewController& screen, const std::shared_ptr<VTGroupMessages>& list) {
    std::vector<std::string> numbers;
    std::vector<std::vector<std::string>> others;
    std::vector<std::int64_t> ids;
    // The three vectors stay index-aligned: entry i of each describes the i-th recipient, counted
    // across blocks in order.
    for (const auto& block : list->getGroupMessages()) {
        for (const auto& r : block->contacts) {
            numbers.push_back(r->mobile);
            others.push_back(r->mobiles);
            ids.push_back(r->contactId);
        }
    }
    screen.setNavTitle("Sending");
    screen.setSmsPhonenumbers(numbers);
    screen.setSmsccPhonenumbers(others);
    screen.setSmsContactIds(ids);
    screen.setGroupMessages(list);
    screen.setSourceFilePath((fs::path(pf::Sandbox::documents()) / "list.xls").string());
}

void SendScreenTest::push(const std::shared_ptr<pf::ui::ViewController>& screen) {
    auto root = std::make_shared<VTBaseViewController>();
    root->setNavTitle("Root");
    nav_ = std::make_shared<pf::ui::NavigationController>(root);
    // The window is shown and the loop is spun before the push, so the screen lands on a visible
    // stack; the push is unanimated, and one more spin lets it settle.
    window_ = std::make_shared<pf::ui::Window>(pf::ui::Application::shared().screenBounds());
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    spin();
    nav_->pushViewController(screen, false);
    spin();
}

bool SendScreenTest::runUntilAlertOrEnd(const VTSMSSendViewController& screen, double limit) {
    return pf::RunLoop::main().runUntil([&] { return topAlert() != nullptr || screen.isFinished(); }, limit);
}

int SendScreenTest::topAlertTag() {
    auto alert = topAlert();
    return alert ? alert->tag() : -1;
}

std::vector<ImportedRow> importReport(const fs::path& file, std::string& failure) {
    VTGroupMessages list;
    pf::Error error;
    // A nonzero return from the importer gives an empty result, with the importer's message placed
    // in failure.
    if (list.importGroupMessages(file.string(), error) != 0) {
        failure = error.localizedDescription;
        return {};
    }
    std::vector<ImportedRow> rows;
    for (const auto& block : list.getGroupMessages()) {
        if (!block) continue;
        const auto& headings = block->columnHeaders;
        // Returns the heading's position, or the heading count when the heading is absent.
        const auto column = [&](const std::string& heading) {
            return static_cast<std::size_t>(std::find(headings.begin(), headings.end(), heading) - headings.begin());
        };
        for (const auto& r : block->contacts) {
            ImportedRow row;
            row.name = r->fieldValueAtIndex(column("Name"));
            row.mobile = r->mobile;
            row.sendResult = r->sendResult;
            row.resultMessage = r->fieldValueAtIndex(column("ResultMessage"));
            row.ticked = r->selected;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

void SendScreenTest::answer(const std::string& button) { act("alert \"" + button + "\""); }

std::vector<std::vector<std::string>> SendScreenTest::outboxRecipients() {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overload does not throw: a missing folder sets ec and leaves the file list
    // empty.
    for (const auto& e : fs::directory_iterator(pf::messageui::Outbox::folder(), ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    // Names carry the clock and a running number: sorting them by their
    // number within a second keeps the order they were sent in.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        // The key pairs the stem before the last dash with the number after it, so "t-9" sorts
        // before "t-10", which a plain string comparison would reverse.
        auto key = [](const fs::path& p) {
            std::string s = p.stem().string();
            std::size_t dash = s.find_last_of('-');
            return std::make_pair(s.substr(0, dash), std::stol(s.substr(dash + 1)));
        };
        return key(a) < key(b);
    });
    std::vector<std::vector<std::string>> out;
    for (const auto& f : files) {
        std::ifstream in(f);
        std::vector<std::string> to;
        std::string line;
        while (std::getline(in, line) && line.rfind("To: ", 0) == 0) to.push_back(line.substr(4));
        out.push_back(std::move(to));
    }
    return out;
}

}  // namespace tabulink::test
