#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compose/VTSMSSendViewController.h"
#include "core/model/VTGroupMessages.h"
#include "sms/VTSMSServiceAccount.h"
#include "tests/sms/SmsTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/AppTest.h"

namespace pf::ui {
class NavigationController;
class Window;
}

namespace tabulink::test {

// What the service does with one request of a number.
struct Outcome {
    enum Kind {
        Accept,      // taken
        Refuse,      // refused with `code`
        NotSent,     // the connection failed before the request went out
        LostReply,   // the request went out; the connection broke before the reply
        Unreadable,  // a 2xx reply that does not confirm the message
        Hang,        // never answers: the account's time limit ends it
        Slow,        // taken after `seconds` of clock time
        Kill,        // the process dies as the request goes out
        Closed,      // the service closed the connection while it waited for its go-ahead
        LoginRefused,  // the service refused the account's login (a 401)
        RateLimited,   // the service takes no more for now; it asks to wait `seconds` (0: it does not say)
    } kind = Accept;
    long code = 0;
    double seconds = 0;
};
Outcome accept();
Outcome refuse(long code);
Outcome notSent();
Outcome lostReply();
Outcome unreadable();
Outcome hang();
Outcome slow(double seconds);
Outcome kill();
Outcome closedWhileWaiting();
Outcome loginRefused();
Outcome rateLimited(double retryAfter);

// A service account whose service follows a script, number by number, and
// keeps every request it was given. A number's outcomes are taken in turn
// (a retry gets the next); past its script a number is accepted.
// Archived under its own class, so a saved batch reads back as one (with an
// empty script).
class ScriptedAccount : public VTSMSServiceAccount {
public:
    static constexpr const char* kServer = "Scripted";

    struct Request {
        std::string number;
        std::string text;
        double at = 0;        // clock time the request started
        bool reached = false;  // it got to the service, which may have the message
    };

    ScriptedAccount();
    explicit ScriptedAccount(std::map<std::string, std::vector<Outcome>> script);

    void sendTextMessage(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                         const CompletionHandler& completionHandler) override;
    std::string archiveClassName() const override { return "ScriptedAccount"; }

    std::vector<Request> requests() const;
    // Requests that got to the service, per number.
    std::map<std::string, int> reachedCounts() const;
    // Requests started (connected), and those of them whose go-ahead was
    // refused, so that nothing of them went.
    int startedCount() const;
    int heldBackCount() const;
    // Runs on the worker thread as each request reaches the service, before
    // its outcome.
    void setOnRequest(std::function<void(const std::string& number)> hook);
    // Runs on the worker thread as each request starts (connects), before
    // its go-ahead.
    void setOnStart(std::function<void(const std::string& number)> hook);

protected:
    NumberOutcome syncSendTextMessage(const std::string& text, const std::string& phoneNumber,
                                      VTSendCancellation& cancellation) override;

private:
    mutable std::mutex mutex_;  // guards the fields below
    std::map<std::string, std::vector<Outcome>> script_;
    std::vector<Request> requests_;
    int started_ = 0;
    int heldBack_ = 0;
    std::function<void(const std::string&)> onRequest_;
    std::function<void(const std::string&)> onStart_;
};

// One recipient row of a test list: its main number and further numbers.
struct RowSpec {
    RowSpec(std::string mobile, std::vector<std::string> others = {}, std::string name = {})
        : mobile(std::move(mobile)), others(std::move(others)), name(std::move(name)) {}
    std::string mobile;
    std::vector<std::string> others;
    std::string name;
};

// One recipient row of a delivery report as the program's own importer reads
// the workbook back: its name and mobile, result code and message, and
// whether it is ticked for the next send.
struct ImportedRow {
    std::string name;
    std::string mobile;
    std::int32_t sendResult = -1;
    std::string resultMessage;
    bool ticked = false;
};
// The recipients of every block of the report `file`, in order; empty with
// `failure` when the importer refuses it.
std::vector<ImportedRow> importReport(const std::filesystem::path& file, std::string& failure);

// A home, a virtual clock, a keychain in memory, the composer at its normal
// pace and the class-wide sending settings at known values, for every case;
// a window with a navigation stack to push the send screens on.
class SendScreenTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A list of one block per entry of `blocks` (heading "Name", "Mobile"),
    // recipient ids from 1 in order; the file "list.xls" as its source.
    static std::shared_ptr<VTGroupMessages> makeList(const std::vector<std::vector<RowSpec>>& blocks);
    // Fills `screen` with the rows of `list` in order, as the spreadsheet
    // hand-over does (numbers, further numbers, ids, source path).
    static void fill(VTSMSSendViewController& screen, const std::shared_ptr<VTGroupMessages>& list);

    // Shows a window whose navigation stack the screen is pushed on.
    void push(const std::shared_ptr<pf::ui::ViewController>& screen);
    // Serves the main loop until an alert is up or the screen has ended
    // (false after `limit` seconds of clock time).
    bool runUntilAlertOrEnd(const VTSMSSendViewController& screen, double limit = 600);
    // The tag of the alert on top; -1 without one.
    static int topAlertTag();
    // Answers the alert on top with `button`.
    void answer(const std::string& button);

    // The messages in the outbox, oldest first: each one's recipients.
    static std::vector<std::vector<std::string>> outboxRecipients();

    // The sheet python3-xlrd reads from an .xls file.
    using Sheet = XlrdSheet;
    static Sheet readWithXlrd(const std::filesystem::path& file) { return tabulink::test::readWithXlrd(file); }

    std::shared_ptr<MemoryStore> keychain_ = std::make_shared<MemoryStore>();
    std::shared_ptr<pf::ui::NavigationController> nav_;
    std::shared_ptr<pf::ui::Window> window_;

private:
    float sendInterval_ = 0;
    float groupInterval_ = 0;
    std::int32_t maxRecipients_ = 0;
};

}  // namespace tabulink::test
