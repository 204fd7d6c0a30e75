/*
 * Exercises HCHTTPRequest runs against a virtual clock, using FakeTransportRequest transfers whose
 * second argument is their length in seconds and a TransferCounters object that requests share to
 * show how many ran at once. The asynchronous tests start requests, then spin the main run loop
 * with runUntil until a condition holds or its limit passes, and check times through elapsed(),
 * the order and thread of reports, and error codes. The synchronous tests run on detached threads,
 * signal the main loop through performOnMain, and use waitForDetachedWork before reading what
 * those threads wrote. The last two tests drive HCOperationQueue alone, with operations that the
 * test finishes by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/HCHTTPRequest.h"
#include "http/HCHTTPRequestDelegate.h"
#include "http/HCNetworkActivity.h"
#include "http/HCOperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "tests/http/FakeTransportRequest.h"
#include "tests/support/VirtualClockFixture.h"

namespace {

using tabulink::test::FakeTransportRequest;
using tabulink::test::TransferCounters;
using tabulink::test::VirtualClockTest;

// Used by every fake transfer and by the release test, where the request is never started.
const char* const kRunURL = "http://127.0.0.1:9/send";

// The network thread lives for the whole program; a test run ends it, so
// that nothing is left running when the sanitizers look.
class NetworkThreadEnvironment : public testing::Environment {
public:
    void TearDown() override { HCHTTPRequest::stopNetworkThread(); }
};
// gtest takes ownership of the environment and calls its TearDown once, after all tests; the
// variable only exists so that the registration runs at static initialization.
[[maybe_unused]] testing::Environment* const kNetworkThreadEnvironment =
    testing::AddGlobalTestEnvironment(new NetworkThreadEnvironment);

pf::RunLoop& mainLoop() { return pf::RunLoop::main(); }

// Records what it is told, in order, on the main thread only.
class RecordingDelegate : public HCHTTPRequestDelegate {
public:
    // Sharing one log lets the delegate and queue recorders write into a single ordered list, so a
    // test can check how their reports interleave.
    RecordingDelegate(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : name_(std::move(name)), log_(std::move(log)) {}

    void requestStarted(HCHTTPRequest&) override { note("started"); }
    void requestFinished(HCHTTPRequest&) override { note("finished"); }
    void requestFailed(HCHTTPRequest&) override { note("failed"); }

private:
    void note(const std::string& event) {
        // A report off the main thread fails the test, labelled by recorder and event; the log
        // itself has no lock and relies on this.
        EXPECT_TRUE(pf::isMainThread()) << name_ << " " << event;
        log_->push_back(name_ + " " + event);
    }

    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

using RequestRun = VirtualClockTest;

// Worked example: four one-second transfers start at 0 and end at 1; the fifth starts at 1, when a
// slot frees, and ends at 2.
TEST_F(RequestRun, FiveAsynchronousRequestsRunFourAtOnce) {
    auto counters = std::make_shared<TransferCounters>();
    std::vector<std::shared_ptr<FakeTransportRequest>> requests;
    // -1 marks a request whose completion block has not run.
    std::vector<double> finishedAt(5, -1);
    int finished = 0;
    for (int i = 0; i < 5; ++i) {
        auto r = std::make_shared<FakeTransportRequest>(kRunURL, 1.0, counters);
        // i is copied so each block writes its own slot; the rest is captured by reference and
        // stays alive because runUntil below blocks until all five finish.
        r->setCompletionBlock([&, i] {
            finishedAt[i] = elapsed();
            ++finished;
        });
        requests.push_back(r);
    }
    for (auto& r : requests) r->startAsynchronous();

    // runUntil returns false if 60 seconds pass first, and ASSERT then ends the test.
    ASSERT_TRUE(mainLoop().runUntil([&] { return finished == 5; }, 60));
    EXPECT_EQ(counters->maxRunning, 4);
    EXPECT_EQ(counters->started, 5);
    int startedLate = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // startedAt is an absolute clock reading; subtracting the fixture's kStart turns it into
        // seconds since the test began.
        const double began = requests[i]->startedAt - kStart;
        EXPECT_TRUE(began == 0 || began == 1) << began;
        if (began == 1) ++startedLate;
        // Exact equality works because the clock only moves in whole transfer lengths here.
        EXPECT_EQ(finishedAt[i], began + 1);
        EXPECT_TRUE(requests[i]->isFinished());
        EXPECT_FALSE(requests[i]->isExecuting());
        EXPECT_FALSE(requests[i]->error());
    }
    // The fifth waited for a free slot, then ran once one was free.
    EXPECT_EQ(startedLate, 1);
    // Finished requests no longer count in the shared queue.
    EXPECT_EQ(HCHTTPRequest::sharedQueue()->operationCount(), 0u);
}

TEST_F(RequestRun, ReportsGoToDelegateThenBlockThenQueueOnTheMainThread) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto delegate = std::make_shared<RecordingDelegate>("delegate", log);
    auto queue = std::make_shared<RecordingDelegate>("queue", log);

    auto r = std::make_shared<FakeTransportRequest>(kRunURL, 2.0, std::make_shared<TransferCounters>());
    r->setDelegate(delegate);
    r->setQueue(queue);
    r->setStartedBlock([log] { log->push_back("block started"); });
    r->setCompletionBlock([log] { log->push_back("block finished"); });
    r->setFailedBlock([log] { log->push_back("block failed"); });
    r->startAsynchronous();
    // Six entries: three start reports and three finish reports; a stray failed block would show
    // in the comparison below.
    ASSERT_TRUE(mainLoop().runUntil([&] { return log->size() == 6; }, 60));
    EXPECT_EQ(*log, (std::vector<std::string>{"delegate started", "block started", "queue started", "delegate finished",
                                               "block finished", "queue finished"}));

    // A failure takes the same road.
    log->clear();
    // An empty URL gives a request that cannot start, so no start reports come, only the three
    // failure reports.
    auto bad = HCHTTPRequest::requestWithURL("");
    bad->setDelegate(delegate);
    bad->setQueue(queue);
    bad->setFailedBlock([log] { log->push_back("block failed"); });
    bad->startAsynchronous();
    ASSERT_TRUE(mainLoop().runUntil([&] { return log->size() == 3; }, 60));
    EXPECT_EQ(*log, (std::vector<std::string>{"delegate failed", "block failed", "queue failed"}));
    EXPECT_EQ(bad->error().code, HCErrorUnableToCreateRequest);
}

// With a changed finish selector, the request reaches the delegate through performSelector under
// the new name, and requestFinished is never called.
TEST_F(RequestRun, AChangedSelectorReachesTheDelegateUnderItsOwnName) {
    struct Custom : HCHTTPRequestDelegate {
        int done = 0;
        int finished = 0;
        // Claims the custom name and leaves every other name to the base class.
        bool respondsToSelector(const std::string& s) const override {
            return s == "sendDone:" || HCHTTPRequestDelegate::respondsToSelector(s);
        }
        void performSelector(const std::string& s, HCHTTPRequest& r, const pf::Value& a) override {
            if (s == "sendDone:") {
                ++done;
                return;
            }
            HCHTTPRequestDelegate::performSelector(s, r, a);
        }
        void requestFinished(HCHTTPRequest&) override { ++finished; }
    };
    auto delegate = std::make_shared<Custom>();
    auto r = std::make_shared<FakeTransportRequest>(kRunURL, 1.0, std::make_shared<TransferCounters>());
    r->setDelegate(delegate);
    r->setDidFinishSelector("sendDone:");
    bool completed = false;
    // The completion block is the only signal the loop can wait on, since Custom records nothing
    // the test can poll for completion.
    r->setCompletionBlock([&] { completed = true; });
    r->startAsynchronous();
    ASSERT_TRUE(mainLoop().runUntil([&] { return completed; }, 60));
    EXPECT_EQ(delegate->done, 1);
    EXPECT_EQ(delegate->finished, 0);
}

// All three URLs fail the same way, with the same code and text.
TEST_F(RequestRun, RequestsThatCannotStartFailWithTheirCode) {
    const struct {
        const char* url;
        long code;
        const char* text;
    } cases[] = {
        {"", HCErrorUnableToCreateRequest, "Unable to create request (bad url?)"},
        {"not a url", HCErrorUnableToCreateRequest, "Unable to create request (bad url?)"},
        // No message can be made for a scheme other than http(s).
        {"ftp://127.0.0.1/send", HCErrorUnableToCreateRequest, "Unable to create request (bad url?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = HCHTTPRequest::requestWithURL(c.url);
        int failures = 0;
        r->setFailedBlock([&] { ++failures; });
        r->startSynchronous();  // on the main thread the failure is reported at once
        EXPECT_EQ(failures, 1);
        // A request that failed still counts as complete.
        EXPECT_TRUE(r->complete());
        EXPECT_EQ(r->error().domain, kHCHTTPRequestErrorDomain);
        EXPECT_EQ(r->error().code, c.code);
        EXPECT_EQ(r->error().localizedDescription, c.text);
    }
}

// A synchronous start on a worker transfers on that thread and spins the worker's loop in
// kHCHTTPRequestRunLoopMode, so default-mode work waits, while the completion block still runs on
// the main thread.
TEST_F(RequestRun, SynchronousRequestOnAWorkerSpinsItsOwnLoopInThePrivateMode) {
    auto r = std::make_shared<FakeTransportRequest>(kRunURL, 2.0, std::make_shared<TransferCounters>());
    std::atomic<bool> blockRan{false};
    std::atomic<bool> blockOnMain{false};
    r->setCompletionBlock([&] {
        blockOnMain = pf::isMainThread();
        blockRan = true;
    });

    std::atomic<bool> workerDone{false};
    std::thread::id worker;
    // These plain locals are written by the worker and read only after waitForDetachedWork.
    double returnedAt = -1;
    bool completeOnReturn = false;
    // Starts true, so the check below passes only if the posted work really ran after the request
    // returned and set it false.
    bool defaultWorkRanDuringRequest = true;
    bool defaultWorkRan = false;
    pf::detachNewThread([&] {
        worker = std::this_thread::get_id();
        // The posted work reads this by reference; it stays in scope because that work runs in the
        // runMode call below, before the thread's function returns.
        bool returned = false;
        // Work of the thread's own default mode waits while the request spins.
        pf::RunLoop::current().post(
            [&] {
                defaultWorkRan = true;
                defaultWorkRanDuringRequest = !returned;
            },
            {pf::kDefaultRunLoopMode});
        r->startSynchronous();
        returned = true;
        returnedAt = elapsed();
        completeOnReturn = r->complete();
        // A zero limit runs the default-mode work already posted, now that the request has
        // returned.
        pf::RunLoop::current().runMode(pf::kDefaultRunLoopMode, 0);
        pf::performOnMain([&] { workerDone = true; }, false);
    });
    // Both are needed: the completion block is posted to the main thread separately from the
    // worker's signal and may arrive after it.
    ASSERT_TRUE(mainLoop().runUntil([&] { return workerDone && blockRan; }, 60));
    ASSERT_TRUE(pf::waitForDetachedWork(60));

    EXPECT_EQ(r->transferThread.load(), worker);
    EXPECT_EQ(r->startMode, kHCHTTPRequestRunLoopMode);
    EXPECT_TRUE(r->isSynchronous());
    // The two-second transfer started at 0, so the synchronous call returns at 2.
    EXPECT_EQ(returnedAt, 2);
    EXPECT_TRUE(completeOnReturn);
    EXPECT_FALSE(r->inProgress());
    EXPECT_TRUE(blockOnMain);
    EXPECT_TRUE(defaultWorkRan);
    EXPECT_FALSE(defaultWorkRanDuringRequest);
}

// A 100-second transfer is cancelled from the main thread at 3 seconds; the worker's call returns
// then, and the cancel work runs on the worker, not on the thread that called cancel.
TEST_F(RequestRun, CancellingASynchronousRequestHappensOnItsOwnThread) {
    auto r = std::make_shared<FakeTransportRequest>(kRunURL, 100.0, std::make_shared<TransferCounters>());
    std::atomic<bool> started{false};
    int failures = 0;
    int completions = 0;
    r->setStartedBlock([&] { started = true; });
    r->setFailedBlock([&] { ++failures; });
    r->setCompletionBlock([&] { ++completions; });

    std::atomic<bool> workerDone{false};
    std::thread::id worker;
    double returnedAt = -1;
    pf::detachNewThread([&] {
        worker = std::this_thread::get_id();
        r->startSynchronous();
        returnedAt = elapsed();
        pf::performOnMain([&] { workerDone = true; }, false);
    });
    ASSERT_TRUE(mainLoop().runUntil([&] { return started.load(); }, 60));
    // Puts the cancel at 3 seconds, the return time checked below.
    pf::Clock::sleepFor(3);
    r->cancel();
    // A second cancel must not bring a second failure report.
    r->cancel();
    ASSERT_TRUE(mainLoop().runUntil([&] { return workerDone && failures > 0; }, 60));
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    // 200 seconds reaches past the transfer's 100-second end, so a late completion or repeated
    // failure would show here.
    EXPECT_FALSE(mainLoop().runUntil([&] { return failures > 1 || completions > 0; }, 200));

    EXPECT_EQ(returnedAt, 3);
    EXPECT_EQ(r->cancelLoadThread.load(), worker);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(r->isCancelled());
    EXPECT_EQ(r->error().code, HCErrorCancelled);
    EXPECT_EQ(r->error().localizedDescription, "The request was cancelled");
}

TEST_F(RequestRun, CancelTwiceReportsOnce) {
    auto counters = std::make_shared<TransferCounters>();
    auto r = std::make_shared<FakeTransportRequest>(kRunURL, 10.0, counters);
    std::atomic<bool> started{false};
    int failures = 0;
    int completions = 0;
    r->setStartedBlock([&] { started = true; });
    r->setFailedBlock([&] { ++failures; });
    r->setCompletionBlock([&] { ++completions; });
    r->startAsynchronous();
    ASSERT_TRUE(mainLoop().runUntil([&] { return started.load(); }, 60));
    r->cancel();
    r->cancel();
    ASSERT_TRUE(mainLoop().runUntil([&] { return failures > 0; }, 60));
    // Past the transfer's own end: nothing more is reported.
    EXPECT_FALSE(mainLoop().runUntil([&] { return failures > 1 || completions > 0; }, 30));

    EXPECT_EQ(failures, 1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(r->error().code, HCErrorCancelled);
    EXPECT_NE(r->cancelLoadThread.load(), std::thread::id());
    // A different, non-empty thread id shows the network thread did the cancel work.
    EXPECT_NE(r->cancelLoadThread.load(), std::this_thread::get_id());  // the network thread did it
    EXPECT_TRUE(r->isCancelled());
    EXPECT_TRUE(r->isFinished());
    // The cancelled transfer no longer counts as running.
    EXPECT_EQ(counters->running, 0);
    EXPECT_EQ(HCHTTPRequest::sharedQueue()->operationCount(), 0u);
}

// Neither a complete nor a cancelled request starts a transfer again: started stays 0 and the
// clock does not move.
TEST_F(RequestRun, SynchronousStartOfACancelledOrCompleteRequestReturnsAtOnce) {
    auto counters = std::make_shared<TransferCounters>();
    auto complete = std::make_shared<FakeTransportRequest>(kRunURL, 5.0, counters);
    complete->setComplete(true);
    complete->startSynchronous();

    auto cancelled = std::make_shared<FakeTransportRequest>(kRunURL, 5.0, counters);
    int failures = 0;
    cancelled->setFailedBlock([&] { ++failures; });
    cancelled->cancel();
    // Cancelling before any start still reports the failure once, through the main loop.
    ASSERT_TRUE(mainLoop().runUntil([&] { return failures == 1; }, 60));
    cancelled->startSynchronous();

    EXPECT_EQ(counters->started, 0);
    EXPECT_EQ(elapsed(), 0);
    EXPECT_EQ(cancelled->error().code, HCErrorCancelled);
}

// Each block holds a Probe; when a worker drops the last reference to the request, the tests
// expect every block to be destroyed on the main thread.
TEST_F(RequestRun, BlocksOfARequestReleasedOnAWorkerAreDestroyedOnTheMainThread) {
    struct Probe {
        Probe(std::atomic<int>* onMain, std::atomic<int>* all) : destroyedOnMain(onMain), destroyed(all) {}
        // Blocks hold Probes through shared_ptr, and the deleted copy keeps a Probe itself from
        // ever being copied, so each destructor run counts one block.
        Probe(const Probe&) = delete;
        std::atomic<int>* destroyedOnMain;
        std::atomic<int>* destroyed;
        ~Probe() {
            if (pf::isMainThread()) ++*destroyedOnMain;
            ++*destroyed;
        }
    };
    std::atomic<int> destroyedOnMain{0};
    std::atomic<int> destroyed{0};
    auto r = HCHTTPRequest::requestWithURL(kRunURL);
    auto probe = [&] { return std::make_shared<Probe>(&destroyedOnMain, &destroyed); };
    r->setCompletionBlock([p = probe()] {});
    r->setFailedBlock([p = probe()] {});
    r->setHeadersReceivedBlock([p = probe()](const pf::Dictionary&) {});
    // After the move the worker holds the only reference, so reset ends the request's life there.
    pf::detachNewThread([r = std::move(r)]() mutable { r.reset(); });
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    // Three probes: the completion, failed and headers-received blocks.
    ASSERT_TRUE(mainLoop().runUntil([&] { return destroyed == 3; }, 60));
    EXPECT_EQ(destroyedOnMain, 3);
}

TEST_F(RequestRun, NetworkActivityIndicatorFollowsTheTransfers) {
    // The indicator the program installs; here one that records what it is told.
    auto visible = std::make_shared<std::atomic<bool>>(false);
    HCNetworkActivity::shared().setIndicator([visible](bool v) { *visible = v; });
    // Removes the indicator even when an ASSERT ends the test early.
    struct Uninstall {
        ~Uninstall() { HCNetworkActivity::shared().setIndicator(nullptr); }
    } uninstall;
    auto r = std::make_shared<FakeTransportRequest>(kRunURL, 1.0, std::make_shared<TransferCounters>(), false, true);
    std::atomic<bool> started{false};
    bool finished = false;
    bool visibleAtStart = false;
    r->setStartedBlock([&] {
        visibleAtStart = *visible;
        started = true;
    });
    r->setCompletionBlock([&] { finished = true; });
    r->startAsynchronous();
    ASSERT_TRUE(mainLoop().runUntil([&] { return finished; }, 60));
    EXPECT_TRUE(visibleAtStart);
    // Once the transfer is over the network no longer counts as in use, although the indicator may
    // still be shown.
    EXPECT_FALSE(HCHTTPRequest::isNetworkInUse());
    // Hidden half a second after the last transfer ended.
    ASSERT_TRUE(mainLoop().runUntil([&] { return !*visible; }, 60));
    // One second of transfer plus the half-second delay gives 1.5.
    EXPECT_EQ(elapsed(), 1.5);
}

// The queue the requests share, on its own: limits, order and readiness.
class ScriptedOperation : public HCOperation {
public:
    explicit ScriptedOperation(std::shared_ptr<std::vector<std::string>> log, std::string name)
        : log_(std::move(log)), name_(std::move(name)) {}
    void start() override {
        log_->push_back(name_);
        executing_ = true;
    }
    void finish() {
        executing_ = false;
        finished_ = true;
        // The tests expect the queue to start the next operation inside this call, as the log
        // checks right after each finish show.
        stateDidChange();
    }
    bool isExecuting() const override { return executing_; }
    bool isFinished() const override { return finished_; }
    bool isCancelled() const override { return cancelled_; }
    void cancel() override { cancelled_ = true; }

private:
    std::shared_ptr<std::vector<std::string>> log_;
    std::string name_;
    // Atomic, as the queue may read these states from another thread.
    std::atomic<bool> executing_{false}, finished_{false}, cancelled_{false};
};

// With one slot: head starts first at VeryHigh, then b at High; a and c share the normal priority,
// c is ready once head is done, and a goes first because it was added first.
TEST(HCOperationQueue, StartsByPriorityAndReadinessWithinTheLimit) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto queue = std::make_shared<HCOperationQueue>(1);
    // Suspending first puts all four in the queue before any is chosen.
    queue->setSuspended(true);
    auto a = std::make_shared<ScriptedOperation>(log, "a");
    auto b = std::make_shared<ScriptedOperation>(log, "b");
    auto head = std::make_shared<ScriptedOperation>(log, "head");
    auto c = std::make_shared<ScriptedOperation>(log, "c");
    c->addDependency(head);
    head->setQueuePriority(HCOperation::VeryHigh);
    b->setQueuePriority(HCOperation::High);
    for (auto& op : {a, b, c, head}) queue->addOperation(op);
    EXPECT_TRUE(log->empty());  // a suspended queue starts nothing

    queue->setSuspended(false);
    EXPECT_EQ(*log, std::vector<std::string>{"head"});
    head->finish();
    EXPECT_EQ(*log, (std::vector<std::string>{"head", "b"}));
    b->finish();
    // a and c are both ready now, at the same priority: a was added first.
    EXPECT_EQ(*log, (std::vector<std::string>{"head", "b", "a"}));
    a->finish();
    EXPECT_EQ(*log, (std::vector<std::string>{"head", "b", "a", "c"}));
    c->finish();
    EXPECT_EQ(queue->operationCount(), 0u);
}

// second is added first and four slots are free, yet it waits until first finishes.
TEST(HCOperationQueue, AnOperationWaitsForItsDependencyEvenWithFreeSlots) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto queue = std::make_shared<HCOperationQueue>(4);
    auto first = std::make_shared<ScriptedOperation>(log, "first");
    auto second = std::make_shared<ScriptedOperation>(log, "second");
    second->addDependency(first);
    queue->addOperation(second);
    queue->addOperation(first);
    EXPECT_EQ(*log, std::vector<std::string>{"first"});
    first->finish();
    EXPECT_EQ(*log, (std::vector<std::string>{"first", "second"}));
    second->finish();
}

}  // namespace
